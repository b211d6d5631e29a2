/*
 * Pins down the conversions between scores, E-values and bit scores, then the two information
 * measures on trinucleotide counts. The threshold is tested as the inverse of compute_evalue,
 * first on worked numbers and then by bracketing. The mutual information depends on the global
 * background table, so that table has to be computed before the call and freed afterwards.
 */
#include "stats/significance.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "core/direct_table.h"
#include "stats/sensitivity.h"

namespace {

constexpr double kLn2 = 0.6931471805599453;

TEST(ScoreThreshold, WorkedExample)
{
    const double K = 0.1621, lambda = 0.17758;
    const int64_t m = 1000000, n = 1000000;
    // 132 still has an E-value of 10.71, above the limit of 10, while 133 falls to 8.97; the
    // threshold is the last score on the high side.
    EXPECT_EQ(compute_score_threshold(K, lambda, m, n, 10.0), 132);
    EXPECT_NEAR(compute_evalue(K, lambda, m, n, 132), 10.71, 0.005);
    EXPECT_NEAR(compute_evalue(K, lambda, m, n, 133), 8.97, 0.005);
    EXPECT_NEAR(compute_bitscore(K, lambda, 133), 36.70, 0.005);
}

// T is the largest score whose E-value still exceeds the limit.
TEST(ScoreThreshold, SeparatesScoresAroundTheLimit)
{
    struct Case {
        double K, lambda;
        int64_t m, n;
        double E;
    } cases[] = {
        {0.1621, 0.17758, 1000000, 1000000, 10.0}, {0.2005, 0.2251, 320, 160, 1e-3},
        {0.1, 1.3, 3100000000LL, 3100000000LL, 1e-100}, {0.5, 0.05, 1, 1, 1e10}, {0.33, 0.9, 5000, 70000, 1.0},
    };
    for (const auto& c : cases) {
        // Rounding has to go down, not towards zero. In the row with E = 1e10 the exact solution
        // is about -474.4, so T is -475; at -474 the E-value is already below the limit. The
        // factor 1 + 1e-12 absorbs floating-point error.
        const int32_t T = compute_score_threshold(c.K, c.lambda, c.m, c.n, c.E);
        EXPECT_GE(compute_evalue(c.K, c.lambda, c.m, c.n, T) * (1 + 1e-12), c.E) << T;
        EXPECT_LT(compute_evalue(c.K, c.lambda, c.m, c.n, T + 1), c.E * (1 + 1e-12)) << T;
    }
}

// The exact solution is ln(K * m * n / E) / lambda, which a tiny lambda drives far outside
// int32_t. Converting such a double directly is undefined in C++, and an empty search space even
// gives the logarithm of 0.
TEST(ScoreThreshold, ClampedToThirtyTwoBits)
{
    struct Case {
        double K, lambda;
        int64_t m, n;
        double E;
        int32_t expected;
    } cases[] = {
        {0.1, 1e-9, 1000, 1000, 10.0, INT32_MAX},  // about 1.15e10
        {0.1, 1e-9, 1, 1, 1e10, INT32_MIN},        // about -2.53e10
        {0.1, 0.2, 0, 1000, 10.0, INT32_MIN},      // empty search space
    };
    for (const auto& c : cases) EXPECT_EQ(compute_score_threshold(c.K, c.lambda, c.m, c.n, c.E), c.expected);
}

TEST(EvalueAndBitScore, OneMorePointScalesByLambda)
{
    const double K = 0.2, lambda = 0.22;
    for (int32_t S : {-5, 0, 1, 40, 133, 1000}) {
        EXPECT_NEAR(compute_evalue(K, lambda, 500, 700, S + 1) / compute_evalue(K, lambda, 500, 700, S),
                    std::exp(-lambda), 1e-12);
        EXPECT_NEAR(compute_bitscore(K, lambda, S + 1) - compute_bitscore(K, lambda, S), lambda / kLn2, 1e-9);
    }
    EXPECT_NEAR(compute_bitscore(0.5, 1.0, 0), 1.0, 1e-12);  // -ln(1/2) / ln 2
}

TEST(TrinucleotideEntropy, Bits)
{
    // No counts at all must give 0 rather than 0 / 0. Four equally frequent words give log2(4) = 2
    // bits, as 64 of them give 6 further down.
    struct Case {
        std::vector<std::pair<int, int32_t>> counts;  // index, count
        double expected;
    } cases[] = {
        {{}, 0.0},
        {{{21, 500}}, 0.0},
        {{{0, 7}, {63, 7}}, 1.0},
        {{{1, 1}, {2, 1}, {3, 1}, {4, 1}}, 2.0},
        {{{0, 3}, {1, 1}}, -(0.75 * std::log2(0.75) + 0.25 * std::log2(0.25))},
    };
    for (const auto& c : cases) {
        int32_t counts[64] = {};
        for (auto [i, v] : c.counts) counts[i] = v;
        EXPECT_NEAR(trinucleotide_entropy(counts), c.expected, 1e-12);
    }
    int32_t equal[64];
    for (int32_t& v : equal) v = 9;
    EXPECT_NEAR(trinucleotide_entropy(equal), 6.0, 1e-12);
}

TEST(MutualInformation, DiagonalObservedOffDiagonalBackground)
{
    int64_t background_counts[128] = {};
    // Counts from 1 to 5 leave no background probability at zero, so the logarithm of
    // background[5][9] below is finite.
    for (int i = 0; i < 128; ++i) background_counts[i] = 1 + i % 5;
    double** background = computeWordMutationProbabilities(background_counts);

    int32_t** table = int_directtable(64, 64);
    auto clear = [&] {
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) table[i][j] = 0;
    };

    clear();
    EXPECT_EQ(compute_mutual_information(table), 0.0);

    // Diagonal only: minus the entropy of the diagonal counts.
    clear();
    table[3][3] = 6;
    table[40][40] = 2;
    int32_t diagonal[64] = {};
    diagonal[3] = 6;
    diagonal[40] = 2;
    EXPECT_NEAR(compute_mutual_information(table), -trinucleotide_entropy(diagonal), 1e-12);

    // An off-diagonal cell contributes through its background probability,
    // whatever its count.
    table[5][9] = 1000;
    // The off-diagonal count still enters the total, 6 + 2 + 1000 = 1008, and so shrinks the
    // diagonal shares.
    const double q0 = 6.0 / 1008, q1 = 2.0 / 1008, b = background[5][9];
    EXPECT_NEAR(compute_mutual_information(table), (q0 * std::log(q0) + q1 * std::log(q1) + b * std::log(b)) / kLn2,
                1e-12);

    // A background of zeros (a set without trinucleotides) keeps the value finite.
    free_word_probabilities(background);
    int64_t empty[128] = {};
    double** zeros = computeWordMutationProbabilities(empty);
    // Cell [5][9] is still set, so the zero background is really met here; a plain b * log(b)
    // would be NaN.
    EXPECT_TRUE(std::isfinite(compute_mutual_information(table)));
    free_word_probabilities(zeros);
    free_directtable(table);
}

}  // namespace
