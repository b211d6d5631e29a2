// PSL block lists of an MA: selector 4 the block count, 3 the block sizes,
// 1 the query starts, 2 the subject starts (each element followed by ",").
//
// A block is a maximal run of substitution columns, anchors included; the
// result printer calls alignment_SG_PSL_MA once per list, and each call walks
// the whole MA again.
#pragma once

#include <cstdint>
#include <cstdio>

struct MA;

// The block state carried across the regions and anchors of one MA.
struct PslState {
    int32_t block_query_start = 0;
    int32_t block_subject_start = 0;
    int32_t block_size = 0;
    int32_t block_count = 1;
    int selector = 4;
    FILE* out = nullptr;
    bool after_gap = false;  // the last column handed on was a gap column
};

void alignment_SG_PSL_MA(const uint8_t* query, const uint8_t* subject, const MA& ma, int selector, FILE* out);

// The PSL members of the banded traceback (positions as in
// banded_traceback.h): each updates the block state for every column of its
// region and writes the blocks it closes.
void alignment_SG_PSL_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                     int32_t subject_pos, int32_t n, PslState& state);
void right_alignment_SG_PSL_Border(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                   int32_t subject_pos, int32_t n, PslState& state);
void left_alignment_SG_PSL_Border(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                  int32_t subject_pos, int32_t n, PslState& state);
