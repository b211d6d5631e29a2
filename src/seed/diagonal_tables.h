// The diagonal tables of the scan and of the bands: their size, their
// memory, and the neighbour search's probe of 2 delta + 1 cells at a time.
//
// A table is indexed by diagonal & mask, where mask + 1 is a power of two
// large enough that diagonals which share a cell never meet in a probe that
// passes the distance test.
//
// Threads: the tables belong to the thread that scans (a band's to its job);
// nothing here is shared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/work_pool.h"

// Hand-offs come at least this often; the tables are sized for it.
constexpr int32_t kHandoffPeriod = 16384;

// The diagonals a scan over an axis of `extent` positions (a query, or a
// record batch) may tell apart: the axis, rho + delta and a hand-off period
// with the probe's reach. The mask of its tables is the smallest 2^b - 1
// above it: diagonals that far apart never meet in a probe that passes the
// distance test.
inline int64_t diagonal_reach(int64_t extent) { return extent + gv_rho + gv_delta + kHandoffPeriod + 4; }

inline int32_t diagonal_table_mask(int64_t extent)
{
    const int64_t needed = diagonal_reach(extent);
    int64_t size = 1;
    while (size - 1 <= needed) size <<= 1;
    return static_cast<int32_t>(size - 1);
}

template <typename T>
struct FreeDelete {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using CArray = std::unique_ptr<T[], FreeDelete<T>>;

// Diagonal tables are large and probed at random: back them with huge pages
// where the system offers them on request, so the probes miss the TLB less.
// Tables under one huge page stay on the ordinary ones. The memory is not
// written.
template <typename T>
CArray<T> unwritten_diagonal_array(size_t n, const char* variable, const char* routine, size_t& bytes)
{
    constexpr size_t kHuge = size_t{2} << 20;
    const bool huge = n * sizeof(T) >= kHuge;
    const size_t align = huge ? kHuge : 64;
    bytes = (n * sizeof(T) + align - 1) / align * align;
    T* p = static_cast<T*>(std::aligned_alloc(align, bytes));
    if (!p) allocation_error(variable, routine);
#ifdef MADV_HUGEPAGE
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return CArray<T>(p);
}

// A diagonal table, zeroed.
template <typename T>
CArray<T> diagonal_array(size_t n, const char* variable, const char* routine)
{
    size_t bytes = 0;
    CArray<T> p = unwritten_diagonal_array<T>(n, variable, routine, bytes);
    std::memset(static_cast<void*>(p.get()), 0, bytes);
    return p;
}

// A diagonal table of n cells set to `value`, written in slices on the pool
// when there is one: the first write of a page (the kernel clears it then)
// is most of a fresh table's cost, seconds on one thread for the gigabytes
// of a long query's tables.
template <typename T>
CArray<T> filled_diagonal_array(size_t n, T value, const WorkPool* pool, const char* variable, const char* routine)
{
    size_t bytes = 0;
    CArray<T> p = unwritten_diagonal_array<T>(n, variable, routine, bytes);
    constexpr size_t kSlice = size_t{16} << 20;  // bytes
    const int32_t parts = pool ? static_cast<int32_t>(std::clamp<size_t>(bytes / kSlice, 1, pool->threads)) : 1;
    T* cells = p.get();
    run_parts(pool, parts, [cells, n, parts, value](int32_t k) {
        std::fill(cells + n * k / parts, cells + n * (k + 1) / parts, value);
    });
    return p;
}

// The neighbour search's probes of diagonals d - delta .. d + delta, read
// kWidth cells of type Lane at a time: lane k + delta holds max(0, k), the
// extra rise of the subject floor on diagonal d + k (away from the clamps,
// probe test l >= e - rho and l - (d + k) >= e - d - rho is
// l >= e - rho + max(0, k)), and whether the lane is a probe at all.
template <typename Lane, int32_t kWidth>
struct ProbeLaneSet {
    int32_t groups = 0;
    std::vector<Lane> rise;
    std::vector<Lane> valid;

    explicit ProbeLaneSet(int32_t delta)
    {
        const int32_t lanes = 2 * delta + 1;
        groups = (lanes + kWidth - 1) / kWidth;
        rise.assign(kWidth * static_cast<size_t>(groups), 0);
        valid.assign(kWidth * static_cast<size_t>(groups), 0);
        for (int32_t i = 0; i < lanes; ++i) {
            rise[i] = static_cast<Lane>(std::max(0, i - delta));
            valid[i] = -1;
        }
    }

    // Cells one probe reads, from its first.
    int32_t cells() const { return kWidth * groups; }
    // Whether passing_lanes can answer for every lane (delta up to 31);
    // wider probes go one diagonal at a time.
    bool fit_mask() const { return cells() <= 64; }
};

// Four 32-bit cells to a vector; clock cells (see chain_tables.h) eight to
// a vector, a lane passing when the age of its end is at most the limit
// less its rise.
using ProbeLanes = ProbeLaneSet<int32_t, 4>;
using ClockProbeLanes = ProbeLaneSet<int16_t, 8>;

// The lanes of cells[0 .. 2 delta] whose end l = cell >> shift passes
// l >= 0 and l >= floor + rise, bit k for lane k (lanes.fit_mask() holds).
// None proves that no probe of the hit finds a neighbour. With kAny, only
// whether some lane passes (non-zero or zero), for any delta: the scan's
// lone-hit test, which runs for every hit.
template <bool kAny = false>
inline uint64_t passing_lanes(const int32_t* cells, int32_t shift, int32_t floor, const ProbeLanes& lanes)
{
    uint64_t found = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi32(floor - 1);
    const __m128i minus_one = _mm_set1_epi32(-1);
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m128i any = _mm_setzero_si128();
    for (int32_t g = 0; g < lanes.groups; ++g) {
        const __m128i l = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 4 * g)), count);
        const __m128i rise = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.rise.data() + 4 * g));
        const __m128i valid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.valid.data() + 4 * g));
        const __m128i ok = _mm_and_si128(
            _mm_and_si128(_mm_cmpgt_epi32(l, _mm_add_epi32(below, rise)), _mm_cmpgt_epi32(l, minus_one)), valid);
        if constexpr (kAny)
            any = _mm_or_si128(any, ok);
        else
            found |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(ok))) << (4 * g);
    }
    if constexpr (kAny) found = static_cast<uint64_t>(_mm_movemask_epi8(any));
#else
    for (int32_t g = 0; g < lanes.cells(); ++g) {
        const int32_t l = cells[g] >> shift;
        if (!(lanes.valid[g] && l >= 0 && l >= floor + lanes.rise[g])) continue;
        if constexpr (kAny) return 1;
        found |= uint64_t{1} << g;
    }
#endif
    return found;
}

// Clock cells: an end's low kClockBits bits above the rest of the 16. With
// 15 bits (the scan's) the low bit is a flag; with 14 (the bands') bit 0 is
// a flag and bit 1 marks a cell that holds no end at all, which no probe
// passes on however the clock turns.
template <int kClockBits>
struct ClockFormat {
    static_assert(kClockBits == 14 || kClockBits == 15, "a flag bit, and with 14 bits a no-end bit");
    static constexpr int kShift = 16 - kClockBits;
    static constexpr int32_t kAgeMask = (1 << kClockBits) - 1;
    static constexpr uint16_t kNoEnd = kClockBits == 14 ? 2 : 0;
};

// The lanes of clock cells[0 .. 2 delta] whose end's age on the clock `now`
// (an end's low bits) is at most limit less the lane's rise, bit k for lane
// k (lanes.fit_mask() holds); with kAny, only whether some lane passes, for
// any delta: the clock cells' lone-hit test. limit is at most the clock's
// reach, so no lane's bound leaves 16 bits.
template <int kClockBits, bool kAny = false>
inline uint64_t passing_clock_lanes(const uint16_t* cells, uint16_t now, int32_t limit, const ClockProbeLanes& lanes)
{
    using F = ClockFormat<kClockBits>;
    uint64_t found = 0;
#if defined(__SSE2__)
    const __m128i clock = _mm_set1_epi16(static_cast<int16_t>(now));
    const __m128i age_mask = _mm_set1_epi16(static_cast<int16_t>(F::kAgeMask));
    const __m128i top = _mm_set1_epi16(static_cast<int16_t>(limit));
    const __m128i no_end = _mm_set1_epi16(static_cast<int16_t>(F::kNoEnd));
    __m128i any = _mm_setzero_si128();
    for (int32_t g = 0; g < lanes.groups; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 8 * g));
        const __m128i age = _mm_and_si128(_mm_sub_epi16(clock, _mm_srli_epi16(v, F::kShift)), age_mask);
        const __m128i rise = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.rise.data() + 8 * g));
        __m128i valid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.valid.data() + 8 * g));
        if constexpr (F::kNoEnd != 0) valid = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(v, no_end), no_end), valid);
        const __m128i too_old = _mm_cmpgt_epi16(age, _mm_sub_epi16(top, rise));
        const __m128i ok = _mm_andnot_si128(too_old, valid);
        if constexpr (kAny)
            any = _mm_or_si128(any, ok);
        else
            found |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(ok, ok)) & 0xff) << (8 * g);
    }
    if constexpr (kAny) found = static_cast<uint64_t>(_mm_movemask_epi8(any));
#else
    for (int32_t g = 0; g < lanes.cells(); ++g) {
        const int32_t age = (now - (cells[g] >> F::kShift)) & F::kAgeMask;
        if (!(lanes.valid[g] && !(cells[g] & F::kNoEnd) && age <= limit - lanes.rise[g])) continue;
        if constexpr (kAny) return 1;
        found |= uint64_t{1} << g;
    }
#endif
    return found;
}

// Whether some lane of clock cells[0 .. 2 delta] passes (see above).
inline bool any_clock_lane(const uint16_t* cells, uint16_t now, int32_t limit, const ClockProbeLanes& lanes)
{
    return passing_clock_lanes<15, true>(cells, now, limit, lanes) != 0;
}
