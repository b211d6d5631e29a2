// Alignment statistics: mismatches by codon phase, transitions and
// transversions, gap columns and openings on each side, and the four
// trinucleotide tables of the strand's Feature, counted over an MA's columns.
//
// The caller zeroes the MA's statistics fields and the Feature's four tables
// before the walk; the rolling trinucleotide codes start empty and run on
// across anchors and regions of one MA.
#pragma once

#include <cstdint>

struct Feature;
struct MA;

// Empty value of a rolling trinucleotide code; a code below 64 is complete.
constexpr uint32_t kEmptyTrinucleotide = 0xFC000000u;

// The walk's state, handed to every step of one MA.
struct StatsState {
    uint32_t query_tri = kEmptyTrinucleotide;
    uint32_t subject_tri = kEmptyTrinucleotide;
    uint32_t match_tri = kEmptyTrinucleotide;
    MA* ma = nullptr;
    Feature* feature = nullptr;
    const uint8_t* query = nullptr;
    const uint8_t* subject = nullptr;
};

// query: the first base of the MA's query chunk on its strand; subject: the
// first base of its subject chunk. The caller zeroes the fields and tables.
void alignment_SG_stats_MA(const uint8_t* query, const uint8_t* subject, MA& ma, Feature& feature);

// The size substitution columns of one anchor; nothing when size <= 0.
void stats_ungapped(const uint8_t* query, int32_t query_pos, const uint8_t* subject, int32_t subject_pos,
                    int32_t size, StatsState& state);

// The statistics members of the banded traceback (see banded_traceback.h for
// the meaning of the positions): each accounts every column of its region.
void alignment_SG_stats_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                       int32_t subject_pos, int32_t n, StatsState& state);
void right_alignment_SG_stats_Border(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                     int32_t subject_pos, int32_t n, StatsState& state);
void left_alignment_SG_stats_Border(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                    int32_t subject_pos, int32_t n, StatsState& state);
