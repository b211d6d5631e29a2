// Seed sensitivity model: rho (how far apart two hits of one chain may lie)
// and delta (how many diagonals they may drift), and the trinucleotide
// background table of the mutual-information measure.
//
// To use: rho = waiting_time_distrib_2(1 - mutation_prob, weight of seed 0 / 2,
// alpha_prob), then delta = compute_delta(indel_prob, rho, alpha_prob). Both
// finish quickly for every rate the options allow, and both end the run with
// a computation error when the chaining distances would not fit the
// extension's work buffer: a middle region of up to rho bases is aligned in
// 4 x (rho + 2 delta + 3) cells of a Feature's buffer01, so
// rho + 2 delta + 3 may not exceed kMaxBandCells.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kMaxBandCells = 1048576;  // (4194304 + 1) / 4
constexpr int32_t kMaxRho = kMaxBandCells - 3;

// Above this many steps compute_delta takes the walk's distribution from
// the O(n) recurrence instead of the O(n^2) power of the step polynomial.
constexpr int32_t kLiteralWalkSteps = 2048;

// The smallest n with P(a run of k identical positions completes within n
// steps) >= 1 - alpha, for per-position identity p. Stops with an error once
// n would pass kMaxRho.
int waiting_time_distrib_2(double p, int k, double alpha);

// 2n + 1 probabilities of a walk of n steps ending at displacement -n .. n
// (entry n + d), each step -1 or +1 with probability x / 2; computed as the
// n-th power of the step polynomial (about 3 n^2 operations). The caller
// releases it with delete[].
double* randomwalk_probability_of_pos3(double x, int n);

// The same distribution from the three-term recurrence that the coefficients
// of a power of a quadratic satisfy, a k r(k) = (n - k + 1) b r(k - 1) +
// (2n - k + 2) c r(k - 2): O(n), all terms positive up to the centre.
std::vector<double> randomwalk_distribution_by_recurrence(double x, int n);

// The (1 - alpha) quantile of the absolute drift after n steps. Stops with an
// error when n + 2 delta + 3 exceeds kMaxBandCells.
int compute_delta(double x, int n, double alpha);

// counts: 64 trinucleotide counts of the first set, then 64 of the second.
// Returns 64 row references into a 64 x 64 table (also kept in
// gv_trinucleotide_background). When either set has no trinucleotide the
// table holds zeros rather than non-finite values.
double** computeWordMutationProbabilities(const int64_t counts[128]);
// Releases such a table (the run keeps its one table to the end).
void free_word_probabilities(double** table);

extern double** gv_trinucleotide_background;
