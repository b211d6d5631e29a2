// Traceback time per aligned column: the statistics walk over MAs of related
// random sequences (one anchor between a left and a right region, and a long
// middle region), reported as time per column.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/direct_table.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "traceback/alignment_stats.h"

namespace {

void default_scoring()
{
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const int lr = (r & 15) == 7 ? 3 : (r & 15);
            const int lc = (c & 15) == 7 ? 3 : (c & 15);
            gv_matrix[r][c] = (lr <= 5 && lc <= 5) ? (lr == lc ? 5 : ((lr & 1) == (lc & 1) ? -3 : -4)) : -4;
        }
    gv_delta = 6;
}

// Query and a subject copy with 10% substitutions and 2% single-base indels.
void related(int len, std::vector<uint8_t>& q, std::vector<uint8_t>& s)
{
    std::mt19937 rng(1);
    q.clear();
    s.clear();
    for (int i = 0; i < len; ++i) q.push_back(rng() % 4);
    for (uint8_t b : q) {
        const unsigned r = rng() % 100;
        if (r < 10) s.push_back(rng() % 4);
        else if (r < 11) continue;
        else if (r < 12) { s.push_back(rng() % 4); s.push_back(b); }
        else s.push_back(b);
    }
    q.push_back(6);
    s.push_back(6);
}

// An MA of two 8-base anchors at both ends with one middle region of the
// given length between them.
void BM_MiddleRegionStats(benchmark::State& state)
{
    default_scoring();
    std::vector<uint8_t> q, s;
    related(static_cast<int>(state.range(0)), q, s);
    const int32_t qlen = static_cast<int32_t>(q.size()) - 1;
    const int32_t slen = static_cast<int32_t>(s.size()) - 1;
    // Plant identical anchors at both ends.
    for (int k = 0; k < 8; ++k) {
        s[k] = q[k];
        s[slen - 8 + k] = q[qlen - 8 + k];
    }
    MA ma;
    ma.query_end = qlen;
    ma.subject_end = slen;
    Tuple last{nullptr, slen, slen - qlen, 8};
    Tuple first{&last, 8, 0, 8};
    ma.tuples = &first;
    Feature f;
    f.joint_tri_count = int_directtable(64, 64);
    int64_t columns = 0;
    for (auto _ : state) {
        std::memset(f.joint_tri_count[0], 0, 64 * 64 * sizeof(int32_t));
        ma.gap_columns = 0;
        alignment_SG_stats_MA(q.data(), s.data(), ma, f);
        columns += (qlen + slen + ma.gap_columns) / 2;
        benchmark::DoNotOptimize(ma.transitions);
    }
    ma.tuples = nullptr;
    free_directtable(f.joint_tri_count);
    state.counters["ns_per_column"] =
        benchmark::Counter(static_cast<double>(columns), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MiddleRegionStats)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
