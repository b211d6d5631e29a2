// The two end-of-run reports on standard error: the parameter header and the
// statistics report.
#pragma once

#include <cstdint>

struct Feature;

void print_parameter_header();

// The header's soft-masking line, where a preset or a mask file turned
// lowercase masking on (a plain -l prints nothing); also printed by -v.
void print_soft_masking_line();

// features: forward and reverse of worker 0, then of worker 1.
// selected_worker: the worker that processed the selected chunk (-S n), or -1.
void print_statistics_report(Feature* const features[4], int selected_worker, int64_t real_time);
