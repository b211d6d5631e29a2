// Quick extensions: an ungapped X-drop walk along the anchor's diagonal, then
// along its neighbours 0, +1, -1, ..., +delta, -delta (h extra subject bases
// skipped), each restarted from the last pair of the best stretch so far with
// the cost of one gap for the change of diagonal. Used as a cheap estimate
// before the banded extension is paid for.
//
// Most hops beyond the anchor's diagonal die within a few pairs without
// beating the best, and such a hop changes nothing: the hops after it
// restart from the same state. The AVX-512 form therefore walks hop 0 as the
// reference does, then all the hops still to come side by side, one a lane,
// from the state it left, until it knows the first (in hop order) that either
// beats the best or reaches the limit; that one hop is then walked alone,
// exactly as the reference walks it, and the rest are judged again from the
// new state. The AVX2 form does the same with the 16 lanes in two registers
// of 8. Where every subject code a call's lanes may read is small (as
// nucleotides are), both look a score up with one permute of the row's first
// codes. The reference form walks one hop after the other and is what the
// tests compare the others with.
//
// Tried and slower on real calls: hop 0 walked 16 pairs a step (a gather or
// a permute of the 4 x 4 nucleotide scores, sums along the lanes): its walks
// are short, about 17 pairs, and each step's branch waits for the whole
// step; and two calls' hops walked side by side in one loop without
// branches, which runs to the longer walk of the two and can no longer load
// ahead of its data.

#include "extend/quick_extension.h"

#include <algorithm>
#include <cstdlib>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "extend/banded_score.h"

#if VELK_QUICK_AVX512
#include <immintrin.h>
#endif

namespace {

// The walk's state between hops; r is the position of the best pair on its
// hop hb.
struct HopState {
    int32_t best;
    int32_t r = 0;
    int32_t hb = 0;
    int64_t pairs = 0;  // pairs scored, counted by the reference's benchmark form only
};

// One hop's walk from i = state.r with running score s, below `end`; qp and
// sp point at the pair i = 0 (kLeft walks towards lower addresses). Returns
// whether it reached `end` (which ends the routine).
template <bool kLeft, bool kCount = false>
inline bool walk_hop(const uint8_t* qp, const uint8_t* sp, int32_t end, int32_t h, int32_t s, int32_t floor,
                     HopState& state)
{
    int32_t i = state.r;
    if constexpr (kCount) state.pairs += end - i;
    for (; i < end; ++i) {
        s += gv_matrix[qp[kLeft ? -i : i]][sp[kLeft ? -i : i]];
        if (s < floor) {
            if constexpr (kCount) state.pairs -= end - i - 1;
            break;
        }
        // The best moves on strict improvements only (branch-free:
        // improvements come at random along a walk).
        const bool up = s > state.best;
        state.best = up ? s : state.best;
        state.r = up ? i : state.r;
        state.hb = up ? h : state.hb;
    }
    return i == end;
}

inline int32_t restart_score(const HopState& state, int32_t h)
{
    return state.best + gv_param.gap_open + std::abs(h - state.hb) * gv_param.gap_extend;
}

// Positions of the best pair, reported on its far side on the right.
template <bool kLeft>
inline void report(const HopState& state, int32_t best_in, int32_t p, int32_t q, int32_t& best, int32_t& query_out,
                   int32_t& subject_out)
{
    best = state.best;
    if (state.best > best_in) {
        const int32_t qi = kLeft ? p - 1 - state.r : p + state.r;
        const int32_t si = kLeft ? q - 1 - state.r - state.hb : q + state.r + state.hb;
        query_out = kLeft ? qi : qi + 1;
        subject_out = kLeft ? si : si + 1;
    }
}

// kLeft pairs query p - 1 - i with subject q - 1 - i - h, otherwise query
// p + i with subject q + i + h. i runs below `limit`.
template <bool kLeft, bool kCount = false>
int64_t reference_form(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q, int32_t subject_length,
                       int32_t limit, int32_t xdrop, int32_t& best, int32_t& query_out, int32_t& subject_out)
{
    if (limit <= 0) return 0;
    const int32_t delta = gv_delta;
    const bool self = query == subject;
    const int32_t floor = -xdrop;
    const int32_t best_in = best;
    HopState state{best};
    const uint8_t* qp = kLeft ? query + p - 1 : query + p;
    int32_t s = 0;
    for (int32_t h = 0;;) {
        // Hop h pairs query qi with subject qi + q - p + h (right) or
        // qi - (p - q) - h (left). Its walk ends at `end`, where either the
        // limit is reached or the subject index would leave the chunk (both
        // end the routine); a pair of a base with itself lies on the whole
        // hop's diagonal or nowhere, and stops the hop at its first pair.
        const int32_t chunk_bound = kLeft ? q - h : subject_length - q - h;
        const int32_t end = std::min(limit, chunk_bound);
        if (state.r >= end) break;
        // A hop towards the chunk's other edge may start outside it.
        if (kLeft ? q - 1 - state.r - h >= subject_length : q + state.r + h < 0) break;
        const bool self_hop = self && (kLeft ? p == q - h : p == q + h);
        if (!self_hop) {
            const uint8_t* sp = kLeft ? subject + q - 1 - h : subject + q + h;
            if (walk_hop<kLeft, kCount>(qp, sp, end, h, s, floor, state)) break;
        }
        h = h > 0 ? -h : 1 - h;
        if (h > delta) break;
        s = restart_score(state, h);
    }
    report<kLeft>(state, best_in, p, q, best, query_out, subject_out);
    return state.pairs;
}

#if VELK_QUICK_AVX512


constexpr int32_t kLanes = 16;
constexpr int32_t kMaxDelta = (kLanes - 1) / 2;
// Every lane: the zero-masked intrinsics give the plain instructions without
// the unmasked ones' undefined-source warning.
constexpr __mmask16 kAll = 0xffff;
constexpr int32_t kJudgeEvery = 8;

// Lane k holds hop hop_at(k): 0, +1, -1, +2, -2, ...
constexpr int32_t hop_at(int32_t k) { return k == 0 ? 0 : (k & 1) ? (k + 1) / 2 : -(k / 2); }
constexpr int32_t lane_of(int32_t h) { return h > 0 ? 2 * h - 1 : -2 * h; }

// The 16 subject bytes loaded at pair i hold hop h at byte delta + h (right,
// loaded from q + i - delta) or delta - h (left, loaded from
// q - 1 - i - delta); these shuffles put hop hop_at(k) in lane k.
struct LaneTables {
    alignas(16) uint8_t pick[2][kMaxDelta + 1][kLanes];
    alignas(64) int32_t hop[kLanes];
};

constexpr LaneTables make_lane_tables()
{
    LaneTables t{};
    for (int32_t side = 0; side < 2; ++side)
        for (int32_t delta = 0; delta <= kMaxDelta; ++delta)
            for (int32_t k = 0; k < kLanes; ++k) {
                const int32_t h = hop_at(k);
                t.pick[side][delta][k] =
                    k <= 2 * delta ? static_cast<uint8_t>(side ? delta - h : delta + h) : uint8_t{0x80};
            }
    for (int32_t k = 0; k < kLanes; ++k) t.hop[k] = hop_at(k);
    return t;
}

constexpr LaneTables kLaneTables = make_lane_tables();

// Walks the hops of `lanes` (not hop 0) side by side from `state`, each from
// its restart score, and returns the lanes known to beat
// the best or to reach `end`: its lowest lane is the first such hop, every
// lane of `lanes` below it dies without either. 0: every hop dies. Lanes
// holds the 16 running scores in one instruction set: built from the state,
// its pair() adds one pair of every lane's hop, and gathers in `dead` the
// lanes that fell below the floor, in `up` those that beat the best before
// they did (the floor is tested first, as in the reference). Both only grow.
//
// The lanes still in question are those not dead or up; the answer is known
// once the lowest of them and of the up lanes is an up lane, and stays known
// as further pairs are walked, so it is tested every kJudgeEvery pairs only
// (8 measured faster than 1, 2, 4 and 16 on real calls: fewer tests against
// a few more pairs walked).
template <bool kLeft, class Lanes>
uint32_t judge_hops(const uint8_t* qp, const uint8_t* window, __m128i pick,
                                                  int32_t end, const HopState& state, uint32_t lanes,
                                                  int32_t floor)
{
    Lanes scores(state, floor);
    uint32_t dead = 0, up = 0;
    // The lanes not dead without beating the best; the lowest decides.
    const auto open = [&] { return lanes & (~dead | up); };
    const auto known = [&] {
        const uint32_t x = open();
        return (x & (0u - x) & ~up) == 0;
    };
    int32_t i = state.r;
    for (; i + kJudgeEvery <= end; i += kJudgeEvery) {
        for (int32_t k = 0; k < kJudgeEvery; ++k) scores.template pair<kLeft>(qp, window, pick, i + k, dead, up);
        if (known()) return lanes & up;
    }
    for (; i < end; ++i) {
        scores.template pair<kLeft>(qp, window, pick, i, dead, up);
        if (known()) return lanes & up;
    }
    return open();  // the lanes still walking reach the limit
}

// Whether the lanes hold every hop and their loads stay inside the chunk.
// Right: loads from q - delta up to q + limit - 1 - delta + 15; left: from
// q - delta - limit up to q + 14 - delta. Either way every hop's walk then
// ends at the limit.
template <bool kLeft>
bool lanes_fit(int32_t q, int32_t subject_length, int32_t limit)
{
    const int32_t delta = gv_delta;
    const bool inside = kLeft ? q - delta - limit >= 0 && q + kLanes - 1 - delta <= subject_length
                              : q - delta >= 0 && q - delta + limit - 1 + kLanes <= subject_length;
    return delta >= 0 && delta <= kMaxDelta && inside;
}

// Whether every subject byte the lanes of a call may load (limit + 15 from
// the lowest; lanes_fit says they are inside the chunk) is below `bound`, a
// power of 2 (the OR of codes below it stays below it).
template <bool kLeft>
[[gnu::always_inline]] inline bool lane_codes_below(const uint8_t* subject, int32_t q, int32_t limit,
                                                    uint8_t bound)
{
    const int32_t bytes = limit + kLanes - 1;
    const uint8_t* from = kLeft ? subject + q - gv_delta - limit : subject + q - gv_delta;
    __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + bytes - kLanes));
    for (int32_t k = 0; k + kLanes <= bytes; k += kLanes)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    // Every byte of the OR is below the bound where it does not exceed
    // bound - 1, which a saturating subtraction makes 0.
    const __m128i high = _mm_subs_epu8(any, _mm_set1_epi8(static_cast<char>(bound - 1)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) == 0xffff;
}

// The speculative form, for a call whose every hop runs to the limit inside
// the chunk with room for the 16-byte loads; any other goes to the
// reference. It is inlined into each instruction set's entry below, with
// that set's Lanes.
template <bool kLeft, class Lanes>
void speculative_form(const uint8_t* query, int32_t p, const uint8_t* subject,
                                                    int32_t q, int32_t subject_length, int32_t limit,
                                                    int32_t xdrop, int32_t& best, int32_t& query_out,
                                                    int32_t& subject_out)
{
    if (limit <= 0) return;
    const int32_t delta = gv_delta;
    if (!lanes_fit<kLeft>(q, subject_length, limit)) {
        reference_form<kLeft>(query, p, subject, q, subject_length, limit, xdrop, best, query_out, subject_out);
        return;
    }
    const int32_t floor = -xdrop;
    const int32_t best_in = best;
    HopState state{best};
    const uint8_t* qp = kLeft ? query + p - 1 : query + p;
    const uint8_t* window = kLeft ? subject + q - 1 - delta : subject + q - delta;
    const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneTables.pick[kLeft][delta]));
    uint32_t lanes = (1u << (2 * delta + 1)) - 1;
    // The one hop whose diagonal pairs each base with itself stops at once.
    if (query == subject) {
        const int32_t self_hop = kLeft ? q - p : p - q;
        if (std::abs(self_hop) <= delta) lanes &= ~(1u << lane_of(self_hop));
    }
    // Hop 0 first, from 0, as the reference walks it: it is the one hop that
    // goes far, and judging it beside the others only delays them.
    if (lanes & 1) {
        const uint8_t* sp = kLeft ? subject + q - 1 : subject + q;
        if (walk_hop<kLeft>(qp, sp, limit, 0, 0, floor, state)) {
            report<kLeft>(state, best_in, p, q, best, query_out, subject_out);
            return;
        }
    }
    for (int32_t next = 1; lanes >> next;) {
        const uint32_t events =
            judge_hops<kLeft, Lanes>(qp, window, pick, limit, state, lanes >> next << next, floor);
        if (!events) break;
        const int32_t k = __builtin_ctz(events);
        const int32_t h = hop_at(k);
        const uint8_t* sp = kLeft ? subject + q - 1 - h : subject + q + h;
        if (walk_hop<kLeft>(qp, sp, limit, h, restart_score(state, h), floor, state)) break;
        next = k + 1;
    }
    report<kLeft>(state, best_in, p, q, best, query_out, subject_out);
}

#define VELK_AVX512_INLINE [[gnu::target("avx512f")]]

// kNarrow: every subject code the call may read is below 16, so that a
// score is one permute of the row's first 16.
template <bool kNarrow>
struct Avx512Lanes {
    __m512i s, floor, best;

    VELK_AVX512_INLINE Avx512Lanes(const HopState& state, int32_t floor_score)
    {
        const __m512i hops = _mm512_load_si512(kLaneTables.hop);
        const __m512i distance =
            _mm512_maskz_abs_epi32(kAll, _mm512_sub_epi32(hops, _mm512_set1_epi32(state.hb)));
        s = _mm512_add_epi32(_mm512_set1_epi32(state.best + gv_param.gap_open),
                             _mm512_mullo_epi32(distance, _mm512_set1_epi32(gv_param.gap_extend)));
        floor = _mm512_set1_epi32(floor_score);
        best = _mm512_set1_epi32(state.best);
    }

    template <bool kLeft>
    VELK_AVX512_INLINE void pair(const uint8_t* qp, const uint8_t* window, __m128i pick, int32_t i, uint32_t& dead,
                                 uint32_t& up)
    {
        const int32_t* row = gv_matrix[qp[kLeft ? -i : i]];
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + (kLeft ? -i : i)));
        const __m512i codes = _mm512_maskz_cvtepu8_epi32(kAll, _mm_shuffle_epi8(bytes, pick));
        const __m512i scores =
            kNarrow ? _mm512_maskz_permutexvar_epi32(kAll, codes, _mm512_loadu_si512(row))
                    : _mm512_permutex2var_epi32(_mm512_loadu_si512(row), codes, _mm512_loadu_si512(row + kLanes));
        s = _mm512_add_epi32(s, scores);
        // Plain integers: a compare masked by `dead` would wait for it.
        dead |= _cvtmask16_u32(_mm512_cmplt_epi32_mask(s, floor));
        up |= _cvtmask16_u32(_mm512_cmpgt_epi32_mask(s, best)) & ~dead;
    }
};

// flatten: the form and the lanes' members are compiled inside this entry,
// for its instruction set.
template <bool kLeft>
[[gnu::target("avx512f"), gnu::flatten]] void avx512_form(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q,
                             int32_t subject_length, int32_t limit, int32_t xdrop, int32_t& best,
                             int32_t& query_out, int32_t& subject_out)
{
    if (limit > 0 && lanes_fit<kLeft>(q, subject_length, limit) && lane_codes_below<kLeft>(subject, q, limit, 16))
        speculative_form<kLeft, Avx512Lanes<true>>(query, p, subject, q, subject_length, limit, xdrop, best,
                                                   query_out, subject_out);
    else
        speculative_form<kLeft, Avx512Lanes<false>>(query, p, subject, q, subject_length, limit, xdrop, best,
                                                    query_out, subject_out);
}

#define VELK_AVX2_INLINE [[gnu::target("avx2")]]

// A row of 32 scores looked up for 8 codes in four 8-entry permutes, chosen
// between by bits 3 and 4 of the code (blendv picks on the sign bit).
VELK_AVX2_INLINE inline __m256i row_scores_avx2(const int32_t* row, __m256i codes)
{
    const auto part = [row](int32_t from) { return reinterpret_cast<const __m256i*>(row + from); };
    const __m256i bit3 = _mm256_srai_epi32(_mm256_slli_epi32(codes, 28), 31);
    const __m256i low = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(part(0)), codes),
                                           _mm256_permutevar8x32_epi32(_mm256_loadu_si256(part(8)), codes), bit3);
    const __m256i high = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(_mm256_loadu_si256(part(16)), codes),
                                            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(part(24)), codes), bit3);
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high),
                                                _mm256_castsi256_ps(_mm256_slli_epi32(codes, 27))));
}

// The sign bits of lanes 0 .. 7 (low) and 8 .. 15 (high).
VELK_AVX2_INLINE inline uint32_t sign_bits_avx2(__m256i low, __m256i high)
{
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(low))) |
           static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(high))) << 8;
}

// The 16 lanes in two registers of 8. kNarrow: every subject code the call
// may read is below 8, so that a score is one permute of the row's first 8.
template <bool kNarrow>
struct Avx2Lanes {
    __m256i low, high, floor, best;

    // The restart scores of lanes from .. from + 7.
    VELK_AVX2_INLINE static __m256i restart(const HopState& state, int32_t from)
    {
        const __m256i hops = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneTables.hop + from));
        const __m256i distance = _mm256_abs_epi32(_mm256_sub_epi32(hops, _mm256_set1_epi32(state.hb)));
        return _mm256_add_epi32(_mm256_set1_epi32(state.best + gv_param.gap_open),
                                _mm256_mullo_epi32(distance, _mm256_set1_epi32(gv_param.gap_extend)));
    }

    VELK_AVX2_INLINE Avx2Lanes(const HopState& state, int32_t floor_score)
    {
        low = restart(state, 0);
        high = restart(state, 8);
        floor = _mm256_set1_epi32(floor_score);
        best = _mm256_set1_epi32(state.best);
    }

    template <bool kLeft>
    VELK_AVX2_INLINE void pair(const uint8_t* qp, const uint8_t* window, __m128i pick, int32_t i, uint32_t& dead,
                               uint32_t& up)
    {
        const int32_t* row = gv_matrix[qp[kLeft ? -i : i]];
        const __m128i bytes =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window + (kLeft ? -i : i))), pick);
        const __m256i low_codes = _mm256_cvtepu8_epi32(bytes);
        const __m256i high_codes = _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8));
        if constexpr (kNarrow) {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
            low = _mm256_add_epi32(low, _mm256_permutevar8x32_epi32(first, low_codes));
            high = _mm256_add_epi32(high, _mm256_permutevar8x32_epi32(first, high_codes));
        } else {
            low = _mm256_add_epi32(low, row_scores_avx2(row, low_codes));
            high = _mm256_add_epi32(high, row_scores_avx2(row, high_codes));
        }
        dead |= sign_bits_avx2(_mm256_cmpgt_epi32(floor, low), _mm256_cmpgt_epi32(floor, high));
        up |= sign_bits_avx2(_mm256_cmpgt_epi32(low, best), _mm256_cmpgt_epi32(high, best)) & ~dead;
    }
};

template <bool kLeft>
[[gnu::target("avx2"), gnu::flatten]] void avx2_form(const uint8_t* query, int32_t p, const uint8_t* subject,
                                                    int32_t q, int32_t subject_length, int32_t limit,
                                                    int32_t xdrop, int32_t& best, int32_t& query_out,
                                                    int32_t& subject_out)
{
    const bool narrow = limit > 0 && lanes_fit<kLeft>(q, subject_length, limit) &&
                        lane_codes_below<kLeft>(subject, q, limit, 8);
    if (narrow)
        speculative_form<kLeft, Avx2Lanes<true>>(query, p, subject, q, subject_length, limit, xdrop, best,
                                                 query_out, subject_out);
    else
        speculative_form<kLeft, Avx2Lanes<false>>(query, p, subject, q, subject_length, limit, xdrop, best,
                                                  query_out, subject_out);
}

#endif  // VELK_QUICK_AVX512

// Left: L - 1 pairs, right: L, with L = min(m, n) - delta; nothing when L <= 0.
int32_t quick_limit(bool left, int32_t m, int32_t n)
{
    const int32_t length = std::min(m, n) - gv_delta;
    if (length <= 0) return 0;
    return left ? length - 1 : length;
}

enum class Form { kReference, kAvx512, kAvx2, kBest };

template <bool kLeft, Form kForm>
void quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                     int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_out, int32_t& subject_out)
{
    const int32_t limit = quick_limit(kLeft, m, n);
#if VELK_QUICK_AVX512
    if (kForm == Form::kAvx512 || (kForm == Form::kBest && quick_extension_avx512())) {
        avx512_form<kLeft>(query, p, subject, q, subject_length, limit, xdrop, best, query_out, subject_out);
        return;
    }
    if (kForm == Form::kAvx2 || (kForm == Form::kBest && quick_extension_avx2())) {
        avx2_form<kLeft>(query, p, subject, q, subject_length, limit, xdrop, best, query_out, subject_out);
        return;
    }
#endif
    reference_form<kLeft>(query, p, subject, q, subject_length, limit, xdrop, best, query_out,
                                     subject_out);
}

}  // namespace

int64_t quick_extension_pairs(bool left, const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject,
                              int32_t q, int32_t n, int32_t subject_length, int32_t xdrop, int32_t best)
{
    int32_t query_out = 0, subject_out = 0;
    const int32_t limit = quick_limit(left, m, n);
    return left ? reference_form<true, true>(query, p, subject, q, subject_length, limit, xdrop, best, query_out,
                                             subject_out)
                : reference_form<false, true>(query, p, subject, q, subject_length, limit, xdrop, best, query_out,
                                              subject_out);
}

bool quick_extension_avx2()
{
#if VELK_QUICK_AVX512
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return available;
#else
    return false;
#endif
}

// VELK_TEST_QUICK_AVX2 is a hook for the tests alone: set, the AVX-512 form
// is taken as absent, so that a whole run on an AVX-512 processor takes the
// AVX2 form.
bool quick_extension_avx512()
{
#if VELK_QUICK_AVX512
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f")) &&
                                  std::getenv("VELK_TEST_QUICK_AVX2") == nullptr;
    return available;
#else
    return false;
#endif
}

#define VELK_QUICK_FORM(name, left, form)                                                                      \
    void name(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,        \
              int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_out, int32_t& subject_out) \
    {                                                                                                           \
        quick_extension<left, form>(query, p, m, subject, q, n, subject_length, xdrop, best, query_out,       \
                                    subject_out);                                                               \
    }

VELK_QUICK_FORM(left_quick_extension, true, Form::kBest)
VELK_QUICK_FORM(right_quick_extension, false, Form::kBest)
VELK_QUICK_FORM(left_quick_extension_reference, true, Form::kReference)
VELK_QUICK_FORM(right_quick_extension_reference, false, Form::kReference)
#if VELK_QUICK_AVX512
VELK_QUICK_FORM(left_quick_extension_avx512, true, Form::kAvx512)
VELK_QUICK_FORM(right_quick_extension_avx512, false, Form::kAvx512)
VELK_QUICK_FORM(left_quick_extension_avx2, true, Form::kAvx2)
VELK_QUICK_FORM(right_quick_extension_avx2, false, Form::kAvx2)
#endif
