// The per-hit path of the scan: a hit of the current record joins the chain
// of a neighbour within rho on a diagonal within delta, merges into a tuple
// on its own diagonal, or stays alone (with criterion 1, a lone hit that
// scores above the threshold on an ungapped X-drop extension starts a chain
// of its own). It runs for every hit, so it stays inline here.
//
// Threads: the scanning thread alone. Of the current record's Feature it
// writes the chain list and the scan's counters; it reads score_threshold
// only through `threshold`, the value as of the latest hand-off.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/failure.h"
#include "core/records.h"
#include "seed/chain_tables.h"
#include "seed/diagonal_tables.h"
#include "seed/hit_blocks.h"
#include "seed/tuple_list.h"

// One query record of a scan.
struct ScanRecord {
    Feature* feature = nullptr;
    const uint8_t* query = nullptr;
    int32_t length = 0;
    int32_t offset = 0;       // added to E - E1 to make its diagonals
    int32_t threshold = 0;    // score_threshold as of the latest hand-off
    bool has_chains = false;  // made a chain in this subject chunk (in with_chains)
};

struct ChainBuilder {
    std::vector<ScanRecord> records;
    std::vector<int32_t> with_chains;  // records holding chains in this subject chunk

    // The record whose hit runs (a strand scan has only record 0).
    int32_t current = -1;
    Feature* feature = nullptr;
    const uint8_t* query = nullptr;
    int32_t query_length = 0;
    int32_t offset = 0;
    int32_t threshold = 0;

    ChainTables tables;
    // The chain list's chains in list order, kept when the scan itself takes
    // the complete chains out at its hand-offs: its walk can then fetch the
    // chains far ahead instead of following the links.
    std::vector<TupleList*> listed;
    bool keep_listed = false;

    // Subject chunk being scanned.
    const uint8_t* subject = nullptr;
    int32_t chunk_length = 0;
    int32_t scan_pos = 0;

    // Read-only settings, copied so that table stores cannot make them reload.
    int32_t rho = gv_rho;
    int32_t delta = gv_delta;
    int32_t probes = 2 * gv_delta + 1;
    const int32_t* shift = gv_delta_shift.data();
    int32_t criterion = gv_param.hitcriterion;
    ProbeLanes lanes{gv_delta};
    ClockProbeLanes clock_lanes{gv_delta};

    // The record whose hits come next.
    void select(int32_t r)
    {
        if (r == current) return;
        current = r;
        const ScanRecord& record = records[r];
        feature = record.feature;
        query = record.query;
        query_length = record.length;
        offset = record.offset;
        threshold = record.threshold;
    }

    // One hit. With kClock the table holds clock cells (chain_tables.h):
    // each probed cell is read as its end seen from the clock's top at this
    // position, which makes every probe's answer the 32-bit table's.
    template <Variant V, bool kClock>
    void hit(int32_t e1, int32_t e, int32_t span)
    {
        ++feature->single_hit;
        const int32_t d = e - e1 + offset;
        const int32_t mask = tables.mask;
        // The clamps are the diagonals of query ends query_length and span;
        // offset - query_length is 0 but in a record batch.
        const int32_t low = V == Variant::kForwardSelf ? 0 : e + offset - query_length;
        const int32_t high = V == Variant::kForwardSelf ? scan_pos : scan_pos + offset;
        const int32_t subject_floor = e - rho;
        const int32_t query_floor = e - d - rho;
        const int32_t top = scan_pos + tables.max_span;
        // Away from the clamps, when no cell passes the lane test, the
        // probes in order would find nothing either: the hit is a lone one.
        const int32_t first_probe = d - delta;
        const int32_t first_cell = first_probe & mask;
        const int32_t reads = kClock ? clock_lanes.cells() : lanes.cells();
        const bool interior = first_probe > low && d + delta <= high && first_cell + reads <= mask + 1;
        bool maybe = !interior;
        if (!maybe) {
            if constexpr (kClock)
                maybe = any_clock_lane(&tables.clock_cells[first_cell], tables.clock_top(top), top - subject_floor,
                                       clock_lanes);
            else
                maybe = passing_lanes<true>(&tables.last_pos[first_cell], 1, subject_floor, lanes) != 0;
        }
        if (maybe) {
            for (int32_t j = 0; j < probes; ++j) {
                int32_t dj = d;
                if (j > 0) {
                    const int32_t m = std::min(d + shift[j], high);
                    dj = m <= low ? low : m;
                }
                const int32_t l = cell_end<kClock>(dj & mask, top);
                if (l >= 0 && l >= subject_floor && l - dj >= query_floor) {
                    join<V, kClock>(e, d, span, dj, l);
                    return;
                }
            }
        }
        const int32_t cd = d & mask;
        if constexpr (!kClock) {
            if (criterion == 1) {
                const int32_t l = tables.last_pos[cd] >> 1;
                const int32_t latest = V == Variant::kAssemble ? e - rho : scan_pos - rho;
                if (!(l >= 0 && l >= latest) && single_hit_chain<V>(e1, e, d)) return;
            }
        }
        set_cell<kClock>(cd, e, 0);
        tables.record<V>(d);
    }

    // A hit known to find no neighbour, with criterion 2: what hit() does then.
    template <Variant V, bool kClock>
    void lone_hit(int32_t e1, int32_t e)
    {
        ++feature->single_hit;
        const int32_t d = e - e1 + offset;
        set_cell<kClock>(d & tables.mask, e, 0);
        tables.record<V>(d);
    }

    // The end cell c holds (-1 when empty); clock cells are read from `top`,
    // the clock's top at the hit's position.
    template <bool kClock>
    int32_t cell_end(int32_t c, int32_t top) const
    {
        if constexpr (kClock)
            return tables.clock_end(c, top);
        else
            return tables.last_pos[c] >> 1;
    }

    // Cell c holds end e from now on, with the tuple flag.
    template <bool kClock>
    void set_cell(int32_t c, int32_t e, int32_t flag)
    {
        if constexpr (kClock)
            tables.clock_cells[c] = tables.clock_cell(e, flag);
        else
            tables.last_pos[c] = 2 * e | flag;
    }

    // The hit (E, D) of a seed of span `span` joins the chain of its
    // neighbour on diagonal dj, whose latest hit ended at l.
    template <Variant V, bool kClock>
    void join(int32_t e, int32_t d, int32_t span, int32_t dj, int32_t l)
    {
        const int32_t cj = dj & tables.mask;
        Tuple* t = tables.flagged<kClock>(cj) ? record_at<Tuple>(tables.last_ref[cj]) : nullptr;
        if (!t) {
            ++feature->chains_built;
            t = CreateTuple(l, dj, gv_motif_min_span);
            new_chain(t, l);
            tables.set_ref(cj, t);
            tables.mark_tuple<kClock>(cj);
        }
        OpenChain& chain = tables.open[t->chain];
        const int32_t cd = d & tables.mask;
        Tuple* u = t;
        for (;;) {
            const int32_t gap = e - load_end(u);
            if (u->diag == d && gap <= span + 1) {
                if (gap < 0) return;
                u->size += gap;
                store_end(u, e);
                set_cell<kClock>(cd, e, tables.flagged<kClock>(cd));
                tables.record<V>(d);
                chain.end = std::max(chain.end, e);
                return;
            }
            Tuple* next = load_next(u);
            if (!next) break;
            u = next;
        }
        Tuple* added = CreateTuple(e, d, span);
        added->chain = t->chain;
        ++chain.tuples;
        store_next(u, added);
        tables.set_ref(cd, added);
        set_cell<kClock>(cd, e, 1);
        tables.record<V>(d);
        chain.end = std::max(chain.end, e);
    }

    // With criterion 1: the ungapped X-drop extension of a lone hit.
    // Returns true when it made a chain.
    template <Variant V>
    bool single_hit_chain(int32_t e1, int32_t e, int32_t d)
    {
        const int32_t xdrop = gv_param.xdrop;
        int32_t best = 0, end = e, s = 0;
        for (int32_t k = 0; e + k < chunk_length && e1 + k < query_length; ++k) {
            s += gv_matrix[query[e1 + k]][subject[e + k]];
            if (s > best) {
                best = s;
                end = e + k + 1;
            } else if (s < -xdrop - best) {
                break;
            }
        }
        int32_t best_back = 0, start = e;
        s = 0;
        for (int32_t k = 1; e1 - k >= 0 && e - k >= 0; ++k) {
            s += gv_matrix[query[e1 - k]][subject[e - k]];
            if (s > best_back) {
                best_back = s;
                start = e - k;
            } else if (s < -xdrop - best_back) {
                break;
            }
        }
        ++feature->single_hit_tests;
        if (best + best_back <= threshold) return false;
        ++feature->single_hit_ext;
        ++feature->chains_built;
        Tuple* t = CreateTuple(end, d, end - start);
        const int32_t cd = d & tables.mask;
        new_chain(t, end);
        tables.set_ref(cd, t);
        set_cell<false>(cd, end, 1);
        tables.record<V>(d);
        return true;
    }

    // A new chain of the current record, around its first tuple.
    void new_chain(Tuple* first, int32_t end)
    {
        TupleList* chain = CreateChain(first);
        feature->tl_tail->next = chain;
        feature->tl_tail = chain;
        if (keep_listed) {
            try {
                listed.push_back(chain);
            } catch (const std::bad_alloc&) {
                allocation_error("_tl_tmp", "CreateTupleList");
            }
        }
        first->chain = tables.open_slot(chain, end);
        ScanRecord& record = records[current];
        if (!record.has_chains) {
            record.has_chains = true;
            with_chains.push_back(current);
        }
    }
};
