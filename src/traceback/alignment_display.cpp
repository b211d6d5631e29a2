/*
 * Prints an MA as blocks of text. ma_walk hands region columns to display_column and anchors to
 * display_anchor; both end in display_add_column, which fills the next cell of the shared line
 * buffers and flushes a full block. Regions and anchors do not flush at their end, so a block runs
 * on from one to the next, and display_alignment_SG_MA flushes the remainder. Code that calls the
 * region members directly has to call display_flush itself.
 */
#include "traceback/alignment_display.h"

#include <cstring>

#include "core/records.h"
#include "sequence/sequence_set.h"
#include "traceback/banded_traceback.h"

namespace {

constexpr int kWidth = 80;

// A zero byte is an empty cell.
char gv_display_query_ruler[kWidth + 1];
char gv_display_query[kWidth + 1];
char gv_display_marks[kWidth + 1];
char gv_display_subject[kWidth + 1];
char gv_display_subject_ruler[kWidth + 1];
// Columns held so far, also the index of the next cell. It stays below kWidth between calls,
// because the 80th column triggers a flush.
int gv_display_len = 0;

inline int letter(uint8_t code)
{
    const int l = code & 15;
    return l == 7 ? 3 : l;
}

char mark_of(uint8_t a, uint8_t b)
{
    const int la = letter(a);
    const int lb = letter(b);
    if (la == lb) return '|';
    // Letters that differ in bit 1 alone, 0 with 2 or 1 with 3, get ':'; alignment_stats.cpp
    // counts the same pairs as transitions.
    return (la ^ lb) == 2 ? ':' : '.';
}

// A label "|p" where the whole of it fits in the block, else a blank where
// no earlier label reaches.
void label_cell(char* ruler, int column, bool present, long position)
{
    // The label takes one cell more than its digits. Position 120 at column 76 fills cells 76 to
    // 79 and fits, while at column 77 it is dropped. The terminating zero then falls at index
    // kWidth at the latest, inside the buffer.
    if (present && position % 10 == 0 && column + nb_digits(position) <= kWidth - 1) {
        snprintf(ruler + column, static_cast<size_t>(kWidth + 1 - column), "|%ld", position);
        return;
    }
    if (ruler[column] == 0) ruler[column] = ' ';
}

// Cuts a ruler whose last label runs past the block at the blank before it.
void cut_ruler(char* ruler, int length)
{
    // A label is written whole when its first column is added, so it can reach past the end of a
    // short block. With 10 columns, "|120" at column 8 covers cells 8 to 11; cell 10 is then not
    // zero, and the ruler is cut at the blank in cell 7.
    if (ruler[length] == 0) return;
    for (int k = length; k >= 0; --k) {
        if (ruler[k] == ' ') {
            ruler[k] = 0;
            return;
        }
    }
    // No blank precedes a label that starts in column 0, so the whole ruler is dropped.
    ruler[0] = 0;
}

long query_position(const DisplayState& st, int32_t pos)
{
    // On the reverse strand positions count down from the chunk's end: with chunksize 100, pos 0
    // prints as 100 and pos 99 as 1.
    return st.reverse ? static_cast<long>(st.chunksize) - pos : static_cast<long>(pos) + 1;
}

void display_column(void* state, RegionKind, int code, int32_t q, int32_t s)
{
    const DisplayState& st = *static_cast<DisplayState*>(state);
    if (code <= 2) {
        const uint8_t a = st.query[q];
        const uint8_t b = st.subject[s];
        display_add_column(code_letter[a], query_position(st, q), mark_of(a, b), code_letter[b], s + 1L, st.out);
    } else if (code == 3 || code == 5) {
        // The 0 passed for the gap side would qualify as a multiple of 10, but label_cell ignores
        // it because the cell is '-'.
        display_add_column(code_letter[st.query[q]], query_position(st, q), ' ', '-', 0, st.out);
    } else {
        display_add_column('-', 0, ' ', code_letter[st.subject[s]], s + 1L, st.out);
    }
}

void display_anchor(void* state, int32_t q, int32_t s, int32_t size)
{
    const DisplayState& st = *static_cast<DisplayState*>(state);
    display_ungapped(st, st.query, q, st.subject, s, size);
}

// The sink keeps a pointer to st, so st must outlive the walk. The name slots are indexed by the
// numeric value of RegionKind.
ColumnSink display_sink(DisplayState& st)
{
    ColumnSink sink;
    sink.state = &st;
    sink.column = display_column;
    sink.anchor = display_anchor;
    sink.member[0] = sink.bk_routine[0] = "display_alignment_SG_Border_noflush";
    sink.member[1] = sink.bk_routine[1] = "display_right_alignment_SG_Border_noflush";
    sink.member[2] = sink.bk_routine[2] = "display_left_alignment_SG_Border_noflush";
    return sink;
}

void display_region(const uint8_t* query, int32_t qpos, int32_t m, const uint8_t* subject, int32_t spos, int32_t n,
                    RegionKind kind, DisplayState& st)
{
    // The callbacks receive positions only, so the bases they index must be set in the state
    // first.
    st.query = query;
    st.subject = subject;
    banded_traceback(query, qpos, m, subject, spos, n, kind, display_sink(st));
}

}  // namespace

int nb_digits(long v)
{
    // Negating as unsigned keeps the smallest long from overflowing.
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    int digits = v < 0 ? 2 : 1;
    while (u >= 10) {
        u /= 10;
        ++digits;
    }
    return digits;
}

void display_add_column(char query_cell, long query_pos, char mark, char subject_cell, long subject_pos, FILE* out)
{
    const int L = gv_display_len;
    label_cell(gv_display_query_ruler, L, query_cell != '-', query_pos);
    label_cell(gv_display_subject_ruler, L, subject_cell != '-', subject_pos);
    gv_display_query[L] = query_cell;
    gv_display_marks[L] = mark;
    gv_display_subject[L] = subject_cell;
    if (++gv_display_len == kWidth) display_flush(out);
}

void display_flush(FILE* out)
{
    const int L = gv_display_len;
    // When the columns of an MA are a multiple of 80, the last block has already been printed, and
    // the closing flush must not add an empty one.
    if (L == 0) return;
    cut_ruler(gv_display_query_ruler, L);
    cut_ruler(gv_display_subject_ruler, L);
    char* lines[5] = {gv_display_query_ruler, gv_display_query, gv_display_marks, gv_display_subject,
                      gv_display_subject_ruler};
    for (char* line : lines) line[L] = 0;
    for (char* line : lines) fprintf(out, "%s\n", line);
    fputc('\n', out);
    // The whole buffer is cleared, not just L cells: label_cell takes a nonzero cell as covered by
    // a label, and remains of a cut label would stay in the next block's ruler.
    for (char* line : lines) memset(line, 0, kWidth + 1);
    gv_display_len = 0;
}

void display_ungapped(const DisplayState& state, const uint8_t* query, int32_t query_pos, const uint8_t* subject,
                      int32_t subject_pos, int32_t size)
{
    for (int32_t k = 0; k < size; ++k) {
        const uint8_t a = query[query_pos + k];
        const uint8_t b = subject[subject_pos + k];
        display_add_column(code_letter[a], query_position(state, query_pos + k), mark_of(a, b), code_letter[b],
                           subject_pos + k + 1L, state.out);
    }
}

void display_alignment_SG_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                         int32_t subject_pos, int32_t n, DisplayState& state)
{
    display_region(query, query_pos, m, subject, subject_pos, n, RegionKind::middle, state);
}

void display_right_alignment_SG_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m,
                                               const uint8_t* subject, int32_t subject_pos, int32_t n,
                                               DisplayState& state)
{
    display_region(query, query_pos, m, subject, subject_pos, n, RegionKind::right, state);
}

void display_left_alignment_SG_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m,
                                              const uint8_t* subject, int32_t subject_pos, int32_t n,
                                              DisplayState& state)
{
    display_region(query, query_pos, m, subject, subject_pos, n, RegionKind::left, state);
}

void display_alignment_SG_MA(const uint8_t* query, const uint8_t* subject, const MA& ma, FILE* out)
{
    DisplayState st;
    st.query_chunk = ma.query_chunk;
    st.reverse = ma.reverse;
    // An index outside the query set leaves chunksize at 0; query_position reads it for reverse
    // MAs only.
    if (ma.query_chunk >= 0 && static_cast<size_t>(ma.query_chunk) < gv_query_set.chunksize.size())
        st.chunksize = gv_query_set.chunksize[ma.query_chunk];
    st.out = out;
    st.query = query;
    st.subject = subject;
    ma_walk(query, subject, ma, display_sink(st));
    display_flush(out);
}
