#include "driver/workers.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "core/debug_dump.h"
#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/thread_pool.h"
#include "extend/chain_resolution.h"
#include "extend/ma_records.h"
#include "post/filtering.h"
#include "post/grouping.h"
#include "post/sorting.h"
#include "seed/band_search.h"
#include "seed/diagonal_tables.h"
#include "seed/key_list.h"
#include "seed/scan.h"
#include "sequence/sequence_set.h"
#include "stats/significance.h"

Feature* gv_features[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {

// The chunks to process, in the order they are handed out, cut into
// batches: batch b is g_chunks[g_batch_start[b] .. g_batch_start[b + 1] - 1].
std::mutex g_cursor_lock;
std::vector<int32_t> g_chunks;
std::vector<size_t> g_batch_start;

// Query records are scanned in batches that share one pass over the
// subject: a record joins the batch while the batch's diagonal axis (its
// bases plus the gaps between records) stays within the budget, and at most
// kBatchRecords records; a record longer than the budget is a batch alone.
constexpr int64_t kBatchAxis = int64_t{1} << 20;
constexpr size_t kBatchRecords = 4096;

// The axis budget of a batch, for `whole`, the axis of all records in one
// batch: batches of even size, at least two. The variable
// VELK_TEST_BATCH_AXIS is a hook for the tests alone: it sets the budget
// exactly, so that small inputs make many batches with records at their
// boundaries.
int64_t batch_axis_budget(int64_t whole)
{
    const char* value = std::getenv("VELK_TEST_BATCH_AXIS");
    if (value && *value) return std::max<int64_t>(1, std::atoll(value));
    const int64_t nb_batches = std::max<int64_t>(2, (whole + kBatchAxis - 1) / kBatchAxis);
    return std::min(kBatchAxis, (whole + nb_batches - 1) / nb_batches);
}

// The axis of records g_chunks[first .. last - 1] as one batch.
int64_t batch_axis(size_t first, size_t last)
{
    int64_t axis = 0;
    for (size_t i = first; i < last; ++i) axis += (i > first ? batch_record_gap() : 0) + gv_query_set.chunksize[g_chunks[i]];
    return axis;
}

const char* const kProgressMessages[kProgressSteps] = {
    "\n\n grouping   ....  ", "finished\n", " filtering   ...  ", "finished\n", " sorting   .....  ", "finished\n"};
std::mutex g_progress_lock[kProgressSteps];
int32_t g_progress_count[kProgressSteps] = {};

// Scans whose tables would pass the search's budget together wait for room
// (one scan always runs): kScanBudget, or what the two strands of the
// largest item need, up to kWideScanBudget, so that the strands of a long
// record run side by side while they hold less than about 4 GB with the
// sequences (a strand's search keeps only part of the threads busy, so two
// at once take most of a long record's wall time off). A record batch's
// estimate runs about half above what its scan holds; a single record's
// follows its parts (see strand_bytes).
constexpr int64_t kScanBudget = int64_t{1} << 30;
constexpr int64_t kWideScanBudget = int64_t{7} << 29;

// No exception may leave a worker thread; report it the way a failure of
// that kind is reported everywhere else.
template <typename Body>
void run_safely(const char* routine, Body body)
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        allocation_error("Feature", routine);
    } catch (const std::system_error&) {
        thread_error();
    } catch (const std::exception& e) {
        computation_error(e.what());
    }
}

// The strands of one chunk as they finish. A record scanned in a batch has
// a Feature of the batch's own (`batch`), released with the batch's last
// record; the others go back to the spare Features.
struct ChunkResult {
    Feature* strand[2] = {nullptr, nullptr};
    std::shared_ptr<Feature[]> batch[2];
    int pending = 0;
};

// The search's shared state; everything below `lock` is changed under it.
struct Search {
    ThreadPool pool;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<ChunkResult> results;
    size_t next_insert = 0;  // the next chunk (in hand-out order) to join the global list
    std::vector<Feature*> spare;
    int64_t scan_budget = kScanBudget;
    int64_t scan_bytes = 0;
};

// Roughly what a scan over an axis of `length` positions holds while it
// runs: its diagonal tables (a power of two above the axis) and its key
// lists, whose code tables grow with the seed weights but for few query
// bases (`bases`), whose heavy seeds get sparse offsets. The tables a key
// list's build holds for a moment besides are not counted: counting them
// (two or three code tables a seed) keeps more record batches of heavy
// seeds waiting, which cost a draft assembly of 152 contigs 1.6 to 1.9
// times the wall time for a tenth less memory.
int64_t scan_bytes(int64_t length, int64_t bases, bool batch)
{
    const int64_t cells = int64_t{diagonal_table_mask(length)} + 1;
    int64_t bytes = cells * 20;
    for (int i = 0; i < gv_nb_motifs; ++i) bytes += index_bytes(i, bases, batch);
    return bytes;
}

// The bands a strand of `length` bases is split into on a pool of
// `threads`: about half the threads each (strands mostly run two at a time),
// or all of them for a strand whose tables leave no room for its twin.
// Every band passes over the key-list ranges of every subject position: its
// share of the query ends pays for that only from about 640 kbp on, and a
// query of fewer than four such shares is scanned about as fast whole (2 Mbp
// pairs at 15 threads: 1.2-1.4 s wall without bands, 1.1-1.2 with three, for
// 1.7 times the processor time; 4 Mbp: 4.0-4.8 s against 3.2 with six).
int32_t strand_bands(int32_t threads, int32_t length, bool alone)
{
    constexpr int32_t kBandQueryEnds = 655360;
    constexpr int32_t kMinBands = 4;
    const int32_t bands = threads >= 4 ? std::min(16, alone ? threads : threads / 2) : 1;
    const int32_t shares = length / kBandQueryEnds;
    return shares < kMinBands ? 1 : std::min(bands, shares);
}

// What the scan of one strand of a record of `length` bases (`usable` of
// them seed bases) holds at most, the larger of its two phases. While its
// seeds' indexes are built side by side: for a sparse one, 16 bytes a word
// (its words with their codes, then the ends it keeps and its codes'
// starts) and 3 bits a code (the excluded codes, the blocks); for a dense
// one, a 4-byte offset a code and an end a word. Then, while it scans: the
// chain tables (a cell and a reference a diagonal), the bands' tables when
// its search is split (as BandSearch lays them out), and the indexes (a sparse one: an
// end of 4 bytes and a code end of about one a word, the blocks). Words are
// counted as the seed bases, an upper bound. Two strands of a 100 Mbp
// record with 40% of it in lowercase: about 4.2 GB estimated, the index
// builds' phase (4.5 GB when the bands' cells were 32 bits).
int64_t strand_bytes(int32_t threads, int32_t length, int64_t usable)
{
    int64_t build = 0, indexes = 0;
    for (int i = 0; i < gv_nb_motifs; ++i) {
        const int64_t codes = int64_t{1} << gv_motif_weight[i];
        if (sparse_index(i, length, false)) {
            build += 16 * usable + 3 * codes / 8;
            indexes += 5 * usable + codes / 4;
        } else {
            build += 4 * codes + 4 * usable;
            indexes += 4 * codes + 4 * usable;
        }
    }
    const int64_t cells = int64_t{diagonal_table_mask(length)} + 1;
    int64_t band_bytes = 0;
    const int32_t bands = strand_bands(threads, length, false);
    if (bands > 1) {
        int32_t shortest = gv_motif_span[0], longest = gv_motif_span[0];
        for (int i = 1; i < gv_nb_motifs; ++i) {
            shortest = std::min(shortest, gv_motif_span[i]);
            longest = std::max(longest, gv_motif_span[i]);
        }
        const BandLayout layout = band_layout(length, bands, gv_rho, gv_delta, shortest, longest);
        band_bytes = int64_t{layout.count} * layout.table_cells * int64_t{sizeof(uint16_t)};
    }
    return std::max(build, 8 * cells + band_bytes + indexes);
}

// The seed bases of a query record (those no seed skips).
int64_t seed_bases(int32_t chunk)
{
    const uint8_t* data = gv_query_set.data.data() + gv_query_set.chunkstart[chunk];
    int64_t usable = 0;
    for (int32_t i = 0; i < gv_query_set.chunksize[chunk]; ++i) usable += seed_excluded[data[i] & 31] == 0;
    return usable;
}

// What the scan of one strand of batch b holds.
int64_t batch_need(size_t b, int32_t threads)
{
    const size_t first = g_batch_start[b], n = g_batch_start[b + 1] - first;
    if (n == 1) {
        const int32_t chunk = g_chunks[first];
        return strand_bytes(threads, gv_query_set.chunksize[chunk], seed_bases(chunk));
    }
    int64_t bases = 0;
    for (size_t i = first; i < first + n; ++i) bases += gv_query_set.chunksize[g_chunks[i]];
    return scan_bytes(batch_axis(first, first + n), bases, true);
}

void add_counters(Feature& into, const Feature& from)
{
    into.cpu_preproc += from.cpu_preproc;
    into.cpu_chain += from.cpu_chain;
    into.cpu_align += from.cpu_align;
    into.cpu_postproc += from.cpu_postproc;
    into.keys_removed += from.keys_removed;
    into.single_hit += from.single_hit;
    into.single_hit_tests += from.single_hit_tests;
    into.single_hit_ext += from.single_hit_ext;
    into.align_tested += from.align_tested;
    into.chains_built += from.chains_built;
    into.align_detected += from.align_detected;
    into.grouping_tests += from.grouping_tests;
    into.align_postpros += from.align_postpros;
    into.align_linked += from.align_linked;
}

// A Feature for one strand of one chunk, with its counters at 0.
Feature* take_feature(Search& search)
{
    Feature* f = nullptr;
    {
        std::lock_guard<std::mutex> hold(search.lock);
        if (!search.spare.empty()) {
            f = search.spare.back();
            search.spare.pop_back();
        }
    }
    if (!f) return InitFeature();
    f->cpu_preproc = f->cpu_chain = f->cpu_align = f->cpu_postproc = 0;
    f->keys_removed = f->single_hit = f->single_hit_tests = f->single_hit_ext = 0;
    f->align_tested = f->chains_built = f->align_detected = 0;
    f->grouping_tests = f->align_postpros = f->align_linked = 0;
    return f;
}

void prepare_strand(Feature& f, const uint8_t* data, int32_t strand, int32_t chunk, int32_t threshold)
{
    f.ma_head = nullptr;
    f.ma_tail = nullptr;
    f.subject_chunk_index = 0;
    f.diag_offset = 0;
    f.dots_printed = 0;
    f.score_threshold = threshold;
    // The -O histogram is per chunk, so that which chunks go together never
    // changes which results survive.
    f.MAcount.fill(0);
    f.sequence = data + gv_query_set.chunkstart[chunk];
    f.length = gv_query_set.chunksize[chunk];
    f.strand = strand;
    f.chunk_index = chunk;
}

// --debug-dump: forward query positions of a strand's query range.
void forward_range(const Feature& f, int32_t start, int32_t end, int32_t& low, int32_t& high)
{
    low = f.strand ? f.length - end : start;
    high = f.strand ? f.length - start : end;
}

// --debug-dump: a chain's tuples, then its resolution as usual.
void dump_and_resolve(TupleList* chain, const uint8_t* query, int32_t query_length, const uint8_t* subject,
                      int32_t subject_length, Feature& f, const ChainOrigin& origin)
{
    std::string tuples;
    for (const Tuple* t = chain->first; t; t = t->next) {
        const int32_t query_end = t->end - (t->diag - f.diag_offset);
        int32_t low = 0, high = 0;
        forward_range(f, query_end - t->size, query_end, low, high);
        char piece[64];
        snprintf(piece, sizeof piece, "%s%d:%d:%d:%d", tuples.empty() ? "" : " ", low, high, t->end - t->size,
                 t->end);
        tuples += piece;
    }
    debug_dump_line("chain\t%d\t%d\t%d\t%s\n", f.chunk_index, f.strand, origin.subject_chunk, tuples.c_str());
    tuple_list_to_MA(chain, query, query_length, subject, subject_length, f);
}

// --debug-dump: the strand's MAs at one stage ("grouped", "kept").
void dump_MA_list(const Feature& f, const char* stage)
{
    for (const MA* ma = f.ma_head; ma; ma = ma->next) {
        int32_t low = 0, high = 0;
        forward_range(f, ma->query_start, ma->query_end, low, high);
        debug_dump_line("%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", stage, f.chunk_index, f.strand, ma->subject_chunk,
                        low, high, ma->subject_start, ma->subject_end, ma->score);
    }
}

// What every scan of the search is given: the pool, and with --debug-dump
// a sink that dumps each chain before resolving it.
ScanOptions search_options(const WorkPool& pool)
{
    ScanOptions options;
    options.pool = &pool;
    if (gv_debug_dump.file) options.sink = dump_and_resolve;
    return options;
}

void account_postproc(Feature& f)
{
    const int64_t now = process_clock();
    f.cpu_postproc += now - f.clock_stamp;
    f.clock_stamp = now;
}

// Grouping, filtering and sorting of one strand's MAs; `announce` prints
// the steps' progress messages (a strand of its own work item).
void post_process(Feature& f, const SequenceSet& subject, bool announce)
{
    const bool dumping = gv_debug_dump.file != nullptr;
    auto step = [announce](ProgressStep s) {
        if (announce) progress_step(s);
    };
    step(kGrouping);
    if (f.ma_head) group_MA_list(f);
    if (dumping) dump_MA_list(f, "grouped");
    step(kGroupingDone);
    step(kFiltering);
    if (f.ma_head) filter_MA_list(f, f.sequence, subject.data.data(), subject.chunkstart.data());
    if (dumping) dump_MA_list(f, "kept");
    step(kFilteringDone);
    step(kSorting);
    if (f.ma_head) sort_strand_MA(f);
    step(kSortingDone);
}

void strand_pipeline(Feature& f, const WorkPool& pool, bool alone)
{
    const SequenceSet& query = gv_query_set;
    const SequenceSet& subject = *gp_subject_set;
    ScanOptions options = search_options(pool);
    // A long strand's search is split into bands (see strand_bands). The
    // test hook cuts the strands of records from 2 kbp into three narrow
    // bands and short rounds (the seed codes and ranges of every subject
    // position cost more than the hits of tiny records).
    options.bands = strand_bands(pool.threads, f.length, alone);
    // Three rounds of kept hits are held at once: shorter rounds hold less and
    // overlap the stages more finely, down to where their jobs cost more. A
    // round of 8192 positions meets about 330,000 hits on the Klebsiella
    // pair; heavy seeds meet far fewer a position, and their rounds grow
    // (up to the longest) to about as many hits, so that each band's job is
    // long beside the time it takes to start and to wait for.
    constexpr double kRoundHits = 327680;
    double hits = 0;
    for (int i = 0; i < gv_nb_motifs; ++i) hits += std::ldexp(static_cast<double>(f.length), -gv_motif_weight[i]);
    options.band_round =
        static_cast<int32_t>(std::clamp<double>(kRoundHits / std::max(hits, 1e-9), 8192, kMaxBandRound));
    if (pool.tiny_batches) {
        options.bands = pool.threads >= 2 ? 3 : 1;
        options.band_round = 37;
        options.min_band_length = 2000;
    }
    if (gv_nb_files == 2 || query.nbchunks > 1)
        Assemble(f.sequence, f.length, subject, f, options);
    else if (f.strand == 1)
        AssembleReverseSelf(f.sequence, query.data.data() + query.chunkstart[f.chunk_index], f.length, f, options);
    else
        AssembleForwardSelf(f.sequence, f.length, f, options);
    post_process(f, subject, true);
    account_postproc(f);
}

// Chunks join the global list in hand-out order, whichever finishes first,
// so ties between chunks never depend on timing. Called under the lock.
void insert_finished_chunks(Search& search)
{
    while (search.next_insert < search.results.size() && search.results[search.next_insert].pending == 0) {
        ChunkResult& r = search.results[search.next_insert++];
        Feature none;
        MAList list = merge_strands_MA(r.strand[0] ? *r.strand[0] : none, r.strand[1] ? *r.strand[1] : none);
        if (gv_param.sort_chunk_mode > 4) list = radix_sort_MA_runs(list, kSortStartBit);
        MergeSort_MALists(list);
        for (int s = 0; s < 2; ++s) {
            if (r.batch[s])
                r.batch[s].reset();
            else if (r.strand[s])
                search.spare.push_back(r.strand[s]);
        }
    }
}

// Waits until the scan's tables fit the budget beside the running ones.
void acquire_scan(Search& search, int64_t need)
{
    std::unique_lock<std::mutex> hold(search.lock);
    search.changed.wait(hold, [&] { return search.scan_bytes == 0 || search.scan_bytes + need <= search.scan_budget; });
    search.scan_bytes += need;
}

int32_t chunk_threshold(int32_t chunk)
{
    const ParameterSet& p = gv_param;
    return compute_score_threshold(p.K, p.lambda, search_space_query(chunk), search_space_subject(),
                                   p.evalue_threshold);
}

const uint8_t* strand_data(int32_t strand) { return strand == 0 ? gv_query_set.data.data() : gv_data_rev.data(); }

// One strand of the k-th chunk handed out (batch b, alone in it). Its
// counters go to the report block of chunk worker k % 2: the run reports
// then show what the two chunk workers would show had they taken the chunks
// in turn.
void strand_item(Search& search, size_t b, int32_t strand)
{
    run_safely("strand_worker", [&search, b, strand] {
        const size_t k = g_batch_start[b];
        const int32_t chunk = g_chunks[k];
        const int64_t need = batch_need(b, search.pool.view.threads);
        acquire_scan(search, need);
        Feature& f = *take_feature(search);
        prepare_strand(f, strand_data(strand), strand, chunk, chunk_threshold(chunk));
        strand_pipeline(f, search.pool.view, 2 * need > search.scan_budget);

        std::lock_guard<std::mutex> hold(search.lock);
        search.scan_bytes -= need;
        add_counters(*gv_features[2 * (k % 2) + strand], f);
        ChunkResult& r = search.results[k];
        r.strand[strand] = &f;
        if (--r.pending == 0) insert_finished_chunks(search);
        search.changed.notify_all();
    });
}

// One strand of batch b: the scan of all its records in one pass, then each
// record's grouping, filtering and sorting on its own Feature. A Feature
// from the spares lends them its work storage and takes the processor times;
// each record's counters go to the report block of its place in the hand-out
// order, as when it is a work item of its own.
void batch_item(Search& search, size_t b, int32_t strand)
{
    run_safely("strand_worker", [&search, b, strand] {
        const size_t first = g_batch_start[b], n = g_batch_start[b + 1] - first;
        const int64_t need = batch_need(b, search.pool.view.threads);
        acquire_scan(search, need);
        Feature& work = *take_feature(search);
        const std::shared_ptr<Feature[]> own(new Feature[n]);
        std::vector<Feature*> records;
        for (size_t i = 0; i < n; ++i) {
            const int32_t chunk = g_chunks[first + i];
            prepare_strand(own[i], strand_data(strand), strand, chunk, chunk_threshold(chunk));
            records.push_back(&own[i]);
        }
        const SequenceSet& subject = *gp_subject_set;
        AssembleBatch(records.data(), static_cast<int32_t>(n), subject, work, search_options(search.pool.view));
        for (Feature* record : records) {
            Feature& f = *record;
            f.joint_tri_count = work.joint_tri_count;
            post_process(f, subject, false);
            f.joint_tri_count = nullptr;
        }
        account_postproc(work);

        std::lock_guard<std::mutex> hold(search.lock);
        search.scan_bytes -= need;
        add_counters(*gv_features[2 * (first % 2) + strand], work);
        search.spare.push_back(&work);
        for (size_t i = 0; i < n; ++i) {
            const size_t k = first + i;
            add_counters(*gv_features[2 * (k % 2) + strand], own[i]);
            ChunkResult& r = search.results[k];
            r.strand[strand] = &own[i];
            r.batch[strand] = own;
            --r.pending;
        }
        insert_finished_chunks(search);
        search.changed.notify_all();
    });
}

}  // namespace

void set_chunk_cursor(std::vector<int32_t> chunks)
{
    std::lock_guard<std::mutex> guard(g_cursor_lock);
    g_chunks = std::move(chunks);
    g_batch_start.assign(1, 0);
    // Only the scan of query records against a subject set takes batches;
    // a single sequence against itself has one record anyway.
    const bool batches = gv_nb_files == 2 || gv_query_set.nbchunks > 1;
    const int64_t gap = batch_record_gap();
    const int64_t budget = batch_axis_budget(batch_axis(0, g_chunks.size()));
    int64_t axis = 0;
    for (size_t i = 0; i < g_chunks.size(); ++i) {
        const int64_t size = gv_query_set.chunksize[g_chunks[i]];
        const size_t in_batch = i - g_batch_start.back();
        if (in_batch > 0 && (!batches || in_batch == kBatchRecords || axis + gap + size > budget))
            g_batch_start.push_back(i);
        axis = i == g_batch_start.back() ? size : axis + gap + size;
    }
    if (!g_chunks.empty()) g_batch_start.push_back(g_chunks.size());
}

void run_chunk_workers(int32_t threads, bool tiny_batches)
{
    const bool want[2] = {gv_param.strand_mode != 1, gv_param.strand_mode != 0};
    Search search;
    search.results.resize(g_chunks.size());
    for (ChunkResult& r : search.results) r.pending = want[0] + want[1];
    start_pool(search.pool, threads, tiny_batches);
    int64_t largest = 0;
    for (size_t b = 0; b + 1 < g_batch_start.size(); ++b)
        largest = std::max(largest, batch_need(b, search.pool.view.threads));
    search.scan_budget = std::max(kScanBudget, std::min(2 * largest, kWideScanBudget));
    for (size_t b = 0; b + 1 < g_batch_start.size(); ++b) {
        const size_t k = g_batch_start[b];
        for (int32_t strand = 0; strand < 2; ++strand) {
            if (!want[strand]) continue;
            if (g_batch_start[b + 1] - k == 1)
                post_task(search.pool, [&search, b, strand] { strand_item(search, b, strand); }, false);
            else
                post_task(search.pool, [&search, b, strand] { batch_item(search, b, strand); }, false);
        }
    }
    {
        std::unique_lock<std::mutex> hold(search.lock);
        search.changed.wait(hold, [&search] { return search.next_insert == search.results.size(); });
    }
    stop_pool(search.pool);
    for (Feature* f : search.spare) free_feature(f);
}

int first_chunk_worker()
{
    std::lock_guard<std::mutex> guard(g_cursor_lock);
    return g_chunks.empty() ? -1 : 0;
}

void progress_step(ProgressStep step)
{
    if (gv_param.selected_chunk == 0 || gv_param.quiet) return;
    std::lock_guard<std::mutex> guard(g_progress_lock[step]);
    if (++g_progress_count[step] >= gv_param.strand_mode) {
        fputs(kProgressMessages[step], stderr);
        fflush(nullptr);
    }
}
