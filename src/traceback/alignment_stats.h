// Alignment statistics: mismatches by codon phase, transitions and
// transversions, gap columns and openings on each side, and the four
// trinucleotide tables of the strand's Feature, counted over an MA's columns.
#pragma once

#include <cstdint>

struct Feature;
struct MA;

// query: the first base of the MA's query chunk on its strand; subject: the
// first base of its subject chunk. The caller zeroes the fields and tables.
void alignment_SG_stats_MA(const uint8_t* query, const uint8_t* subject, MA& ma, Feature& feature);
