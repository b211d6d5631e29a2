// The scan proper: the hits of a subject chunk, in the scan's order, joined
// into chains on the diagonal tables, with a hand-off to the chain
// resolution every period and a flush at the end of the chunk. It scans one
// strand of one query record (Assemble and the self-comparisons), or a
// record batch, whose records share the tables (see batch_scan.cpp).
//
// The per-hit path is the ChainBuilder's (chain_builder.h); the hit loop
// stays here, inline; the set-up, the hand-offs, the flush and the chunk
// loops are in strand_scan.cpp.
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
#include "seed/chain_builder.h"
#include "seed/chain_handoff.h"
#include "seed/hit_blocks.h"
#include "seed/key_list.h"
#include "seed/scan.h"

struct PoolJob;

// One record's share of a hand-off: its chain list up to the tail as it was.
struct InFlight {
    int32_t record;
    TupleList* tail;
};

struct StrandScan : ChainBuilder {
    const ScanOptions& options;
    Feature* work;  // takes the processor times; lends its buffer01 to a batch's records
    std::vector<int32_t> with_dots;  // records that may print progress dots

    std::vector<SeedIndex> seeds;
    SeedCodePlan plan;
    BlockStages stages;
    std::vector<KeyList> keys;        // a strand's own index (a record batch keeps its own)
    std::vector<PendingHit> pending;  // the block's hits, in processing order
    int32_t subject_chunk = 0;
    int32_t period;  // hand-off every `period` positions

    int32_t stale_limit = INT32_MIN;  // p0 - (rho + delta + 1) of the latest hand-off
    std::vector<InFlight> in_flight;   // what the running worker was given
    std::shared_ptr<PoolJob> worker;   // the running extension worker, if any
    ResolveQueue queue;
    std::unique_ptr<BandSearch> bands;  // the split of a long strand's search

    StrandScan(const ScanOptions& o, Feature& w);

    // One record, whose own Feature is the work Feature.
    void set_up_strand(const uint8_t* q, int32_t ql, int32_t off, bool with_record);
    void build_key_lists(const uint8_t* q, int32_t ql);
    // Seeds, plan and tables once the records are in; the key lists first,
    // `words` the number of words each seed's list indexes.
    void set_up_tables(int64_t extent, bool with_record, const std::vector<size_t>& words);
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
    // With one thread a strand's own hand-offs are resolved right here and
    // walk its list in order too.
    bool walks_listed() const
    {
        return queues_chains() || (!chain_pool() && records.size() == 1 && records[0].feature == work);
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

    // The hits, in order, their cells, references and tuples fetched ahead.
    // With next_handoff, the hand-offs at that position and every period
    // after it come before the first hit beyond them. The table's kind is
    // chosen once a block.
    template <Variant V, typename Hit>
    void run_pending(const std::vector<Hit>& hits, int32_t* next_handoff, int64_t progress_base,
                     int64_t progress_total)
    {
        if (tables.clocked)
            run_hits<V, true>(hits, next_handoff, progress_base, progress_total);
        else
            run_hits<V, false>(hits, next_handoff, progress_base, progress_total);
    }

    template <Variant V, bool kClock, typename Hit>
    void run_hits(const std::vector<Hit>& hits, int32_t* next_handoff, int64_t progress_base, int64_t progress_total)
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
                const int32_t reads = kClock ? clock_lanes.cells() : lanes.cells();
                __builtin_prefetch(tables.cell_at<kClock>(first_cell & mask), 1);
                __builtin_prefetch(tables.cell_at<kClock>((first_cell + reads - 1) & mask), 1);
            }
            // A hit whose own diagonal holds a chained hit will likely
            // follow its reference: fetch the reference, then the tuple; a
            // hit whose cell holds no tuple may yet set its reference.
            if (h + kRefAhead < nb_hits) {
                const int32_t c = cell_of(hits[h + kRefAhead]) & mask;
                if (tables.flagged<kClock>(c))
                    __builtin_prefetch(&tables.last_ref[c]);
                else
                    __builtin_prefetch(&tables.last_ref[c], 1);
            }
            if (h + kTupleAhead < nb_hits) {
                const int32_t c = cell_of(hits[h + kTupleAhead]) & mask;
                if (tables.flagged<kClock>(c)) __builtin_prefetch(record_at<Tuple>(tables.last_ref[c]));
            }
            const Hit& hit_ref = hits[h];
            for (; next_handoff && *next_handoff < hit_ref.pos; *next_handoff += period) {
                scan_pos = *next_handoff;
                hand_off(progress_base + scan_pos, progress_total);
            }
            scan_pos = hit_ref.pos;
            if constexpr (kRecords) select(hit_ref.record);
            if (hit_ref.lone)
                lone_hit<V, kClock>(hit_ref.e1, hit_ref.e);
            else
                hit<V, kClock>(hit_ref.e1, hit_ref.e, hit_ref.span);
        }
    }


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
