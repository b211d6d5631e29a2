// Filtering: drops the MAs of a strand that are not above its score threshold
// or whose alignment has low trinucleotide entropy, and gives the survivors
// their statistics, entropy and mutual information.
//
// The statistics walk is a parameter so that the decision can be exercised on
// chosen counts; the pipeline always uses alignment_SG_stats_MA.
#pragma once

#include <cstdint>

struct Feature;
struct MA;

// query: the MA's query chunk on its strand; subject: its subject chunk.
using StatisticsWalk = void (*)(const uint8_t* query, const uint8_t* subject, MA& ma, Feature& feature);

// Returns 1 when the MA is to be dropped.
int filter_MA(Feature& feature, MA& ma, const uint8_t* query, const uint8_t* subject);
int filter_MA(Feature& feature, MA& ma, const uint8_t* query, const uint8_t* subject, StatisticsWalk walk);

void filter_MA_list(Feature& feature, const uint8_t* query, const uint8_t* subject_data, const int64_t* chunkstart);
void filter_MA_list(Feature& feature, const uint8_t* query, const uint8_t* subject_data, const int64_t* chunkstart,
                    StatisticsWalk walk);
