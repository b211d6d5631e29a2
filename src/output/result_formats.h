// Result formats (-d): 0 positions, 1 positions with statistics and the
// alignment text, 2 blast-like tabular, 3 light tabular, 4 BED, 5 PSL.
//
// To use: once the search is over and the sequence sets, the reverse
// complement and lambda/K are in place, call print_results with the head of
// the global result list. It writes to results_stream() and checks nothing:
// every MA in the list is complete and names existing chunks. Checking the
// stream for write errors is the caller's business.
#pragma once

#include <cstdint>

struct MA;

// Writes the header of the format and at most nb_output records, in list
// order; with --format, the interchange format instead (interchange_formats.h).
void print_results(const MA* head);

// Multinomial probability of three counts with equal chances,
// (c0+c1+c2)! / (c0! c1! c2!) / 3^(c0+c1+c2); 1 when all are 0. Finite for
// counts of any size (computed in logarithms).
double triplet_probability(int32_t c0, int32_t c1, int32_t c2);
