#include "stats/karlin_altschul.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/direct_table.h"
#include "stats/stats_fixture.h"

using stats_test::build_four_cost_matrix;
using stats_test::Joint;
using stats_test::watch;

namespace {

// Each piece of advice on a line of its own.
const char kLambdaError[] =
    "* Error : Lambda value cannot be computed\n"
    " Most common reason is a strong AT/GC sequence bias ...\n"
    " Please fix it with the -L option, or change the scoring system with the -C parameter\n"
    " Example : -C 5,-4 \n";
const char kKTooLargeError[] =
    "* Error : compute K is not possible, because the scores given (-C parameter) are too large \n";

constexpr double kEqual[4] = {0.25, 0.25, 0.25, 0.25};
constexpr double kSkewed[4] = {0.3, 0.2, 0.2, 0.3};

// Expected value of exp(x * score) over the base pairs under P. It equals 1 at x = 0 when P sums
// to 1, and lambda is the other, positive x where it does so again.
double moment(double** P, double x)
{
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) sum += P[i][j] * std::exp(x * gv_matrix[i][j]);
    return sum;
}

TEST(BaseFrequencies, SharesOfEachSetAndEmptySetsCountAsEqual)
{
    // The eight counts are A, C, G, T of the first set followed by those of the second. A set with
    // no bases has its four zeros rewritten to ones in the caller's array, which gives shares of
    // 0.25; a zero inside a set that has bases stays zero. The counts of 4000000000 do not fit in
    // 32 bits.
    struct Case {
        int64_t counts[8];
        double expected[2][4];
        int64_t rewritten[8];
    } cases[] = {
        {{10, 20, 30, 40, 0, 0, 0, 0}, {{0.1, 0.2, 0.3, 0.4}, {0.25, 0.25, 0.25, 0.25}}, {10, 20, 30, 40, 1, 1, 1, 1}},
        {{0, 0, 0, 0, 1, 0, 0, 3}, {{0.25, 0.25, 0.25, 0.25}, {0.25, 0, 0, 0.75}}, {1, 1, 1, 1, 1, 0, 0, 3}},
        {{4000000000LL, 0, 0, 4000000000LL, 7, 7, 7, 7}, {{0.5, 0, 0, 0.5}, {0.25, 0.25, 0.25, 0.25}},
         {4000000000LL, 0, 0, 4000000000LL, 7, 7, 7, 7}},
    };
    // The reference is not const because the call may rewrite the counts of the case.
    for (auto& c : cases) {
        double** f = compute_base_frequencies(c.counts);
        for (int s = 0; s < 2; ++s)
            for (int b = 0; b < 4; ++b) EXPECT_DOUBLE_EQ(f[s][b], c.expected[s][b]) << s << "," << b;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c.counts[i], c.rewritten[i]) << i;
        EXPECT_EQ(gv_base_frequencies, f);
        free_directtable(f);
        // The global still points at the table just freed, so it is cleared to leave no dangling
        // pointer for later tests.
        gv_base_frequencies = nullptr;
    }
}

TEST(JointProbabilities, ProductOfTheTwoSets)
{
    // Each set sums to 10 and the second runs in reverse, so swapped rows and columns would show:
    // P[0][0] is 0.1 * 0.4 = 0.04.
    int64_t counts[8] = {1, 2, 3, 4, 4, 3, 2, 1};
    double** f = compute_base_frequencies(counts);
    double** P = compute_joint_probabilities(f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(P[i][j], (i + 1) / 10.0 * (4 - j) / 10.0);
    EXPECT_EQ(gv_joint_probabilities, P);
    free_directtable(P);
    free_directtable(f);
    gv_joint_probabilities = gv_base_frequencies = nullptr;
}

TEST(CompositionAdjustment, WorkedExamplesInAllFourCaseBlocks)
{
    // With equal frequencies the matrix stays as built and the return value is 0. With the skewed
    // ones A and T are more common: A-A and T-T drop from 5 to 4, A-T goes from -4 to -5, the
    // other scores hold, and the return value is 1.
    struct Case {
        const double* f;
        int changed;
        int expected[4][4];
    } cases[] = {
        {kEqual, 0, {{5, -4, -3, -4}, {-4, 5, -4, -3}, {-3, -4, 5, -4}, {-4, -3, -4, 5}}},
        {kSkewed, 1, {{4, -4, -3, -5}, {-4, 5, -4, -3}, {-3, -4, 5, -4}, {-5, -3, -4, 4}}},
    };
    for (const auto& c : cases) {
        build_four_cost_matrix(5, -4, -3, -4);
        int32_t before[32][32];
        // The copy has to be taken before the adjustment, which overwrites gv_matrix.
        std::memcpy(before, gv_matrix, sizeof before);
        Joint joint(c.f, c.f);
        EXPECT_EQ(adjust_matrix_to_composition(joint.table()), c.changed);

        const int bases[4] = {0, 1, 2, 3};
        // Lowercase codes lie 16 above the uppercase ones, so the two offsets visit the four
        // combinations of upper and lower case.
        for (int rb : {0, 16})
            for (int cb : {0, 16})
                for (int r = 0; r < 4; ++r)
                    for (int k = 0; k < 4; ++k) {
                        EXPECT_EQ(gv_matrix[rb + bases[r]][cb + bases[k]], c.expected[r][k]) << rb << "," << cb;
                        // U (7) and u (23) keep scoring exactly as T in every block.
                        EXPECT_EQ(gv_matrix[rb + 7][cb + k], c.expected[3][k]);
                        EXPECT_EQ(gv_matrix[rb + r][cb + 7], c.expected[r][3]);
                    }
        // U against U is checked apart, since the loop above pairs U only with the codes of A, C,
        // G and T.
        for (int rb : {0, 16})
            for (int cb : {0, 16}) EXPECT_EQ(gv_matrix[rb + 7][cb + 7], c.expected[3][3]);

        // Every other code keeps its score.
        auto touched = [](int code) { return (code & 15) <= 3 || (code & 15) == 7; };
        for (int r = 0; r < 32; ++r)
            for (int k = 0; k < 32; ++k) {
                // A score may change only if both of its codes are touched. R (code 4) against A,
                // for example, must keep its -3.
                if (!(touched(r) && touched(k))) {
                    EXPECT_EQ(gv_matrix[r][k], before[r][k]) << r << "," << k;
                }
            }
    }
}

TEST(CompositionAdjustment, DivergentFactorIsCapped)
{
    // P + 0.01 = 1 gives ln 0: the diagonal factor is 0, the off-diagonal one
    // infinite, capped at 1024.
    struct Case {
        int row, column;
        // The capped factor multiplies the original score: -4 * 1024 = -4096 for the transversion
        // A-C and -3 * 1024 = -3072 for the transition G-A.
        int32_t expected;
    } cases[] = {{0, 0, 0}, {0, 1, -4096}, {2, 0, -3072}};
    for (const auto& c : cases) {
        build_four_cost_matrix(5, -4, -3, -4);
        Joint joint(kEqual, kEqual);
        // Only this cell is set to the extreme value and only its score is checked, so it does not
        // matter that the table no longer sums to 1.
        joint.cells[c.row][c.column] = 0.99;
        adjust_matrix_to_composition(joint.table());
        EXPECT_EQ(gv_matrix[c.row][c.column], c.expected) << c.row << "," << c.column;
    }
}

TEST(LambdaAndK, WorkedExamples)
{
    struct Case {
        const double* f;
        // The tolerances are half a unit in the last digit given, such as 5e-6 for 0.17758.
        double lambda, lambda_tolerance, K, K_tolerance;
    } cases[] = {
        {kEqual, 0.17758, 5e-6, 0.1621, 5e-5},
        {kSkewed, 0.2251, 5e-5, 0.2005, 5e-5},
    };
    for (const auto& c : cases) {
        build_four_cost_matrix(5, -4, -3, -4);
        Joint joint(c.f, c.f);
        // The adjustment must come first, because the expected lambda and K belong to the adjusted
        // scores; K in turn needs the lambda just found.
        adjust_matrix_to_composition(joint.table());
        const double lambda = compute_lambda(joint.table());
        EXPECT_NEAR(lambda, c.lambda, c.lambda_tolerance);
        EXPECT_NEAR(computeK(joint.table(), lambda), c.K, c.K_tolerance);
    }
}

TEST(LambdaAndK, LambdaIsThePositiveRootOfTheMomentEquation)
{
    struct Case {
        int match, transversion, transition;
        // The two sets may differ, which makes the joint table asymmetric. For scores of 1 and -1
        // the root has a closed form: with a match probability of 0.34 it is ln(0.66 / 0.34),
        // about 0.663.
        double f1[4], f2[4];
    } cases[] = {
        {1, -3, -2, {0.25, 0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25}},
        {2, -3, -2, {0.4, 0.1, 0.1, 0.4}, {0.25, 0.25, 0.25, 0.25}},
        {1, -1, -1, {0.1, 0.4, 0.4, 0.1}, {0.1, 0.4, 0.4, 0.1}},
        {20, -30, -25, {0.3, 0.2, 0.2, 0.3}, {0.2, 0.3, 0.3, 0.2}},
    };
    for (const auto& c : cases) {
        build_four_cost_matrix(c.match, c.transversion, c.transition, c.transversion);
        Joint joint(c.f1, c.f2);
        const double lambda = compute_lambda(joint.table());
        EXPECT_GT(lambda, 0);
        // Within the final bisection interval of width 1e-9.
        EXPECT_LE(moment(joint.table(), lambda - 1e-9), 1.0 + 1e-12) << c.match;
        // With a negative mean score the moment stays below 1 between 0 and the root and rises
        // above 1 beyond it, so these two checks enclose the root. The 1e-12 leaves room for
        // rounding in the sum.
        EXPECT_GE(moment(joint.table(), lambda + 1e-9), 1.0 - 1e-12) << c.match;
        const double K = computeK(joint.table(), lambda);
        EXPECT_GT(K, 0);
        EXPECT_LT(K, 1);
    }
}

TEST(LambdaAndK, ScoresWithoutNegativeDriftEndTheRun)
{
    // For 3 and -1 the mean is 0.25 * 3 - 0.75 = 0. For 0 and -1 the moment is 0.25 + 0.75 *
    // exp(-x), which stays below 1 for every positive x.
    struct Case {
        int match, transversion, transition;
    } cases[] = {
        {1, 1, 1},    // every pair scores 1
        {3, -1, -1},  // expected score exactly 0 at equal frequencies
        {0, -1, -1},  // negative drift but no positive score: no root
    };
    for (const auto& c : cases) {
        build_four_cost_matrix(c.match, c.transversion, c.transition, c.transversion);
        Joint joint(kEqual, kEqual);
        const auto outcome = watch([&] { compute_lambda(joint.table()); });
        EXPECT_TRUE(outcome.ended) << c.match << "," << c.transversion;
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, kLambdaError);
    }
}

TEST(LambdaAndK, ScoreRangeTooWideForTheConvolutionEndsTheRun)
{
    struct Case {
        // The range is match minus mismatch. In the first case 209716 * 20 + 1 gives 4194321
        // cells. In the last the range plus one is 2^32, which would wrap to 0 in 32 bits and make
        // the table look tiny.
        int32_t match, mismatch;
    } cases[] = {
        {209711, -4},                 // (209715 + 1) x 20 + 1 cells, one row too many
        {300000, -4},
        {2147483647, -2147483647 - 1},  // the cell count needs 64 bits
    };
    for (const auto& c : cases) {
        build_four_cost_matrix(c.match, c.mismatch, c.mismatch, c.mismatch);
        Joint joint(kEqual, kEqual);
        // A fixed lambda is passed in, so the only failure under test is the one raised by
        // computeK.
        const auto outcome = watch([&] { computeK(joint.table(), 0.1); });
        EXPECT_TRUE(outcome.ended) << c.match;
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, kKTooLargeError);
    }
}

}  // namespace
