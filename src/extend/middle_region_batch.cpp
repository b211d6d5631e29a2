// The middle region sixteen at a time. Lane L of every vector belongs to the
// region in lane L; cell arrays are [diagonal slot][lane], so that one vector
// holds diagonal d of sixteen bands, each at its own layer. The programme per
// lane is band_layers' (substitution pass, edge cut, gap pass, swap), with
// each lane's own limits as vectors: a cell outside a lane's range keeps what
// it held, as there. All lanes advance one layer per step, so the swap of
// current and previous layer is one for all.
//
// Codes come from two rings, one byte a lane and a row per step: a region
// starting at step g0 has its query base x at row g0 + x and its subject
// base y at row g0 + y, so that at step g (layer t = g - g0 + 1) query base
// t - 1 is row g and subject base t - 1 + d is row g + d, for every lane.
//
// Why 16 bits are exact here. Every value a lane keeps is either the score
// of a path of the alignment graph from the origin (a real score), or the
// sentinel: layer 0 outside the origin and killed diagonals. A path to a
// cell of the segments takes at most m + n steps, and a layer-0 gap run at
// most kFrame, each step costing at most max_cost in absolute value, so the
// lanes only take regions with (m + n + kFrame) * max_cost <= kBound: real
// values stay inside +-kBound and every sum of one of them and one cost is
// exact. The sentinel (-32768) is only ever read beside a real competitor
// (layer 1, the neighbours of a killed edge), and saturating sums keep it
// and what is added to it below -32768 + 127 < -kBound: it loses every
// maximum and stays below every floor, as kScoreSentinel does. The floor is
// clamped to -32767 .. 32767, which orders the values that occur as -cut
// does. The end corner of a lane whose band was cut past it holds the
// sentinel: that lane's score is kScoreSentinel.
#include "extend/middle_region_batch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "extend/banded_score.h"

#if VELK_BANDED_AVX2
#include <immintrin.h>
#endif

namespace {

constexpr int kLanes = 16;
constexpr int32_t kFrame = 64;  // slots for diagonals -kFrame .. kFrame
constexpr int32_t kSlots = 2 * kFrame + 1;
constexpr int32_t kRing = 1024;  // rows of the code rings, a power of two
constexpr int32_t kMaxLength = kRing;
constexpr int32_t kBound = 30000;
constexpr int16_t kSentinel16 = -32768;
static_assert(-32768 + 127 < -kBound, "a sentinel plus one substitution stays below every real value");
static_assert(kBound + 127 <= 32767, "a real value plus one cost fits in 16 bits");

// The costs of the codes below 8 as a 64-entry table (query code x 8 +
// subject code), and the largest cost in absolute value; false when some
// entry or gap cost does not fit the lanes (then no region does).
bool lane_costs(int8_t (&table)[64], int32_t& max_cost)
{
    max_cost = std::max(std::abs(gv_param.gap_open), std::abs(gv_param.gap_extend));
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            const int32_t v = gv_matrix[x][y];
            if (v < -127 || v > 127) return false;
            table[8 * x + y] = static_cast<int8_t>(v);
            max_cost = std::max(max_cost, std::abs(v));
        }
    return max_cost <= 127;
}

bool fits(const MiddleRegion& r, int32_t max_cost, size_t buffer_cells)
{
    if (r.query == r.subject || r.m < 1 || r.n < 1 || r.m > kMaxLength || r.n > kMaxLength) return false;
    const int32_t c = gv_delta + 1;
    if (c < 1 || c + std::abs(r.n - r.m) > kFrame - 1) return false;
    // The band must fit the work buffer for the one-region programme to run
    // it at all (it scores minus cut otherwise).
    const int64_t width = int64_t{std::abs(r.n - r.m)} + 2 * int64_t{c} + 1;
    return (int64_t{r.m} + r.n + kFrame) * max_cost <= kBound && 4 * width <= static_cast<int64_t>(buffer_cells);
}

bool small_codes(const uint8_t* codes, int32_t length)
{
    uint8_t all = 0;
    for (int32_t k = 0; k < length; ++k) all |= codes[k];
    return all < 8;
}

void score_one_by_one(const MiddleRegionFeed& feed, Feature& feature)
{
    MiddleRegion region;
    uint32_t token;
    while (feed.next(feed.state, region, token))
        feed.done(feed.state, token,
                  alignment_SG_score_Border(region.query, region.p, region.m, region.subject, region.q, region.n,
                                            region.cut, feature));
}

#if VELK_BANDED_AVX2

#define VELK_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

using Row = int16_t[kLanes];

// What the lanes hold. Cells: four arrays of kSlots rows (mt and in, two
// layers); the per-lane limits as int16 rows loaded each step.
struct Lanes {
    alignas(32) int16_t cells[4][kSlots][kLanes];
    alignas(32) uint8_t query_ring[kRing][kLanes];
    alignas(32) uint8_t subject_ring[kRing][kLanes];
    alignas(32) int16_t lo[kLanes];
    alignas(32) int16_t hi[kLanes];
    alignas(32) int16_t tm[kLanes];  // t - m: a = max(lo, t - m)
    alignas(32) int16_t nt[kLanes];  // n - t: b = min(hi, n - t)
    alignas(32) int16_t floor[kLanes];
    int64_t last_step[kLanes];
    int32_t end[kLanes];
    int32_t cut[kLanes];
    uint32_t token[kLanes];
    bool busy[kLanes];
};

VELK_AVX2 __m256i load(const int16_t* at) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(at)); }
VELK_AVX2 void store(int16_t* at, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(at), v); }
VELK_AVX2 __m128i load_codes(const uint8_t* at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(at)); }

// table[idx] for sixteen indices below 64: bits 0-3 pick within a register,
// bits 4 and 5 (moved to bit 7 of each byte) pick the register.
struct Table {
    __m128i part[4];
};

VELK_AVX2 __m256i lookup(const Table& t, __m128i idx)
{
    const __m128i bit4 = _mm_slli_epi16(idx, 3);
    const __m128i bit5 = _mm_slli_epi16(idx, 2);
    const __m128i low = _mm_blendv_epi8(_mm_shuffle_epi8(t.part[0], idx), _mm_shuffle_epi8(t.part[1], idx), bit4);
    const __m128i high = _mm_blendv_epi8(_mm_shuffle_epi8(t.part[2], idx), _mm_shuffle_epi8(t.part[3], idx), bit4);
    return _mm256_cvtepi8_epi16(_mm_blendv_epi8(low, high, bit5));
}

// 8 x code for sixteen codes: rows beyond a lane's region hold anything,
// whose high bits must not shift into the neighbouring lane's byte.
VELK_AVX2 __m128i code_times_8(__m128i codes)
{
    return _mm_and_si128(_mm_slli_epi16(codes, 3), _mm_set1_epi8(0x38));
}

VELK_AVX2 int16_t horizontal_min(__m256i v)
{
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i m = _mm_min_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<int16_t>(_mm_extract_epi16(_mm_minpos_epu16(_mm_xor_si128(m, bias)), 0) ^ 0x8000);
}

VELK_AVX2 int16_t horizontal_max(__m256i v)
{
    return static_cast<int16_t>(-1 - horizontal_min(_mm256_xor_si256(v, _mm256_set1_epi16(-1))));
}

// In the arrays of one layer: the row of diagonal d.
struct Layer {
    Row* mt;
    Row* in;
};

class LaneRun {
public:
    LaneRun(const MiddleRegionFeed& feed, Feature& feature, const int8_t (&costs)[64], int32_t max_cost)
        : feed_(feed), feature_(feature), max_cost_(max_cost), lanes_(std::make_unique_for_overwrite<Lanes>())
    {
        // Cells and codes are read only where a lane has written them (lanes
        // beyond their range compute on what is there and keep nothing), so
        // nothing is cleared.
        for (int k = 0; k < 4; ++k) memcpy(&costs_[16 * k], &costs[16 * k], 16);
        for (int l = 0; l < kLanes; ++l) make_idle(l);
        cur_ = {lanes_->cells[0] + kFrame, lanes_->cells[1] + kFrame};
        prev_ = {lanes_->cells[2] + kFrame, lanes_->cells[3] + kFrame};
    }

    [[gnu::target("avx2")]] void run()
    {
        Table table;
        for (int k = 0; k < 4; ++k) table.part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&costs_[16 * k]));
        const __m256i go = _mm256_set1_epi16(static_cast<int16_t>(gv_param.gap_open));
        const __m256i ge = _mm256_set1_epi16(static_cast<int16_t>(gv_param.gap_extend));
        for (;;) {
            fill_idle_lanes();
            if (busy_ == 0) return;
            step(table, go, ge);
        }
    }

private:
    void make_idle(int l)
    {
        Lanes& s = *lanes_;
        s.busy[l] = false;
        s.lo[l] = s.hi[l] = 0;
        s.tm[l] = 32767;
        s.nt[l] = -32768;
        s.floor[l] = -32767;
        s.last_step[l] = INT64_MAX;
    }

    // Takes waiting regions into the idle lanes; those the lanes cannot take
    // are scored at once.
    void fill_idle_lanes()
    {
        if (!maybe_waiting_) return;
        for (int l = 0; l < kLanes; ++l) {
            if (lanes_->busy[l]) continue;
            for (;;) {
                MiddleRegion r;
                uint32_t token;
                if (!feed_.next(feed_.state, r, token)) {
                    maybe_waiting_ = false;
                    return;
                }
                if (take(l, r, token)) break;
                feed_.done(feed_.state, token,
                           alignment_SG_score_Border(r.query, r.p, r.m, r.subject, r.q, r.n, r.cut, feature_));
            }
        }
    }

    // Lane l starts region r at the coming step, or the region does not fit.
    bool take(int l, const MiddleRegion& r, uint32_t token)
    {
        if (!fits(r, max_cost_, feature_.buffer01.size()) || !small_codes(r.query + r.p, r.m) || !small_codes(r.subject + r.q, r.n))
            return false;
        Lanes& s = *lanes_;
        for (int32_t x = 0; x < r.m; ++x) s.query_ring[(step_ + x) & (kRing - 1)][l] = r.query[r.p + x];
        for (int32_t y = 0; y < r.n; ++y) s.subject_ring[(step_ + y) & (kRing - 1)][l] = r.subject[r.q + y];
        const int32_t c = gv_delta + 1;
        const int32_t dlo = std::min(0, r.n - r.m) - c;
        const int32_t dhi = std::max(0, r.n - r.m) + c;
        // Layer 0 into the previous layer: the origin, then pure gap runs.
        for (int32_t d = dlo; d <= dhi; ++d) {
            prev_.mt[d][l] = kSentinel16;
            prev_.in[d][l] = static_cast<int16_t>(gv_param.gap_open + (std::abs(d) - 1) * gv_param.gap_extend);
        }
        prev_.mt[0][l] = 0;
        prev_.in[0][l] = kSentinel16;
        s.lo[l] = static_cast<int16_t>(dlo);
        s.hi[l] = static_cast<int16_t>(dhi);
        s.tm[l] = static_cast<int16_t>(1 - r.m);
        s.nt[l] = static_cast<int16_t>(r.n - 1);
        s.floor[l] = static_cast<int16_t>(std::clamp(-int64_t{r.cut}, int64_t{-32767}, int64_t{32767}));
        s.last_step[l] = step_ + std::min(r.m, r.n) - 1;
        s.end[l] = r.n - r.m;
        s.cut[l] = r.cut;
        s.token[l] = token;
        s.busy[l] = true;
        ++busy_;
        next_last_ = std::min(next_last_, s.last_step[l]);
        return true;
    }

    void finish(int l, int32_t score)
    {
        make_idle(l);
        --busy_;
        finished_[finished_count_++] = {lanes_->token[l], score};
    }

    // band_layers' cut_edges on lane l, cell by cell.
    void cut_lane(int l, int32_t a, int32_t b)
    {
        Lanes& s = *lanes_;
        const int16_t floor = s.floor[l];
        int32_t lo = s.lo[l];
        int32_t hi = s.hi[l];
        auto kill = [&](int32_t d) {
            cur_.mt[d][l] = prev_.mt[d][l] = cur_.in[d][l] = prev_.in[d][l] = kSentinel16;
        };
        while (lo < 0 && lo >= a && cur_.mt[lo][l] < floor && prev_.mt[lo][l] < floor) kill(lo++);
        while (hi > 0 && hi <= b && cur_.mt[hi][l] < floor && prev_.mt[hi][l] < floor) kill(hi--);
        s.lo[l] = static_cast<int16_t>(lo);
        s.hi[l] = static_cast<int16_t>(hi);
    }

    [[gnu::target("avx2")]] void step(const Table& table, __m256i go, __m256i ge);

    const MiddleRegionFeed& feed_;
    Feature& feature_;
    int32_t max_cost_;
    int8_t costs_[64];
    std::unique_ptr<Lanes> lanes_;
    Layer cur_{};
    Layer prev_{};
    int64_t step_ = 0;
    int64_t next_last_ = INT64_MAX;
    int busy_ = 0;
    bool maybe_waiting_ = true;
    struct Finished {
        uint32_t token;
        int32_t score;
    } finished_[kLanes];
    int finished_count_ = 0;
};

[[gnu::target("avx2")]] void LaneRun::step(const Table& table, __m256i go, __m256i ge)
{
    Lanes& s = *lanes_;
    const uint8_t* qrow = s.query_ring[step_ & (kRing - 1)];
    const uint8_t* srow = s.subject_ring[step_ & (kRing - 1)];
    __m256i lo = load(s.lo);
    __m256i hi = load(s.hi);
    const __m256i tm = load(s.tm);
    const __m256i nt = load(s.nt);
    const __m256i floor = load(s.floor);
    __m256i a = _mm256_max_epi16(lo, tm);
    __m256i b = _mm256_min_epi16(hi, nt);
    const __m256i one = _mm256_set1_epi16(1);
    // The next layer's limits now: a lane that ends in this step is made
    // idle over them.
    store(s.tm, _mm256_adds_epi16(tm, one));
    store(s.nt, _mm256_subs_epi16(nt, one));

    // Substitution pass; the edges' cells (now and a layer ago) are kept
    // on the way for the cut.
    __m256i lo_cur = _mm256_setzero_si256(), lo_prev = lo_cur, hi_cur = lo_cur, hi_prev = lo_cur;
    {
        // Query arm: cells (t - d, t), subject base t - 1 against query base t - d - 1.
        const __m128i subject_codes = load_codes(srow);
        const int32_t first = horizontal_min(a);
        __m256i dv = _mm256_set1_epi16(static_cast<int16_t>(first));
        for (int32_t d = first; d < 0; ++d, dv = _mm256_add_epi16(dv, one)) {
            const __m128i qc = load_codes(s.query_ring[(step_ - d) & (kRing - 1)]);
            const __m256i score = lookup(table, _mm_or_si128(code_times_8(qc), subject_codes));
            const __m256i mp = load(prev_.mt[d]);
            const __m256i v = _mm256_adds_epi16(score, _mm256_max_epi16(mp, load(prev_.in[d])));
            store(cur_.mt[d], _mm256_blendv_epi8(v, load(cur_.mt[d]), _mm256_cmpgt_epi16(a, dv)));
            const __m256i at_lo = _mm256_cmpeq_epi16(dv, lo);
            lo_cur = _mm256_blendv_epi8(lo_cur, v, at_lo);
            lo_prev = _mm256_blendv_epi8(lo_prev, mp, at_lo);
        }
        // Corner and subject arm: cells (t, t + d), query base t - 1 against subject base t - 1 + d.
        const __m128i query_codes = code_times_8(load_codes(qrow));
        const int32_t last = horizontal_max(b);
        dv = _mm256_setzero_si256();
        for (int32_t d = 0; d <= last; ++d, dv = _mm256_add_epi16(dv, one)) {
            const __m128i sc = load_codes(s.subject_ring[(step_ + d) & (kRing - 1)]);
            const __m256i score = lookup(table, _mm_or_si128(query_codes, sc));
            const __m256i mp = load(prev_.mt[d]);
            const __m256i v = _mm256_adds_epi16(score, _mm256_max_epi16(mp, load(prev_.in[d])));
            store(cur_.mt[d], _mm256_blendv_epi8(v, load(cur_.mt[d]), _mm256_cmpgt_epi16(dv, b)));
            const __m256i at_hi = _mm256_cmpeq_epi16(dv, hi);
            hi_cur = _mm256_blendv_epi8(hi_cur, v, at_hi);
            hi_prev = _mm256_blendv_epi8(hi_prev, mp, at_hi);
        }
    }

    // The cut: a lane whose edge cell and the one a layer before are both
    // below the floor cuts cell by cell. Idle lanes have lo = hi = 0.
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low_edge = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi16(zero, lo), _mm256_cmpgt_epi16(lo, _mm256_sub_epi16(a, one))),
            _mm256_and_si256(_mm256_cmpgt_epi16(floor, lo_cur), _mm256_cmpgt_epi16(floor, lo_prev)));
        const __m256i high_edge = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi16(hi, zero), _mm256_cmpgt_epi16(_mm256_add_epi16(b, one), hi)),
            _mm256_and_si256(_mm256_cmpgt_epi16(floor, hi_cur), _mm256_cmpgt_epi16(floor, hi_prev)));
        uint32_t cutting = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(low_edge, high_edge)));
        if (cutting) {
            alignas(32) int16_t as[kLanes], bs[kLanes];
            store(as, a);
            store(bs, b);
            for (; cutting; cutting &= cutting - 1) {
                const int l = __builtin_ctz(cutting) / 2;
                cutting &= cutting - 1;  // the lane's second mask bit
                cut_lane(l, as[l], bs[l]);
                if (s.lo[l] == s.hi[l]) finish(l, -s.cut[l]);
            }
            lo = load(s.lo);
            hi = load(s.hi);
            a = _mm256_max_epi16(lo, tm);
            b = _mm256_min_epi16(hi, nt);
        }
    }

    // Gap pass: the corner from both neighbours of the previous layer, then
    // each arm outwards with the carry in a register; an arm's last cell
    // (at its live edge) has no outer neighbour.
    {
        const __m256i corner = _mm256_max_epi16(
            _mm256_adds_epi16(ge, _mm256_max_epi16(load(prev_.in[1]), load(prev_.in[-1]))),
            _mm256_adds_epi16(go, _mm256_max_epi16(load(prev_.mt[1]), load(prev_.mt[-1]))));
        store(cur_.in[0], corner);
        const int32_t top = horizontal_max(hi);
        __m256i carry = corner;
        __m256i dv = one;
        for (int32_t d = 1; d <= top; ++d, dv = _mm256_add_epi16(dv, one)) {
            const __m256i inner = _mm256_adds_epi16(go, load(cur_.mt[d - 1]));
            const __m256i outer = _mm256_max_epi16(
                _mm256_adds_epi16(ge, load(prev_.in[d + 1])),
                _mm256_max_epi16(inner, _mm256_adds_epi16(go, load(prev_.mt[d + 1]))));
            carry = _mm256_max_epi16(_mm256_adds_epi16(ge, carry),
                                     _mm256_blendv_epi8(outer, inner, _mm256_cmpeq_epi16(dv, hi)));
            store(cur_.in[d], _mm256_blendv_epi8(carry, load(cur_.in[d]), _mm256_cmpgt_epi16(dv, b)));
        }
        const int32_t bottom = horizontal_min(lo);
        carry = corner;
        dv = _mm256_set1_epi16(-1);
        for (int32_t d = -1; d >= bottom; --d, dv = _mm256_sub_epi16(dv, one)) {
            const __m256i inner = _mm256_adds_epi16(go, load(cur_.mt[d + 1]));
            const __m256i outer = _mm256_max_epi16(
                _mm256_adds_epi16(ge, load(prev_.in[d - 1])),
                _mm256_max_epi16(inner, _mm256_adds_epi16(go, load(prev_.mt[d - 1]))));
            carry = _mm256_max_epi16(_mm256_adds_epi16(ge, carry),
                                     _mm256_blendv_epi8(outer, inner, _mm256_cmpeq_epi16(dv, lo)));
            store(cur_.in[d], _mm256_blendv_epi8(carry, load(cur_.in[d]), _mm256_cmpgt_epi16(a, dv)));
        }
    }

    // Lanes at their last layer: the end corner's score.
    if (step_ == next_last_) {
        next_last_ = INT64_MAX;
        for (int l = 0; l < kLanes; ++l) {
            if (!s.busy[l]) continue;
            if (s.last_step[l] != step_) {
                next_last_ = std::min(next_last_, s.last_step[l]);
                continue;
            }
            const int32_t e = s.end[l];
            finish(l, e < s.lo[l] || e > s.hi[l] ? kScoreSentinel
                                                 : std::max<int32_t>(cur_.mt[e][l], cur_.in[e][l]));
        }
    }

    std::swap(cur_, prev_);
    ++step_;
    // The scores go out once the lanes are consistent: done() may hand
    // out more regions, which the next fill takes.
    for (int k = 0; k < finished_count_; ++k) feed_.done(feed_.state, finished_[k].token, finished_[k].score);
    if (finished_count_) maybe_waiting_ = true;
    finished_count_ = 0;
}

#undef VELK_AVX2

#endif

}  // namespace

bool middle_region_lanes_available() { return banded_score_avx2(); }

bool middle_region_fits_lanes(const MiddleRegion& region, const Feature& feature)
{
    int8_t table[64];
    int32_t max_cost = 0;
    return lane_costs(table, max_cost) && fits(region, max_cost, feature.buffer01.size()) && small_codes(region.query + region.p, region.m) &&
           small_codes(region.subject + region.q, region.n);
}

void middle_regions_in_lanes(const MiddleRegionFeed& feed, Feature& feature)
{
#if VELK_BANDED_AVX2
    int8_t table[64];
    int32_t max_cost = 0;
    if (middle_region_lanes_available() && lane_costs(table, max_cost)) {
        LaneRun run(feed, feature, table, max_cost);
        run.run();
        return;
    }
#endif
    score_one_by_one(feed, feature);
}

void middle_regions_batch(const MiddleRegion* regions, size_t count, int32_t* scores, Feature& feature)
{
    struct List {
        const MiddleRegion* regions;
        size_t count;
        size_t taken;
        int32_t* scores;
    } list{regions, count, 0, scores};
    const MiddleRegionFeed feed{
        [](void* state, MiddleRegion& region, uint32_t& token) {
            List& l = *static_cast<List*>(state);
            if (l.taken == l.count) return false;
            token = static_cast<uint32_t>(l.taken);
            region = l.regions[l.taken++];
            return true;
        },
        [](void* state, uint32_t token, int32_t score) { static_cast<List*>(state)->scores[token] = score; },
        &list};
    middle_regions_in_lanes(feed, feature);
}
