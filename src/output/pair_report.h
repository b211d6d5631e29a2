// The pair report (--report): how two genomes compare, from the alignments a
// run prints before any --keep (the many-to-many set) and the one-to-one set
// among them. For each record of either file, and for each file as a whole:
// its length, the alignments that touch it and the bases they cover (each
// base once) in both sets, the fraction covered by the one-to-one set, the
// identity over the one-to-one set's aligned columns (identical columns
// over columns, the ANI of the pair), and the records and bases the
// one-to-one set leaves unaligned. A gap run of more than 90 columns inside
// an alignment is not aligned: its bases and columns count nowhere.
//
// To use: compute the one-to-one marks of the list (one_to_one.h, handed in
// by the driver; in a self-comparison chosen among the non-trivial
// alignments), then make_pair_report with the list, the marks in list order
// and both sets; its text is the table, and summarize_pair_report gives the
// short block for standard error. In a comparison of a file with itself the
// trivial alignments (a record with itself, forward, over the same range)
// count in neither set.
//
// runs on: the main thread, after the search; writes: nothing it is handed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MA;
struct SequenceSet;

// In a comparison of a file with itself: the alignment of a record with
// itself over the same range, forward, which both sets leave out.
bool is_trivial_self_alignment(const MA& ma);

// The column names, tab-separated, without a line end: the first line of a
// report and of the workflow's summary table.
extern const char* const kPairReportColumns;

// A gap run longer than this is no aligned column: an inserted transposon or
// a lost segment, which nucmer (whose anchors lie at most 90 bases apart by
// default) leaves between two alignments.
constexpr int64_t kLongGapColumns = 90;

using Range = std::pair<int64_t, int64_t>;  // 0-based start, exclusive end

// A stretch of an MA between its long gap runs, with its counts.
struct AlignedPiece {
    Range query;  // on the forward query record
    Range subject;
    int64_t identical = 0, columns = 0;  // gap columns of shorter runs included
};

// The pieces of an MA, from its column string (alignment_columns.h) and its
// query record's size. A run of gap columns, on either side or switching
// between them, is one run.
std::vector<AlignedPiece> aligned_pieces(const MA& ma, const std::string& columns, int64_t query_size);

struct PairReportSide {
    int64_t length = 0;
    int64_t alignments_all = 0, aligned_all = 0;
    int64_t alignments_one_to_one = 0, aligned_one_to_one = 0;
    int64_t identical = 0, columns = 0;  // over the one-to-one alignments
    int64_t unaligned_records = 0, unaligned_bases = 0;
};

struct PairReport {
    std::string query_file, subject_file;
    PairReportSide query, subject;  // the genome totals
    std::string text;               // the whole TSV
};

// query_reverse: the reverse complement of the query set (its data_rev).
PairReport make_pair_report(const MA* head, const std::vector<uint8_t>& one_to_one_marks, const SequenceSet& query,
                            const std::vector<uint8_t>& query_reverse, const SequenceSet& subject, bool self_comparison);

// A few lines for people: the two genomes' aligned fractions and the
// identity of the one-to-one set.
std::string summarize_pair_report(const PairReport& report);
