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

namespace lanes_avx2 {
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define VELK_LANES_VBMI 0
#include "extend/middle_region_lanes.inc"
#undef VELK_LANES_VBMI
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
}  // namespace lanes_avx2

namespace lanes_vbmi {
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")
#endif
#define VELK_LANES_VBMI 1
#include "extend/middle_region_lanes.inc"
#undef VELK_LANES_VBMI
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
}  // namespace lanes_vbmi

bool vbmi_available()
{
    static const bool available = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vl") &&
                                  __builtin_cpu_supports("avx512bw");
    return available;
}

#endif

}  // namespace

bool middle_region_lanes_available() { return banded_score_avx2(); }

bool middle_region_fits_lanes(const MiddleRegion& region, const Feature& feature)
{
    int8_t table[64];
    int32_t max_cost = 0;
    return lane_costs(table, max_cost) && fits(region, max_cost, feature.buffer01.size()) &&
           small_codes(region.query + region.p, region.m) && small_codes(region.subject + region.q, region.n);
}

void middle_regions_in_lanes(const MiddleRegionFeed& feed, Feature& feature, bool avx2_only)
{
#if VELK_BANDED_AVX2
    int8_t table[64];
    int32_t max_cost = 0;
    if (middle_region_lanes_available() && lane_costs(table, max_cost)) {
        if (vbmi_available() && !avx2_only)
            lanes_vbmi::run_lanes(feed, feature, table, max_cost);
        else
            lanes_avx2::run_lanes(feed, feature, table, max_cost);
        return;
    }
#endif
    score_one_by_one(feed, feature);
}

void middle_regions_batch(const MiddleRegion* regions, size_t count, int32_t* scores, Feature& feature,
                          bool avx2_only)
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
    middle_regions_in_lanes(feed, feature, avx2_only);
}
