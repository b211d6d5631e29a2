// PSL block lists of an MA: selector 4 the block count, 3 the block sizes,
// 1 the query starts, 2 the subject starts (each element followed by ",").
#pragma once

#include <cstdint>
#include <cstdio>

struct MA;

void alignment_SG_PSL_MA(const uint8_t* query, const uint8_t* subject, const MA& ma, int selector, FILE* out);
