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

#include "core/process_state.h"

struct SequenceSet;

// Scores are 32-bit, and the run refuses costs that could make one overflow.
// With M the largest matrix entry, C the largest of M, gap_open and
// gap_extend, W0 the extension window (rho + delta + 1) and N the shorter of
// the longest first-file record and the longest second-file record:
// - an alignment lies within N bases of one record plus two extensions, so
//   its score and every tuple score stay within M x (N + 2 W0) <= 2^31 - 1;
// - a banded region spans at most 2 W0 bases, so its scores stay within
//   C x 2 W0 <= kScoreBound, which leaves room beside them for the sentinel;
// - C <= kCostBound, so that a traceback cell at its floor (two sentinels)
//   plus two costs still fits.
// The chain walk adds scores in 64 bits; what it keeps is an alignment score.
constexpr int64_t kScoreBound = int64_t{INT32_MAX} + kScoreSentinel;
constexpr int64_t kCostBound = (int64_t{INT32_MAX} + 1 + 2 * int64_t{kScoreSentinel}) / 2;
static_assert(kScoreBound - kScoreSentinel <= INT32_MAX, "a score beside the sentinel fits");
static_assert(2 * int64_t{kScoreSentinel} - 2 * kCostBound >= INT32_MIN, "two sentinels and two costs fit");

// Four-cost build from cost_match, cost_transversion, cost_transition, cost_other.
void build_cost_matrix();

// Sixteen-value build: values[4a + b] scores row base a against column base b.
void build_full_matrix(const int32_t values[16]);

// True for the codes that the scoring matrix scores by their base.
bool is_scored_code(int code);

// Stops the run (status 1) when the costs, the records and the extension
// window break one of the three bounds above, naming the bound.
void check_score_range(const SequenceSet& query, const SequenceSet& subject);
