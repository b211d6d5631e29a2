// End trimming (--locally-maximal): an MA is cut down to its best-scoring
// stretch of columns, so that every proper prefix and every proper suffix of
// what is reported scores above 0.
//
// The chain resolution joins a tuple to an alignment on the score of the
// whole gapped stretch between them, so a chance hit in unrelated flank
// sequence can lead an alignment into a stretch that scores below 0 before
// the true homology begins; the alignment text, E-value and statistics then
// include that flank. Trimming keeps the stretch of highest score (of equal
// ones, one that holds no other), and its score is that of its columns: the
// merge of two MAs by the grouping only estimates the stretch between them.
//
// A trimmed MA gets new anchors: one per run of substitution columns, and an
// empty one where a gap run changes sides, so that the traceback walk of the
// later stages gives back exactly the kept columns and nothing is re-aligned.
//
// runs on: the strand workers (from the filter); writes: the MA it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MA;

// Score of each column of an alignment given as traceback codes in forward
// order (1, 2 substitution; 3 to 6 gap), with its query and subject codes
// (the absent side of a gap column is ignored): gv_matrix for a substitution
// (query code as row), gap_open for a gap column after a substitution or at
// the start, gap_extend for one after another gap column.
struct ScoredColumn {
    int code;
    int32_t query_pos;
    int32_t subject_pos;
    int32_t score;
};

// The MA's columns, as the traceback walk gives them, each with its score.
std::vector<ScoredColumn> scored_columns(const uint8_t* query, const uint8_t* subject, const MA& ma);

// The best-scoring stretch [first, last) of the columns: the highest sum,
// and among stretches of equal sum one that holds no other.
struct ColumnStretch {
    size_t first = 0;
    size_t last = 0;
    int64_t score = 0;
};
ColumnStretch best_stretch(const std::vector<ScoredColumn>& columns);

// Trims the MA to its best stretch and gives it the stretch's score; returns
// true when its extent changed (its coordinates and anchors then describe the
// stretch). An MA without a stretch above 0 is left as it is. query: the MA's
// query chunk on its strand; subject: its subject chunk.
bool trim_to_best_stretch(MA& ma, const uint8_t* query, const uint8_t* subject);
