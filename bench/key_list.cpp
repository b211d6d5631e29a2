// The seed index of one query strand: CreateKeyList of the default seeds on
// a 5 Mbp random sequence, per indexed base. Its counting and filling passes
// read the code tables at random.
//
//   bench_key_list
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_sequences.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "seed/key_list.h"
#include "seed/seed_patterns.h"

namespace {

constexpr int32_t kLength = 5000000;

void BM_CreateKeyList(benchmark::State& state)
{
    install_default_motifs();
    const std::vector<uint8_t> query = bench::random_codes(kLength, 1);
    for (auto _ : state) {
        for (int seed = 0; seed < gv_nb_motifs; ++seed) {
            Feature feature;
            KeyList keys;
            CreateKeyList(query.data(), kLength, seed, keys, feature);
            benchmark::DoNotOptimize(keys.listcompress.data());
        }
    }
    state.counters["s/base"] = benchmark::Counter(static_cast<double>(kLength) * gv_nb_motifs,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateKeyList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
