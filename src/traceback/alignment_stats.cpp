/*
 * Counts the statistics of an MA's columns into the MA and its Feature. ma_walk sends aligned
 * pairs, from regions and anchors alike, to substitution, while stats_column handles gap columns
 * itself. The three rolling trinucleotide codes live in StatsState, so they carry over from one
 * anchor or region to the next and start afresh with the next MA. Counters are only incremented
 * here, so earlier values remain in the sums.
 */
#include "traceback/alignment_stats.h"

#include "core/records.h"
#include "sequence/sequence_set.h"
#include "traceback/banded_traceback.h"

namespace {

// Keeps three bases of two bits in the low six bits and a fill marker in the top six. Each push
// shifts the marker by two: 0xFC000000 becomes 0xF0000000, then 0xC0000000, then 0 in the top
// bits. The code therefore drops below 64 at the third base, and older bases fall out through the
// mask.
constexpr uint32_t kTriMask = 0xFC00003Fu;

// A base's letter: its code modulo 16, U read as T.
inline int letter(uint8_t code)
{
    const int l = code & 15;
    return l == 7 ? 3 : l;
}

inline void push(uint32_t& code, uint8_t base) { code = ((code << 2) | code_base[base]) & kTriMask; }

void substitution(StatsState& st, int32_t i, int32_t j)
{
    const uint8_t a = st.query[i];
    const uint8_t b = st.subject[j];
    MA& ma = *st.ma;
    Feature& f = *st.feature;
    const int la = letter(a);
    const int lb = letter(b);
    if (la == lb) {
        // match_tri covers identical columns only, so a count needs three of them in a row; a
        // mismatch or a gap empties it.
        push(st.match_tri, a);
        if (st.match_tri < 64) ++f.match_tri_count[st.match_tri];
    } else {
        // The phase is taken from the position in the chunk, not from the MA's start: i = 7 falls
        // in phase 1.
        ++ma.triplet_mutations[i % 3];
        ++ma.subject_triplet_mutations[j % 3];
        st.match_tri = kEmptyTrinucleotide;
        if ((la ^ lb) == 2) ++ma.transitions;
        else ++ma.transversions;
    }
    push(st.query_tri, a);
    if (st.query_tri < 64) ++f.query_tri_count[st.query_tri];
    push(st.subject_tri, b);
    if (st.subject_tri < 64) ++f.subject_tri_count[st.subject_tri];
    // AAA (code 0) on either side is left out of the joint table.
    if (st.query_tri >= 1 && st.query_tri <= 63 && st.subject_tri >= 1 && st.subject_tri <= 63)
        ++f.joint_tri_count[st.query_tri][st.subject_tri];
}

void stats_column(void* state, RegionKind, int code, int32_t q, int32_t s)
{
    StatsState& st = *static_cast<StatsState*>(state);
    MA& ma = *st.ma;
    if (code <= 2) {
        substitution(st, q, s);
        return;
    }
    // Gap bases are not pushed into query_tri or subject_tri, so those codes join the aligned
    // bases on both sides of a gap.
    st.match_tri = kEmptyTrinucleotide;
    ++ma.gap_columns;
    if (code == 3 || code == 5) {
        ++ma.query_gap_bases;
        // Codes 3 and 4 open a gap; 5 and 6 extend one, even one opened on the other side.
        // Adjoining query and subject gaps can thus add a single opening here, where count_columns
        // counts two.
        if (code == 3) ++ma.query_gap_opens;
    } else {
        ++ma.subject_gap_bases;
        if (code == 4) ++ma.subject_gap_opens;
    }
}

void stats_anchor(void* state, int32_t q, int32_t s, int32_t size)
{
    StatsState& st = *static_cast<StatsState*>(state);
    stats_ungapped(st.query, q, st.subject, s, size, st);
}

ColumnSink stats_sink(StatsState& st)
{
    ColumnSink sink;
    sink.state = &st;
    sink.column = stats_column;
    sink.anchor = stats_anchor;
    sink.member[0] = sink.bk_routine[0] = "alignment_SG_stats_Border_noflush";
    sink.member[1] = sink.bk_routine[1] = "right_alignment_SG_stats_Border";
    sink.member[2] = sink.bk_routine[2] = "left_alignment_SG_stats_Border";
    return sink;
}

void stats_region(const uint8_t* query, int32_t qpos, int32_t m, const uint8_t* subject, int32_t spos, int32_t n,
                  RegionKind kind, StatsState& st)
{
    st.query = query;
    st.subject = subject;
    banded_traceback(query, qpos, m, subject, spos, n, kind, stats_sink(st));
}

}  // namespace

void stats_ungapped(const uint8_t* query, int32_t query_pos, const uint8_t* subject, int32_t subject_pos,
                    int32_t size, StatsState& state)
{
    // Stored in the state because substitution reads the bases from there; this also lets the
    // function be called outside a walk.
    state.query = query;
    state.subject = subject;
    for (int32_t k = 0; k < size; ++k) substitution(state, query_pos + k, subject_pos + k);
}

void alignment_SG_stats_Border_noflush(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                       int32_t subject_pos, int32_t n, StatsState& state)
{
    stats_region(query, query_pos, m, subject, subject_pos, n, RegionKind::middle, state);
}

void right_alignment_SG_stats_Border(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                     int32_t subject_pos, int32_t n, StatsState& state)
{
    stats_region(query, query_pos, m, subject, subject_pos, n, RegionKind::right, state);
}

void left_alignment_SG_stats_Border(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                                    int32_t subject_pos, int32_t n, StatsState& state)
{
    stats_region(query, query_pos, m, subject, subject_pos, n, RegionKind::left, state);
}

void alignment_SG_stats_MA(const uint8_t* query, const uint8_t* subject, MA& ma, Feature& feature)
{
    StatsState st;
    st.ma = &ma;
    st.feature = &feature;
    st.query = query;
    st.subject = subject;
    ma_walk(query, subject, ma, stats_sink(st));
}
