// Alignment columns of an MA as one letter each, for the interchange formats
// (PAF, SAM, MAF): '=' identical bases, 'X' other base pairs, 'I' a query
// base against a gap, 'D' a subject base against a gap.
//
// The columns come from the same banded traceback as the statistics, the PSL
// blocks and the alignment text, in forward order along the subject and along
// the query chunk on the MA's strand. Identical means what the alignment text
// marks "|": letters compared by code modulo 16, U read as T, so lowercase
// against uppercase and N against N are identical.
#pragma once

#include <cstdint>
#include <string>

struct MA;

// query: the first base of the MA's query chunk on its strand; subject: the
// first base of its subject chunk.
std::string alignment_columns_MA(const uint8_t* query, const uint8_t* subject, const MA& ma);

// Tallies of a column string.
struct ColumnCounts {
    long identical = 0;   // '='
    long mismatched = 0;  // 'X'
    long query_gap_bases = 0;    // 'I'
    long subject_gap_bases = 0;  // 'D'
    long gap_opens = 0;   // runs of 'I' or of 'D' (a switch from one to the other opens a new run)
    long columns() const { return identical + mismatched + query_gap_bases + subject_gap_bases; }
};

ColumnCounts count_columns(const std::string& columns);
