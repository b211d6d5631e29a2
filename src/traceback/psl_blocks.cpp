/*
 * Turns alignment columns into ungapped blocks and writes one selected property of them, or their
 * count. ma_walk drives psl_column and psl_anchor, which share one PslState holding the open
 * block. A block is written when a gap run ends it, so the block still open after the walk is left
 * for alignment_SG_PSL_MA to write. The three region functions feed a single region through the
 * same callbacks and leave the open block in the caller's state.
 */
#include "traceback/psl_blocks.h"

#include "core/records.h"
#include "traceback/banded_traceback.h"

namespace {

// Writes the open block's selected value (selectors 1 to 3) and starts the next.
void close_block(PslState& st)
{
    // Selector 4 writes nothing here, because its count is known only after the walk.
    if (st.selector == 1) fprintf(st.out, "%ld,", static_cast<long>(st.block_query_start));
    else if (st.selector == 2) fprintf(st.out, "%ld,", static_cast<long>(st.block_subject_start));
    else if (st.selector == 3) fprintf(st.out, "%ld,", static_cast<long>(st.block_size));
    // The count starts at 1 for the open block, so two closed blocks give 3.
    ++st.block_count;
    st.block_size = 0;
}

void psl_column(void* state, RegionKind kind, int code, int32_t q, int32_t s)
{
    PslState& st = *static_cast<PslState*>(state);
    if (kind == RegionKind::left) {
        // Codes 3 and 4 fall on the last column of a gap run here: the next
        // block starts just after it.
        if (code <= 2) {
            ++st.block_size;
        } else if (code == 3 || code == 4) {
            // With code 3 at q = 10, s = 20, query base 10 is the run's last, so the next block
            // starts at 11, 20. Codes 5 and 6 come earlier in the run and need no action.
            close_block(st);
            st.block_query_start = code == 3 ? q + 1 : q;
            st.block_subject_start = code == 4 ? s + 1 : s;
        }
        return;
    }
    if (code <= 2) {
        ++st.block_size;
        // Code 2 has its predecessor in a gap, so this column is the first of a new block.
        if (code == 2) {
            st.block_query_start = q;
            st.block_subject_start = s;
        }
        st.after_gap = false;
        return;
    }
    // Only the opening code closes the block: a run 3, 5, 5 must count as one boundary.
    if (code == 3 || code == 4) close_block(st);
    st.after_gap = true;
}

void psl_anchor(void* state, int32_t q, int32_t s, int32_t size)
{
    PslState& st = *static_cast<PslState*>(state);
    // A middle region that ended with a gap run: the next block begins here.
    if (st.after_gap) {
        st.block_query_start = q;
        st.block_subject_start = s;
        st.after_gap = false;
    }
    // Anchors with size <= 0 are reported too and must not shrink the block.
    if (size > 0) st.block_size += size;
}

ColumnSink psl_sink(PslState& st)
{
    ColumnSink sink;
    // The sink borrows st, which must outlive the call that uses it.
    sink.state = &st;
    sink.column = psl_column;
    sink.anchor = psl_anchor;
    sink.member[0] = "alignment_SG_PSL_Border_noflush";
    sink.member[1] = "right_alignment_SG_PSL_Border";
    sink.member[2] = "left_alignment_SG_PSL_Border";
    sink.bk_routine[0] = "alignment_SG_PSL_Border";
    sink.bk_routine[1] = "right_alignment_SG_PSL_Border_noflush";
    sink.bk_routine[2] = "left_alignment_SG_PSL_Border";
    return sink;
}

}  // namespace

void alignment_SG_PSL_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                     int32_t subject_pos, int32_t n, PslState& state)
{
    banded_traceback(query, query_pos, m, subject, subject_pos, n, RegionKind::middle, psl_sink(state));
}

void right_alignment_SG_PSL_Border(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                   int32_t subject_pos, int32_t n, PslState& state)
{
    banded_traceback(query, query_pos, m, subject, subject_pos, n, RegionKind::right, psl_sink(state));
}

void left_alignment_SG_PSL_Border(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                  int32_t subject_pos, int32_t n, PslState& state)
{
    banded_traceback(query, query_pos, m, subject, subject_pos, n, RegionKind::left, psl_sink(state));
}

void alignment_SG_PSL_MA(const uint8_t* query, const uint8_t* subject, const MA& ma, int selector, FILE* out)
{
    PslState st;
    // The first block opens at the MA's start; later starts come from the callbacks.
    st.block_query_start = ma.query_start;
    st.block_subject_start = ma.subject_start;
    st.selector = selector;
    st.out = out;
    ma_walk(query, subject, ma, psl_sink(st));
    if (selector == 4) fprintf(out, "%ld", static_cast<long>(st.block_count));
    else if (selector == 1) fprintf(out, "%ld,", static_cast<long>(st.block_query_start));
    else if (selector == 2) fprintf(out, "%ld,", static_cast<long>(st.block_subject_start));
    else if (selector == 3) fprintf(out, "%ld,", static_cast<long>(st.block_size));
}
