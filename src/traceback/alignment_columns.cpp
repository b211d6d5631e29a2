/*
 * Builds a string with one letter for each column of an MA. ma_walk calls add_column for region
 * columns and add_anchor for anchors, and both append to the ColumnState behind the sink's state
 * pointer. count_columns works on the finished string alone and needs no sequence.
 */
#include "traceback/alignment_columns.h"

#include "core/records.h"
#include "traceback/banded_traceback.h"

namespace {

struct ColumnState {
    const uint8_t* query = nullptr;
    const uint8_t* subject = nullptr;
    std::string columns;
};

inline int letter(uint8_t code)
{
    const int l = code & 15;
    return l == 7 ? 3 : l;
}

inline char pair_column(uint8_t a, uint8_t b) { return letter(a) == letter(b) ? '=' : 'X'; }

void add_column(void* state, RegionKind, int code, int32_t q, int32_t s)
{
    ColumnState& st = *static_cast<ColumnState*>(state);
    // For a gap code the other side's index names no base of this column, so neither sequence is
    // read there.
    if (code <= 2) st.columns += pair_column(st.query[q], st.subject[s]);
    else st.columns += (code == 3 || code == 5) ? 'I' : 'D';
}

void add_anchor(void* state, int32_t q, int32_t s, int32_t size)
{
    ColumnState& st = *static_cast<ColumnState*>(state);
    for (int32_t k = 0; k < size; ++k) st.columns += pair_column(st.query[q + k], st.subject[s + k]);
}

}  // namespace

std::string alignment_columns_MA(const uint8_t* query, const uint8_t* subject, const MA& ma)
{
    ColumnState st;
    st.query = query;
    st.subject = subject;
    // A column uses up at least one base, so the two spans together bound the length: 10 by 8
    // bases give at most 18 columns.
    st.columns.reserve(static_cast<size_t>(ma.query_end - ma.query_start) +
                       static_cast<size_t>(ma.subject_end - ma.subject_start));
    ColumnSink sink;
    sink.state = &st;
    sink.column = add_column;
    sink.anchor = add_anchor;
    sink.member[0] = sink.bk_routine[0] = "alignment_columns_middle";
    sink.member[1] = sink.bk_routine[1] = "alignment_columns_right";
    sink.member[2] = sink.bk_routine[2] = "alignment_columns_left";
    ma_walk(query, subject, ma, sink);
    return st.columns;
}

ColumnCounts count_columns(const std::string& columns)
{
    ColumnCounts c;
    char previous = 0;
    for (char op : columns) {
        if (op == '=') ++c.identical;
        else if (op == 'X') ++c.mismatched;
        else if (op == 'I') ++c.query_gap_bases;
        else ++c.subject_gap_bases;
        // Comparing with the previous letter counts runs: "=IID=I" has three. The initial 0 lets a
        // gap in the first column count.
        if ((op == 'I' || op == 'D') && op != previous) ++c.gap_opens;
        previous = op;
    }
    return c;
}
