// Seed sensitivity model: rho (how far apart two hits of one chain may lie)
// and delta (how many diagonals they may drift), and the trinucleotide
// background table of the mutual-information measure.
#pragma once

#include <cstdint>

// The smallest n with P(a run of k identical positions completes within n
// steps) >= 1 - alpha, for per-position identity p.
int waiting_time_distrib_2(double p, int k, double alpha);

// 2n + 1 probabilities of a walk of n steps ending at displacement -n .. n
// (entry n + d), each step -1 or +1 with probability x / 2.
double* randomwalk_probability_of_pos3(double x, int n);

// The (1 - alpha) quantile of the absolute drift after n steps.
int compute_delta(double x, int n, double alpha);

// counts: 64 trinucleotide counts of the first set, then 64 of the second.
// Returns 64 row references into a 64 x 64 table.
double** computeWordMutationProbabilities(const int64_t counts[128]);

extern double** gv_trinucleotide_background;
