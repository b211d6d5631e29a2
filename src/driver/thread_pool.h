// The run's threads: a persistent pool, started once for the whole search,
// taking tasks from one queue with two priorities (urgent tasks first), as
// DIAMOND's task pool does; not a fork-join loop that starts and joins its
// threads on every call. Everything parallel in the search goes through it:
// the driver's work items (one strand of one query chunk), the scans'
// extension workers, bands and resolving jobs, and the chains of their
// hand-offs, which the stages reach through the WorkPool `view` they are
// handed.
//
// To use: start_pool(pool, n), post tasks, hand &pool.view down; stop_pool
// lets the threads finish the queue, joins them and releases their work
// Features. Urgent tasks (workers,
// the helpers of a loop) go before the work items still queued, so that a
// free thread first helps what is already running.
//
// The threads are not instrumented library code: ThreadSanitizer sees every
// hand-over (the queue's lock, the loops' and jobs' atomics).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/work_pool.h"

struct Feature;

struct ThreadPool {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<Feature*> work;  // each thread's work Feature, made on first use
    WorkPool view;
};

// Starts `threads` threads (at least 1). With tiny_batches every loop is cut
// into single indices and spread however short it is (a test hook).
void start_pool(ThreadPool& pool, int32_t threads, bool tiny_batches);

void post_task(ThreadPool& pool, std::function<void()> task, bool urgent);

void stop_pool(ThreadPool& pool);

// The processors this process may run on (its affinity mask), at least 1.
int32_t available_processors();
