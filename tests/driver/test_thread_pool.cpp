// The thread pool: a loop calls its body once per index, each thread with a
// work Feature of its own; a job is run by a pool thread or, when none has
// taken it, by whoever waits for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/records.h"
#include "core/work_pool.h"
#include "driver/thread_pool.h"

namespace {

// A thread takes `grain` consecutive indices at a time (one under
// tiny_batches): the indices of one piece share the thread.
TEST(ThreadPool, LoopCallsEveryIndexOnceWithOneWorkFeaturePerThread)
{
    struct Case {
        int32_t threads;
        size_t n;
        size_t grain;
        bool tiny;
    } cases[] = {{1, 0, 16, false}, {1, 100, 16, false}, {3, 1, 16, false}, {3, 1000, 16, false},
                 {3, 1000, 1, false}, {4, 999, 7, false}, {4, 1000, 50, false}, {3, 10, 0, false},
                 {8, 1000, 16, true}, {8, 5, 1, true}};
    for (const Case& c : cases) {
        ThreadPool pool;
        start_pool(pool, c.threads, c.tiny);
        std::vector<std::atomic<int>> calls(c.n);
        std::vector<std::thread::id> ran_on(c.n);
        std::mutex lock;
        std::map<std::thread::id, std::set<Feature*>> work_of;
        pool.view.for_each(c.n, c.grain, [&](size_t i, Feature& work) {
            calls[i].fetch_add(1);
            // Long enough for the helpers to join in.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            std::lock_guard<std::mutex> hold(lock);
            ran_on[i] = std::this_thread::get_id();
            work_of[std::this_thread::get_id()].insert(&work);
        });
        for (size_t i = 0; i < c.n; ++i) EXPECT_EQ(calls[i].load(), 1) << c.threads << " threads, index " << i;
        const size_t piece = c.tiny ? 1 : std::max<size_t>(1, c.grain);
        size_t split = 0;
        for (size_t i = 0; i < c.n; ++i) split += ran_on[i] != ran_on[i - i % piece] ? 1 : 0;
        EXPECT_EQ(split, 0u) << c.threads << " threads, grain " << c.grain << ": indices away from their piece's thread";
        std::set<Feature*> all;
        for (const auto& [thread, features] : work_of) {
            EXPECT_EQ(features.size(), 1u) << "a thread used several work Features";
            all.insert(features.begin(), features.end());
        }
        EXPECT_EQ(all.size(), work_of.size()) << "two threads shared a work Feature";
        EXPECT_LE(work_of.size(), static_cast<size_t>(c.threads) + 1);
        stop_pool(pool);
    }
}

TEST(ThreadPool, WaitRunsAJobNoThreadHasTaken)
{
    // The only pool thread is held busy: the waiter must run the job itself.
    ThreadPool pool;
    start_pool(pool, 1, false);
    std::atomic<bool> release{false};
    post_task(pool, [&release] { release.wait(false); }, false);
    auto job = std::make_shared<PoolJob>();
    std::thread::id ran_on;
    job->body = [&ran_on] { ran_on = std::this_thread::get_id(); };
    pool.view.start(job);
    wait_job(*job);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(job->state.load(), 2);
    release = true;
    release.notify_all();
    stop_pool(pool);
}

TEST(ThreadPool, WaitReturnsOnceAJobTakenByAPoolThreadIsDone)
{
    ThreadPool pool;
    start_pool(pool, 2, false);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    int written = 0;
    auto job = std::make_shared<PoolJob>();
    job->body = [&] {
        started = true;
        started.notify_all();
        release.wait(false);
        written = 42;
    };
    pool.view.start(job);
    started.wait(false);
    std::thread waiter([&] {
        wait_job(*job);
        EXPECT_EQ(written, 42);  // the wait orders the job's writes before this read
    });
    release = true;
    release.notify_all();
    waiter.join();
    stop_pool(pool);
}

}  // namespace
