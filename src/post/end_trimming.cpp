#include "post/end_trimming.h"

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "traceback/banded_traceback.h"

namespace {

struct Collector {
    const uint8_t* query;
    const uint8_t* subject;
    std::vector<ScoredColumn> columns;
};

bool is_gap(int code) { return code > 2; }

void add(Collector& c, int code, int32_t q, int32_t s)
{
    int32_t score;
    if (!is_gap(code)) score = gv_matrix[c.query[q]][c.subject[s]];
    else if (c.columns.empty() || !is_gap(c.columns.back().code)) score = gv_param.gap_open;
    else score = gv_param.gap_extend;
    c.columns.push_back({code, q, s, score});
}

void add_column(void* state, RegionKind, int code, int32_t q, int32_t s)
{
    add(*static_cast<Collector*>(state), code, q, s);
}

void add_anchor(void* state, int32_t q, int32_t s, int32_t size)
{
    for (int32_t k = 0; k < size; ++k) add(*static_cast<Collector*>(state), 1, q + k, s + k);
}

// A query base against a gap (codes 3, 5) or a subject base against one.
bool takes_query(int code) { return code == 3 || code == 5; }

Tuple* new_anchor(int32_t q, int32_t s, int32_t size)
{
    Tuple* t = new Tuple;
    t->end = s + size;
    t->diag = s - q;
    t->size = size;
    return t;
}

}  // namespace

std::vector<ScoredColumn> scored_columns(const uint8_t* query, const uint8_t* subject, const MA& ma)
{
    Collector c{query, subject, {}};
    ColumnSink sink;
    sink.state = &c;
    sink.column = add_column;
    sink.anchor = add_anchor;
    sink.member[0] = sink.bk_routine[0] = "end_trimming_middle";
    sink.member[1] = sink.bk_routine[1] = "end_trimming_right";
    sink.member[2] = sink.bk_routine[2] = "end_trimming_left";
    ma_walk(query, subject, ma, sink);
    return std::move(c.columns);
}

ColumnStretch best_stretch(const std::vector<ScoredColumn>& columns)
{
    // prefix = sum of the first b columns; low = the latest smallest prefix
    // before b, so that a stretch starting after it has every proper prefix
    // above 0, and a sum is only taken when strictly higher, so that every
    // proper suffix is above 0 too.
    ColumnStretch best;
    int64_t prefix = 0;
    int64_t low = 0;
    size_t low_at = 0;
    bool found = false;
    for (size_t b = 1; b <= columns.size(); ++b) {
        prefix += columns[b - 1].score;
        if (!found || prefix - low > best.score) {
            best = {low_at, b, prefix - low};
            found = true;
        }
        if (prefix <= low) {
            low = prefix;
            low_at = b;
        }
    }
    return best;
}

bool trim_to_best_stretch(MA& ma, const uint8_t* query, const uint8_t* subject)
{
    const std::vector<ScoredColumn> columns = scored_columns(query, subject, ma);
    const ColumnStretch keep = best_stretch(columns);
    if (keep.score <= 0) return false;
    ma.score = static_cast<int32_t>(keep.score);
    if (keep.first == 0 && keep.last == columns.size()) return false;

    // New anchors over the kept columns: runs of substitutions, and an empty
    // anchor between a run of query bases and a run of subject bases against
    // gaps, so that every region between anchors has one empty side.
    Tuple* head = nullptr;
    Tuple** link = &head;
    const auto append = [&](Tuple* t) {
        *link = t;
        link = &t->next;
    };
    size_t k = keep.first;
    while (k < keep.last) {
        const ScoredColumn& c = columns[k];
        size_t j = k + 1;
        if (!is_gap(c.code)) {
            while (j < keep.last && !is_gap(columns[j].code)) ++j;
            append(new_anchor(c.query_pos, c.subject_pos, static_cast<int32_t>(j - k)));
        } else {
            while (j < keep.last && is_gap(columns[j].code) && takes_query(columns[j].code) == takes_query(c.code))
                ++j;
            if (j < keep.last && is_gap(columns[j].code))
                append(new_anchor(columns[j].query_pos, columns[j].subject_pos, 0));
        }
        k = j;
    }

    for (Tuple* t = ma.tuples; t;) {
        Tuple* next = t->next;
        delete t;
        t = next;
    }
    ma.tuples = head;
    // The kept stretch's first and last columns score above 0, which no gap
    // column does: they are substitutions, and the anchors give the corners.
    const ScoredColumn& first = columns[keep.first];
    const ScoredColumn& last = columns[keep.last - 1];
    ma.query_start = first.query_pos;
    ma.subject_start = first.subject_pos;
    ma.query_end = last.query_pos + 1;
    ma.subject_end = last.subject_pos + 1;
    return true;
}
