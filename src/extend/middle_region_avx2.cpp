// The middle region by hand in AVX2. The substitution pass of each layer
// runs eight diagonals to a vector, with the scores looked up in registers
// (a query row for the subject arm, a matrix column for the query arm)
// instead of gathered. The cut and the gap pass, whose carry runs cell to
// cell along each arm, are the baseline's own code: on bands of 15 to 21
// diagonals a vector prefix maximum measured slower than the carry kept in
// a register. Every cell gets the baseline's value, so the result is the
// baseline build's (the tests' reference).
//
// The substitution pass reads and writes whole aligned vectors, read back
// where they were written (so that stores forward to loads); lanes outside
// the pass's range keep their values, as in the baseline.
#include "extend/banded_score.h"

#if VELK_BANDED_AVX2

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "extend/band_layers.h"

namespace {

using namespace band_layers;

constexpr int32_t kLanes = 8;
// The segments are copied with this many codes of margin on either side, so
// that eight codes can be loaded around any cell. Longer segments than
// kMaxSegment go to the baseline build (the chain resolution's gaps are
// shorter than rho + 1).
constexpr int32_t kMargin = 8;
constexpr int32_t kMaxSegment = 2048;

#define VELK_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// A 32-entry row of scores held in four registers, or only its first eight
// entries when every code of the region is below 8 (upper-case A, C, G, T,
// R, Y, N and U).
template <bool kSmallCodes>
struct ScoreRow {
    __m256i part[kSmallCodes ? 1 : 4];
};

template <bool kSmallCodes>
VELK_AVX2 ScoreRow<kSmallCodes> load_row(const int32_t* row)
{
    ScoreRow<kSmallCodes> r;
    for (__m256i& part : r.part) {
        part = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        row += kLanes;
    }
    return r;
}

// row[code] for eight codes: the low three bits pick within a register,
// bits 3 and 4 pick the register.
template <bool kSmallCodes>
VELK_AVX2 __m256i lookup(const ScoreRow<kSmallCodes>& row, __m256i codes)
{
    if constexpr (kSmallCodes) {
        return _mm256_permutevar8x32_epi32(row.part[0], codes);
    } else {
        const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(codes, 28));
        const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(codes, 27));
        __m256 picked[4];
        for (int k = 0; k < 4; ++k) picked[k] = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(row.part[k], codes));
        const __m256 low = _mm256_blendv_ps(picked[0], picked[1], bit3);
        const __m256 high = _mm256_blendv_ps(picked[2], picked[3], bit3);
        return _mm256_castps_si256(_mm256_blendv_ps(low, high, bit4));
    }
}

// The diagonals of the lanes of the vector that starts at diagonal d0.
VELK_AVX2 __m256i lane_diagonals(int32_t d0)
{
    return _mm256_add_epi32(_mm256_set1_epi32(d0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Lanes whose diagonal lies in first .. last.
VELK_AVX2 __m256i lanes_within(__m256i d, int32_t first, int32_t last)
{
    const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(first), d);
    const __m256i above = _mm256_cmpgt_epi32(d, _mm256_set1_epi32(last));
    return _mm256_xor_si256(_mm256_or_si256(below, above), _mm256_set1_epi32(-1));
}

VELK_AVX2 __m256 as_ps(__m256i x) { return _mm256_castsi256_ps(x); }
VELK_AVX2 __m256i select(__m256i mask, __m256i yes, __m256i no)
{
    return _mm256_castps_si256(_mm256_blendv_ps(as_ps(no), as_ps(yes), as_ps(mask)));
}

VELK_AVX2 __m256i load(const int32_t* at) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(at)); }

// Writes the lanes of `mask` only: the others keep what they held.
VELK_AVX2 void store(int32_t* at, __m256i mask, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(at), select(mask, v, load(at))); }

// Eight codes from `at` on, one a lane; kReversed puts the last in lane 0.
template <bool kReversed>
VELK_AVX2 __m256i load_codes(const uint8_t* at)
{
    const __m256i codes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
    if constexpr (kReversed) return _mm256_permutevar8x32_epi32(codes, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    return codes;
}

// The band in whole vectors: every array starts and ends on a multiple of
// eight diagonals (diagonal 0 starts a vector), so that every access of the
// substitution pass is a whole aligned vector, read back at the place where
// it was written. The arrays are indexed by diagonal as the baseline's are.
VELK_AVX2 bool carve_vectors(Feature& feature, int32_t dlo, int32_t dhi, Band& band, int32_t& first, int32_t& last)
{
    first = (dlo >> 3) * kLanes;
    last = (dhi >> 3) * kLanes + kLanes - 1;
    const int64_t cells = int64_t{last} - first + 1;
    int32_t* data = feature.buffer01.data();
    const int64_t skip = static_cast<int64_t>((-reinterpret_cast<uintptr_t>(data) / sizeof(int32_t)) & (kLanes - 1));
    if (skip + 4 * cells > static_cast<int64_t>(feature.buffer01.size())) return false;
    int32_t* base = data + skip;
    band.mt_cur = base - first;
    band.mt_prev = base + cells - first;
    band.in_cur = base + 2 * cells - first;
    band.in_prev = base + 3 * cells - first;
    return true;
}

// One vector of the substitution pass: mt_cur = score + max(mt_prev,
// in_prev) on the lanes of diagonals a .. b; the base against itself (the
// self diagonal) scores the sentinel instead.
template <bool kSelf>
VELK_AVX2 void substitution_vector(const Band& band, int32_t d0, __m256i score, int32_t a, int32_t b, int32_t self_diag)
{
    const __m256i d = lane_diagonals(d0);
    if constexpr (kSelf)
        score = select(_mm256_cmpeq_epi32(d, _mm256_set1_epi32(self_diag)), _mm256_set1_epi32(kScoreSentinel), score);
    const __m256i v = _mm256_add_epi32(score, _mm256_max_epi32(load(band.mt_prev + d0), load(band.in_prev + d0)));
    store(band.mt_cur + d0, lanes_within(d, a, b), v);
}

// Layer 0 into the previous-layer arrays, whole vectors: the origin, then
// pure gap runs.
VELK_AVX2 void init_vectors(const Band& band, int32_t first, int32_t last, int32_t gap_open, int32_t gap_extend)
{
    const __m256i sentinel = _mm256_set1_epi32(kScoreSentinel);
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t d0 = first; d0 <= last; d0 += kLanes) {
        const __m256i d = lane_diagonals(d0);
        const __m256i origin = _mm256_cmpeq_epi32(d, zero);
        const __m256i run = _mm256_add_epi32(
            _mm256_set1_epi32(gap_open),
            _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_abs_epi32(d), _mm256_set1_epi32(1)), _mm256_set1_epi32(gap_extend)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(band.mt_prev + d0), select(origin, zero, sentinel));
        _mm256_store_si256(reinterpret_cast<__m256i*>(band.in_prev + d0), select(origin, sentinel, run));
    }
}

// The substitution pass of layer t in vectors (see substitution_pass).
template <bool kSelf, bool kSmallCodes, int kEntries>
VELK_AVX2 void substitution_vectors(const Band& band, int32_t t, int32_t a, int32_t b, const uint8_t* qs,
                                    const uint8_t* ss, int32_t self_diag, int32_t (&columns)[32][kEntries],
                                    uint32_t& transposed)
{
    // Query arm: cells (t - d, t); lane j holds d0 + j, whose query base
    // t - d0 - 1 - j comes from the codes reversed.
    if (a < 0) {
        const uint8_t code = ss[t - 1];
        if (!((transposed >> code) & 1)) {
            for (int r = 0; r < kEntries; ++r) columns[code][r] = gv_matrix[r][code];
            transposed |= 1u << code;
        }
        const ScoreRow<kSmallCodes> column = load_row<kSmallCodes>(columns[code]);
        for (int32_t d0 = (a >> 3) * kLanes; d0 < 0; d0 += kLanes)
            substitution_vector<kSelf>(band, d0, lookup(column, load_codes<true>(qs + t - d0 - kLanes)), a, b,
                                       self_diag);
    }
    // Corner and subject arm: cells (t, t + d), one query row.
    const ScoreRow<kSmallCodes> row = load_row<kSmallCodes>(gv_matrix[qs[t - 1]]);
    for (int32_t d0 = 0; d0 <= b; d0 += kLanes)
        substitution_vector<kSelf>(band, d0, lookup(row, load_codes<false>(ss + t - 1 + d0)), a, b, self_diag);
}

// The middle region's layers with the substitution pass in vectors, on the
// band carved and initialised, with the segments copied to qs and ss.
template <bool kSelf, bool kSmallCodes>
struct VectorSubstitution {
    // The query arm scores one subject base against many query bases: it
    // reads matrix columns, transposed here on first use.
    static constexpr int kEntries = kSmallCodes ? kLanes : 32;
    VectorSubstitution(const Band& band_, const uint8_t* qs_, const uint8_t* ss_, int32_t self_diag_)
        : band(band_), qs(qs_), ss(ss_), self_diag(self_diag_)
    {
    }
    const Band& band;
    const uint8_t* qs;
    const uint8_t* ss;
    int32_t self_diag;
    uint32_t transposed = 0;
    alignas(32) int32_t columns[32][kEntries];  // rows marked in transposed only

    [[gnu::target("avx2")]] void operator()(int32_t t, int32_t a, int32_t b)
    {
        substitution_vectors<kSelf, kSmallCodes, kEntries>(band, t, a, b, qs, ss, self_diag, columns, transposed);
    }
};

template <bool kSelf, bool kSmallCodes>
[[gnu::target("avx2")]] int32_t vector_layers(Band& band, int32_t dlo, int32_t dhi, const uint8_t* qs, int32_t m,
                                              const uint8_t* ss, int32_t n, int32_t self_diag, int32_t cut)
{
    VectorSubstitution<kSelf, kSmallCodes> substitute(band, qs, ss, self_diag);
    return middle_layers(band, dlo, dhi, m, n, cut, substitute);
}

#undef VELK_AVX2

}  // namespace

[[gnu::target("avx2")]] int32_t alignment_SG_score_Border_avx2(const uint8_t* query, int32_t p, int32_t m,
                                                                const uint8_t* subject, int32_t q, int32_t n,
                                                                int32_t cut, Feature& feature)
{
    // A region that is negative is a join that does not pay, as when its band dies.
    if (m < 0 || n < 0) return -cut;
    const int64_t c = int64_t{gv_delta} + 1;
    const int64_t dlo = std::min<int64_t>(0, int64_t{n} - m) - c;
    const int64_t dhi = std::max<int64_t>(0, int64_t{n} - m) + c;
    Band band;
    int32_t first = 0;
    int32_t last = 0;
    // Segments too long for the copies below, or a band too wide for the
    // work buffer in whole vectors: the baseline build (which also knows
    // when the band does not fit at all).
    if (m > kMaxSegment || n > kMaxSegment || dhi - dlo > kMaxSegment ||
        !carve_vectors(feature, static_cast<int32_t>(dlo), static_cast<int32_t>(dhi), band, first, last))
        return alignment_SG_score_Border_scalar(query, p, m, subject, q, n, cut, feature);
    init_vectors(band, first, last, gv_param.gap_open, gv_param.gap_extend);

    // Segment copies with margins: query base x - 1 is qs[x - 1], subject
    // base y - 1 is ss[y - 1]; a vector's lanes beyond the segments read
    // the margins.
    alignas(32) uint8_t query_copy[kMaxSegment + 2 * kMargin];
    alignas(32) uint8_t subject_copy[kMaxSegment + 2 * kMargin];
    uint8_t* qs = query_copy + kMargin;
    uint8_t* ss = subject_copy + kMargin;
    memset(query_copy, 0, kMargin);
    memset(qs + m, 0, kMargin);
    memset(subject_copy, 0, kMargin);
    memset(ss + n, 0, kMargin);
    memcpy(qs, query + p, static_cast<size_t>(m));
    memcpy(ss, subject + q, static_cast<size_t>(n));
    uint8_t codes = 0;
    for (int32_t k = 0; k < m; ++k) codes |= qs[k];
    for (int32_t k = 0; k < n; ++k) codes |= ss[k];

    const int32_t lo = static_cast<int32_t>(dlo);
    const int32_t hi = static_cast<int32_t>(dhi);
    const bool small = codes < kLanes;
    if (query == subject)
        return small ? vector_layers<true, true>(band, lo, hi, qs, m, ss, n, p - q, cut)
                     : vector_layers<true, false>(band, lo, hi, qs, m, ss, n, p - q, cut);
    return small ? vector_layers<false, true>(band, lo, hi, qs, m, ss, n, kNoDiagonal, cut)
                 : vector_layers<false, false>(band, lo, hi, qs, m, ss, n, kNoDiagonal, cut);
}

#endif
