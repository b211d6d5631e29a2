// Process-wide tables shared by every stage: the scoring matrix, the seed
// table and the chaining distances. All are written by the main thread before
// the workers start and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Impossible score of the banded programmes; two of them still add up
// without overflowing 32 bits.
constexpr int32_t kScoreSentinel = -1056964608;  // 0xC1000000
static_assert(2LL * kScoreSentinel > INT32_MIN, "two sentinels must fit in 32 bits");

// 32 x 32 substitution scores indexed by two nucleotide codes.
extern int32_t gv_matrix[32][32];

// The seed table: up to 32 spaced patterns over "#", "@" and "-".
constexpr int kMaxMotifs = 32;
extern std::string gp_motif[kMaxMotifs];
extern int32_t gv_motif_weight[kMaxMotifs];
extern int32_t gv_motif_span[kMaxMotifs];
extern int32_t gv_nb_motifs;
extern int32_t gv_motif_min_span;

// Chaining distances from the seed sensitivity model, and rho + delta + 1.
extern int32_t gv_rho;
extern int32_t gv_delta;
extern int32_t gv_rho_delta;

// Neighbour-diagonal order: 0, -1, +1, -2, +2, ..., -delta, +delta.
extern std::vector<int32_t> gv_delta_shift;
