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
// Clock cells. With hit criterion 2 every end the scan stores lies at most
// the longest span past the hit's position, so a cell need only tell apart
// the ends that a later probe can still pass on: it holds the end's low 15
// bits on a clock that runs on across subject chunks, above the tuple flag,
// in 16 bits instead of 32 (half the table in the caches). A cell is read
// as the latest end whose low bits it holds, which is its true end while
// that end is less than 2^15 behind. Every hand-off period at most, cells
// whose end no later probe can pass on (older than the reach, rho plus the
// spread of the spans) are swept to an end just past the reach, and keep
// their flag; so each cell reads as its true end or as one that fails every
// probe, as it would, and the chains are the 32-bit table's.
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

    // Clock cells need the sweeps below to come at most this often on the
    // clock; the reach may not leave less.
    static constexpr int32_t kMinSweepStep = 4096;

    int32_t mask = 0;
    // Indexed by D & mask: last_tuple_pos_with_diag and whether
    // last_tuple_ptr_with_diag holds a tuple, packed as 2 * end + has_tuple
    // (-1 when empty): the probes and the lone hits touch this table only.
    // With clock cells, clock_cells instead.
    CArray<int32_t> last_pos;
    bool clocked = false;
    CArray<uint16_t> clock_cells;
    uint32_t clock_base = 0;  // the clock at position 0 of the subject chunk
    uint32_t swept = 0;       // the clock at the latest sweep
    int32_t reach = 0;        // an end this far behind the clock's top can still be passed on
    int32_t max_span = 0;     // an end lies at most this far past its hit's position
    int32_t sweep_step = 0;
    CArray<RecordRef<Tuple>> last_ref;  // last_tuple_ptr_with_diag, valid where last_pos has the flag
    std::vector<OpenChain> open;        // by slot (Tuple::chain)
    std::vector<int32_t> free_slots;
    std::vector<RefSet> ref_log;    // references into the open chains, oldest first
    std::vector<int32_t> recorded;  // last_chunk_diag_used
    int32_t nb_recorded = 0;

    // Each sweep reads the whole table, every sweep_step subject positions
    // or so: past this many cells (a query axis of about 16 Mbp) the sweeps
    // cost more per subject position (thousands of cells) than the smaller
    // cells save, and the table misses the caches at either width.
    static constexpr int64_t kMaxClockCells = int64_t{1} << 24;

    // Whether the scan of an axis of `extent` positions may take clock
    // cells: hit criterion 2 (no single-hit extension stores an end far
    // ahead), a reach that leaves sweeps far enough apart, and a table of at
    // most kMaxClockCells.
    static bool clock_applies(int32_t criterion, int64_t extent);
    // Whether clock cells repay their sweeps on a table of mask + 1 cells
    // when a subject position meets `hits` hits on average: a sweep passes
    // over every cell each sweep step, so on a long query with heavy seeds
    // (few hits a position) the sweeps would cost more than the halved
    // table saves the hits.
    static bool clock_pays(int32_t mask, double hits);
    // The hits a subject position meets on average, from the number of
    // words each seed indexes: words / 2^weight for each seed.
    static double hits_per_position(const std::vector<size_t>& words);

    // Tables for an axis of `extent` positions, with clock cells when
    // `clock`, written on the pool when there is one.
    void allocate(int64_t extent, bool clock, const WorkPool* pool = nullptr);
    // The list of touched diagonals, which lets a new subject chunk clear
    // only those.
    void allocate_record();

    // Back to empty for the next subject chunk, after one of `chunk_length`
    // positions.
    void reset(int32_t chunk_length);

    // At a hand-off at `pos`: sweeps the clock cells when the clock has run
    // sweep_step since the latest sweep.
    void sweep_if_due(int32_t pos)
    {
        if (clocked && clock_base + static_cast<uint32_t>(pos) - swept >= static_cast<uint32_t>(sweep_step)) sweep(pos);
    }
    void sweep(int32_t pos);

    // A clock cell for `end` of the current chunk, with the tuple flag.
    uint16_t clock_cell(int32_t end, int32_t flag) const
    {
        return static_cast<uint16_t>(((clock_base + static_cast<uint32_t>(end)) & 0x7fff) << 1 | flag);
    }
    // The clock's top for a hit at pos: no stored end lies past it.
    uint16_t clock_top(int32_t top) const { return static_cast<uint16_t>((clock_base + static_cast<uint32_t>(top)) & 0x7fff); }
    // The end clock cell c holds, read from `top` (the position's clock top).
    int32_t clock_end(int32_t c, int32_t top) const
    {
        return top - static_cast<int32_t>((clock_base + static_cast<uint32_t>(top) - (clock_cells[c] >> 1)) & 0x7fff);
    }
    // An empty or swept cell (flag 0): an end one past the reach behind the
    // clock top given.
    uint16_t swept_cell(uint32_t clock_top_abs) const
    {
        return static_cast<uint16_t>(((clock_top_abs - static_cast<uint32_t>(reach) - 1) & 0x7fff) << 1);
    }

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

    template <bool kClock>
    bool flagged(int32_t cell) const
    {
        if constexpr (kClock)
            return (clock_cells[cell] & 1) != 0;
        else
            return last_pos[cell] >= 0 && (last_pos[cell] & 1);
    }
    bool has_tuple(int32_t cell) const { return clocked ? flagged<true>(cell) : flagged<false>(cell); }
    template <bool kClock>
    void mark_tuple(int32_t cell)
    {
        if constexpr (kClock)
            clock_cells[cell] |= 1;
        else
            last_pos[cell] |= 1;
    }
    void clear_tuple(int32_t cell)
    {
        if (clocked)
            clock_cells[cell] &= static_cast<uint16_t>(~1u);
        else
            last_pos[cell] &= ~1;
    }
    // Where cell c of the probed table lies, to fetch it ahead.
    template <bool kClock>
    const void* cell_at(int32_t c) const
    {
        if constexpr (kClock)
            return &clock_cells[c];
        else
            return &last_pos[c];
    }
    const void* cell_address(int32_t c) const { return clocked ? cell_at<true>(c) : cell_at<false>(c); }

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
