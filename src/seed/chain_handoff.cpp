#include "seed/chain_handoff.h"

#include <algorithm>
#include <array>
#include <climits>
#include <new>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/records.h"
#include "core/work_pool.h"
#include "extend/chain_resolution.h"
#include "seed/tuple_list.h"

namespace {

void resolve_chain(TupleList* chain, const HandOff& h, int32_t origin)
{
    if (*h.sink)
        (*h.sink)(chain, h.query, h.query_length, h.subject, h.subject_length, *h.feature,
                  ChainOrigin{origin, h.subject_chunk});
    else
        tuple_list_to_MA(chain, h.query, h.query_length, h.subject, h.subject_length, *h.feature);
}

void delete_chain(TupleList* chain)
{
    for (Tuple* t = chain->first; t;) {
        Tuple* next = t->next;
        delete t;
        t = next;
    }
    delete chain;
}

// The chains of a batch were made up to a hand-off period earlier and are
// cold. While chain k is resolved, fetch the record of chain k + 4, the
// first tuple of chain k + 2 and the bases around the first tuple of chain
// k + 1 (its `end` through the relaxed access: the scan may still be moving
// the ends of other chains' tuples).
void prefetch_bases(Tuple* first, const HandOff& h, int32_t diag_offset)
{
    const int32_t subject_end = load_end(first);
    const int32_t query_end = subject_end - (first->diag - diag_offset);
    for (int32_t k = -128; k <= 128; k += 64) {
        const int32_t sp = subject_end + k;
        const int32_t qp = query_end + k;
        if (sp >= 0 && sp < h.subject_length) __builtin_prefetch(h.subject + sp);
        if (qp >= 0 && qp < h.query_length) __builtin_prefetch(h.query + qp);
    }
}

void prefetch_batch(const ChainBatch& batch, size_t k, size_t last, const HandOff& h, int32_t diag_offset)
{
    if (k + 4 < last) __builtin_prefetch(batch.chains[k + 4]);
    if (k + 2 < last) __builtin_prefetch(batch.chains[k + 2]->first);
    if (k + 1 < last) prefetch_bases(batch.chains[k + 1]->first, h, diag_offset);
}

// Chains first .. last - 1 of the batch, spread over the pool. The caller
// has made sure their candidates cannot raise the threshold: each chain then
// resolves the same whatever ran before it. The chains go in runs, each run
// into the executing thread's work Feature, so that its MAs come out in
// chain order; the runs' MAs and counts join the strand's after the loop, in
// run order. Nothing of the strand's Feature is touched inside the loop, so
// no thread pulls its cache lines from the others.
//
// A run's chains are walked side by side in the lanes, which stay full only
// while many walks wait at once: runs of a few chains left most lanes idle
// in the run's tail (a thread's 16 runs of 16 chains kept 3.5 of the 16
// lanes busy on average, where one run of all the chains keeps 15.9). So a
// run is as long as it can be while every thread still gets several to
// balance the load, and a thread takes one at a time.
size_t chain_run_length(size_t chains, const WorkPool& pool)
{
    if (pool.tiny_batches) return 1;
    constexpr size_t kRunsPerThread = 4, kLongestRun = 4096;
    const size_t threads = static_cast<size_t>(std::max(1, pool.threads));
    return std::clamp(chains / (threads * kRunsPerThread), std::max<size_t>(1, pool.grain), kLongestRun);
}

void resolve_in_parallel(const ChainBatch& batch, size_t first, size_t last, const HandOff& h)
{
    Feature& f = *h.feature;
    struct Start {
        int32_t strand, chunk_index, subject_chunk_index, diag_offset, score_threshold;
    };
    const Start start{f.strand, f.chunk_index, f.subject_chunk_index, f.diag_offset, f.score_threshold};
    struct Found {
        MA* head;
        MA* tail;
        int64_t detected;
        std::array<int32_t, 32> counts;
    };
    const size_t n = last - first;
    const size_t run = chain_run_length(n, *h.pool);
    std::vector<Found> found((n + run - 1) / run);
    h.pool->for_each(found.size(), 1, [&](size_t r, Feature& work) {
        work.strand = start.strand;
        work.chunk_index = start.chunk_index;
        work.subject_chunk_index = start.subject_chunk_index;
        work.diag_offset = start.diag_offset;
        work.score_threshold = start.score_threshold;
        work.MAcount.fill(0);
        work.ma_head = work.ma_tail = nullptr;
        work.align_detected = 0;
        // Another thread may be resolving (and freeing) the next run: fetch
        // ahead within this one only.
        const size_t begin = first + r * run, end = std::min(last, begin + run);
        tuple_lists_to_MA(batch.chains.data() + begin, batch.tuples.data() + begin, end - begin, h.query,
                          h.query_length, h.subject, h.subject_length, work);
        for (size_t k = begin; k < end; ++k) delete_chain(batch.chains[k]);
        found[r] = {work.ma_head, work.ma_tail, work.align_detected, work.MAcount};
    });
    f.align_tested += static_cast<int64_t>(n);
    for (const Found& r : found) {
        f.align_detected += r.detected;
        for (int b = 0; b < 32; ++b) f.MAcount[b] += r.counts[b];
        if (!r.head) continue;
        if (f.ma_tail)
            f.ma_tail->next = r.head;
        else
            f.ma_head = r.head;
        f.ma_tail = r.tail;
    }
}

void resolve_in_order(const ChainBatch& batch, size_t first, size_t last, const HandOff& h, int32_t origin)
{
    Feature& f = *h.feature;
    if (!*h.sink) {
        // The chains side by side where the threshold allows, as one after the other.
        f.align_tested += static_cast<int64_t>(last - first);
        tuple_lists_to_MA(batch.chains.data() + first, batch.tuples.data() + first, last - first, h.query,
                          h.query_length, h.subject, h.subject_length, f);
        for (size_t i = first; i < last; ++i) delete_chain(batch.chains[i]);
        return;
    }
    for (size_t i = first; i < last; ++i) {
        ++f.align_tested;
        prefetch_batch(batch, i, batch.chains.size(), h, f.diag_offset);
        resolve_chain(batch.chains[i], h, origin);
        delete_chain(batch.chains[i]);
    }
}

// The walk over a chain list, whichever way its chains are reached: a
// cursor gives the current chain and either keeps it in the list or takes
// it out.
struct LinkedCursor {
    TupleList* previous;
    TupleList* current;
    TupleList* tail;

    bool done() const { return current == tail; }
    TupleList* chain() const
    {
        // The walk reads cold chains: fetch the chain two ahead.
        if (TupleList* next = current->next; next != tail) __builtin_prefetch(next->next);
        return current;
    }
    void keep()
    {
        previous = current;
        current = current->next;
    }
    void take()
    {
        current = current->next;
        previous->next = current;
    }
    void finish() {}
};

struct ListedCursor {
    static constexpr size_t kAhead = 16;
    std::vector<TupleList*>& listed;
    TupleList* previous;
    size_t kept = 0, i = 0;

    bool done() const { return i + 1 >= listed.size(); }  // listed.back() is the tail
    TupleList* chain() const
    {
        if (i + kAhead < listed.size()) __builtin_prefetch(listed[i + kAhead]);
        return listed[i];
    }
    void keep()
    {
        previous->next = listed[i];
        previous = listed[i];
        listed[kept++] = listed[i];
        ++i;
    }
    void take() { ++i; }
    void finish()
    {
        if (i < listed.size()) previous->next = listed[i];
        listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(kept),
                     listed.begin() + static_cast<std::ptrdiff_t>(i));
    }
};

// A chain is active while the scan may still extend it (it is not marked
// complete); the walk ends at the fifth active chain.
template <typename Cursor>
ChainBatch take_complete(Cursor& cursor)
{
    ChainBatch batch;
    int budget = 5;
    while (!cursor.done()) {
        TupleList* chain = cursor.chain();
        Tuple* first = load_first(chain);
        if (!first || !chain->complete) {
            if (first && --budget == 0) break;
            cursor.keep();
            continue;
        }
        batch.chains.push_back(chain);
        batch.tuples.push_back(chain->tuples);
        cursor.take();
    }
    cursor.finish();
    return batch;
}

}  // namespace

ChainBatch take_complete_chains(const HandOff& h)
{
    LinkedCursor cursor{h.head, h.head, h.tail};
    return take_complete(cursor);
}

ChainBatch take_complete_listed(TupleList* head, std::vector<TupleList*>& listed)
{
    ListedCursor cursor{listed, head};
    return take_complete(cursor);
}

ChainBatch take_all_chains(TupleList* head, TupleList*& tail, bool count_tuples)
{
    ChainBatch batch;
    TupleList* previous = head;
    for (TupleList* current = previous->next; current;) {
        TupleList* next = current->next;
        if (current->first) {
            int32_t tuples = 0;
            if (count_tuples)
                for (Tuple* t = current->first; t; t = t->next) ++tuples;
            batch.chains.push_back(current);
            batch.tuples.push_back(tuples);
            previous->next = next;
        } else {
            previous = current;
        }
        current = next;
    }
    tail = previous;
    return batch;
}

// The longest run of chains whose tuples (a bound on their candidates) fit
// the margin before a threshold rise goes to the pool; a chain that might
// raise the threshold is resolved alone, in order, with the strand's own
// counters.
void resolve_chain_batch(const ChainBatch& batch, const HandOff& h, int32_t origin)
{
    const size_t n = batch.chains.size();
    if (!h.pool) {
        resolve_in_order(batch, 0, n, h, origin);
        return;
    }
    for (size_t i = 0; i < n;) {
        const int64_t margin = threshold_rise_margin(*h.feature);
        size_t j = i;
        for (int64_t sum = 0; j < n && sum + batch.tuples[j] <= margin; ++j) sum += batch.tuples[j];
        if (j - i >= h.pool->min_parallel) {
            resolve_in_parallel(batch, i, j, h);
            i = j;
            continue;
        }
        const size_t end = std::max(j, i + 1);
        resolve_in_order(batch, i, end, h, origin);
        i = end;
    }
}

namespace {

template <typename Take>
void run_worker(const HandOff& h, Take take)
{
    try {
        resolve_chain_batch(take(), h, h.p0);
    } catch (const std::bad_alloc&) {
        allocation_error("MA", "extension_worker");
    } catch (...) {
        computation_error("extension worker failed");
    }
}

}  // namespace

void extension_worker(const HandOff& h)
{
    run_worker(h, [&h] { return take_complete_chains(h); });
}

void resolve_listed(TupleList* head, std::vector<TupleList*>& listed, const HandOff& h)
{
    run_worker(h, [&] { return take_complete_listed(head, listed); });
}

void ResolveQueue::push(ChainBatch&& chains, const HandOff& h)
{
    for (;;) {
        std::shared_ptr<PoolJob> job;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (queued_.empty()) {
                queued_.push_back({std::move(chains), h});
                most_waiting_ = std::max(most_waiting_, queued_.size());
                if (!resolver_) {
                    resolver_ = std::make_shared<PoolJob>();
                    resolver_->body = [this] { resolve_all(); };
                    h.pool->start(resolver_);
                }
                return;
            }
            job = resolver_;
        }
        wait_job(*job);
    }
}

void ResolveQueue::resolve_all()
{
    try {
        for (;;) {
            Queued next;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (queued_.empty()) {
                    resolver_.reset();
                    return;
                }
                next = std::move(queued_.front());
                queued_.pop_front();
            }
            resolve_chain_batch(next.chains, next.h, next.h.p0);
        }
    } catch (const std::bad_alloc&) {
        allocation_error("MA", "extension_worker");
    }
}

void ResolveQueue::drain()
{
    for (;;) {
        std::shared_ptr<PoolJob> job;
        {
            std::lock_guard<std::mutex> hold(lock_);
            job = resolver_;
        }
        if (!job) return;
        wait_job(*job);
    }
}

size_t ResolveQueue::most_waiting() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return most_waiting_;
}
