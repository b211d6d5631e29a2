#include "seed/chain_tables.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/failure.h"
#include "core/process_state.h"

namespace {

// How far behind the clock's top an end can still be passed on: a later hit
// of span s at position p >= pos ends at p + s, and passes on ends of at
// least p + s - rho, so ends older than rho plus the spread of the spans
// behind pos + the longest span never pass again.
int32_t longest_span() { return *std::max_element(gv_motif_span, gv_motif_span + std::max(gv_nb_motifs, 1)); }

int32_t clock_reach() { return gv_rho + longest_span() - gv_motif_min_span; }

int32_t sweep_step_for(int32_t reach)
{
    // A swept cell reads one past the reach and ages until the next sweep,
    // at most sweep_step - 1 + kHandoffPeriod on: it must stay below 2^15.
    return 32767 - kHandoffPeriod - reach;
}

}  // namespace

bool ChainTables::clock_applies(int32_t criterion, int64_t extent)
{
    return criterion == 2 && sweep_step_for(clock_reach()) >= kMinSweepStep &&
           int64_t{diagonal_table_mask(extent)} < kMaxClockCells;
}

bool ChainTables::clock_pays(int32_t mask, double hits)
{
    // A sweep handles a cell in a small fraction of what a probe's cache
    // miss costs a hit: the halved table pays while the cells swept a
    // position stay under some tens of its hits (the Klebsiella pair with
    // the default seeds sweeps about 7 cells a hit, a 30 Mbp pair with the
    // genome preset's 24-bit seeds nearly 600, where the sweeps took more
    // than half the scan).
    // Tables of up to a few Mbp sweep too little to matter either way.
    constexpr double kCellsPerHit = 32.0;
    constexpr int64_t kSmallTable = int64_t{1} << 22;
    if (int64_t{mask} + 1 <= kSmallTable) return true;
    const double cells = (double{1} + mask) / sweep_step_for(clock_reach());
    return cells <= kCellsPerHit * hits;
}

double ChainTables::hits_per_position(const std::vector<size_t>& words)
{
    double hits = 0;
    for (size_t i = 0; i < words.size() && i < static_cast<size_t>(gv_nb_motifs); ++i)
        hits += std::ldexp(static_cast<double>(words[i]), -gv_motif_weight[i]);
    return hits;
}

void ChainTables::allocate(int64_t extent, bool clock, const WorkPool* pool)
{
    mask = diagonal_table_mask(extent);
    clocked = clock;
    if (clocked) {
        reach = clock_reach();
        max_span = longest_span();
        sweep_step = sweep_step_for(reach);
        clock_base = swept = 0;
        clock_cells = filled_diagonal_array<uint16_t>(mask + size_t{1}, swept_cell(static_cast<uint32_t>(max_span)),
                                                      pool, "last_tuple_pos_with_diag", "errmessage");
    } else {
        last_pos = filled_diagonal_array<int32_t>(mask + size_t{1}, -1, pool, "last_tuple_pos_with_diag", "errmessage");
    }
    last_ref = filled_diagonal_array<RecordRef<Tuple>>(mask + size_t{1}, RecordRef<Tuple>{}, pool,
                                                       "last_tuple_ptr_with_diag", "errmessage");
}

void ChainTables::sweep(int32_t pos)
{
    const uint32_t top = clock_base + static_cast<uint32_t>(pos + max_span);
    const uint16_t now = static_cast<uint16_t>(top & 0x7fff);
    const uint16_t marker = swept_cell(top);
    const uint16_t oldest = static_cast<uint16_t>(reach);
    uint16_t* cells = clock_cells.get();
    const size_t n = mask + size_t{1};
    size_t c = 0;
#if defined(__SSE2__)
    const __m128i clock = _mm_set1_epi16(static_cast<int16_t>(now));
    const __m128i age_mask = _mm_set1_epi16(0x7fff);
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(oldest));
    const __m128i flag = _mm_set1_epi16(1);
    const __m128i swept_end = _mm_set1_epi16(static_cast<int16_t>(marker));
    for (; c + 8 <= n; c += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(cells + c);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i age = _mm_and_si128(_mm_sub_epi16(clock, _mm_srli_epi16(v, 1)), age_mask);
        const __m128i dead = _mm_cmpgt_epi16(age, limit);
        const __m128i renewed = _mm_or_si128(swept_end, _mm_and_si128(v, flag));
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(dead, renewed), _mm_andnot_si128(dead, v)));
    }
#endif
    for (; c < n; ++c) {
        const uint16_t v = cells[c];
        const uint16_t age = static_cast<uint16_t>((now - (v >> 1)) & 0x7fff);
        cells[c] = age > oldest ? static_cast<uint16_t>(marker | (v & 1)) : v;
    }
    swept = clock_base + static_cast<uint32_t>(pos);
}

void ChainTables::allocate_record()
{
    try {
        recorded.assign(kMaxRecorded, 0);
    } catch (const std::bad_alloc&) {
        allocation_error("last_chunk_diag_used", "\"Assemble\"");
    }
}

void ChainTables::reset(int32_t chunk_length)
{
    if (clocked) {
        // The clock runs on across chunks, so that a new chunk needs a sweep
        // only when one is due (a clock started again would need one at once).
        clock_base += static_cast<uint32_t>(chunk_length);
        const uint16_t empty = swept_cell(clock_base + static_cast<uint32_t>(max_span));
        if (nb_recorded < kMaxRecorded) {
            for (int32_t k = nb_recorded - 1; k >= 0; --k) clock_cells[recorded[k] & mask] = empty;
        } else {
            std::fill(clock_cells.get(), clock_cells.get() + mask + 1, empty);
        }
        sweep_if_due(0);
    } else if (nb_recorded < kMaxRecorded) {
        for (int32_t k = nb_recorded - 1; k >= 0; --k) last_pos[recorded[k] & mask] = -1;
    } else {
        std::fill(last_pos.get(), last_pos.get() + mask + 1, -1);
    }
    nb_recorded = 0;
    open.clear();
    free_slots.clear();
    ref_log.clear();
}

void ChainTables::retire(int32_t stale_limit)
{
    // The log's cells lie at random in the tables: fetch those of the
    // references a few entries ahead that are about to be dropped.
    constexpr size_t kSlotAhead = 16, kCellAhead = 8;
    const size_t n = ref_log.size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + kSlotAhead < n) __builtin_prefetch(&open[ref_log[i + kSlotAhead].slot]);
        if (i + kCellAhead < n) {
            const RefSet& ahead = ref_log[i + kCellAhead];
            if (open[ahead.slot].end < stale_limit) {
                __builtin_prefetch(cell_address(ahead.cell), 1);
                __builtin_prefetch(&last_ref[ahead.cell]);
            }
        }
        const RefSet& r = ref_log[i];
        if (open[r.slot].end >= stale_limit) {
            ref_log[kept++] = r;
        } else if (has_tuple(r.cell) && record_at<Tuple>(last_ref[r.cell]) == r.tuple) {
            clear_tuple(r.cell);
        }
    }
    ref_log.resize(kept);
    const int32_t nb_slots = static_cast<int32_t>(open.size());
    for (int32_t slot = 0; slot < nb_slots; ++slot) {
        if (open[slot].end >= stale_limit) continue;  // open, or free (kFreeSlot)
        open[slot].list->tuples = open[slot].tuples;
        open[slot].list->complete = true;
        open[slot].end = kFreeSlot;
        free_slots.push_back(slot);
    }
}
