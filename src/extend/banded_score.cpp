#include "extend/banded_score.h"

#include <algorithm>
#include <cstdlib>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"

// The band is stored by layers: cell (x, y) lives in layer min(x, y), in the
// slot of its diagonal y - x. Four arrays of w cells (mt and in, current and
// previous layer) are carved out of buffer01; each array pointer is shifted
// by the lowest band diagonal so that it is indexed by the diagonal itself.
//
// Scores never overflow: every live `in` value is reachable through gap
// columns from the origin, so it stays a real score, and the self-comparison
// sentinel lies on one diagonal only, so a cell holds at most one sentinel
// plus a real score (two sentinels still fit in 32 bits).

namespace {

constexpr int32_t kNoDiagonal = INT32_MIN;  // no self-comparison diagonal

struct Band {
    int32_t* mt_cur;
    int32_t* mt_prev;
    int32_t* in_cur;
    int32_t* in_prev;
};

// Carves the four arrays for diagonals dlo .. dhi, or reports that they do not fit.
[[gnu::always_inline]] inline bool carve_band(Feature& feature, int32_t dlo, int32_t dhi, Band& band)
{
    const int64_t width = int64_t{dhi} - dlo + 1;
    if (4 * width > static_cast<int64_t>(feature.buffer01.size())) return false;
    int32_t* base = feature.buffer01.data();
    const int32_t w = static_cast<int32_t>(width);
    band.mt_cur = base - dlo;
    band.mt_prev = base + w - dlo;
    band.in_cur = base + 2 * w - dlo;
    band.in_prev = base + 3 * w - dlo;
    return true;
}

// Layer 0 goes into the previous-layer arrays: the origin, then pure gap runs.
[[gnu::always_inline]] inline void init_layer0(const Band& band, int32_t dlo, int32_t dhi, int32_t gap_open, int32_t gap_extend)
{
    for (int32_t d = dlo; d <= dhi; ++d) {
        band.mt_prev[d] = kScoreSentinel;
        band.in_prev[d] = gap_open + (std::abs(d) - 1) * gap_extend;
    }
    band.mt_prev[0] = 0;
    band.in_prev[0] = kScoreSentinel;
}

[[gnu::always_inline]] inline void kill_diagonal(const Band& band, int32_t d)
{
    band.mt_cur[d] = band.mt_prev[d] = band.in_cur[d] = band.in_prev[d] = kScoreSentinel;
}

// Moves the live edges inwards over diagonals whose mt stayed below the floor
// for two layers; a cell beyond the segments (outside [a, b]) stops its edge.
[[gnu::always_inline]] inline void cut_edges(const Band& band, int32_t a, int32_t b, int32_t floor, int32_t& lo, int32_t& hi)
{
    while (lo < 0 && lo >= a && band.mt_cur[lo] < floor && band.mt_prev[lo] < floor) kill_diagonal(band, lo++);
    while (hi > 0 && hi <= b && band.mt_cur[hi] < floor && band.mt_prev[hi] < floor) kill_diagonal(band, hi--);
}

// Gap columns of layer t on the live diagonals a .. b (those inside the
// segments). The corner's neighbours are both in the previous layer; an arm
// cell's inner neighbour is in the current layer, its outer one in the
// previous layer, and the outer one is left out on the live edges.
[[gnu::always_inline]] inline void in_pass(const Band& band, int32_t lo, int32_t hi, int32_t a, int32_t b, int32_t gap_open, int32_t gap_extend)
{
    const int32_t* mc = band.mt_cur;
    const int32_t* mp = band.mt_prev;
    const int32_t* ip = band.in_prev;
    int32_t* ic = band.in_cur;
    // ge + max(x, y) is max(ge + x, ge + y): only the inner neighbour's term
    // is carried from cell to cell, in a register.
    ic[0] = std::max(gap_extend + std::max(ip[1], ip[-1]), gap_open + std::max(mp[1], mp[-1]));
    const int32_t sub_end = std::min(b, hi - 1);
    int32_t carry = ic[0];
    for (int32_t d = 1; d <= sub_end; ++d) {
        const int32_t outer = std::max(gap_extend + ip[d + 1], gap_open + std::max(mc[d - 1], mp[d + 1]));
        carry = std::max(gap_extend + carry, outer);
        ic[d] = carry;
    }
    if (b == hi && hi > 0) ic[hi] = std::max(gap_extend + ic[hi - 1], gap_open + mc[hi - 1]);
    const int32_t query_end = std::max(a, lo + 1);
    carry = ic[0];
    for (int32_t d = -1; d >= query_end; --d) {
        const int32_t outer = std::max(gap_extend + ip[d - 1], gap_open + std::max(mc[d + 1], mp[d - 1]));
        carry = std::max(gap_extend + carry, outer);
        ic[d] = carry;
    }
    if (a == lo && lo < 0) ic[lo] = std::max(gap_extend + ic[lo + 1], gap_open + mc[lo + 1]);
}

[[gnu::always_inline]] inline void swap_layers(Band& band)
{
    std::swap(band.mt_cur, band.mt_prev);
    std::swap(band.in_cur, band.in_prev);
}

// The banded X-drop extension on one side of an anchor. Base x of the query
// and base y of the subject are query[p + x - 1] and subject[q + y - 1] on the
// right, query[p - x] and subject[q - y] on the left.
template <bool kLeft>
void extend_banded(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                   int32_t xdrop, int32_t& best, int32_t& query_out, int32_t& subject_out, Feature& feature)
{
    const int32_t layers = std::min(m, n);
    if (layers <= 0) return;
    const int32_t c = gv_delta + 1;
    Band band;
    // An extension whose band does not fit in the work buffer is not attempted.
    if (!carve_band(feature, -c, c, band)) return;
    const int32_t gap_open = gv_param.gap_open;
    const int32_t gap_extend = gv_param.gap_extend;
    init_layer0(band, -c, c, gap_open, gap_extend);

    // The one diagonal whose pairs are a base with itself.
    const int32_t self_diag = query != subject ? kNoDiagonal : kLeft ? q - p : p - q;
    const int32_t floor = -xdrop;
    const int32_t dir = kLeft ? -1 : 1;
    // Positions reported for cell (x, y): the new starts on the left, the
    // exclusive ends on the right.
    const uint8_t* qs = kLeft ? query + p - 1 : query + p;
    const uint8_t* ss = kLeft ? subject + q - 1 : subject + q;

    int32_t lo = -c;
    int32_t hi = c;
    const bool subject_first = n <= m;
    for (int32_t t = 1; t <= layers; ++t) {
        const int32_t a = std::max(lo, t - m);
        const int32_t b = std::min(hi, n - t);
        const int32_t* mp = band.mt_prev;
        const int32_t* ip = band.in_prev;
        int32_t* mc = band.mt_cur;
        auto cell = [&](int32_t d, int32_t x, int32_t y) {
            int32_t s = gv_matrix[qs[dir * (x - 1)]][ss[dir * (y - 1)]];
            if (d == self_diag) s = kScoreSentinel;
            const int32_t v = s + std::max(mp[d], ip[d]);
            mc[d] = v;
            if (v > best) {
                best = v;
                query_out = p + dir * x;
                subject_out = q + dir * y;
            }
        };
        // The arm of the sequence with less room goes first, from the band
        // edge towards the corner; the first of equal cells keeps the outputs.
        if (subject_first) {
            for (int32_t d = b; d >= 1; --d) cell(d, t, t + d);
            cell(0, t, t);
            for (int32_t d = -1; d >= a; --d) cell(d, t - d, t);
        } else {
            for (int32_t d = a; d <= -1; ++d) cell(d, t - d, t);
            cell(0, t, t);
            for (int32_t d = 1; d <= b; ++d) cell(d, t, t + d);
        }
        cut_edges(band, a, b, floor, lo, hi);
        if (lo == hi) return;
        in_pass(band, lo, hi, std::max(lo, t - m), std::min(hi, n - t), gap_open, gap_extend);
        swap_layers(band);
    }
}

}  // namespace

int32_t ungapped_score(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q, int32_t length)
{
    int32_t score = 0;
    const uint8_t* qs = query + p;
    const uint8_t* ss = subject + q;
    for (int32_t k = 0; k < length; ++k) score += gv_matrix[ss[k]][qs[k]];
    return score;
}

namespace {

// The middle region's programme, compiled once per instruction set below.
[[gnu::always_inline]] inline int32_t middle_region(const uint8_t* query, int32_t p, int32_t m,
                                                     const uint8_t* subject, int32_t q, int32_t n, int32_t cut,
                                                     Feature& feature)
{
    // A region that is negative or too wide for the work buffer is a join
    // that does not pay, as when its band dies.
    if (m < 0 || n < 0) return -cut;
    const int32_t c = gv_delta + 1;
    const int64_t dlo64 = std::min<int64_t>(0, int64_t{n} - m) - c;
    const int64_t dhi64 = std::max<int64_t>(0, int64_t{n} - m) + c;
    if (4 * (dhi64 - dlo64 + 1) > static_cast<int64_t>(feature.buffer01.size())) return -cut;
    const int32_t dlo = static_cast<int32_t>(dlo64);
    const int32_t dhi = static_cast<int32_t>(dhi64);
    Band band;
    if (!carve_band(feature, dlo, dhi, band)) return -cut;
    const int32_t gap_open = gv_param.gap_open;
    const int32_t gap_extend = gv_param.gap_extend;
    init_layer0(band, dlo, dhi, gap_open, gap_extend);

    const int32_t self_diag = query == subject ? p - q : kNoDiagonal;
    const int32_t floor = -cut;
    const int32_t layers = std::min(m, n);
    int32_t lo = dlo;
    int32_t hi = dhi;
    for (int32_t t = 1; t <= layers; ++t) {
        const int32_t a = std::max(lo, t - m);
        const int32_t b = std::min(hi, n - t);
        const int32_t* mp = band.mt_prev;
        const int32_t* ip = band.in_prev;
        int32_t* mc = band.mt_cur;
        // Query arm: cells (t - d, t), one subject base against a run of query bases.
        const uint8_t subject_base = subject[q + t - 1];
        for (int32_t d = a; d < 0; ++d) mc[d] = gv_matrix[query[p + t - d - 1]][subject_base] + std::max(mp[d], ip[d]);
        // Corner and subject arm: cells (t, t + d), one query row.
        const int32_t* row = gv_matrix[query[p + t - 1]];
        const uint8_t* sb = subject + q + t - 1;
        for (int32_t d = 0; d <= b; ++d) mc[d] = row[sb[d]] + std::max(mp[d], ip[d]);
        // The base against itself scores the sentinel instead (set apart
        // from the loops above, which then carry no test).
        if (self_diag >= a && self_diag <= b) mc[self_diag] = kScoreSentinel + std::max(mp[self_diag], ip[self_diag]);
        cut_edges(band, a, b, floor, lo, hi);
        if (lo == hi) return -cut;
        in_pass(band, lo, hi, std::max(lo, t - m), std::min(hi, n - t), gap_open, gap_extend);
        swap_layers(band);
    }
    const int32_t end_diag = n - m;
    return std::max(band.mt_prev[end_diag], band.in_prev[end_diag]);
}

}  // namespace

int32_t alignment_SG_score_Border_scalar(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject,
                                         int32_t q, int32_t n, int32_t cut, Feature& feature)
{
    return middle_region(query, p, m, subject, q, n, cut, feature);
}

#if VELK_BANDED_AVX2
// The same source for AVX2: the compiler turns the arms' score lookups and
// maxima into gathers and vector maxima. Integer arithmetic throughout, so
// every cell is the scalar build's.
[[gnu::target("avx2")]] int32_t alignment_SG_score_Border_avx2(const uint8_t* query, int32_t p, int32_t m,
                                                                const uint8_t* subject, int32_t q, int32_t n,
                                                                int32_t cut, Feature& feature)
{
    return middle_region(query, p, m, subject, q, n, cut, feature);
}
#endif

bool banded_score_avx2()
{
#if VELK_BANDED_AVX2
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

int32_t alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                  int32_t n, int32_t cut, Feature& feature)
{
#if VELK_BANDED_AVX2
    if (banded_score_avx2()) return alignment_SG_score_Border_avx2(query, p, m, subject, q, n, cut, feature);
#endif
    return alignment_SG_score_Border_scalar(query, p, m, subject, q, n, cut, feature);
}

void left_alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                    int32_t n, int32_t xdrop, int32_t& best, int32_t& query_start,
                                    int32_t& subject_start, Feature& feature)
{
    extend_banded<true>(query, p, m, subject, q, n, xdrop, best, query_start, subject_start, feature);
}

void right_alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                     int32_t n, int32_t xdrop, int32_t& best, int32_t& query_end,
                                     int32_t& subject_end, Feature& feature)
{
    extend_banded<false>(query, p, m, subject, q, n, xdrop, best, query_end, subject_end, feature);
}
