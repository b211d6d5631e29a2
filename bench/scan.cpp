// The scan alone (chains counted and freed, not resolved) on a 5 Mbp query
// chunk against a 5 Mbp subject, unrelated (random) and related (a copy with
// 25% substitutions and 8% indels), beside a bare pass that does only the
// work no exact scan avoids: the subject's seed codes, every query position
// listed under each code, and the diagonal-table cell of each such hit.
// Also: the per-position cost of the seed codes, incremental and direct.
//
//   bench_scan --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "scan_support.h"
#include "bench_sequences.h"
#include "core/records.h"
#include "seed/key_list.h"
#include "seed/seed_patterns.h"
#include "seed/scan.h"
#include "sequence/sequence_set.h"

namespace {

constexpr int32_t kLength = 5000000;



// The size is taken before the terminator is appended, so it counts bases only, and the single
// chunk covers all of them from position 0.
SequenceSet one_chunk_set(std::vector<uint8_t> codes)
{
    SequenceSet set;
    set.size = static_cast<int64_t>(codes.size());
    set.data.assign(codes.begin(), codes.end());
    set.data.push_back(kCodeN);
    set.nbchunks = 1;
    set.chunkname = {"subject"};
    set.chunksize = {static_cast<int32_t>(set.size)};
    set.chunkstart = {0};
    return set;
}

// The query and its two subjects, shared by all benchmarks here. Seeds 1 and 2 give independent
// sequences for the unrelated case, while the related subject is derived from the query itself.
struct Data {
    std::vector<uint8_t> query;
    SequenceSet unrelated;
    SequenceSet related;
    Data()
    {
        bench::install_default_search();
        query = bench::random_codes(kLength, 1);
        unrelated = one_chunk_set(bench::random_codes(kLength, 2));
        related = one_chunk_set(bench::diverged_copy(query, 3, kLength));
    }
};

// Built on the first call. The wrappers below evaluate data() before the timed loop, so generating
// the sequences is not measured.
Data& data()
{
    static Data d;
    return d;
}

// Linux reports ru_maxrss in KiB, hence the division. It is the peak of the whole process and does
// not fall again, so each benchmark's figure includes what earlier ones reached.
double peak_rss_mib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Runs the full scan with a sink that only counts, so no chain resolution enters the time. Hits
// and index time are read from a feature that is new in each iteration and are summed here.
void scan(benchmark::State& state, const SequenceSet& subject)
{
    const Data& d = data();
    int64_t chains = 0;
    ScanOptions options;
    options.sink = [&chains](TupleList*, const uint8_t*, int32_t, const uint8_t*, int32_t, Feature&,
                             const ChainOrigin&) { ++chains; };
    int64_t hits = 0;
    int64_t preproc = 0;
    for (auto _ : state) {
        Feature feature;
        Assemble(d.query.data(), kLength, subject, feature, options);
        hits += feature.single_hit;
        preproc += feature.cpu_preproc;
    }
    // The same total is reported twice: kIsRate divides it by the elapsed time, kAvgIterations by
    // the number of iterations.
    state.counters["hits/s"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kIsRate);
    state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
    state.counters["chains"] = benchmark::Counter(static_cast<double>(chains), benchmark::Counter::kAvgIterations);
    state.counters["index_ms"] = benchmark::Counter(preproc / 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = peak_rss_mib();
}

void BM_ScanUnrelated(benchmark::State& state) { scan(state, data().unrelated); }
void BM_ScanRelated(benchmark::State& state) { scan(state, data().related); }

// The bare pass over prebuilt key lists and a diagonal table sized as the scan's.
void bare(benchmark::State& state, const SequenceSet& subject)
{
    const Data& d = data();
    // Built before the loop, so preparing the query's key lists is left out of the time. The
    // scan's own time does include its index, which index_ms shows separately.
    const bench::BarePass pass(d.query.data(), kLength);
    int64_t hits = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pass.run(subject, hits));
    state.counters["hits/s"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kIsRate);
    state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = peak_rss_mib();
}

void BM_BarePassUnrelated(benchmark::State& state) { bare(state, data().unrelated); }
void BM_BarePassRelated(benchmark::State& state) { bare(state, data().related); }

// Seed codes of both default seeds at every subject position.
void BM_SeedCodesIncremental(benchmark::State& state)
{
    // Has to come before the plan is made, because building the data installs the seeds that
    // gv_nb_motifs counts.
    const Data& d = data();
    const SeedCodePlan plan = make_seed_code_plan(0, gv_nb_motifs);
    const uint8_t* s = d.unrelated.data.data();
    for (auto _ : state) {
        uint64_t sum = 0;
        SeedCodeWindow window;
        // Loads all but the last base of the first window. Each step below then adds one base and
        // has a complete window: with a window of 15, s[0] to s[13] go in here and position 0 adds
        // s[14].
        for (int32_t j = 0; j < plan.window - 1; ++j) push_base(window, s[j]);
        for (int32_t pos = 0; pos + plan.window <= kLength; ++pos) {
            push_base(window, s[pos + plan.window - 1]);
            for (const SeedCodeSeed& seed : plan.seeds) {
                uint32_t code;
                // The code is used only when the call returns true; on false, code may be unset.
                // The sum keeps the compiler from removing the work.
                if (window_seed_code(seed, window, code)) sum += code;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    // The two flags together turn positions per second into seconds per position: 5000000
    // positions in 10 ms give 2e-9, which is 2 ns. Both seeds are included in that one position.
    state.counters["ns/position"] = benchmark::Counter(static_cast<double>(kLength),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

// The counterpart of the incremental version: each code is computed afresh from the bases at pos,
// with nothing carried over from the position before.
void BM_SeedCodesDirect(benchmark::State& state)
{
    const Data& d = data();
    const uint8_t* s = d.unrelated.data.data();
    for (auto _ : state) {
        uint64_t sum = 0;
        // The bound keeps 15 bases available from pos on, so the last position tried is kLength -
        // 15.
        for (int32_t pos = 0; pos + 15 <= kLength; ++pos)
            for (int i = 0; i < gv_nb_motifs; ++i) {
                uint32_t code;
                if (seed_code(s + pos, i, code)) sum += code;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns/position"] = benchmark::Counter(static_cast<double>(kLength),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_SeedCodesIncremental)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeedCodesDirect)->Unit(benchmark::kMillisecond);
// Each bare pass is registered just before the scan of the same subject, so the two hits/s figures
// to compare stand next to each other in the output.
BENCHMARK(BM_BarePassUnrelated)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScanUnrelated)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BarePassRelated)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScanRelated)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
