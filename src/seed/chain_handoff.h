// The extension side of the scan: the chains a hand-off (or the end of a
// subject chunk) gives to the chain resolution, taken out of the strand's
// chain list and resolved one after the other or, where no -O rise can fall
// among them, spread over the pool.
//
// How the scan and the resolution share the chain list without a lock:
// - At each hand-off the scan waits for the previous worker, then starts the
//   new one with a private HandOff: p0 (the scan position) and a copy of the
//   tail. The worker is a job on the pool, or, with one thread, runs in the
//   scan's thread before the scan goes on, which gives the same chains. The
//   job's queueing and the wait order everything the two sides exchange
//   through plain fields (chains appended before the hand-off, the MA list,
//   the worker's counters, score_threshold).
// - While the worker runs, the scan may still extend chains before the tail
//   copy: it moves a tuple's `end` and appends through a tuple's `next`
//   (relaxed std::atomic_ref accesses on both sides). The worker tells
//   active from complete by the chain's `complete` flag, which the scan sets
//   when it retires the chain, before the worker starts, and never changes
//   while a worker runs (see chain_tables.h).
// - With criterion 2 on the pool the scan reads nothing that the resolution
//   writes, so it takes each hand-off's complete chains out of the list
//   itself and queues them (ResolveQueue); one job at a time resolves the
//   queue in order, as the workers would have, one after the other.
//
// Threads: everything here but ResolveQueue::push and drain runs in the
// resolving job (a pool thread, or the scanning thread with one thread). It
// writes, of the strand's Feature, only the fields the record groups under
// "the resolution", and the chains it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "seed/scan.h"

struct Feature;
struct TupleList;
struct WorkPool;
struct PoolJob;

// What one extension worker (or the flush) is given when it starts.
struct HandOff {
    Feature* feature = nullptr;
    TupleList* head = nullptr;
    TupleList* tail = nullptr;
    int32_t p0 = 0;  // the hand-off's scan position; -1 for the flush
    const uint8_t* query = nullptr;
    int32_t query_length = 0;
    const uint8_t* subject = nullptr;
    int32_t subject_length = 0;
    int32_t subject_chunk = 0;
    const ChainSink* sink = nullptr;
    const WorkPool* pool = nullptr;  // set when the chains go to the pool
};

// Chains taken out of a strand's chain list in list order, with the number
// of tuples of each.
struct ChainBatch {
    std::vector<TupleList*> chains;
    std::vector<int32_t> tuples;
};

// The walk of a hand-off over the list from h.head to h.tail (excluded):
// the complete chains before the fifth active one leave the list, in order.
ChainBatch take_complete_chains(const HandOff& h);

// The same walk over `listed`, the list's chains in list order (the last
// one the tail): the scan's own walk, which fetches the chains far ahead
// instead of following the links. The chains that stay are linked up again
// and stay in `listed`.
ChainBatch take_complete_listed(TupleList* head, std::vector<TupleList*>& listed);

// Every chain with tuples leaves the list from `head` on; `tail` becomes the
// last chain left. With count_tuples, each chain's tuples are counted.
ChainBatch take_all_chains(TupleList* head, TupleList*& tail, bool count_tuples);

// Resolves and deletes the batch's chains exactly as one chain after the
// other would, into h.feature; `origin` is what a sink is told.
void resolve_chain_batch(const ChainBatch& batch, const HandOff& h, int32_t origin);

// One hand-off's worker: take_complete_chains, then resolve_chain_batch.
// Failures are reported as the scan's (and end the run).
void extension_worker(const HandOff& h);

// The same over `listed` (take_complete_listed), for the scan that resolves
// its own hand-offs in its thread.
void resolve_listed(TupleList* head, std::vector<TupleList*>& listed, const HandOff& h);

// The queue of hand-offs' chain batches, resolved in order by one job at a
// time on the pool. At most one batch waits while another is resolved: a
// scan that runs ahead of the resolution waits in push, so that the chains
// it holds stay those of about two hand-offs.
class ResolveQueue {
public:
    void push(ChainBatch&& chains, const HandOff& h);
    // Returns once every queued batch is resolved.
    void drain();
    // The most batches that ever waited at once (the tests' view).
    size_t most_waiting() const;

private:
    struct Queued {
        ChainBatch chains;
        HandOff h;
    };
    void resolve_all();

    mutable std::mutex lock_;
    std::deque<Queued> queued_;
    std::shared_ptr<PoolJob> resolver_;  // the job resolving the queue, while it runs
    size_t most_waiting_ = 0;
};
