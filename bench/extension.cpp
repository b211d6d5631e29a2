// Chain resolution on a 5 Mbp query chunk against a related 5 Mbp subject (a
// copy with 25% substitutions and 8% indels): the scan hands every chain to
// tuple_list_to_MA through its sink, which times it. Reports extension time
// per chain and per MA beside the scan time of the same run, and the time of
// the three parts of the extension measured apart on the chains of that run
// (banded middle regions, the extensions, the entropy filter). The quick
// extensions are also timed on real calls recorded from the Klebsiella pair
// (BM_QuickExtensionRealCalls: see there for how to record them).
//
//   bench_extension --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "bench_sequences.h"
#include "quick_calls.h"
#include "core/records.h"
#include "driver/scoring.h"
#include "extend/banded_score.h"
#include "extend/chain_resolution.h"
#include "extend/ma_records.h"
#include "extend/quick_extension.h"
#include "seed/scan.h"
#include "seed/seed_patterns.h"
#include "sequence/sequence_set.h"
#include "stats/karlin_altschul.h"
#include "stats/significance.h"

namespace {

// Both sequences stay within this length: the query has exactly this many codes and diverged_copy
// cuts the subject to at most as many, so every position and chunk size fits an int32_t.
constexpr int32_t kLength = 5000000;
using Clock = std::chrono::steady_clock;



// The input and statistics that the benchmarks below share. Building it also sets the global
// search parameters, so a benchmark has to call data() before it reads gv_rho, gv_delta,
// gv_rho_delta or gv_param.
struct Data {
    std::vector<uint8_t> query;
    SequenceSet subject;
    int32_t threshold = 0;
    Data()
    {
        install_default_motifs();
        gv_rho = 135;
        gv_delta = 6;
        // Has to follow the two assignments above: 135 + 6 + 1 = 142, the room on each sequence
        // that the extension benchmarks below give to one side.
        gv_rho_delta = gv_rho + gv_delta + 1;
        initialise_deltashift();
        build_cost_matrix();
        gv_param.selected_chunk = 0;  // no dots table: no progress dots
        query = bench::random_codes(kLength, 1);
        // The terminator sits at index kLength and is not counted in the length handed to the
        // scan. The copy below is drawn from the range that stops before it, so it is not mutated
        // into the subject as a base.
        query.push_back(kCodeN);
        std::vector<uint8_t> s = bench::diverged_copy(std::vector<uint8_t>(query.begin(), query.end() - 1), 3, kLength);
        // Deletions and insertions both have a 4% chance per base, so the copy comes out close to
        // the query's length before the cut. The real size is taken from the vector, not assumed
        // to be kLength.
        subject.size = static_cast<int64_t>(s.size());
        subject.data.assign(s.begin(), s.end());
        subject.data.push_back(kCodeN);
        subject.nbchunks = 1;
        subject.chunkname = {"subject"};
        subject.chunksize = {static_cast<int32_t>(subject.size)};
        subject.chunkstart = {0};
        // Slots 0..3 count the query's codes and slots 4..7 the subject's, so code 2 of the
        // subject lands in counts[6]. Both loops stop before the terminator, which keeps the index
        // within the eight slots.
        int64_t counts[8] = {};
        for (int32_t i = 0; i < kLength; ++i) ++counts[query[i]];
        for (int64_t i = 0; i < subject.size; ++i) ++counts[4 + subject.data[i]];
        double** f = compute_base_frequencies(counts);
        double** p = compute_joint_probabilities(f);
        gv_param.lambda = compute_lambda(p);
        gv_param.K = computeK(p, gv_param.lambda);
        // Comes last because it needs lambda and K, which are themselves derived from the base
        // counts of both sequences.
        threshold = compute_score_threshold(gv_param.K, gv_param.lambda, kLength, subject.size,
                                            gv_param.evalue_threshold);
    }
};

// The static is built on the first call and kept for the process, so whichever benchmark runs
// first pays for it, before its timed loop starts.
Data& data()
{
    static Data d;
    return d;
}

// Frees the whole list and leaves the feature empty for the next scan. The successor is read
// before the node is freed, and both head and tail are cleared so that neither points to a
// released MA.
void release_mas(Feature& f)
{
    for (MA* ma = f.ma_head; ma;) {
        MA* next = ma->next;
        free_MA(ma);
        ma = next;
    }
    f.ma_head = f.ma_tail = nullptr;
}

// The extension runs inside the scan, through the sink, so the two are separated by subtraction:
// the sink adds up its own time, the loop adds up the time of Assemble, and the difference is
// reported as the scan.
void BM_ScanAndExtensionRelated(benchmark::State& state)
{
    Data& d = data();
    Feature* feature = InitFeature();
    int64_t chains = 0;
    int64_t tuples = 0;
    Clock::duration extension{};
    Clock::duration total{};
    ScanOptions options;
    options.sink = [&](TupleList* chain, const uint8_t* q, int32_t ql, const uint8_t* s, int32_t sl, Feature& f,
                       const ChainOrigin&) {
        ++chains;
        // Counted before the clock starts, because the chain is handed over to tuple_list_to_MA
        // afterwards. The cost of this walk therefore falls into the scan time, not the extension
        // time.
        for (const Tuple* t = chain->first; t; t = t->next) ++tuples;
        const auto start = Clock::now();
        tuple_list_to_MA(chain, q, ql, s, sl, f);
        extension += Clock::now() - start;
    };
    int64_t mas = 0;
    for (auto _ : state) {
        // Threshold and counts are set again for each iteration because the same feature is
        // reused.
        feature->score_threshold = d.threshold;
        feature->MAcount.fill(0);
        const auto start = Clock::now();
        Assemble(d.query.data(), kLength, d.subject, *feature, options);
        total += Clock::now() - start;
        // Counting and releasing the MAs happen after the total is taken, so they enter neither
        // scan_ms nor ext_ms.
        for (MA* ma = feature->ma_head; ma; ma = ma->next) ++mas;
        release_mas(*feature);
    }
    const double ext_ns = std::chrono::duration<double, std::nano>(extension).count();
    const double total_ns = std::chrono::duration<double, std::nano>(total).count();
    state.counters["chains"] = benchmark::Counter(static_cast<double>(chains), benchmark::Counter::kAvgIterations);
    state.counters["tuples"] = benchmark::Counter(static_cast<double>(tuples), benchmark::Counter::kAvgIterations);
    state.counters["MAs"] = benchmark::Counter(static_cast<double>(mas), benchmark::Counter::kAvgIterations);
    state.counters["threshold"] = d.threshold;
    // Nanoseconds over 1e6 give milliseconds, and the division by the iterations makes it a mean
    // per scan. The per-chain and per-MA figures below need no such division, since their time and
    // their count are both sums over all iterations.
    state.counters["scan_ms"] = (total_ns - ext_ns) / 1e6 / static_cast<double>(state.iterations());
    state.counters["ext_ms"] = ext_ns / 1e6 / static_cast<double>(state.iterations());
    state.counters["ext_us/chain"] = chains ? ext_ns / 1e3 / static_cast<double>(chains) : 0.0;
    state.counters["ext_us/MA"] = mas ? ext_ns / 1e3 / static_cast<double>(mas) : 0.0;
}

// Where the extension's time goes: each routine kind timed alone on the
// first chains of the related run (copied before resolution).
struct Region {
    // p and m are the start and length on the query, q and n those on the subject, and cut is the
    // score limit handed to the middle alignment. Side regions leave cut at 0, and entropy
    // stretches use only p and m.
    int32_t p, m, q, n, cut;
};

// Works in two phases: one untimed scan whose sink records regions instead of resolving chains,
// then a timed loop that runs each routine over its own list of regions.
void BM_ExtensionParts(benchmark::State& state)
{
    Data& d = data();
    Feature* feature = InitFeature();
    std::vector<Region> middles;
    std::vector<Region> sides;
    std::vector<Region> stretches;
    ScanOptions options;
    options.sink = [&](TupleList* chain, const uint8_t*, int32_t, const uint8_t*, int32_t, Feature& f,
                       const ChainOrigin&) {
        const int32_t off = f.diag_offset;
        const Tuple* prev = nullptr;
        for (const Tuple* t = chain->first; t; prev = t, t = t->next) {
            // A tuple stores its end on the subject. Its diagonal without the offset is subject
            // minus query position, so subtracting it gives the end on the query: end 1040 on
            // diagonal 202 ends at query position 838.
            const int32_t qe = t->end - (t->diag - off);
            if (prev) {
                const int32_t pqe = prev->end - (prev->diag - off);
                // Lengths of the gap between two neighbouring tuples, g1 on the query and g2 on
                // the subject. With the previous tuple ending at 800 and 1000, and this one of
                // size 20 ending at 838 and 1040, g1 is 18 and g2 is 20. A negative value means
                // that the tuples overlap on that sequence, and then there is no middle region to
                // align.
                const int32_t g1 = qe - t->size - pqe;
                const int32_t g2 = t->end - t->size - prev->end;
                // The cut grows with the tuple: size 12 gives 5 * 12 + 25 = 85, the value that the
                // random-region benchmark uses throughout.
                if (g1 >= 0 && g2 >= 0) middles.push_back({pqe, g1, prev->end, g2, 5 * t->size + 25});
            }
            // Tuples too close to either end are left out, so that each recorded side has the full
            // gv_rho_delta of room on both sequences and all timings cover regions of the same
            // size.
            if (qe + gv_rho_delta < kLength && t->end + gv_rho_delta < d.subject.size)
                sides.push_back({qe, gv_rho_delta, t->end, gv_rho_delta, 0});
            stretches.push_back({qe - t->size, t->size + 1, 0, 0, 0});
        }
        // This sink does not pass the chain on to tuple_list_to_MA, so it deletes the tuples
        // itself. The loop ends with first at null, which leaves no pointer to a deleted tuple in
        // the chain.
        while (chain->first) {
            Tuple* next = chain->first->next;
            delete chain->first;
            chain->first = next;
        }
    };
    Assemble(d.query.data(), kLength, d.subject, *feature, options);
    const uint8_t* q = d.query.data();
    const uint8_t* s = d.subject.data.data();
    const int32_t sl = static_cast<int32_t>(d.subject.size);
    Clock::duration middle{}, banded{}, quick{}, entropy{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        int64_t sum = 0;
        // The scores are summed and handed to DoNotOptimize after the last clock reading, so the
        // compiler can't drop the calls as unused.
        for (const Region& r : middles) sum += alignment_SG_score_Border(q, r.p, r.m, s, r.q, r.n, r.cut, *feature);
        auto t1 = Clock::now();
        for (const Region& r : sides) {
            int32_t best = 0, a = 0, b = 0;
            right_alignment_SG_score_Border(q, r.p, r.m, s, r.q, r.n, gv_param.xdrop, best, a, b, *feature);
            sum += best;
        }
        auto t2 = Clock::now();
        // Runs over the same sides as the banded loop above, so banded_ext_ns and quick_ext_ns
        // compare the two routines on equal input.
        for (const Region& r : sides) {
            int32_t best = 0, a = 0, b = 0;
            right_quick_extension(q, r.p, r.m, s, r.q, r.n, sl, gv_param.xdrop, best, a, b);
            sum += best;
        }
        auto t3 = Clock::now();
        double h = 0;
        for (const Region& r : stretches) h += Entropy(q, r.p, r.m, 3);
        auto t4 = Clock::now();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(h);
        middle += t1 - t0;
        banded += t2 - t1;
        quick += t3 - t2;
        entropy += t4 - t3;
    }
    // Mean nanoseconds for one region in one iteration, or 0 when the scan recorded no region of
    // that kind.
    auto per = [&](Clock::duration total, size_t count) {
        return count ? std::chrono::duration<double, std::nano>(total).count() /
                           static_cast<double>(count * state.iterations())
                     : 0.0;
    };
    double cells = 0;
    // With delta 6, gaps of 18 and 20 count as 18 * (2 + 12 + 3) = 306 cells. A region with an
    // empty gap on one side adds no cells, though its call is still in the measured time, so the
    // total can be 0 and is tested before the division.
    for (const Region& r : middles)
        cells += static_cast<double>(std::min(r.m, r.n)) * (std::abs(r.n - r.m) + 2 * gv_delta + 3);
    state.counters["middles"] = static_cast<double>(middles.size());
    // Upper bound of the cells a middle region computes (layers x band width).
    state.counters["middle_ns/cell"] = cells > 0 ? std::chrono::duration<double, std::nano>(middle).count() /
                                                       (cells * static_cast<double>(state.iterations()))
                                                 : 0.0;
    state.counters["middle_ns"] = per(middle, middles.size());
    state.counters["banded_ext_ns"] = per(banded, sides.size());
    state.counters["quick_ext_ns"] = per(quick, sides.size());
    state.counters["entropy_ns"] = per(entropy, stretches.size());
}

// 20,000 middle regions at random places of the query and the subject: 0 ..
// rho bases on the query side, |n - m| <= delta, cuts from cut_lo to cut_hi.
std::vector<Region> random_regions(std::mt19937& rng, int32_t cut_lo, int32_t cut_hi)
{
    std::vector<Region> regions(20000);
    for (Region& r : regions) {
        r.p = 1000 + static_cast<int32_t>(rng() % 4000000);
        r.q = 1000 + static_cast<int32_t>(rng() % 4000000);
        r.m = static_cast<int32_t>(rng() % (gv_rho + 1));
        r.n = std::clamp(r.m + static_cast<int32_t>(rng() % (2 * gv_delta + 1)) - gv_delta, 0, gv_rho);
        r.cut = cut_lo + static_cast<int32_t>(rng() % (cut_hi - cut_lo + 1));
    }
    return regions;
}

// The routines alone on unrelated sequence, as most of a run's chains are:
// middle regions of 0 .. rho bases on each side cut at 85 (a seed's score
// plus the X-drop), and quick extensions with the full room. Quick to rerun
// while tuning the loops.
void BM_RoutinesOnRandomRegions(benchmark::State& state)
{
    Data& d = data();
    Feature* feature = InitFeature();
    std::mt19937 rng(7);
    const uint8_t* q = d.query.data();
    const uint8_t* s = d.subject.data.data();
    const int32_t sl = static_cast<int32_t>(d.subject.size);
    const std::vector<Region> regions = random_regions(rng, 85, 85);
    Clock::duration middle{}, quick{};
    for (auto _ : state) {
        int64_t sum = 0;
        auto t0 = Clock::now();
        for (const Region& r : regions) sum += alignment_SG_score_Border(q, r.p, r.m, s, r.q, r.n, r.cut, *feature);
        auto t1 = Clock::now();
        for (const Region& r : regions) {
            int32_t best = 0, a = 0, b = 0;
            left_quick_extension(q, r.p, gv_rho_delta, s, r.q, gv_rho_delta, sl, gv_param.xdrop, best, a, b);
            right_quick_extension(q, r.p, gv_rho_delta, s, r.q, gv_rho_delta, sl, gv_param.xdrop, best, a, b);
            sum += best + a + b;
        }
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(sum);
        middle += t1 - t0;
        quick += t2 - t1;
    }
    const double n = static_cast<double>(regions.size() * state.iterations());
    state.counters["middle_ns"] = std::chrono::duration<double, std::nano>(middle).count() / n;
    state.counters["quick_pair_ns"] = std::chrono::duration<double, std::nano>(quick).count() / n;
}

// The middle region's two builds on the same regions, as the Klebsiella
// pair's run makes them: 0 .. rho bases a side, |n - m| <= delta, cut 40 to
// 80, on unrelated sequence (most chains are chance hits). Arg 0: the
// baseline build (the reference); 1: the AVX2 build.
void BM_MiddleRegionBuild(benchmark::State& state)
{
    Data& d = data();
    Feature* feature = InitFeature();
    std::mt19937 rng(11);
    const uint8_t* q = d.query.data();
    const uint8_t* s = d.subject.data.data();
    const std::vector<Region> regions = random_regions(rng, 40, 80);
    double layers = 0;
    for (const Region& r : regions) layers += std::min(r.m, r.n);
#if VELK_BANDED_AVX2
    const bool avx2 = state.range(0) == 1;
    if (avx2 && !banded_score_avx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
#else
    const bool avx2 = false;
    if (state.range(0) == 1) {
        state.SkipWithError("no AVX2 build on this target");
        return;
    }
#endif
    for (auto _ : state) {
        int64_t sum = 0;
        for (const Region& r : regions) {
#if VELK_BANDED_AVX2
            if (avx2) {
                sum += alignment_SG_score_Border_avx2(q, r.p, r.m, s, r.q, r.n, r.cut, *feature);
                continue;
            }
#endif
            sum += alignment_SG_score_Border_scalar(q, r.p, r.m, s, r.q, r.n, r.cut, *feature);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(avx2 ? "avx2" : "baseline");
    state.counters["ns/region"] = benchmark::Counter(static_cast<double>(regions.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.counters["ns/layer"] = benchmark::Counter(layers, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

// Real quick extensions, recorded once from the Klebsiella pair by
//   bench_quick_extension_dump bench/data/quick_extensions.bin 499 -d 2 --threads 1
//     MGH78578.fna Klebs_HS11286.fna > /dev/null
// (every 499th call of the run, with the run's scores). Each call is replayed
// on its own pieces of sequence, first checked against what it returned in
// the run. Arg 0: the reference (one hop after the other); 1: the AVX-512
// form; 2: the AVX2 form. Per pair: the pairs the reference scores. The calls are distinct
// (no branch history repeats within a pass): replayed over and over, the
// first 2,000 alone run about a third faster, the exits of the hops learnt.
struct RealQuickCalls {
    bench::QuickCalls recorded;
    std::string error;
    int64_t pairs = 0;
};

const RealQuickCalls& real_quick_calls()
{
    static const RealQuickCalls calls = [] {
        RealQuickCalls c;
        bench::QuickCalls read;
        if (!bench::read_quick_calls(std::string(VELK_BENCH_DATA) + "/quick_extensions.bin", read, c.error))
            return c;
        // The run calls each side from its own place, where the side is no
        // branch: the left calls are replayed first, then the right ones.
        c.recorded = bench::left_then_right(read);
        if (c.recorded.calls.empty()) c.error = "no calls recorded";
        return c;
    }();
    return calls;
}

// The run's scores while a benchmark replays its calls.
struct RunScores {
    const bench::QuickCallsHeader saved = bench::current_scores();
    explicit RunScores(const bench::QuickCallsHeader& run) { bench::install_scores(run); }
    ~RunScores() { bench::install_scores(saved); }
};

void BM_QuickExtensionRealCalls(benchmark::State& state)
{
    const RealQuickCalls& real = real_quick_calls();
    if (!real.error.empty()) {
        state.SkipWithError(real.error.c_str());
        return;
    }
    using Form = void (*)(const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                          int32_t&, int32_t&, int32_t&);
    Form left = left_quick_extension_reference;
    Form right = right_quick_extension_reference;
    if (state.range(0) != 0) {
#if VELK_QUICK_AVX512
        const bool avx512 = state.range(0) == 1;
        if (!(avx512 ? quick_extension_avx512() : quick_extension_avx2())) {
            state.SkipWithError(avx512 ? "no AVX-512 on this processor" : "no AVX2 on this processor");
            return;
        }
        left = avx512 ? left_quick_extension_avx512 : left_quick_extension_avx2;
        right = avx512 ? right_quick_extension_avx512 : right_quick_extension_avx2;
#else
        state.SkipWithError("no vector build on this target");
        return;
#endif
    }
    const RunScores scores(real.recorded.header);
    const bench::QuickCalls& r = real.recorded;
    const size_t count = r.calls.size();
    int64_t pairs = 0;
    int64_t differ = 0;
    for (size_t k = 0; k < count; ++k) {
        const bench::QuickCall& c = r.calls[k];
        const uint8_t* q = r.bases.data() + r.query_at[k];
        const uint8_t* s = r.bases.data() + r.subject_at[k];
        int32_t best = c.best_in, a = c.query_in, b = c.subject_in;
        (c.left ? left : right)(q, c.p, c.m, s, c.q, c.n, c.subject_length, c.xdrop, best, a, b);
        differ += best != c.best || a != c.query_out || b != c.subject_out;
        pairs += quick_extension_pairs(c.left, q, c.p, c.m, s, c.q, c.n, c.subject_length, c.xdrop, c.best_in);
    }
    if (differ) {
        state.SkipWithError((std::to_string(differ) + " calls return other than they did in the run").c_str());
        return;
    }
    const auto replay = [&r](Form form, size_t begin, size_t end) {
        int64_t sum = 0;
        for (size_t k = begin; k < end; ++k) {
            const bench::QuickCall& c = r.calls[k];
            int32_t best = c.best_in, a = c.query_in, b = c.subject_in;
            form(r.bases.data() + r.query_at[k], c.p, c.m, r.bases.data() + r.subject_at[k], c.q, c.n,
                 c.subject_length, c.xdrop, best, a, b);
            sum += best + a + b;
        }
        return sum;
    };
    const size_t lefts = static_cast<size_t>(
        std::count_if(r.calls.begin(), r.calls.end(), [](const bench::QuickCall& c) { return c.left != 0; }));
    for (auto _ : state) {
        int64_t sum = replay(left, 0, lefts);
        sum += replay(right, lefts, count);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(state.range(0) == 1 ? "avx512" : state.range(0) == 2 ? "avx2" : "reference");
    state.counters["calls"] = static_cast<double>(count);
    state.counters["pairs/call"] = static_cast<double>(pairs) / static_cast<double>(count);
    state.counters["ns/call"] = benchmark::Counter(static_cast<double>(count),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.counters["ns/pair"] = benchmark::Counter(static_cast<double>(pairs),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ScanAndExtensionRelated)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExtensionParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoutinesOnRandomRegions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiddleRegionBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickExtensionRealCalls)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
