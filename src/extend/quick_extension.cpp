// Quick extensions: an ungapped X-drop walk along the anchor's diagonal, then
// along its neighbours 0, +1, -1, ..., +delta, -delta (h extra subject bases
// skipped), each restarted from the last pair of the best stretch so far with
// the cost of one gap for the change of diagonal. Used as a cheap estimate
// before the banded extension is paid for.

#include <algorithm>
#include <cstdlib>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "extend/banded_score.h"

namespace {

// kLeft pairs query p - 1 - i with subject q - 1 - i - h, otherwise query
// p + i with subject q + i + h. i runs below `limit`.
template <bool kLeft>
void quick_extension(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q, int32_t subject_length,
                     int32_t limit, int32_t xdrop, int32_t& best, int32_t& query_out, int32_t& subject_out)
{
    if (limit <= 0) return;
    const int32_t delta = gv_delta;
    const int32_t gap_open = gv_param.gap_open;
    const int32_t gap_extend = gv_param.gap_extend;
    const bool self = query == subject;
    const int32_t floor = -xdrop;
    const int32_t best_in = best;

    int32_t s = 0;
    int32_t h = 0;
    int32_t r = 0;
    int32_t hb = 0;
    for (;;) {
        // Hop h pairs query qi with subject qi + q - p + h (right) or
        // qi - (p - q) - h (left). Its walk ends at `end`, where either the
        // limit is reached or the subject index would leave the chunk (both
        // end the routine); a pair of a base with itself lies on the whole
        // hop's diagonal or nowhere, and stops the hop at its first pair.
        const int32_t chunk_bound = kLeft ? q - h : subject_length - q - h;
        const int32_t end = std::min(limit, chunk_bound);
        if (r >= end) break;
        // A hop towards the chunk's other edge may start outside it.
        if (kLeft ? q - 1 - r - h >= subject_length : q + r + h < 0) break;
        const bool self_hop = self && (kLeft ? p == q - h : p == q + h);
        if (!self_hop) {
            const uint8_t* qp = kLeft ? query + p - 1 : query + p;
            const uint8_t* sp = kLeft ? subject + q - 1 - h : subject + q + h;
            int32_t i = r;
            for (; i < end; ++i) {
                s += gv_matrix[qp[kLeft ? -i : i]][sp[kLeft ? -i : i]];
                if (s < floor) break;
                // The best moves on strict improvements only (branch-free:
                // improvements come at random along a walk).
                const bool up = s > best;
                best = up ? s : best;
                r = up ? i : r;
                hb = up ? h : hb;
            }
            if (i == end) break;
        }
        h = h > 0 ? -h : 1 - h;
        if (h > delta) break;
        s = best + gap_open + std::abs(h - hb) * gap_extend;
    }
    // Positions of the best pair, reported on its far side on the right.
    if (best > best_in) {
        const int32_t qi = kLeft ? p - 1 - r : p + r;
        const int32_t si = kLeft ? q - 1 - r - hb : q + r + hb;
        query_out = kLeft ? qi : qi + 1;
        subject_out = kLeft ? si : si + 1;
    }
}

}  // namespace

void left_quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                          int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_start,
                          int32_t& subject_start)
{
    const int32_t length = std::min(m, n) - gv_delta;
    if (length <= 0) return;
    quick_extension<true>(query, p, subject, q, subject_length, length - 1, xdrop, best, query_start,
                          subject_start);
}

void right_quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                           int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_end,
                           int32_t& subject_end)
{
    const int32_t length = std::min(m, n) - gv_delta;
    if (length <= 0) return;
    quick_extension<false>(query, p, subject, q, subject_length, length, xdrop, best, query_end, subject_end);
}
