// Measures of one finished MA read from its statistics counts: alignment
// columns, identical columns, percent identity, and its range on the forward
// query record. They need no traceback, so filters and reports over many MAs
// stay cheap.
//
// runs on: any thread; writes: nothing.
#pragma once

#include <cstdint>

struct MA;

// Columns of the alignment: substitution columns plus gap columns.
int64_t alignment_columns(const MA& ma);
// Substitution columns whose two bases are identical.
int64_t identical_columns(const MA& ma);
// 100 x identical columns / alignment columns (0 for an empty MA).
double identity_percent(const MA& ma);

// The aligned query range on the forward query record (0-based, end
// exclusive), given the record's size: a reverse-strand MA counts on the
// reverse complement.
int64_t forward_query_start(const MA& ma, int64_t query_size);
int64_t forward_query_end(const MA& ma, int64_t query_size);
