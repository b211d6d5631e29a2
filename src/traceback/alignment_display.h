// Alignment text: blocks of at most 80 columns, each of five lines (query
// position labels, query bases, marks, subject bases, subject labels) and an
// empty line, written to `out`.
#pragma once

#include <cstdint>
#include <cstdio>

struct MA;

void display_alignment_SG_MA(const uint8_t* query, const uint8_t* subject, const MA& ma, FILE* out);

// Number of characters of v in decimal, a minus sign included.
int nb_digits(long v);
