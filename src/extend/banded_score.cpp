#include "extend/banded_score.h"

#include <algorithm>
#include <cstdlib>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "extend/band_layers.h"

// Scores never overflow: every live `in` value is reachable through gap
// columns from the origin, so it stays a real score, and the self-comparison
// sentinel lies on one diagonal only, so a cell holds at most one sentinel
// plus a real score (two sentinels still fit in 32 bits).

namespace {

using namespace band_layers;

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
    init_layer0(band, dlo, dhi, gv_param.gap_open, gv_param.gap_extend);
    const int32_t self_diag = query == subject ? p - q : kNoDiagonal;
    return middle_layers(band, dlo, dhi, m, n, cut, [&](int32_t t, int32_t a, int32_t b) {
        substitution_pass(band, t, a, b, query + p, subject + q, self_diag);
    });
}

}  // namespace

int32_t alignment_SG_score_Border_scalar(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject,
                                         int32_t q, int32_t n, int32_t cut, Feature& feature)
{
    return middle_region(query, p, m, subject, q, n, cut, feature);
}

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
