// The middle regions in lanes against the one-region programmes, region by
// region: every width the lanes' frame holds and the widths beyond it,
// lengths from 0 (no layer) and 1 up to the code rings and beyond, bands
// that die at once or are cut, scores near the 16-bit bound (and past it),
// codes above 7, the self-comparison, and a mix where lanes are refilled at
// every step. Each case also checks that the lanes took most of its regions,
// so a case cannot pass by sending everything to the reference.
#include "extend/middle_region_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extend/banded_score.h"
#include "extend_support.h"

using namespace extend_test;

namespace {

// A copy with substitutions every `every` bases and small indels, so that
// bands follow a path, gaps pay, and long regions keep positive scores.
std::vector<uint8_t> related_copy(uint32_t& state, const std::vector<uint8_t>& query, uint32_t every)
{
    std::vector<uint8_t> copy;
    for (size_t k = 0; copy.size() < query.size(); ++k) {
        const uint32_t roll = next_random(state);
        if (roll % 97 == 0 && k < query.size()) continue;                        // deletion
        if (roll % 89 == 0) copy.push_back(static_cast<uint8_t>(roll >> 9 & 3));  // insertion
        const uint8_t base = k < query.size() ? query[k] : 0;
        copy.push_back(roll % every == 0 ? static_cast<uint8_t>((base + 1) & 3) : base);
    }
    return copy;
}

struct Case {
    const char* name;
    int32_t delta;
    int32_t min_length;
    int32_t max_length;
    int32_t spread;    // |n - m| up to this
    int32_t cut;       // 0: random cuts of 1 to 200
    uint32_t every;    // substitution rate of the related copy
    Letters letters;
    int32_t big_costs; // 0: the default matrix; else match +big, others -big, gaps -big
    bool self;
    double min_in_lanes;  // the share of regions the lanes must take
};

TEST(MiddleRegionBatch, GivesTheOneRegionScoreForEveryRegion)
{
    if (!middle_region_lanes_available()) GTEST_SKIP() << "no lanes on this processor";
    const Case cases[] = {
        {"delta 0: widths 3 and up, one layer and more", 0, 0, 12, 6, 0, 5, Letters::Acgt, 0, false, 0.8},
        {"delta 6: short regions", 6, 0, 40, 8, 0, 5, Letters::Acgt, 0, false, 0.8},
        {"delta 6: regions of the chain resolution", 6, 20, 140, 12, 0, 6, Letters::Acgt, 0, false, 0.95},
        {"delta 6, cut 1 to 3: bands die at once", 6, 1, 60, 6, 3, 3, Letters::Acgt, 0, false, 0.95},
        {"delta 6, cut 30: edges cut", 6, 1, 140, 10, 30, 4, Letters::Acgt, 0, false, 0.95},
        {"delta 6, N bases", 6, 1, 140, 8, 0, 5, Letters::WithN, 0, false, 0.95},
        {"delta 3, all codes: most go to the reference", 3, 1, 30, 4, 0, 5, Letters::AllCodes, 0, false, 0.0},
        {"delta 20: widths 41 to the frame and beyond", 20, 1, 200, 50, 0, 6, Letters::Acgt, 0, false, 0.5},
        {"delta 62: the widest frame only", 62, 1, 60, 0, 0, 6, Letters::Acgt, 0, false, 0.9},
        {"delta 6: long regions up to the cost bound and past", 6, 700, 1100, 20, 0, 30, Letters::Acgt, 0, false, 0.3},
        {"delta 6, costs 15: near the 16-bit bound", 6, 1, 800, 10, 0, 40, Letters::Acgt, 15, false, 0.3},
        {"delta 6, costs 127: most past the bound", 6, 1, 300, 6, 0, 40, Letters::Acgt, 127, false, 0.0},
        {"delta 3, self: the reference", 3, 1, 60, 6, 0, 5, Letters::Acgt, 0, true, 0.0},
    };
    uint32_t state = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        set_distances(135, c.delta);
        if (c.big_costs) {
            for (int r = 0; r < 32; ++r)
                for (int s = 0; s < 32; ++s) gv_matrix[r][s] = r == s ? c.big_costs : -c.big_costs;
            gv_param.gap_open = -c.big_costs;
            gv_param.gap_extend = -std::max(1, c.big_costs / 4);
        }
        const size_t length = 4 * static_cast<size_t>(c.max_length) + 256;
        const std::vector<uint8_t> query = random_sequence(state, length, c.letters);
        const std::vector<uint8_t> subject = c.self ? query : related_copy(state, query, c.every);
        const uint8_t* sp = c.self ? query.data() : subject.data();
        std::vector<MiddleRegion> regions;
        for (int trial = 0; trial < 600; ++trial) {
            const int32_t range = c.max_length - c.min_length + 1;
            const int32_t m = c.min_length + static_cast<int32_t>(next_random(state) % range);
            const int32_t offset = static_cast<int32_t>(next_random(state) % (2 * c.spread + 1)) - c.spread;
            const int32_t n = std::clamp(m + offset, 0, c.max_length + c.spread);
            const int32_t p = static_cast<int32_t>(next_random(state) % (length - 2 * c.max_length - 64));
            const int32_t q = std::max(0, p + static_cast<int32_t>(next_random(state) % 7) - 3);
            const int32_t cut = c.cut ? 1 + static_cast<int32_t>(next_random(state) % c.cut)
                                      : 1 + static_cast<int32_t>(next_random(state) % 200);
            regions.push_back({query.data(), p, m, sp, q, n, cut});
        }
        auto feature = make_feature();
        size_t in_lanes = 0;
        for (const MiddleRegion& r : regions) in_lanes += middle_region_fits_lanes(r, *feature) ? 1 : 0;
        EXPECT_GE(static_cast<double>(in_lanes), c.min_in_lanes * static_cast<double>(regions.size()));

        // The lanes with their best cost lookup for this processor, and with AVX2's.
        std::vector<int32_t> scores(regions.size(), 12345678), avx2_scores(regions.size(), 12345678);
        middle_regions_batch(regions.data(), regions.size(), scores.data(), *feature);
        middle_regions_batch(regions.data(), regions.size(), avx2_scores.data(), *feature, true);
        auto reference = make_feature();
        int died = 0;
        for (size_t k = 0; k < regions.size(); ++k) {
            const MiddleRegion& r = regions[k];
            const int32_t expected =
                alignment_SG_score_Border_scalar(r.query, r.p, r.m, r.subject, r.q, r.n, r.cut, *reference);
            ASSERT_EQ(scores[k], expected) << "region " << k << " p " << r.p << " m " << r.m << " q " << r.q
                                           << " n " << r.n << " cut " << r.cut;
            ASSERT_EQ(avx2_scores[k], expected) << "AVX2 lookup, region " << k;
#if VELK_BANDED_AVX2
            ASSERT_EQ(alignment_SG_score_Border_avx2(r.query, r.p, r.m, r.subject, r.q, r.n, r.cut, *reference),
                      expected);
#endif
            died += expected == -r.cut ? 1 : 0;
        }
        if (c.cut && c.cut <= 3) {
            EXPECT_GT(died, 300);
        }
    }
}

// Cuts whose floor lies beyond the 16-bit range, and a work buffer too small
// for the band, which the one-region programme scores as a band that dies.
TEST(MiddleRegionBatch, ExtremeCutsAndASmallBufferGiveTheOneRegionScore)
{
    reset_globals();
    const auto qs = encode("ACGTTGCAACGTAGCTAGCTAGGATCCAACGTTGCAACGTAGCTAGC");
    const auto ss = encode("ACGTTGCAACTAGCTAGCTAGGATCCATACGTTGCAACGAGCTAGCA");
    const int32_t cuts[] = {1, 40000, 2000000000, -5, -40000};
    for (size_t cells : {size_t{kBuffer01Cells}, size_t{4 * (1 + 2 * 7 + 1) - 1}}) {
        auto feature = make_feature(cells);
        std::vector<MiddleRegion> regions;
        for (int32_t cut : cuts)
            for (int32_t m = 0; m < 20; m += 3) regions.push_back({qs.data(), 2, m, ss.data(), 1, m + 1, cut});
        std::vector<int32_t> scores(regions.size());
        middle_regions_batch(regions.data(), regions.size(), scores.data(), *feature);
        for (size_t k = 0; k < regions.size(); ++k) {
            const MiddleRegion& r = regions[k];
            EXPECT_EQ(scores[k],
                      alignment_SG_score_Border_scalar(r.query, r.p, r.m, r.subject, r.q, r.n, r.cut, *feature))
                << "cells " << cells << " m " << r.m << " cut " << r.cut;
        }
    }
}

}  // namespace
