/*
 * Holds the chaining distances rho and delta against slow, literal models, and the trinucleotide
 * background table against shares worked out by hand. A match rate and a run length give rho,
 * which then serves as the number of walk steps for compute_delta; the expected values take the
 * same path through reference_rho, reference_walk and quantile. Settings that may end the program
 * run inside watch, which hands back whether it ended, the exit status and the error text. The
 * table tests share one global pointer, so each frees its table before it returns.
 */
#include "stats/sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stats/stats_fixture.h"

using stats_test::watch;

namespace {

// The waiting time for the first run of k identical positions, written out
// with the whole sequence f(0), f(1), ... kept; returns limit + 1 when the
// quantile lies beyond limit.
int reference_rho(double p, int k, double alpha, int limit)
{
    const long double c = std::pow(static_cast<long double>(p), k);
    const long double e = c * (1.0L - p);
    std::vector<long double> cumulative;  // cumulative[i] = f(0) + ... + f(i)
    long double total = 0;
    for (int i = 0; i <= limit; ++i) {
        long double f = 0;
        if (i == k) f = c;
        // A first run completing at i > k needs a mismatch just before its k matches, hence e =
        // p^k (1 - p), and no run completed earlier, hence one minus the sum up to i - k - 1.
        if (i > k) f = e * (1.0L - (i - k - 1 >= 0 ? cumulative[i - k - 1] : 0.0L));
        total += f;
        cumulative.push_back(total);
        // Counts positions from 1: with p = 1 and k = 9, f(9) is 1 and the result is 10.
        if (total >= 1.0 - alpha) return i + 1;
    }
    return limit + 1;
}

// The walk's distribution by n single steps.
std::vector<double> reference_walk(double x, int n)
{
    // Index n stands for the origin and n + j for position j, so 2n + 1 cells hold every position
    // that n steps can reach.
    std::vector<double> d(2 * n + 1, 0.0), next(2 * n + 1);
    d[n] = 1;
    for (int step = 0; step < n; ++step) {
        // The walk stays put with probability 1 - x and goes either way with x / 2. The outermost
        // cells are filled no earlier than the last step, so leaving out neighbours beyond the
        // array loses no mass.
        for (int i = 0; i <= 2 * n; ++i)
            next[i] = (1 - x) * d[i] + (i > 0 ? x / 2 * d[i - 1] : 0) + (i < 2 * n ? x / 2 * d[i + 1] : 0);
        d.swap(next);
    }
    return d;
}

// Smallest j for which positions -j to j hold at least 1 - alpha of the mass; P needs 2n + 1 cells
// centred on n. For x = 1 and n = 1, P is {0.5, 0, 0.5}, so alpha = 0.01 gives 1. The final return
// covers a sum that rounding keeps just short of the target.
int quantile(const std::vector<double>& P, int n, double alpha)
{
    double s = P[n];
    if (s >= 1 - alpha) return 0;
    for (int j = 1; j <= n; ++j) {
        s += P[n - j] + P[n + j];
        if (s >= 1 - alpha) return j;
    }
    return n;
}

// The called function returns an array made with new[] that the caller owns; copying it into a
// vector lets it be released here.
std::vector<double> literal_walk(double x, int n)
{
    double* P = randomwalk_probability_of_pos3(x, n);
    std::vector<double> copy(P, P + 2 * n + 1);
    delete[] P;
    return copy;
}

TEST(ChainingDistances, WorkedSettings)
{
    struct Case {
        int mutation, indel, alpha, weight;
        int rho, delta;  // -1: not stated, checked against the walk instead
    } cases[] = {
        {25, 8, 5, 18, 135, 6},  {10, 8, 5, 18, 36, 3},  {0, 8, 5, 18, 10, -1}, {25, 0, 5, 18, 135, 0},
        {25, 100, 5, 18, 135, 23}, {25, 8, 99, 18, 10, 0}, {25, 8, 1, 18, 204, 10}, {25, 8, 5, 22, 256, 9},
    };
    for (const auto& c : cases) {
        // Half the weight is the run length: 18 gives k = 9 and 22 gives k = 11. The rho computed
        // here, not the tabulated one, goes into compute_delta, so a wrong rho can show up as a
        // wrong delta too.
        const int rho = waiting_time_distrib_2(1 - c.mutation / 100.0, c.weight / 2, c.alpha / 100.0);
        const int delta = compute_delta(c.indel / 100.0, rho, c.alpha / 100.0);
        EXPECT_EQ(rho, c.rho) << c.mutation << " " << c.indel << " " << c.alpha << " " << c.weight;
        const int expected_delta =
            c.delta >= 0 ? c.delta : quantile(reference_walk(c.indel / 100.0, rho), rho, c.alpha / 100.0);
        EXPECT_EQ(delta, expected_delta) << c.mutation << " " << c.indel << " " << c.alpha << " " << c.weight;
    }
}

TEST(ChainingDistances, RhoMatchesTheWaitingTimeDistribution)
{
    for (int k : {0, 1, 4, 9, 11, 14})
        for (int mutation : {0, 1, 5, 10, 20, 25, 30, 40, 45})
            for (int alpha : {1, 2, 5, 10, 25, 50, 75, 99}) {
                const double p = 1 - mutation / 100.0;
                EXPECT_EQ(waiting_time_distrib_2(p, k, alpha / 100.0), reference_rho(p, k, alpha / 100.0, kMaxRho))
                    << "k " << k << " m " << mutation << " a " << alpha;
            }
}

TEST(ChainingDistances, WalkDistributionsAgreeWithStepByStepWalk)
{
    for (int n : {1, 2, 3, 10, 135, 500})
        for (double x : {0.0, 0.01, 0.08, 0.5, 1.0}) {
            const std::vector<double> expected = reference_walk(x, n);
            const std::vector<double> literal = literal_walk(x, n);
            const std::vector<double> recurrence = randomwalk_distribution_by_recurrence(x, n);
            // Has to be fatal, because the loop below indexes up to 2n.
            ASSERT_EQ(recurrence.size(), expected.size());
            for (int i = 0; i <= 2 * n; ++i) {
                EXPECT_NEAR(literal[i], expected[i], 1e-12) << "n " << n << " x " << x << " i " << i;
                EXPECT_NEAR(recurrence[i], expected[i], 1e-12) << "n " << n << " x " << x << " i " << i;
            }
        }
}

TEST(ChainingDistances, RecurrenceGivesTheSameDeltaBeyondTheLiteralRange)
{
    struct Case {
        double x;
        int n;
    } cases[] = {{0.08, kLiteralWalkSteps + 1}, {0.08, 3000}, {0.01, 2500}, {1.0, 2100}, {0.5, 2777}, {0.3, 2048}};
    for (const auto& c : cases) {
        const std::vector<double> literal = literal_walk(c.x, c.n);
        const std::vector<double> recurrence = randomwalk_distribution_by_recurrence(c.x, c.n);
        for (int alpha = 1; alpha <= 99; ++alpha) {
            const int expected = quantile(literal, c.n, alpha / 100.0);
            EXPECT_EQ(quantile(recurrence, c.n, alpha / 100.0), expected) << c.x << " " << c.n << " " << alpha;
            if (alpha % 49 == 1) {  // 1, 50, 99
                EXPECT_EQ(compute_delta(c.x, c.n, alpha / 100.0), expected) << c.x << " " << c.n << " " << alpha;
            }
        }
    }
}

TEST(ChainingDistances, DeltaEdges)
{
    EXPECT_EQ(compute_delta(0.5, 0, 0.05), 0);  // no distribution without steps
    EXPECT_EQ(compute_delta(0.0, 1000, 0.01), 0);  // the walk never moves
    EXPECT_EQ(compute_delta(1.0, 1, 0.01), 1);  // one step always moves
}

// Every rate the options allow either yields distances that fit the
// extension's buffer or stops with a computation error, exactly when the
// waiting-time quantile lies beyond the limit.
TEST(ChainingDistances, ExtremeRatesAreBoundedOrRejected)
{
    for (int k : {9, 16})
        for (int mutation : {0, 60, 70, 75, 99})
            for (int alpha : {1, 50, 99}) {
                const double p = 1 - mutation / 100.0;
                // reference_rho answers kMaxRho + 1 when the quantile is out of reach, so this
                // comparison separates the two outcomes.
                const bool fits = reference_rho(p, k, alpha / 100.0, kMaxRho) <= kMaxRho;
                int rho = -1;
                const auto outcome = watch([&] { rho = waiting_time_distrib_2(p, k, alpha / 100.0); });
                // Has to be fatal: after an unexpected end rho would still be -1, which is no step
                // count for the walk below.
                ASSERT_EQ(outcome.ended, !fits) << "k " << k << " m " << mutation << " a " << alpha;
                if (outcome.ended) {
                    EXPECT_EQ(outcome.status, 1);
                    EXPECT_EQ(outcome.err.rfind("* Error : \"", 0), 0u) << outcome.err;
                    EXPECT_EQ(outcome.err.substr(outcome.err.size() - 3), "\" \n");
                    continue;
                }
                for (int indel : {0, 100}) {
                    const double x = indel / 100.0;
                    const int walk_delta = quantile(randomwalk_distribution_by_recurrence(x, rho), rho, alpha / 100.0);
                    int delta = -1;
                    const auto band = watch([&] { delta = compute_delta(x, rho, alpha / 100.0); });
                    // The band takes rho + 2 * delta + 3 cells; 2LL carries the sum in 64 bits.
                    ASSERT_EQ(band.ended, rho + 2LL * walk_delta + 3 > kMaxBandCells) << rho << " " << walk_delta;
                    if (band.ended) {
                        EXPECT_EQ(band.status, 1);
                        continue;
                    }
                    EXPECT_EQ(delta, walk_delta);
                    EXPECT_GE(delta, 0);
                    EXPECT_LE(delta, rho);
                    // The left side is a multiple of 4, so the bound admits at most 1048576 cells
                    // (4 * 1048576 = 4194304).
                    EXPECT_LE(4LL * (rho + 2LL * delta + 3), 4194305LL);
                }
            }
}

// With identical sequences (p = 1) rho is exactly k + 1: the limit itself is
// accepted, one more is not.
TEST(ChainingDistances, RhoLimitIsInclusive)
{
    struct Case {
        int k;
        bool accepted;
    } cases[] = {{kMaxRho - 1, true}, {kMaxRho, false}, {2000000000, false}};
    for (const auto& c : cases) {
        int rho = -1;
        const auto outcome = watch([&] { rho = waiting_time_distrib_2(1.0, c.k, 0.05); });
        EXPECT_EQ(outcome.ended, !c.accepted) << c.k;
        if (c.accepted) {
            EXPECT_EQ(rho, c.k + 1);
        } else {
            EXPECT_EQ(outcome.status, 1);
        }
    }
}

TEST(ChainingDistances, BandTooWideForTheBufferIsRejected)
{
    // kMaxRho is still accepted as a waiting time; it is the spread of the walk on top of it that
    // makes the band too wide.
    const auto outcome = watch([] { compute_delta(1.0, kMaxRho, 0.01); });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind("* Error : \"", 0), 0u) << outcome.err;

    int delta = -1;
    const auto accepted = watch([&] { delta = compute_delta(1.0, 500000, 0.05); });
    EXPECT_FALSE(accepted.ended) << accepted.err;
    EXPECT_GT(delta, 0);
}

TEST(TrinucleotideBackground, ProductOfTheTwoSetsShares)
{
    // The first 64 counts belong to one set, the next 64 to the other. A word's index is read in
    // base 4 with A = 0, C = 1 and T = 3, so ACC is 4 + 1 = 5 and CCA is 16 + 4 = 20.
    int64_t counts[128] = {};
    counts[0] = 2;        // AAA in the first set
    counts[63] = 6;       // TTT
    counts[64 + 5] = 1;   // ACC in the second set
    counts[64 + 20] = 3;  // CCA
    double** table = computeWordMutationProbabilities(counts);
    EXPECT_EQ(table, gv_trinucleotide_background);
    EXPECT_EQ(&table[1][0], &table[0][64]);  // one contiguous 64 x 64 block
    double sum = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) sum += table[i][j];
    EXPECT_DOUBLE_EQ(sum, 1.0);
    // The row is the first set's word, the column the second's: AAA has 2 of 8 and ACC 1 of 4,
    // which gives 0.0625.
    EXPECT_DOUBLE_EQ(table[0][5], 2.0 / 8 * 1.0 / 4);
    EXPECT_DOUBLE_EQ(table[63][20], 6.0 / 8 * 3.0 / 4);
    EXPECT_EQ(table[1][5], 0.0);
    free_word_probabilities(table);
    EXPECT_EQ(gv_trinucleotide_background, nullptr);
}

TEST(TrinucleotideBackground, SetWithoutTrinucleotidesGivesZerosNotNaN)
{
    int64_t counts[128] = {};
    // The second set's total is 0, so plain shares would be 0 / 0. Row 7 must be zero too,
    // although word 7 holds the whole first set.
    counts[7] = 10;  // only the first set has any
    double** table = computeWordMutationProbabilities(counts);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) EXPECT_EQ(table[i][j], 0.0) << i << "," << j;
    free_word_probabilities(table);
}

}  // namespace
