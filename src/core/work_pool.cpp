/*
 * Whichever thread first moves state from 0 to 1 runs the body; a later caller returns at once or
 * sleeps until 2.
 */
#include "core/work_pool.h"

void run_job(PoolJob& job)
{
    int queued = 0;
    if (!job.state.compare_exchange_strong(queued, 1, std::memory_order_acquire)) return;
    job.body();
    job.state.store(2, std::memory_order_release);
    job.state.notify_all();
}

void wait_job(PoolJob& job)
{
    run_job(job);
    for (int s = job.state.load(std::memory_order_acquire); s != 2; s = job.state.load(std::memory_order_acquire))
        job.state.wait(s, std::memory_order_acquire);
}
