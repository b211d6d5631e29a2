// Karlin-Altschul parameters: base frequencies of both sets, their joint
// background table, the composition-bias adjustment of the scoring matrix,
// then lambda and K. Run once by the driver after the inputs are read.
#pragma once

#include <cstdint>

// counts: A, C, G, T of the first set, then of the second; a set without any
// of them is rewritten to 1, 1, 1, 1. Returns a 2 x 4 table (double_directtable).
double** compute_base_frequencies(int64_t counts[8]);

// P(i, j) = f1(i) x f2(j): a 4 x 4 table.
double** compute_joint_probabilities(double** frequencies);

// Rewrites the A, C, G, T entries of the four case blocks of gv_matrix from
// P (U copies T); returns 1 if any entry changed.
int adjust_matrix_to_composition(double** P);

double compute_lambda(double** P);
// The same root without the error: 0 when the expected score is not negative,
// -1 when no pair of positive probability scores above 0.
double solve_lambda(double** P);
double computeK(double** P, double lambda);

// Process-wide results, kept for the reports.
extern double** gv_base_frequencies;
extern double** gv_joint_probabilities;
