// The band of the score-only programmes, shared by the baseline build of
// banded_score.cpp and the hand-vectorised middle region. Private to extend/.
//
// The band is stored by layers: cell (x, y) lives in layer min(x, y), in the
// slot of its diagonal y - x. Four arrays of w cells (mt and in, current and
// previous layer) are carved out of buffer01; each array pointer is shifted
// by the lowest band diagonal so that it is indexed by the diagonal itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"

namespace band_layers {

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
[[gnu::always_inline]] inline void init_layer0(const Band& band, int32_t dlo, int32_t dhi, int32_t gap_open,
                                               int32_t gap_extend)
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
[[gnu::always_inline]] inline void cut_edges(const Band& band, int32_t a, int32_t b, int32_t floor, int32_t& lo,
                                             int32_t& hi)
{
    while (lo < 0 && lo >= a && band.mt_cur[lo] < floor && band.mt_prev[lo] < floor) kill_diagonal(band, lo++);
    while (hi > 0 && hi <= b && band.mt_cur[hi] < floor && band.mt_prev[hi] < floor) kill_diagonal(band, hi--);
}

// The substitution pass of the middle region's layer t over the diagonals
// a .. b, for segments starting at qs and ss.
[[gnu::always_inline]] inline void substitution_pass(const Band& band, int32_t t, int32_t a, int32_t b,
                                                     const uint8_t* qs, const uint8_t* ss, int32_t self_diag)
{
    const int32_t* mp = band.mt_prev;
    const int32_t* ip = band.in_prev;
    int32_t* mc = band.mt_cur;
    // Query arm: cells (t - d, t), one subject base against a run of query bases.
    const uint8_t subject_base = ss[t - 1];
    for (int32_t d = a; d < 0; ++d) mc[d] = gv_matrix[qs[t - d - 1]][subject_base] + std::max(mp[d], ip[d]);
    // Corner and subject arm: cells (t, t + d), one query row.
    const int32_t* row = gv_matrix[qs[t - 1]];
    const uint8_t* sb = ss + t - 1;
    for (int32_t d = 0; d <= b; ++d) mc[d] = row[sb[d]] + std::max(mp[d], ip[d]);
    // The base against itself scores the sentinel instead (set apart
    // from the loops above, which then carry no test).
    if (self_diag >= a && self_diag <= b) mc[self_diag] = kScoreSentinel + std::max(mp[self_diag], ip[self_diag]);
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

// The layers of the middle region, on a band initialised to layer 0: the
// substitution pass (substitute(t, a, b) over the diagonals a .. b of layer
// t), the cut, the give-up, the gap pass. Returns the score of the end
// corner, or minus cut when the band dies.
template <typename Substitute>
[[gnu::always_inline]] inline int32_t middle_layers(Band& band, int32_t dlo, int32_t dhi, int32_t m, int32_t n,
                                                    int32_t cut, Substitute&& substitute)
{
    const int32_t gap_open = gv_param.gap_open;
    const int32_t gap_extend = gv_param.gap_extend;
    const int32_t floor = -cut;
    const int32_t layers = std::min(m, n);
    int32_t lo = dlo;
    int32_t hi = dhi;
    for (int32_t t = 1; t <= layers; ++t) {
        const int32_t a = std::max(lo, t - m);
        const int32_t b = std::min(hi, n - t);
        substitute(t, a, b);
        cut_edges(band, a, b, floor, lo, hi);
        if (lo == hi) return -cut;
        in_pass(band, lo, hi, std::max(lo, t - m), std::min(hi, n - t), gap_open, gap_extend);
        swap_layers(band);
    }
    const int32_t end_diag = n - m;
    return std::max(band.mt_prev[end_diag], band.in_prev[end_diag]);
}

}  // namespace band_layers
