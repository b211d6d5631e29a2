// The hand-vectorised middle region against the baseline build, its
// reference, result for result: bands of about one, two and three vectors
// (and narrower), bands that die, scores near the largest the cost bounds
// allow, N and the codes above 7 (upper-case ambiguity codes, lower case),
// an asymmetric matrix, the self-comparison, stale work buffers and a
// buffer too small for the vector layout.
#include "extend/banded_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extend_support.h"

using namespace extend_test;

namespace {

#if VELK_BANDED_AVX2

enum class Matrix { Default, Asymmetric, NearSaturation };

struct Case {
    const char* name;
    int32_t delta;
    int32_t max_length;  // m and n up to this
    int32_t spread;      // |n - m| up to this
    int32_t cut;
    Letters letters;
    Matrix matrix;
    bool self;
};

// A second copy of the query with some substitutions and a shift, so that
// bands follow a path and gaps pay.
std::vector<uint8_t> related_copy(uint32_t& state, const std::vector<uint8_t>& query, Letters letters)
{
    std::vector<uint8_t> copy = random_sequence(state, query.size(), letters);
    const size_t shift = next_random(state) % 5;
    for (size_t k = shift; k < query.size(); ++k)
        if (next_random(state) % 5 != 0) copy[k] = query[k - shift];
    return copy;
}

void set_matrix(uint32_t& state, Matrix matrix)
{
    switch (matrix) {
    case Matrix::Default: break;
    case Matrix::Asymmetric:
        // Row and column orders differ everywhere: a transposed lookup shows.
        for (auto& row : gv_matrix)
            for (int32_t& entry : row) entry = static_cast<int32_t>(next_random(state) % 23) - 13;
        break;
    case Matrix::NearSaturation: {
        // Costs near the largest allowed (16777216): over regions of up to
        // 24 bases each side, scores reach about 48 such costs, near the
        // bound that leaves room for the sentinel beside them (the
        // self-comparison adds one).
        const int32_t big = 16000000;
        for (auto& row : gv_matrix)
            for (int32_t& entry : row) entry = (next_random(state) % 3 == 0) ? big : -big;
        gv_param.gap_open = -big;
        gv_param.gap_extend = -big;
        break;
    }
    }
}

TEST(MiddleRegionAvx2, GivesTheBaselineScoreOnEveryBand)
{
    if (!banded_score_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    // Widths w = |n - m| + 2 delta + 3 on either side of 8, 16 and 24 lanes.
    const Case cases[] = {
        {"delta 0: widths 3 to 9", 0, 40, 6, 1000000, Letters::Acgt, Matrix::Default, false},
        {"delta 2: widths 7 to 12", 2, 60, 5, 1000000, Letters::Acgt, Matrix::Default, false},
        {"delta 6: widths 15 to 25", 6, 135, 10, 85, Letters::Acgt, Matrix::Default, false},
        {"delta 10: widths 23 to 33", 10, 135, 10, 85, Letters::Acgt, Matrix::Default, false},
        {"delta 6, cut 5: bands die", 6, 135, 6, 5, Letters::Acgt, Matrix::Default, false},
        {"delta 6, cut 40: edges cut", 6, 135, 6, 40, Letters::Acgt, Matrix::Default, false},
        {"delta 6, N bases", 6, 135, 6, 60, Letters::WithN, Matrix::Default, false},
        {"delta 3, the 16 upper-case codes", 3, 80, 6, 60, Letters::UpperCase, Matrix::Asymmetric, false},
        {"delta 3, all 32 codes", 3, 80, 6, 60, Letters::AllCodes, Matrix::Default, false},
        {"delta 6, asymmetric matrix", 6, 100, 6, 1000, Letters::Acgt, Matrix::Asymmetric, false},
        {"delta 4, asymmetric matrix, all codes", 4, 100, 6, 1000, Letters::AllCodes, Matrix::Asymmetric, false},
        {"delta 6, near saturation", 6, 24, 4, 1000000000, Letters::Acgt, Matrix::NearSaturation, false},
        {"delta 6, near saturation, self", 6, 24, 4, 1000000000, Letters::AllCodes, Matrix::NearSaturation, true},
        {"delta 3, self", 3, 80, 6, 85, Letters::Acgt, Matrix::Default, true},
        {"delta 9, self, cut 20", 9, 120, 8, 20, Letters::WithN, Matrix::Default, true},
        {"delta 60: 123 diagonals and more", 60, 200, 20, 1000, Letters::Acgt, Matrix::Default, false},
    };
    uint32_t state = 2024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        set_distances(135, c.delta);
        set_matrix(state, c.matrix);
        const size_t length = 3 * static_cast<size_t>(c.max_length) + 64;
        const std::vector<uint8_t> query = random_sequence(state, length, c.letters);
        const std::vector<uint8_t> subject = c.self ? query : related_copy(state, query, c.letters);
        const uint8_t* sp = c.self ? query.data() : subject.data();
        auto reference = make_feature();
        auto vectors = make_feature();
        int died = 0;
        int gapped = 0;
        for (int trial = 0; trial < 400; ++trial) {
            const int32_t m = static_cast<int32_t>(next_random(state) % (c.max_length + 1));
            const int32_t offset = static_cast<int32_t>(next_random(state) % (2 * c.spread + 1)) - c.spread;
            const int32_t n = std::clamp(m + offset, 0, c.max_length);
            const int32_t p = static_cast<int32_t>(next_random(state) % (length - c.max_length));
            // The self diagonal p - q within a few diagonals of the band.
            const int32_t q = c.self ? std::clamp(p + static_cast<int32_t>(next_random(state) % 9) - 4, 0,
                                                  static_cast<int32_t>(length) - c.max_length - 1)
                                     : std::min(p + static_cast<int32_t>(next_random(state) % 5),
                                                static_cast<int32_t>(length) - c.max_length - 1);
            // Stale cells differ between the two buffers and between trials.
            const int32_t stale = static_cast<int32_t>(next_random(state)) - (1 << 23);
            std::fill_n(reference->buffer01.begin(), 4096, stale);
            std::fill_n(vectors->buffer01.begin(), 4096, -stale);
            const int32_t expected =
                alignment_SG_score_Border_scalar(query.data(), p, m, sp, q, n, c.cut, *reference);
            ASSERT_EQ(alignment_SG_score_Border_avx2(query.data(), p, m, sp, q, n, c.cut, *vectors), expected)
                << "trial " << trial << " p " << p << " m " << m << " q " << q << " n " << n;
            died += expected == -c.cut ? 1 : 0;
            gapped += m != n && expected != -c.cut ? 1 : 0;
        }
        // The give-up path, and gapped regions that do not give up.
        if (c.cut <= 20) {
            EXPECT_GT(died, 20);
        }
        if (c.cut > 50) {
            EXPECT_GT(gapped, 50);
        }
    }
}

TEST(MiddleRegionAvx2, BufferTooSmallForTheVectorLayoutGivesTheBaselineScore)
{
    if (!banded_score_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    reset_globals();
    const auto qs = encode("ACGTTGCAACGTAGCTAGCTAGGATCCA");
    const auto ss = encode("ACGTTGCAACTAGCTAGCTAGGATCCAT");
    struct Size {
        const char* name;
        size_t cells;
    } sizes[] = {{"room for the band only", 4 * (1 + 2 * 6 + 3)}, {"one cell short of it", 4 * (1 + 2 * 6 + 3) - 1}};
    for (const Size& size : sizes) {
        auto reference = make_feature(size.cells);
        auto vectors = make_feature(size.cells);
        EXPECT_EQ(alignment_SG_score_Border_avx2(qs.data(), 0, 28, ss.data(), 0, 29, 100, *vectors),
                  alignment_SG_score_Border_scalar(qs.data(), 0, 28, ss.data(), 0, 29, 100, *reference))
            << size.name;
    }
}

#else

TEST(MiddleRegionAvx2, GivesTheBaselineScoreOnEveryBand) { GTEST_SKIP() << "no AVX2 build on this target"; }

#endif

}  // namespace
