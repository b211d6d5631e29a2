#include "seed/strand_scan.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/failure.h"
#include "core/process_state.h"
#include "core/work_pool.h"

namespace {

// Runs body with the work Feature's buffer01 lent to record Feature f (a
// strand's own Feature is the work one and keeps its buffer).
template <typename Body>
void with_work_buffer(Feature& f, WorkBuffer& buffer, Body body)
{
    const bool lend = &f.buffer01 != &buffer;
    if (lend) f.buffer01.swap(buffer);
    body();
    if (lend) f.buffer01.swap(buffer);
}

// The chains of each hand-off in turn, each in its record's Feature.
void resolve_handoffs(const std::vector<HandOff>& handoffs, WorkBuffer& buffer)
{
    for (const HandOff& h : handoffs) with_work_buffer(*h.feature, buffer, [&h] { extension_worker(h); });
}

}  // namespace

StrandScan::StrandScan(const ScanOptions& o, Feature& w)
    : options(o), work(&w), period(std::clamp(o.handoff_period, 1, kHandoffPeriod))
{
}

// The seeds' indexes of the strand, the later ones as jobs on the pool while
// this thread builds the first: with heavy seeds the build of a long strand
// is seconds in which nothing else of the strand can start. A long strand's
// seeds are each built in slices of their codes side by side as well, the
// threads shared among the seeds: each slice passes over the whole strand,
// processor time that only a long strand's wall time repays (on a 5 Mbp
// strand, seven slices a seed cost 2% more processor time for a fraction
// of a second). Each job counts its trimmed codes apart; the Feature takes
// their sum after the waits.
void StrandScan::build_key_lists(const uint8_t* q, int32_t ql)
{
    constexpr int32_t kSlicedBuild = 16 << 20;
    Feature& f = *work;
    const int nb_seeds = gv_nb_motifs;
    keys.resize(nb_seeds);
    const WorkPool* pool = options.pool && options.pool->threads > 1 ? options.pool : nullptr;
    const bool spread = pool && nb_seeds > 1;
    const int32_t parts = pool && ql >= kSlicedBuild ? std::max(1, pool->threads / std::max(nb_seeds, 1)) : 1;
    std::vector<int64_t> removed(nb_seeds, 0);
    run_parts(spread ? pool : nullptr, nb_seeds, [&](int32_t i) {
        Feature counts;
        CreateKeyList(q, ql, i, keys[i], counts, IndexLayout::kChosen, pool, parts);
        removed[i] = counts.keys_removed;
    });
    for (int64_t n : removed) f.keys_removed += n;
}

void StrandScan::set_up_strand(const uint8_t* q, int32_t ql, int32_t off, bool with_record)
{
    Feature& f = *work;
    f.tl_head = f.tl_tail = CreateTupleList();
    f.diag_offset = off;
    records.push_back({&f, q, ql, off, f.score_threshold, false});
    with_dots.push_back(0);
    select(0);
    f.clock_stamp = process_clock();
    build_key_lists(q, ql);
    std::vector<size_t> words;
    for (int i = 0; i < gv_nb_motifs; ++i) {
        seeds.push_back(seed_index(keys[i], keys[i].listcompress.data(), gv_motif_span[i]));
        words.push_back(keys[i].listcompress.size());
    }
    set_up_tables(ql, with_record, words);
    bands = std::make_unique<BandSearch>(
        options, BandQuery{ql, off, rho, delta, criterion, shift, &seeds, &plan, &clock_lanes});
}

void StrandScan::set_up_tables(int64_t extent, bool with_record, const std::vector<size_t>& words)
{
    plan = make_seed_code_plan(0, gv_nb_motifs);
    // Either width of cells gives the same chains; the choice is only speed.
    const bool clock = ChainTables::clock_applies(criterion, extent) &&
                       ChainTables::clock_pays(diagonal_table_mask(extent), ChainTables::hits_per_position(words));
    tables.allocate(extent, clock, options.pool && options.pool->threads > 1 ? options.pool : nullptr);
    account(work->cpu_preproc);
    if (with_record) tables.allocate_record();
    keep_listed = walks_listed();
}

void StrandScan::tear_down()
{
    for (ScanRecord& record : records) {
        delete record.feature->tl_head;
        record.feature->tl_head = record.feature->tl_tail = nullptr;
    }
}

void StrandScan::account(int64_t& phase)
{
    const int64_t now = process_clock();
    phase += now - work->clock_stamp;
    work->clock_stamp = now;
}

// No job runs between chunks: every record may take the chunk's number.
void StrandScan::start_chunk(int32_t chunk, const uint8_t* data, int32_t length)
{
    subject_chunk = chunk;
    subject = data;
    chunk_length = length;
    for (ScanRecord& record : records) record.feature->subject_chunk_index = chunk;
}

void StrandScan::reset_tables()
{
    tables.reset(chunk_length);
    stale_limit = INT32_MIN;
}

const WorkPool* StrandScan::chain_pool() const
{
    return options.pool && options.pool->threads > 1 && !options.sink ? options.pool : nullptr;
}

void StrandScan::progress(int64_t pos, int64_t total)
{
    for (int32_t r : with_dots) display_progress(pos, total, *records[r].feature);
}

HandOff StrandScan::hand_off_record(int32_t r, int32_t p0, TupleList* tail) const
{
    const ScanRecord& record = records[r];
    return HandOff{record.feature, record.feature->tl_head, tail,           p0,
                   record.query,   record.length,           subject,        chunk_length,
                   subject_chunk,  &options.sink,           chain_pool()};
}

// The wait orders everything the finished worker wrote before our reads.
void StrandScan::join_worker()
{
    if (worker) {
        wait_job(*worker);
        worker.reset();
    }
    queue.drain();
    for (const InFlight& item : in_flight) records[item.record].threshold = records[item.record].feature->score_threshold;
    in_flight.clear();
    if (current >= 0) threshold = records[current].threshold;
}

void StrandScan::hand_off(int64_t progress_pos, int64_t progress_total)
{
    progress(progress_pos, progress_total);
    account(work->cpu_chain);
    const bool queued = queues_chains();
    if (!queued) join_worker();
    if (options.on_handoff) options.on_handoff(scan_pos);
    stale_limit = scan_pos - gv_rho_delta;
    tables.retire(stale_limit);
    tables.sweep_if_due(scan_pos);
    // Every tuple ends at or after 0: with a limit not above 0 every chain
    // is active and the worker would resolve nothing.
    if (stale_limit > 0) start_resolution(queued);
    account(work->cpu_align);
}

// The records with chains go to one worker, in the order they made their
// first chain; queued, the single record's complete chains go to the queue.
void StrandScan::start_resolution(bool queued)
{
    for (int32_t r : with_chains) {
        const Feature& f = *records[r].feature;
        if (f.tl_head != f.tl_tail) in_flight.push_back({r, f.tl_tail});
    }
    if (in_flight.empty()) return;
    if (queued) {
        ChainBatch chains = take_complete_listed(feature->tl_head, listed);
        if (!chains.chains.empty()) queue.push(std::move(chains), hand_off_record(0, scan_pos, in_flight[0].tail));
        in_flight.clear();
        return;
    }
    if (keep_listed) {
        // One thread, one record: the scan's own walk, resolved right here.
        resolve_listed(feature->tl_head, listed, hand_off_record(0, scan_pos, in_flight[0].tail));
        in_flight.clear();
        return;
    }
    std::vector<HandOff> handoffs;
    for (const InFlight& item : in_flight) handoffs.push_back(hand_off_record(item.record, scan_pos, item.tail));
    WorkBuffer& buffer = work->buffer01;
    if (const WorkPool* pool = chain_pool()) {
        worker = std::make_shared<PoolJob>();
        worker->body = [handoffs = std::move(handoffs), &buffer] { resolve_handoffs(handoffs, buffer); };
        pool->start(worker);
    } else {
        // One thread: the worker's chains are resolved right here, which
        // gives what a worker running beside the scan gives.
        resolve_handoffs(handoffs, buffer);
    }
}

void StrandScan::end_of_chunk(int64_t progress_pos, int64_t progress_total)
{
    progress(progress_pos, progress_total);
    account(work->cpu_chain);
    join_worker();
    for (int32_t r : with_chains) flush_record(r);
    with_chains.clear();
    if (current >= 0) threshold = records[current].threshold;
    account(work->cpu_align);
}

// The end-of-chunk flush of one record: every chain left in its list is
// resolved and deleted.
void StrandScan::flush_record(int32_t r)
{
    ScanRecord& record = records[r];
    Feature& f = *record.feature;
    const HandOff h = hand_off_record(r, -1, nullptr);
    // Counted for either path: the count bounds a chain's candidates, which
    // tells the resolution which chains may walk side by side.
    const ChainBatch chains = take_all_chains(f.tl_head, f.tl_tail, true);
    listed.clear();
    with_work_buffer(f, work->buffer01, [&] { resolve_chain_batch(chains, h, -1); });
    record.threshold = f.score_threshold;
    record.has_chains = false;
}

template <Variant V>
void StrandScan::scan_any(int64_t progress_base, int64_t progress_total)
{
    if (bands && bands->applies(chunk_length))
        scan_chunk_banded<V>(progress_base, progress_total);
    else
        scan_chunk<V>(progress_base, progress_total);
}

template void StrandScan::scan_any<Variant::kAssemble>(int64_t, int64_t);
template void StrandScan::scan_any<Variant::kReverseSelf>(int64_t, int64_t);
template void StrandScan::scan_any<Variant::kForwardSelf>(int64_t, int64_t);

// One subject chunk, whole; progress_base and progress_total place it in
// the progress dots.
template <Variant V>
void StrandScan::scan_chunk(int64_t progress_base, int64_t progress_total)
{
    auto collect = [this](const std::vector<HitRange>& ranges, std::vector<PendingHit>& hits) {
        collect_hits<V>(ranges, query_length,
                        [&hits](const int32_t* k, const HitRange& r) { hits.push_back({*k, r.e, r.span, r.pos}); });
    };
    scan_blocks<V>(pending, collect, progress_base, progress_total);
}

// One subject chunk with the bands, in a pipeline of three stages a round
// apart: the bands run round r + 2 (the launch waits for each band's round
// r + 1) and a job merges their kept hits of round r + 1 while the scan
// takes those of round r. A hand-off is made once every hit up to its
// position is in.
template <Variant V>
void StrandScan::scan_chunk_banded(int64_t progress_base, int64_t progress_total)
{
    BandSearch& split = *bands;
    split.start_chunk(subject, chunk_length);
    const int32_t rounds = split.rounds();
    if (rounds > 0) {
        split.launch<V>(0);
        split.wait();
        if (rounds > 1) split.launch<V>(1);
        split.merge(0);
    }
    int32_t next_handoff = 0;
    int64_t kept = 0;
    for (int32_t r = 0; r < rounds; ++r) {
        split.wait_merge();
        if (r + 1 < rounds) {
            if (r + 2 < rounds)
                split.launch<V>(r + 2);
            else
                split.wait();
            split.merge(r + 1);
        }
        const std::vector<PendingHit>& hits = split.merged(r);
        kept += static_cast<int64_t>(hits.size());
        run_pending<V>(hits, &next_handoff, progress_base, progress_total);
        const int64_t last = std::min<int64_t>(chunk_length, int64_t{r + 1} * split.round_length());
        const int64_t settled = r + 1 == rounds ? chunk_length - 1 : last - 1 - split.final_lag();
        for (; next_handoff <= settled; next_handoff += period) {
            scan_pos = next_handoff;
            hand_off(progress_base + scan_pos, progress_total);
        }
    }
    feature->single_hit += split.owned() - kept;
    scan_pos = chunk_length;
    end_of_chunk(progress_base + scan_pos, progress_total);
}
