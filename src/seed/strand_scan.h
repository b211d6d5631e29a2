// The scan proper: the hits of a subject chunk, in the scan's order, joined
// into chains on the diagonal tables, with a hand-off to the chain
// resolution every period and a flush at the end of the chunk. It scans one
// strand of one query record (Assemble and the self-comparisons), or a
// record batch, whose records share the tables (see batch_scan.cpp).
//
// The per-hit path (hit, join, the lone-hit extension) stays here, inline;
// the set-up, the hand-offs, the flush and the chunk loops are in
// strand_scan.cpp.
//
// Threads: the scanning thread runs all of it. Of a record's Feature it
// writes only the fields the record groups under "the scanning thread" (the
// chain list, the scan's counters and processor times, the progress dots),
// and the set-up fields before the first hand-off; the fields of "the
// resolution" it reads only after joining the worker (see chain_handoff.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "seed/band_search.h"
#include "seed/chain_handoff.h"
#include "seed/chain_tables.h"
#include "seed/hit_blocks.h"
#include "seed/key_list.h"
#include "seed/scan.h"
#include "seed/tuple_list.h"

struct PoolJob;

// One query record of a scan.
struct ScanRecord {
    Feature* feature = nullptr;
    const uint8_t* query = nullptr;
    int32_t length = 0;
    int32_t offset = 0;       // added to E - E1 to make its diagonals
    int32_t threshold = 0;    // score_threshold as of the latest hand-off
    bool has_chains = false;  // made a chain in this subject chunk (in with_chains)
};

// One record's share of a hand-off: its chain list up to the tail as it was.
struct InFlight {
    int32_t record;
    TupleList* tail;
};

struct StrandScan {
    const ScanOptions& options;
    Feature* work;  // takes the processor times; lends its buffer01 to a batch's records
    std::vector<ScanRecord> records;
    std::vector<int32_t> with_dots;  // records that may print progress dots

    // The record whose hit runs (a strand scan has only record 0).
    int32_t current = -1;
    Feature* feature = nullptr;
    const uint8_t* query = nullptr;
    int32_t query_length = 0;
    int32_t offset = 0;
    int32_t threshold = 0;

    std::vector<SeedIndex> seeds;
    SeedCodePlan plan;
    BlockStages stages;
    std::vector<KeyList> keys;        // a strand's own index (a record batch keeps its own)
    std::vector<PendingHit> pending;  // the block's hits, in processing order
    ChainTables tables;
    // The chain list's chains in list order, kept when the scan itself takes
    // the complete chains out at its hand-offs (queues_chains): its walk can
    // then fetch the chains far ahead instead of following the links.
    std::vector<TupleList*> listed;
    bool keep_listed = false;

    // Subject chunk being scanned.
    const uint8_t* subject = nullptr;
    int32_t chunk_length = 0;
    int32_t subject_chunk = 0;
    int32_t scan_pos = 0;

    // Read-only settings, copied so that table stores cannot make them reload.
    int32_t rho = gv_rho;
    int32_t delta = gv_delta;
    int32_t probes = 2 * gv_delta + 1;
    const int32_t* shift = gv_delta_shift.data();
    int32_t criterion = gv_param.hitcriterion;
    int32_t period;  // hand-off every `period` positions
    ProbeLanes lanes{gv_delta};

    int32_t stale_limit = INT32_MIN;  // p0 - (rho + delta + 1) of the latest hand-off
    std::vector<int32_t> with_chains;  // records holding chains in this subject chunk
    std::vector<InFlight> in_flight;   // what the running worker was given
    std::shared_ptr<PoolJob> worker;   // the running extension worker, if any
    ResolveQueue queue;
    std::unique_ptr<BandSearch> bands;  // the split of a long strand's search

    StrandScan(const ScanOptions& o, Feature& w);

    // One record, whose own Feature is the work Feature.
    void set_up_strand(const uint8_t* q, int32_t ql, int32_t off, bool with_record);
    // Seeds, plan and tables once the records are in; the key lists first.
    void set_up_tables(int64_t extent, bool with_record);
    void tear_down();

    void account(int64_t& phase);
    void start_chunk(int32_t chunk, const uint8_t* data, int32_t length);
    void reset_tables();
    template <Variant V>
    void scan_any(int64_t progress_base, int64_t progress_total);

    // The pool that takes the chains of a hand-off, when there is more than
    // one thread and the chains are resolved (a sink sees them one by one).
    const WorkPool* chain_pool() const;
    // With criterion 2 on the pool the scan reads nothing that the chain
    // resolution writes (the threshold matters to the single-hit test only),
    // so it need not wait for a hand-off's chains: it queues them. Only a
    // strand's own list is kept in order for that, and only its own Feature
    // holds a work buffer while the queue resolves.
    bool queues_chains() const
    {
        return chain_pool() && criterion == 2 && records.size() == 1 && records[0].feature == work;
    }

    void hand_off(int64_t progress_pos, int64_t progress_total);
    void end_of_chunk(int64_t progress_pos, int64_t progress_total);

    // Positions 0 .. chunk_length - 1 in blocks, collect(ranges, pending)
    // gathering each block's hits; a position that hands off ends its block.
    template <Variant V, typename Hit, typename Collect>
    void scan_blocks(std::vector<Hit>& hits, Collect&& collect, int64_t progress_base, int64_t progress_total)
    {
        stages.window = chunk_window(plan, subject, chunk_length);
        auto block_end = [this](int32_t start) {
            const int32_t next_handoff = (start + period - 1) / period * period;
            return std::min({chunk_length, start + kBlock, next_handoff + 1});
        };
        auto take = [&](const std::vector<HitRange>& ranges) {
            hits.clear();
            collect(ranges, hits);
        };
        auto run = [&](int32_t end) {
            run_pending<V>(hits, nullptr, 0, 0);
            scan_pos = end - 1;
            if (scan_pos % period == 0) hand_off(progress_base + scan_pos, progress_total);
        };
        run_blocks(stages, seeds, plan, subject, chunk_length, 0, chunk_length, block_end, take, run);
        scan_pos = chunk_length;
        end_of_chunk(progress_base + scan_pos, progress_total);
    }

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

    // The hits, in order, their cells, references and tuples fetched ahead.
    // With next_handoff, the hand-offs at that position and every period
    // after it come before the first hit beyond them.
    template <Variant V, typename Hit>
    void run_pending(const std::vector<Hit>& hits, int32_t* next_handoff, int64_t progress_base,
                     int64_t progress_total)
    {
        constexpr bool kRecords = std::is_same_v<Hit, RecordHit>;
        auto cell_of = [this](const Hit& h) {
            if constexpr (kRecords)
                return h.e - h.e1 + records[h.record].offset;
            else
                return h.e - h.e1 + offset;
        };
        const int32_t mask = tables.mask;
        const size_t nb_hits = hits.size();
        for (size_t h = 0; h < nb_hits; ++h) {
            if (h + kPrefetchAhead < nb_hits) {
                // the probes read cells d - delta onwards, often on two lines
                const int32_t first_cell = cell_of(hits[h + kPrefetchAhead]) - delta;
                __builtin_prefetch(&tables.last_pos[first_cell & mask], 1);
                __builtin_prefetch(&tables.last_pos[(first_cell + lanes.cells() - 1) & mask], 1);
            }
            // A hit whose own diagonal holds a chained hit will likely
            // follow its reference: fetch the reference, then the tuple.
            if (h + kRefAhead < nb_hits) {
                const int32_t c = cell_of(hits[h + kRefAhead]) & mask;
                if (tables.has_tuple(c)) __builtin_prefetch(&tables.last_ref[c]);
            }
            if (h + kTupleAhead < nb_hits) {
                const int32_t c = cell_of(hits[h + kTupleAhead]) & mask;
                if (tables.has_tuple(c)) __builtin_prefetch(record_at<Tuple>(tables.last_ref[c]));
            }
            const Hit& hit_ref = hits[h];
            for (; next_handoff && *next_handoff < hit_ref.pos; *next_handoff += period) {
                scan_pos = *next_handoff;
                hand_off(progress_base + scan_pos, progress_total);
            }
            scan_pos = hit_ref.pos;
            if constexpr (kRecords) select(hit_ref.record);
            if (hit_ref.lone)
                lone_hit<V>(hit_ref.e1, hit_ref.e);
            else
                hit<V>(hit_ref.e1, hit_ref.e, hit_ref.span);
        }
    }

    template <Variant V>
    void hit(int32_t e1, int32_t e, int32_t span)
    {
        ++feature->single_hit;
        const int32_t d = e - e1 + offset;
        const int32_t mask = tables.mask;
        int32_t* last_pos = tables.last_pos.get();
        // The clamps are the diagonals of query ends query_length and span;
        // offset - query_length is 0 but in a record batch.
        const int32_t low = V == Variant::kForwardSelf ? 0 : e + offset - query_length;
        const int32_t high = V == Variant::kForwardSelf ? scan_pos : scan_pos + offset;
        const int32_t subject_floor = e - rho;
        const int32_t query_floor = e - d - rho;
        // Away from the clamps, when no cell passes the lane test, the
        // probes in order would find nothing either: the hit is a lone one.
        const int32_t first_probe = d - delta;
        const int32_t first_cell = first_probe & mask;
        const bool interior = first_probe > low && d + delta <= high && first_cell + lanes.cells() <= mask + 1;
        if (!interior || passing_lanes(&last_pos[first_cell], 1, subject_floor, lanes) != 0) {
            for (int32_t j = 0; j < probes; ++j) {
                int32_t dj = d;
                if (j > 0) {
                    const int32_t m = std::min(d + shift[j], high);
                    dj = m <= low ? low : m;
                }
                const int32_t l = last_pos[dj & mask] >> 1;
                if (l >= 0 && l >= subject_floor && l - dj >= query_floor) {
                    join<V>(e, d, span, dj, l);
                    return;
                }
            }
        }
        const int32_t cd = d & mask;
        if (criterion == 1) {
            const int32_t l = last_pos[cd] >> 1;
            const int32_t latest = V == Variant::kAssemble ? e - rho : scan_pos - rho;
            if (!(l >= 0 && l >= latest) && single_hit_chain<V>(e1, e, d)) return;
        }
        last_pos[cd] = 2 * e;
        tables.record<V>(d);
    }

    // A hit known to find no neighbour, with criterion 2: what hit() does then.
    template <Variant V>
    void lone_hit(int32_t e1, int32_t e)
    {
        ++feature->single_hit;
        const int32_t d = e - e1 + offset;
        tables.last_pos[d & tables.mask] = 2 * e;
        tables.record<V>(d);
    }

    // The hit (E, D) of a seed of span `span` joins the chain of its
    // neighbour on diagonal dj, whose latest hit ended at l.
    template <Variant V>
    void join(int32_t e, int32_t d, int32_t span, int32_t dj, int32_t l)
    {
        const int32_t cj = dj & tables.mask;
        Tuple* t = tables.has_tuple(cj) ? record_at<Tuple>(tables.last_ref[cj]) : nullptr;
        if (!t) {
            ++feature->chains_built;
            t = CreateTuple(l, dj, gv_motif_min_span);
            new_chain(t, l);
            tables.set_ref(cj, t);
            tables.last_pos[cj] |= 1;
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
                const int32_t cell = tables.last_pos[cd];
                tables.last_pos[cd] = 2 * e | (cell < 0 ? 0 : cell & 1);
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
        tables.last_pos[cd] = 2 * e | 1;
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
        tables.last_pos[cd] = 2 * end | 1;
        tables.record<V>(d);
        return true;
    }

    // A new chain of the current record, around its first tuple.
    void new_chain(Tuple* first, int32_t end);

private:
    template <Variant V>
    void scan_chunk(int64_t progress_base, int64_t progress_total);
    template <Variant V>
    void scan_chunk_banded(int64_t progress_base, int64_t progress_total);
    void progress(int64_t pos, int64_t total);
    void join_worker();
    void start_resolution(bool queued);
    HandOff hand_off_record(int32_t r, int32_t p0, TupleList* tail) const;
    void flush_record(int32_t r);
};
