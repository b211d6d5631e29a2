// Significance and information formulas: the score threshold of an E-value
// limit, E-values, bit scores, trinucleotide entropy and mutual information.
#pragma once

#include <cstdint>

int32_t compute_score_threshold(double K, double lambda, int64_t m, int64_t n, double E);
double compute_evalue(double K, double lambda, int64_t m, int64_t n, int32_t S);
double compute_bitscore(double K, double lambda, int32_t S);
double trinucleotide_entropy(const int32_t counts[64]);
// table: 64 x 64 counts, row = first sequence's trinucleotide.
double compute_mutual_information(int32_t** table);

// The search space m x n of the threshold and of every E-value: m is the
// query chunk's size with a selected chunk (-S n) and the first set's size
// with -S 0, n the second set's size; either may be set by an option.
int64_t search_space_query(int32_t query_chunk);
int64_t search_space_subject();
