// Two-dimensional tables allocated as one block: the row references followed
// by the rows, so that a table costs one allocation and one release.
#pragma once

#include <cstdint>

int32_t** int_directtable(int rows, int columns);
double** double_directtable(int rows, int columns);
void free_directtable(void* table);
