// The scoring scheme: builds the 32 x 32 substitution matrix (gv_matrix) from
// the four costs of the parameter set, or from sixteen values given in
// A, C, G, T order, and keeps gv_param.max_cost, the largest absolute value
// written into the matrix by any build of the run (never lowered).
//
// Scored codes are A, C, G, T, R, Y in either case (0..5, 16..21); U and u
// (7, 23) copy T's row and column; every other code scores cost_other in the
// four-cost build and minus max_cost (as it stands at that entry) in the
// sixteen-value build.
#pragma once

#include <cstdint>

// Four-cost build from cost_match, cost_transversion, cost_transition, cost_other.
void build_cost_matrix();

// Sixteen-value build: values[4a + b] scores row base a against column base b.
void build_full_matrix(const int32_t values[16]);

// True for the codes that the scoring matrix scores by their base.
bool is_scored_code(int code);
