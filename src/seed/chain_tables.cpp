#include "seed/chain_tables.h"

#include <algorithm>
#include <new>

#include "core/failure.h"

void ChainTables::allocate(int64_t extent)
{
    mask = diagonal_table_mask(extent);
    last_pos = diagonal_array<int32_t>(mask + size_t{1}, "last_tuple_pos_with_diag", "errmessage");
    std::fill(last_pos.get(), last_pos.get() + mask + 1, -1);
    last_ref = diagonal_array<RecordRef<Tuple>>(mask + size_t{1}, "last_tuple_ptr_with_diag", "errmessage");
}

void ChainTables::allocate_record()
{
    try {
        recorded.assign(kMaxRecorded, 0);
    } catch (const std::bad_alloc&) {
        allocation_error("last_chunk_diag_used", "\"Assemble\"");
    }
}

void ChainTables::reset()
{
    if (nb_recorded < kMaxRecorded) {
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
                __builtin_prefetch(&last_pos[ahead.cell], 1);
                __builtin_prefetch(&last_ref[ahead.cell]);
            }
        }
        const RefSet& r = ref_log[i];
        if (open[r.slot].end >= stale_limit) {
            ref_log[kept++] = r;
        } else if (has_tuple(r.cell) && record_at<Tuple>(last_ref[r.cell]) == r.tuple) {
            last_pos[r.cell] &= ~1;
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
