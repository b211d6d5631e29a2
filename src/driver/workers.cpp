#include "driver/workers.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "post/filtering.h"
#include "post/grouping.h"
#include "post/sorting.h"
#include "seed/scan.h"
#include "sequence/sequence_set.h"
#include "stats/significance.h"

Feature* gv_features[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {

// The chunk cursor: the list to hand out and the next position in it.
std::mutex g_cursor_lock;
std::vector<int32_t> g_chunks;
size_t g_next_chunk = 0;
int g_first_chunk_worker = -1;

const char* const kProgressMessages[kProgressSteps] = {
    "\n\n grouping   ....  ", "finished\n", " filtering   ...  ", "finished\n", " sorting   .....  ", "finished\n"};
std::mutex g_progress_lock[kProgressSteps];
int32_t g_progress_count[kProgressSteps] = {};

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

void strand_worker(Feature* feature)
{
    run_safely("strand_worker", [feature] {
        Feature& f = *feature;
        const SequenceSet& query = gv_query_set;
        const SequenceSet& subject = *gp_subject_set;
        if (gv_nb_files == 2 || query.nbchunks > 1)
            Assemble(f.sequence, f.length, subject, f);
        else if (f.strand == 1)
            AssembleReverseSelf(f.sequence, query.data.data() + query.chunkstart[f.chunk_index], f.length, f);
        else
            AssembleForwardSelf(f.sequence, f.length, f);

        progress_step(kGrouping);
        if (f.ma_head) group_MA_list(f);
        progress_step(kGroupingDone);
        progress_step(kFiltering);
        if (f.ma_head) filter_MA_list(f, f.sequence, subject.data.data(), subject.chunkstart.data());
        progress_step(kFilteringDone);
        progress_step(kSorting);
        if (f.ma_head) sort_strand_MA(f);
        progress_step(kSortingDone);

        const int64_t now = process_clock();
        f.cpu_postproc += now - f.clock_stamp;
        f.clock_stamp = now;
    });
}

// Fills a Feature for one strand of chunk i and starts its strand worker.
void start_strand(Feature& f, const uint8_t* data, int32_t strand, int32_t chunk, int32_t threshold)
{
    f.ma_head = nullptr;
    f.ma_tail = nullptr;
    f.scan_pos = 0;
    f.subject_chunk_index = 0;
    f.diag_offset = 0;
    f.dots_printed = 0;
    f.score_threshold = threshold;
    // The -O histogram is per chunk, so that which chunks a worker happens to
    // take never changes which results survive.
    f.MAcount.fill(0);
    f.sequence = data + gv_query_set.chunkstart[chunk];
    f.length = gv_query_set.chunksize[chunk];
    f.strand = strand;
    f.chunk_index = chunk;
    try {
        f.thread = std::thread(strand_worker, &f);
    } catch (const std::system_error&) {
        thread_error();
    }
}

bool take_chunk(int worker, int32_t& chunk)
{
    std::lock_guard<std::mutex> guard(g_cursor_lock);
    if (g_next_chunk >= g_chunks.size()) return false;
    if (g_next_chunk == 0) g_first_chunk_worker = worker;
    chunk = g_chunks[g_next_chunk++];
    return true;
}

void chunk_worker(int worker)
{
    run_safely("chunk_worker", [worker] {
        Feature& forward = *gv_features[2 * worker];
        Feature& reverse = *gv_features[2 * worker + 1];
        const ParameterSet& p = gv_param;
        int32_t chunk = 0;
        while (take_chunk(worker, chunk)) {
            const int32_t threshold = compute_score_threshold(p.K, p.lambda, search_space_query(chunk),
                                                              search_space_subject(), p.evalue_threshold);
            const bool want_forward = p.strand_mode != 1;
            const bool want_reverse = p.strand_mode != 0;
            if (want_forward) start_strand(forward, gv_query_set.data.data(), 0, chunk, threshold);
            if (want_reverse) start_strand(reverse, gv_data_rev.data(), 1, chunk, threshold);
            // The joins order the hand-back: the Features are ours again.
            if (want_forward) forward.thread.join();
            if (want_reverse) reverse.thread.join();

            MAList list = merge_strands_MA(forward, reverse);
            if (p.sort_chunk_mode > 4) list = radix_sort_MA_runs(list, kSortStartBit);
            MergeSort_MALists(list);
        }
    });
}

}  // namespace

void set_chunk_cursor(std::vector<int32_t> chunks)
{
    std::lock_guard<std::mutex> guard(g_cursor_lock);
    g_chunks = std::move(chunks);
    g_next_chunk = 0;
    g_first_chunk_worker = -1;
}

void run_chunk_workers()
{
    std::thread workers[2];
    for (int w = 0; w < 2; ++w) {
        try {
            workers[w] = std::thread(chunk_worker, w);
        } catch (const std::system_error&) {
            thread_error();
        }
    }
    workers[0].join();
    workers[1].join();
}

int first_chunk_worker()
{
    std::lock_guard<std::mutex> guard(g_cursor_lock);
    return g_first_chunk_worker;
}

void progress_step(ProgressStep step)
{
    if (gv_param.selected_chunk == 0) return;
    std::lock_guard<std::mutex> guard(g_progress_lock[step]);
    if (++g_progress_count[step] >= gv_param.strand_mode) {
        fputs(kProgressMessages[step], stderr);
        fflush(nullptr);
    }
}
