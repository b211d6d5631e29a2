// Grouping, filtering and sorting of one strand's MAs from a repeat-rich
// self-comparison: a sequence of diverged tandem copies of a 60-base unit,
// compared with itself, gives MAs on every diagonal that is a multiple of
// the unit, each diagonal's similarity split into 40-base pieces 6 bases
// apart (as chains split by missing seeds). The time per MA should stay
// flat from 10k to 100k MAs.
//
//   bench_postprocess --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/direct_table.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/scoring.h"
#include "post/filtering.h"
#include "post/grouping.h"
#include "post/sorting.h"
#include "sequence/sequence_set.h"

namespace {

constexpr int32_t kUnit = 60;
constexpr int32_t kPiece = 40;
constexpr int32_t kStep = 46;
constexpr int32_t kDiagonals = 10;

SequenceSet repeat_rich_set(int32_t length)
{
    std::mt19937 rng(5);
    std::vector<uint8_t> unit(kUnit);
    for (uint8_t& c : unit) c = static_cast<uint8_t>(rng() & 3);
    SequenceSet set;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t c = unit[static_cast<size_t>(i % kUnit)];
        if (rng() % 100 < 3) c = static_cast<uint8_t>((c + 1 + rng() % 3) & 3);
        set.data.push_back(c);
    }
    set.size = length;
    set.data.push_back(kCodeN);
    set.nbchunks = 1;
    set.chunkname = {"repeats"};
    set.chunksize = {length};
    set.chunkstart = {0};
    return set;
}

// The pieces of every diagonal, in subject order as the scan emits them.
std::vector<MA*> make_mas(const SequenceSet& set)
{
    std::vector<MA*> mas;
    const uint8_t* s = set.data.data();
    for (int32_t k = 1; k <= kDiagonals; ++k) {
        int32_t d = k * kUnit;
        for (int32_t q = 0; q + d + kPiece <= set.size; q += kStep) {
            int32_t score = 0;
            for (int32_t i = 0; i < kPiece; ++i) score += gv_matrix[s[q + i]][s[q + d + i]];
            MA* ma = new MA;
            ma->tuples = new Tuple{nullptr, q + d + kPiece, d, kPiece};
            ma->query_start = q;
            ma->subject_start = q + d;
            ma->query_end = q + kPiece;
            ma->subject_end = q + d + kPiece;
            ma->score = score;
            mas.push_back(ma);
        }
    }
    std::stable_sort(mas.begin(), mas.end(), [](const MA* a, const MA* b) { return a->subject_end < b->subject_end; });
    for (size_t i = 0; i + 1 < mas.size(); ++i) mas[i]->next = mas[i + 1];
    return mas;
}

void BM_GroupFilterSort(benchmark::State& state)
{
    const int64_t wanted = state.range(0);
    build_cost_matrix();
    gv_delta = 6;
    gv_param.sort_key = sort_key_of_digit(0);
    gv_param.chunk_key = chunk_key_of_digit(7);
    SequenceSet set = repeat_rich_set(static_cast<int32_t>(wanted * kStep / kDiagonals + kDiagonals * kUnit));
    gp_subject_set = &set;
    Feature feature;
    feature.joint_tri_count = int_directtable(64, 64);
    int64_t before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MA*> mas = make_mas(set);
        before = static_cast<int64_t>(mas.size());
        feature.ma_head = mas.front();
        feature.ma_tail = mas.back();
        feature.score_threshold = 30;
        state.ResumeTiming();
        group_MA_list(feature);
        filter_MA_list(feature, set.data.data(), set.data.data(), set.chunkstart.data());
        sort_strand_MA(feature);
        state.PauseTiming();
        after = 0;
        for (MA* ma = feature.ma_head; ma;) {
            MA* next = ma->next;
            free_MA(ma);
            ma = next;
            ++after;
        }
        state.ResumeTiming();
    }
    state.counters["MAs"] = static_cast<double>(before);
    state.counters["kept"] = static_cast<double>(after);
    state.counters["s_per_MA"] = benchmark::Counter(static_cast<double>(before),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    free_directtable(feature.joint_tri_count);
}

BENCHMARK(BM_GroupFilterSort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
