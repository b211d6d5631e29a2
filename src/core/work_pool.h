// Parallel work as the stages see it: a loop over the indices of a range,
// and jobs started now and waited for later. The driver's thread pool fills
// a WorkPool in and hands it down; a default WorkPool (threads 1, no
// functions) means everything runs in the calling thread, in order.
//
// To use: pool.for_each(n, body) calls body(i, work) once for every i in
// [0, n) on the pool's threads, the caller among them, and returns when all
// calls are done; `work` is a Feature private to the executing thread, whose
// buffer01 is that thread's work buffer. A body must not wait on anything.
// pool.start(job) queues a job; wait_job(job) returns once it has run, and
// runs it in the caller when no pool thread has taken it yet, so a wait never
// needs a free thread and never runs unrelated work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct Feature;

struct PoolJob {
    std::function<void()> body;
    std::atomic<int> state{0};  // 0 queued, 1 running, 2 done
};

using IndexBody = std::function<void(size_t index, Feature& work)>;

struct WorkPool {
    int32_t threads = 1;
    size_t grain = 16;         // indices taken at a time by one thread
    size_t min_parallel = 4096;  // shorter loops cost more to spread than to run
    bool tiny_batches = false;   // the tests' hook: every split as small as it can be
    std::function<void(size_t n, const IndexBody& body)> for_each;
    std::function<void(std::shared_ptr<PoolJob> job)> start;
};

// Runs the job here unless another thread has claimed it.
void run_job(PoolJob& job);

// Returns when the job is done; runs it here if nobody has claimed it. The
// completion is an acquire: what the job wrote is visible afterwards.
void wait_job(PoolJob& job);

// Runs part(k) for k = 0 .. parts - 1, on the pool when there is one (this
// thread takes part 0), and returns when all are done.
template <typename Part>
void run_parts(const WorkPool* pool, int32_t parts, Part&& part)
{
    std::vector<std::shared_ptr<PoolJob>> jobs;
    for (int32_t k = 1; k < parts && pool; ++k) {
        jobs.push_back(std::make_shared<PoolJob>());
        jobs.back()->body = [&part, k] { part(k); };
        pool->start(jobs.back());
    }
    for (int32_t k = 0; k < (pool ? 1 : parts); ++k) part(k);
    for (const std::shared_ptr<PoolJob>& job : jobs) wait_job(*job);
}
