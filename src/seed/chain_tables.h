// The scan's chaining state over one subject chunk: the diagonal tables,
// the chains it may still extend, the references it set into them, and the
// diagonals it touched.
//
// Each chain the scan may still extend sits in a slot of its own (the latest
// tuple end it gave the chain; each tuple names its chain's slot), and every
// reference set into a diagonal cell is logged. Retiring the chains whose
// latest end lies before a hand-off's limit drops the references that still
// point into them, as if they were none, and marks the chains complete (with
// their tuple count): the slot's end is the largest end of the chain's
// tuples, so a chain is marked exactly when no tuple of it ends at or after
// the limit. The scan then never follows a reference into a chain that a
// worker may resolve or free, the decision comes from these tables alone
// (not from timing), and a retired chain is never extended again, so the
// worker's view of it is final.
//
// Threads: the scanning thread alone reads and writes these tables; retire()
// runs at a hand-off, while no worker runs.
#pragma once

#include <climits>
#include <cstdint>
#include <new>
#include <vector>

#include "core/failure.h"
#include "core/record_pool.h"
#include "core/records.h"
#include "seed/diagonal_tables.h"
#include "seed/hit_blocks.h"

// A chain the scan may still extend: the latest tuple end the scan gave it
// (kFreeSlot: none).
struct OpenChain {
    int32_t end;  // the largest end of its tuples
    int32_t tuples;
    TupleList* list;
};
constexpr int32_t kFreeSlot = INT32_MAX;

// A diagonal cell was given a reference to `tuple`, of the chain in `slot`.
struct RefSet {
    Tuple* tuple;
    int32_t cell;
    int32_t slot;
};

struct ChainTables {
    static constexpr int32_t kMaxRecorded = 65535;

    int32_t mask = 0;
    // Indexed by D & mask: last_tuple_pos_with_diag and whether
    // last_tuple_ptr_with_diag holds a tuple, packed as 2 * end + has_tuple
    // (-1 when empty): the probes and the lone hits touch this table only.
    CArray<int32_t> last_pos;
    CArray<RecordRef<Tuple>> last_ref;  // last_tuple_ptr_with_diag, valid where last_pos has the flag
    std::vector<OpenChain> open;        // by slot (Tuple::chain)
    std::vector<int32_t> free_slots;
    std::vector<RefSet> ref_log;    // references into the open chains, oldest first
    std::vector<int32_t> recorded;  // last_chunk_diag_used
    int32_t nb_recorded = 0;

    // Tables for an axis of `extent` positions.
    void allocate(int64_t extent);
    // The list of touched diagonals, which lets a new subject chunk clear
    // only those.
    void allocate_record();

    // Back to empty for the next subject chunk.
    void reset();

    // Retires every chain whose latest end lies before stale_limit.
    void retire(int32_t stale_limit);

    // A slot for a new chain whose first tuple ends at `end`.
    int32_t open_slot(TupleList* chain, int32_t end)
    {
        if (free_slots.empty()) {
            try {
                open.push_back({end, 1, chain});
            } catch (const std::bad_alloc&) {
                allocation_error("_tl_tmp", "CreateTupleList");
            }
            return static_cast<int32_t>(open.size() - 1);
        }
        const int32_t slot = free_slots.back();
        free_slots.pop_back();
        open[slot] = {end, 1, chain};
        return slot;
    }

    bool has_tuple(int32_t cell) const { return last_pos[cell] >= 0 && (last_pos[cell] & 1); }

    // Diagonal cell c refers to t from now on.
    void set_ref(int32_t c, Tuple* t)
    {
        last_ref[c] = record_ref(t);
        try {
            ref_log.push_back({t, c, t->chain});
        } catch (const std::bad_alloc&) {
            allocation_error("last_tuple_ptr_with_diag", "errmessage");
        }
    }

    // Only the query-against-subject scan meets several subject chunks.
    template <Variant V>
    void record(int32_t d)
    {
        if constexpr (V == Variant::kAssemble) {
            if (nb_recorded < kMaxRecorded) recorded[nb_recorded++] = d;
        }
    }
};
