// Quick extensions: an ungapped X-drop walk along the anchor's diagonal, then
// along its neighbours 0, +1, -1, ..., +delta, -delta (h extra subject bases
// skipped), each restarted from the last pair of the best stretch so far with
// the cost of one gap for the change of diagonal. Used as a cheap estimate
// before the banded extension is paid for.
//
// The walk along one diagonal comes in two forms: pair by pair (the
// reference), and eight pairs to an AVX2 vector where the processor has it
// (scores gathered, the running score a prefix sum, the stop and the best
// found by comparing the whole vector). Both visit the same pairs and keep
// the same best, so the results are the same.

#include <algorithm>
#include <cstdlib>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "extend/banded_score.h"

#if VELK_BANDED_AVX2
#include <immintrin.h>
#endif

namespace {

// One walk along a diagonal: pair i is qp[i] against sp[i] (kLeft: qp[-i]
// against sp[-i]) for i from `i` below `end`. Adds each pair's score to s and
// stops when s falls below floor; a pair whose s beats best (strictly), not
// the one that stopped, becomes the best: best = s, r = i, hb = h. Returns
// whether the walk reached end.
struct WalkState {
    int32_t s;
    int32_t best;
    int32_t r;
    int32_t hb;
};

template <bool kLeft>
[[gnu::always_inline]] inline bool walk_pairs(const uint8_t* qp, const uint8_t* sp, int32_t i, int32_t end,
                                              int32_t floor, int32_t h, WalkState& w)
{
    for (; i < end; ++i) {
        w.s += gv_matrix[qp[kLeft ? -i : i]][sp[kLeft ? -i : i]];
        if (w.s < floor) return false;
        // The best moves on strict improvements only (branch-free:
        // improvements come at random along a walk).
        const bool up = w.s > w.best;
        w.best = up ? w.s : w.best;
        w.r = up ? i : w.r;
        w.hb = up ? h : w.hb;
    }
    return true;
}

template <bool kLeft>
struct PairWalk {
    bool operator()(const uint8_t* qp, const uint8_t* sp, int32_t i, int32_t end, int32_t floor, int32_t h,
                    WalkState& w) const
    {
        return walk_pairs<kLeft>(qp, sp, i, end, floor, h, w);
    }
};

#if VELK_BANDED_AVX2

#define VELK_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

constexpr int32_t kLanes = 8;
#ifndef VELK_FIRST
#define VELK_FIRST 8
#endif
constexpr int32_t kFirstPairs = VELK_FIRST;

// Eight codes from pair i on, in walking order.
template <bool kLeft>
VELK_AVX2 __m256i pair_codes(const uint8_t* at, int32_t i)
{
    if constexpr (kLeft) {
        const __m256i codes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at - i - 7)));
        return _mm256_permutevar8x32_epi32(codes, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    } else {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + i)));
    }
}

// Lane j becomes x[0] + ... + x[j].
VELK_AVX2 __m256i prefix_sum(__m256i x)
{
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    // The low half's total goes into every lane of the high half.
    const __m256i low_total = _mm256_permute2x128_si256(_mm256_shuffle_epi32(x, 0xFF), _mm256_shuffle_epi32(x, 0xFF), 0x08);
    return _mm256_add_epi32(x, low_total);
}

VELK_AVX2 __m256i broadcast_max(__m256i x)
{
    x = _mm256_max_epi32(x, _mm256_permute2x128_si256(x, x, 0x01));
    x = _mm256_max_epi32(x, _mm256_shuffle_epi32(x, 0x4E));
    return _mm256_max_epi32(x, _mm256_shuffle_epi32(x, 0xB1));
}

template <bool kLeft>
struct VectorWalk {
    [[gnu::target("avx2")]] bool operator()(const uint8_t* qp, const uint8_t* sp, int32_t i, int32_t end,
                                            int32_t floor, int32_t h, WalkState& w) const
    {
        // Most walks stop within a few pairs (those that start near the
        // floor, or on unrelated sequence): the first pairs go one by one.
        const int32_t first_pairs = std::min(end, i + kFirstPairs);
        if (!walk_pairs<kLeft>(qp, sp, i, first_pairs, floor, h, w)) return false;
        i = first_pairs;
        const __m256i floor_v = _mm256_set1_epi32(floor);
        // Whole vectors while eight pairs remain (no code is read past the
        // walk's end), then pair by pair.
        for (; i + kLanes <= end; i += kLanes) {
            const __m256i index = _mm256_add_epi32(_mm256_slli_epi32(pair_codes<kLeft>(qp, i), 5), pair_codes<kLeft>(sp, i));
            const __m256i scores = _mm256_i32gather_epi32(&gv_matrix[0][0], index, 4);
            const __m256i s = _mm256_add_epi32(_mm256_set1_epi32(w.s), prefix_sum(scores));
            // The pairs before the first that falls below the floor count for the best.
            const uint32_t below = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(floor_v, s))));
            const uint32_t counted = below ? (1u << __builtin_ctz(below)) - 1 : 0xFFu;
            if (counted) {
                const __m256i lane_bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
                const __m256i in = _mm256_cmpeq_epi32(_mm256_and_si256(lane_bits, _mm256_set1_epi32(static_cast<int32_t>(counted))), lane_bits);
                const __m256i candidates = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MIN), s, in);
                const __m256i top = broadcast_max(candidates);
                const int32_t top_score = _mm256_cvtsi256_si32(top);
                if (top_score > w.best) {
                    // The first pair that reaches the top is where the best moved last.
                    const uint32_t at = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(candidates, top))));
                    w.best = top_score;
                    w.r = i + __builtin_ctz(at);
                    w.hb = h;
                }
            }
            if (below) return false;
            w.s = _mm256_extract_epi32(s, 7);
        }
        return walk_pairs<kLeft>(qp, sp, i, end, floor, h, w);
    }
};

#undef VELK_AVX2

#endif

// kLeft pairs query p - 1 - i with subject q - 1 - i - h, otherwise query
// p + i with subject q + i + h. i runs below `limit`.
template <bool kLeft, typename Walk>
[[gnu::always_inline]] inline void quick_extension(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q,
                                                   int32_t subject_length, int32_t limit, int32_t xdrop, int32_t& best,
                                                   int32_t& query_out, int32_t& subject_out, const Walk& walk)
{
    if (limit <= 0) return;
    const int32_t delta = gv_delta;
    const int32_t gap_open = gv_param.gap_open;
    const int32_t gap_extend = gv_param.gap_extend;
    const bool self = query == subject;
    const int32_t floor = -xdrop;
    const int32_t best_in = best;

    // Kept apart from `best`, which could otherwise be any score the walk
    // reads (the compiler would store it at every pair).
    WalkState w{0, best, 0, 0};
    int32_t h = 0;
    for (;;) {
        // Hop h pairs query qi with subject qi + q - p + h (right) or
        // qi - (p - q) - h (left). Its walk ends at `end`, where either the
        // limit is reached or the subject index would leave the chunk (both
        // end the routine); a pair of a base with itself lies on the whole
        // hop's diagonal or nowhere, and stops the hop at its first pair.
        const int32_t chunk_bound = kLeft ? q - h : subject_length - q - h;
        const int32_t end = std::min(limit, chunk_bound);
        if (w.r >= end) break;
        // A hop towards the chunk's other edge may start outside it.
        if (kLeft ? q - 1 - w.r - h >= subject_length : q + w.r + h < 0) break;
        const bool self_hop = self && (kLeft ? p == q - h : p == q + h);
        if (!self_hop) {
            const uint8_t* qp = kLeft ? query + p - 1 : query + p;
            const uint8_t* sp = kLeft ? subject + q - 1 - h : subject + q + h;
            if (walk(qp, sp, w.r, end, floor, h, w)) break;
        }
        h = h > 0 ? -h : 1 - h;
        if (h > delta) break;
        w.s = w.best + gap_open + std::abs(h - w.hb) * gap_extend;
    }
    best = w.best;
    // Positions of the best pair, reported on its far side on the right.
    if (w.best > best_in) {
        const int32_t qi = kLeft ? p - 1 - w.r : p + w.r;
        const int32_t si = kLeft ? q - 1 - w.r - w.hb : q + w.r + w.hb;
        query_out = kLeft ? qi : qi + 1;
        subject_out = kLeft ? si : si + 1;
    }
}

template <bool kLeft>
void quick_extension_scalar(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q, int32_t subject_length,
                            int32_t limit, int32_t xdrop, int32_t& best, int32_t& query_out, int32_t& subject_out)
{
    quick_extension<kLeft>(query, p, subject, q, subject_length, limit, xdrop, best, query_out, subject_out,
                           PairWalk<kLeft>{});
}

#if VELK_BANDED_AVX2
template <bool kLeft>
[[gnu::target("avx2")]] void quick_extension_avx2(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q,
                                                  int32_t subject_length, int32_t limit, int32_t xdrop, int32_t& best,
                                                  int32_t& query_out, int32_t& subject_out)
{
    quick_extension<kLeft>(query, p, subject, q, subject_length, limit, xdrop, best, query_out, subject_out,
                           VectorWalk<kLeft>{});
}
#endif

// The left walk reaches one pair less far than the right one.
int32_t walk_limit(bool left, int32_t m, int32_t n) { return std::min(m, n) - gv_delta - (left ? 1 : 0); }

}  // namespace

void left_quick_extension_scalar(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                 int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best,
                                 int32_t& query_start, int32_t& subject_start)
{
    quick_extension_scalar<true>(query, p, subject, q, subject_length, walk_limit(true, m, n), xdrop, best,
                                 query_start, subject_start);
}

void right_quick_extension_scalar(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                  int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_end,
                                  int32_t& subject_end)
{
    quick_extension_scalar<false>(query, p, subject, q, subject_length, walk_limit(false, m, n), xdrop, best,
                                  query_end, subject_end);
}

void left_quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                          int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_start,
                          int32_t& subject_start)
{
#if VELK_BANDED_AVX2
    if (banded_score_avx2())
        return quick_extension_avx2<true>(query, p, subject, q, subject_length, walk_limit(true, m, n), xdrop, best,
                                          query_start, subject_start);
#endif
    left_quick_extension_scalar(query, p, m, subject, q, n, subject_length, xdrop, best, query_start, subject_start);
}

void right_quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                           int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_end,
                           int32_t& subject_end)
{
#if VELK_BANDED_AVX2
    if (banded_score_avx2())
        return quick_extension_avx2<false>(query, p, subject, q, subject_length, walk_limit(false, m, n), xdrop,
                                           best, query_end, subject_end);
#endif
    right_quick_extension_scalar(query, p, m, subject, q, n, subject_length, xdrop, best, query_end, subject_end);
}
