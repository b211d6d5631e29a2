// Start-up cost of rho and delta over every rate the options allow.
//
// BM_AllRates walks -m 0..99 x -a 1..99 for a first seed of weight 18 and,
// for every accepted rho, the two extreme -i values; combinations whose rho
// would not fit are stopped by the computation error (caught here through
// the exit hook). The counters give the slowest single combination, which
// is what one run pays at start-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "core/failure.h"
#include "stats/sensitivity.h"

namespace {

struct Stopped {};
[[noreturn]] void stop(int) { throw Stopped{}; }

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// rho, then delta for each indel rate; -1 when rho is rejected.
int start_up(int mutation, int alpha, int indel, int k)
{
    try {
        const int rho = waiting_time_distrib_2(1 - mutation / 100.0, k, alpha / 100.0);
        return rho + compute_delta(indel / 100.0, rho, alpha / 100.0);
    } catch (const Stopped&) {
        return -1;
    }
}

void BM_AllRates(benchmark::State& state)
{
    set_exit_hook(stop);
    // The rejections print their error: send standard error away meanwhile.
    fflush(stderr);
    const int saved = dup(2);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    const int k = static_cast<int>(state.range(0));
    double slowest = 0;
    int64_t rejected = 0, accepted = 0;
    for (auto _ : state) {
        for (int mutation = 0; mutation <= 99; ++mutation)
            for (int alpha = 1; alpha <= 99; ++alpha)
                for (int indel : {0, 100}) {
                    const auto start = std::chrono::steady_clock::now();
                    const int result = start_up(mutation, alpha, indel, k);
                    slowest = std::max(slowest, seconds_since(start));
                    benchmark::DoNotOptimize(result);
                    (result < 0 ? rejected : accepted) += 1;
                    if (result < 0) break;  // rho does not depend on the indel rate
                }
    }
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(null_fd);
    set_exit_hook(nullptr);
    state.counters["slowest_start_up_ms"] = slowest * 1000;
    state.counters["accepted"] = static_cast<double>(accepted);
    state.counters["rejected"] = static_cast<double>(rejected);
}
BENCHMARK(BM_AllRates)->Arg(9)->Arg(11)->Unit(benchmark::kMillisecond)->Iterations(1);

// The two walks side by side around the switch between them.
void BM_LiteralWalk(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double* P = randomwalk_probability_of_pos3(0.08, n);
        benchmark::DoNotOptimize(P[n]);
        delete[] P;
    }
}
BENCHMARK(BM_LiteralWalk)->Arg(135)->Arg(1024)->Arg(kLiteralWalkSteps)->Unit(benchmark::kMillisecond);

void BM_RecurrenceWalk(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(randomwalk_distribution_by_recurrence(0.08, n)[n]);
}
BENCHMARK(BM_RecurrenceWalk)->Arg(kLiteralWalkSteps)->Arg(100000)->Arg(kMaxRho)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
