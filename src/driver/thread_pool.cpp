#include "driver/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>

#include <sched.h>

#include "core/failure.h"
#include "core/records.h"
#include "extend/ma_records.h"

namespace {

// Which pool the running thread belongs to, and its place in it.
thread_local ThreadPool* t_pool = nullptr;
thread_local size_t t_index = 0;

// One for_each: the next index to hand out and how many calls are done.
struct Loop {
    size_t n;
    size_t grain;
    // Borrowed from the caller of for_each, which returns only when done reaches n.
    const IndexBody* body;
    std::atomic<size_t> next{0};
    // Counts indices, not pieces.
    std::atomic<size_t> done{0};
};

// A thread outside the pool (the one that started it) uses the last slot.
Feature& own_work(ThreadPool& pool)
{
    // Pool threads have a slot each, but outside threads share the last one, so only one of them
    // may run loops at a time.
    const size_t index = t_pool == &pool ? t_index : pool.work.size() - 1;
    Feature*& work = pool.work[index];
    if (!work) work = InitFeature();
    return *work;
}

// A late helper finds nothing left and leaves without touching the body,
// which lives as long as some index is still being worked on.
void drain(Loop& loop, Feature& work)
{
    for (;;) {
        // With n 10 and grain 4 the claims start at 0, 4 and 8; later ones get 12 or more and
        // leave. Relaxed order is enough to keep the ranges distinct.
        const size_t begin = loop.next.fetch_add(loop.grain, std::memory_order_relaxed);
        if (begin >= loop.n) return;
        const size_t end = std::min(loop.n, begin + loop.grain);
        for (size_t i = begin; i < end; ++i) (*loop.body)(i, work);
        // fetch_add returns the old count, so exactly one thread sees the total reach n and wakes
        // the caller. The release order makes the body's writes visible to it.
        if (loop.done.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) == loop.n)
            loop.done.notify_all();
    }
}

void for_each(ThreadPool& pool, size_t n, size_t grain, const IndexBody& body)
{
    if (n == 0) return;
    auto loop = std::make_shared<Loop>();
    loop->n = n;
    loop->grain = pool.view.tiny_batches ? 1 : std::max<size_t>(1, grain);
    loop->body = &body;
    const size_t pieces = (n + loop->grain - 1) / loop->grain;
    const size_t helpers = std::min(static_cast<size_t>(pool.view.threads) - 1, pieces - 1);
    for (size_t h = 0; h < helpers; ++h) post_task(pool, [&pool, loop] { drain(*loop, own_work(pool)); }, true);
    drain(*loop, own_work(pool));
    for (size_t d = loop->done.load(std::memory_order_acquire); d != n; d = loop->done.load(std::memory_order_acquire))
        loop->done.wait(d, std::memory_order_acquire);
}

void pool_thread(ThreadPool* pool, size_t index)
{
    t_pool = pool;
    t_index = index;
    try {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> hold(pool->lock);
                pool->wake.wait(hold, [pool] { return pool->stopping || !pool->queue.empty(); });
                // Stopping alone does not end a thread; tasks still queued are run first.
                if (pool->queue.empty()) return;
                task = std::move(pool->queue.front());
                pool->queue.pop_front();
            }
            // Runs with the lock released, since a task may post others and would block on it.
            task();
        }
    } catch (const std::bad_alloc&) {
        allocation_error("task", "pool_thread");
    } catch (...) {
        computation_error("a worker thread failed");
    }
}

}  // namespace

void start_pool(ThreadPool& pool, int32_t threads, bool tiny_batches)
{
    const size_t n = static_cast<size_t>(std::max(1, threads));
    pool.work.assign(n + 1, nullptr);
    pool.view.threads = static_cast<int32_t>(n);
    if (tiny_batches) {
        pool.view.grain = 1;
        pool.view.min_parallel = 1;
        pool.view.tiny_batches = true;
    }
    pool.view.for_each = [&pool](size_t count, size_t grain, const IndexBody& body) {
        for_each(pool, count, grain, body);
    };
    pool.view.start = [&pool](std::shared_ptr<PoolJob> job) {
        post_task(pool, [job] { run_job(*job); }, true);
    };
    for (size_t i = 0; i < n; ++i) {
        try {
            pool.threads.emplace_back(pool_thread, &pool, i);
        } catch (const std::system_error&) {
            thread_error();
        }
    }
}

void post_task(ThreadPool& pool, std::function<void()> task, bool urgent)
{
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        // The newest urgent task goes first, ahead of earlier urgent ones.
        if (urgent)
            pool.queue.push_front(std::move(task));
        else
            pool.queue.push_back(std::move(task));
    }
    pool.wake.notify_one();
}

void stop_pool(ThreadPool& pool)
{
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        // Set under the lock, so that a thread about to sleep cannot miss it.
        pool.stopping = true;
    }
    pool.wake.notify_all();
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
    // Only after the joins is no pool thread still using its Feature.
    for (Feature*& work : pool.work) {
        if (work) free_feature(work);
        work = nullptr;
    }
}

int32_t available_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}
