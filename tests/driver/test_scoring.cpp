/*
 * Checks the substitution scores in gv_matrix and the running gv_param.max_cost after a four-cost
 * build and after a sixteen-value build. Each test sets its inputs, calls the build and compares
 * entries looked up through the letter codes. The matrix and parameters are globals, so a build's
 * results depend on what earlier builds left behind, above all in max_cost.
 */
#include <cstdlib>

#include "core/process_state.h"
#include "driver_harness.h"

namespace {

// Nucleotide codes: positions in "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb".
int code(char letter)
{
    // A lowercase letter sits 16 places after its capital: A is 0 and a is 16.
    static const char letters[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
    for (int i = 0; i < 32; ++i)
        if (letters[i] == letter) return i;
    // ADD_FAILURE records the failure without returning, so it can be used in a function returning
    // int. The test then carries on with 0, the code of A.
    ADD_FAILURE() << "no code for " << letter;
    return 0;
}

using ScoringTest = DriverTest;

// Within A, G, R or within C, T, Y, unequal letters score -3; across the two groups they score -4.
// U scores as T. Letters such as N, K and B get -4 even against themselves.
TEST_F(ScoringTest, DefaultCostsScoreLettersByClass)
{
    struct Case {
        char row, column;
        int32_t score;
    } cases[] = {
        {'A', 'A', 5},  {'A', 'G', -3}, {'A', 'C', -4}, {'A', 'N', -4}, {'N', 'N', -4}, {'a', 'A', 5},
        {'R', 'A', -3}, {'R', 'R', 5},  {'R', 'Y', -4}, {'U', 'T', 5},  {'U', 'A', -4}, {'T', 'u', 5},
        {'y', 'c', -3}, {'Y', 'T', -3}, {'g', 'r', -3}, {'t', 'T', 5},  {'K', 'A', -4}, {'A', 'k', -4},
        {'u', 'u', 5},  {'U', 'C', -3}, {'c', 'U', -3}, {'U', 'N', -4}, {'b', 'b', -4}, {'C', 'G', -4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gv_matrix[code(c.row)][code(c.column)], c.score) << c.row << " against " << c.column;
    EXPECT_EQ(gv_param.max_cost, 5);
}

TEST_F(ScoringTest, FourCostBuildIsSymmetricAndUCopiesT)
{
    gv_param.cost_match = 7;
    gv_param.cost_transversion = -6;
    gv_param.cost_transition = -2;
    gv_param.cost_other = -9;
    build_cost_matrix();
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) EXPECT_EQ(gv_matrix[r][c], gv_matrix[c][r]) << r << "," << c;
    for (int u : {code('U'), code('u')}) {
        for (int other = 0; other < 32; ++other) {
            EXPECT_EQ(gv_matrix[u][other], gv_matrix[code('T')][other]) << other;
            EXPECT_EQ(gv_matrix[other][u], gv_matrix[other][code('T')]) << other;
        }
    }
    EXPECT_EQ(gv_matrix[code('N')][code('N')], -9);
    // The cost of -9 outweighs the match of 7 because absolute values are compared.
    EXPECT_EQ(gv_param.max_cost, 9);
}

TEST_F(ScoringTest, BuildsNeverLowerMaxCost)
{
    // The order of the cases matters, since max_cost carries over: the last row expects 12 only
    // because the row before it raised the value.
    struct Case {
        int32_t match, transversion, transition, other;
        int32_t max_cost;
    } cases[] = {
        {1, -3, -2, -3, 5},   // preset 0 after the start-up build
        {1, -1, -1, -1, 5},   // -C 1
        {12, -4, -3, -4, 12}, // a larger match raises it
        {2, -2, -2, -2, 12},  // and it stays there
    };
    for (const Case& c : cases) {
        gv_param.cost_match = c.match;
        gv_param.cost_transversion = c.transversion;
        gv_param.cost_transition = c.transition;
        gv_param.cost_other = c.other;
        build_cost_matrix();
        EXPECT_EQ(gv_param.max_cost, c.max_cost) << c.match;
        EXPECT_EQ(gv_matrix[0][0], c.match);
        EXPECT_EQ(gv_matrix[code('A')][code('G')], c.transition);
        EXPECT_EQ(gv_matrix[code('A')][code('T')], c.transversion);
    }
}

TEST_F(ScoringTest, SixteenValuesUnscoredEntriesFollowRunningMaxCost)
{
    // Only the T row holds an absolute value of 10; the start-up build left 5.
    const int32_t values[16] = {1, -1, -2, -1, -1, 1, -1, -2, -2, -1, 1, -1, -1, -2, -1, 10};
    // Rows A, C and G meet N while the maximum is still 5, giving -5. Once T against T has raised
    // it to 10, later unscored entries become -10.
    build_full_matrix(values);
    struct Case {
        char row, column;
        int32_t score;
    } cases[] = {
        {'A', 'N', -5}, {'C', 'N', -5}, {'G', 'N', -5}, {'N', 'A', -10}, {'T', 'N', -10}, {'R', 'n', -10},
        {'N', 'N', -10}, {'A', 'A', 1},  {'A', 'G', -2}, {'G', 'A', -2},   {'T', 'T', 10},  {'C', 'G', -1},
        {'A', 'U', -1},  {'U', 'U', 10}, {'U', 'A', -1}, {'t', 'T', 10},  {'a', 'c', -1},  {'G', 'C', -1},
        {'A', 'C', -1},  {'C', 'A', -1}, {'A', 'T', -1}, {'T', 'G', -1},  {'G', 'T', -1},  {'T', 'C', -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gv_matrix[code(c.row)][code(c.column)], c.score) << c.row << " against " << c.column;
    EXPECT_EQ(gv_param.max_cost, 10);
}

TEST_F(ScoringTest, SixteenValuesReadRAsAAndYAsC)
{
    // The largest absolute value is in the A row, so every unscored entry is -9.
    const int32_t values[16] = {4, -7, -1, -9, -6, 3, -8, -2, -1, -8, 2, -5, -8, -2, -5, 6};
    // A against C is -7 but C against A is -6, so swapping rows and columns would be noticed.
    build_full_matrix(values);
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(gv_matrix[code('R')][c], gv_matrix[code('A')][c]) << c;
        EXPECT_EQ(gv_matrix[code('Y')][c], gv_matrix[code('C')][c]) << c;
        EXPECT_EQ(gv_matrix[c][code('r')], gv_matrix[c][code('A')]) << c;
        EXPECT_EQ(gv_matrix[c][code('y')], gv_matrix[c][code('C')]) << c;
    }
    EXPECT_EQ(gv_matrix[code('N')][code('A')], -9);
    // Row first: value 4a + b is row a, column b.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(gv_matrix[a][b], values[4 * a + b]) << a << "," << b;
}

}  // namespace
