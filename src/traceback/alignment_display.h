// Alignment text: blocks of at most 80 columns, each of five lines (query
// position labels, query bases, marks, subject bases, subject labels) and an
// empty line, written to `out`.
//
// The five line buffers are process-wide and unprotected: only the result
// printer uses them, on one thread. They are empty between two MAs.
#pragma once

#include <cstdint>
#include <cstdio>

struct MA;

void display_alignment_SG_MA(const uint8_t* query, const uint8_t* subject, const MA& ma, FILE* out);

// Number of characters of v in decimal, a minus sign included.
int nb_digits(long v);

// What the display steps of one MA share: the query chunk and strand (for
// the printed query positions) and the stream.
struct DisplayState {
    int32_t query_chunk = 0;
    uint8_t reverse = 0;
    int32_t chunksize = 0;  // the query chunk's size, for reverse positions
    FILE* out = nullptr;
    const uint8_t* query = nullptr;
    const uint8_t* subject = nullptr;
};

// Appends one column (cells are letters or '-'; positions are the printed,
// 1-based ones); flushes when the 80th column has been added.
void display_add_column(char query_cell, long query_position, char mark, char subject_cell, long subject_position,
                        FILE* out);

// Prints and empties the buffers; nothing when they hold no column.
void display_flush(FILE* out);

// The size columns of one anchor; nothing when size <= 0.
void display_ungapped(const DisplayState& state, const uint8_t* query, int32_t query_pos, const uint8_t* subject,
                      int32_t subject_pos, int32_t size);

// The display members of the banded traceback (positions as in
// banded_traceback.h); they never flush at their end.
void display_alignment_SG_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                         int32_t subject_pos, int32_t n, DisplayState& state);
void display_right_alignment_SG_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m,
                                               const uint8_t* subject, int32_t subject_pos, int32_t n,
                                               DisplayState& state);
void display_left_alignment_SG_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m,
                                              const uint8_t* subject, int32_t subject_pos, int32_t n,
                                              DisplayState& state);
