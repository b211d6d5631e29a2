// Result formats (-d): 0 positions, 1 positions with statistics and the
// alignment text, 2 blast-like tabular, 3 light tabular, 4 BED, 5 PSL.
#pragma once

struct MA;

// Writes the header of the format and at most nb_output records.
void print_results(const MA* head);
