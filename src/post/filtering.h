// Filtering: drops the MAs of a strand that are not above its score threshold
// or whose alignment has low trinucleotide entropy, and gives the survivors
// their statistics, entropy and mutual information.
#pragma once

#include <cstdint>

struct Feature;
struct MA;

// Returns 1 when the MA is to be dropped.
int filter_MA(Feature& feature, MA& ma, const uint8_t* query, const uint8_t* subject);

void filter_MA_list(Feature& feature, const uint8_t* query, const uint8_t* subject_data, const int64_t* chunkstart);
