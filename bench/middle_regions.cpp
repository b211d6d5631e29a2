// The middle regions of a real pair, scored three ways: the baseline build
// one region at a time, the hand-vectorised one-region form, and the lanes
// (sixteen regions side by side). The regions are those the chain
// resolution asks for on the longest query record's forward strand against
// every subject record, recorded once (up to MAX_REGIONS, default 3,000,000)
// and then scored again and again from memory, so that the figures are the
// kernels' alone. Prints, for each way, processor seconds (median of
// REPEATS, default 3) and nanoseconds per substitution cell (the cells the
// band visits, counted by the baseline's own layers) and per region, and
// checks that the three agree on every score.
//
//   bench_middle_regions QUERY.fa SUBJECT.fa [REPEATS [MAX_REGIONS]]
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "scan_support.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/scoring.h"
#include "extend/band_layers.h"
#include "extend/banded_score.h"
#include "extend/chain_walk.h"
#include "extend/ma_records.h"
#include "extend/middle_region_batch.h"
#include "seed/scan.h"
#include "sequence/sequence_set.h"

namespace {

double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The substitution cells of one region, counted by the baseline's layers.
int64_t substitution_cells(const MiddleRegion& r, Feature& feature)
{
    using namespace band_layers;
    const int32_t c = gv_delta + 1;
    const int32_t dlo = std::min(0, r.n - r.m) - c;
    const int32_t dhi = std::max(0, r.n - r.m) + c;
    Band band;
    if (r.m < 0 || r.n < 0 || !carve_band(feature, dlo, dhi, band)) return 0;
    init_layer0(band, dlo, dhi, gv_param.gap_open, gv_param.gap_extend);
    int64_t cells = 0;
    middle_layers(band, dlo, dhi, r.m, r.n, r.cut, [&](int32_t t, int32_t a, int32_t b) {
        cells += b - a + 1;
        substitution_pass(band, t, a, b, r.query + r.p, r.subject + r.q, kNoDiagonal);
    });
    return cells;
}

template <typename Score>
double median_seconds(int repeats, Score&& score)
{
    std::vector<double> s;
    for (int k = 0; k < repeats; ++k) {
        const double start = thread_seconds();
        score();
        s.push_back(thread_seconds() - start);
    }
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s QUERY.fa SUBJECT.fa [REPEATS [MAX_REGIONS]]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const size_t max_regions = argc > 4 ? static_cast<size_t>(std::atoll(argv[4])) : 3000000;
    bench::install_default_search();
    build_cost_matrix();
    SequenceSet query;
    SequenceSet subject;
    CreateData(argv[1], query);
    CreateData(argv[2], subject);
    int32_t longest = 0;
    for (int32_t c = 1; c < query.nbchunks; ++c)
        if (query.chunksize[c] > query.chunksize[longest]) longest = c;
    const int32_t length = query.chunksize[longest];
    const uint8_t* strand = query.data.data() + query.chunkstart[longest];

    // Record the regions the walks ask for, scoring each at once.
    std::vector<MiddleRegion> regions;
    Feature* feature = InitFeature();
    feature->score_threshold = 30;
    ScanOptions options;
    options.sink = [&](TupleList* chain, const uint8_t* q, int32_t ql, const uint8_t* s, int32_t sl, Feature& f,
                       const ChainOrigin&) {
        ChainWalk walk = walk_chain(chain, q, ql, s, sl, f);
        while (!walk.resume()) {
            const MiddleRegion& r = walk.request();
            if (regions.size() < max_regions) regions.push_back(r);
            walk.answer(alignment_SG_score_Border(r.query, r.p, r.m, r.subject, r.q, r.n, r.cut, f));
        }
    };
    Assemble(strand, length, subject, *feature, options);
    for (MA* ma = feature->ma_head; ma;) {
        MA* next = ma->next;
        free_MA(ma);
        ma = next;
    }
    feature->ma_head = feature->ma_tail = nullptr;

    int64_t cells = 0;
    size_t in_lanes = 0;
    for (const MiddleRegion& r : regions) {
        cells += substitution_cells(r, *feature);
        in_lanes += middle_region_fits_lanes(r, *feature) ? 1 : 0;
    }
    std::printf("query record %s (%d bp, forward) against %d subject records: %zu regions, %lld substitution "
                "cells (%.0f a region), %.1f%% of the regions fit the lanes\n",
                query.chunkname[longest].c_str(), length, subject.nbchunks, regions.size(),
                static_cast<long long>(cells), static_cast<double>(cells) / static_cast<double>(regions.size()),
                100.0 * static_cast<double>(in_lanes) / static_cast<double>(regions.size()));

    std::vector<int32_t> baseline(regions.size()), vectors(regions.size()), lanes(regions.size());
    const auto one_by_one = [&](std::vector<int32_t>& out, auto kernel) {
        for (size_t k = 0; k < regions.size(); ++k) {
            const MiddleRegion& r = regions[k];
            out[k] = kernel(r.query, r.p, r.m, r.subject, r.q, r.n, r.cut, *feature);
        }
    };
    struct Way {
        const char* name;
        double seconds;
    } ways[3] = {
        {"baseline, one region", median_seconds(repeats, [&] { one_by_one(baseline, alignment_SG_score_Border_scalar); })},
        {"AVX2, one region", median_seconds(repeats, [&] { one_by_one(vectors, alignment_SG_score_Border); })},
        {"lanes, 16 regions", median_seconds(repeats, [&] {
             middle_regions_batch(regions.data(), regions.size(), lanes.data(), *feature);
         })},
    };
    for (const Way& w : ways)
        std::printf("%-22s %8.3f s  %6.3f ns a cell  %7.1f ns a region\n", w.name, w.seconds,
                    1e9 * w.seconds / static_cast<double>(cells),
                    1e9 * w.seconds / static_cast<double>(regions.size()));
    const bool same = baseline == vectors && baseline == lanes;
    std::printf("scores: %s\n", same ? "the same in all three" : "DIFFERENT");
    return same ? 0 : 1;
}
