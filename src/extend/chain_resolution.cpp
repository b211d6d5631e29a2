#include "extend/chain_resolution.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/debug_dump.h"
#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "extend/banded_score.h"
#include "extend/chain_walk.h"
#include "extend/ma_records.h"
#include "sequence/sequence_set.h"

namespace {

// Everything one walk reads besides the chain. Tuple diagonals still carry
// the scan's offset, which the coordinate helpers remove.
struct Walk {
    TupleList* chain;
    const uint8_t* query;
    int32_t query_length;
    const uint8_t* subject;
    int32_t subject_length;
    Feature& feature;
    int32_t offset;
};

int32_t e2(const Tuple* t) { return t->end; }
int32_t s2(const Tuple* t) { return t->end - t->size; }
int32_t e1(const Tuple* t, int32_t offset) { return t->end - (t->diag - offset); }
int32_t s1(const Tuple* t, int32_t offset) { return e1(t, offset) - t->size; }

// The walk adds scores in 64 bits: a sum of a gap score (possibly the
// sentinel) and tuple scores is only compared, and a score kept after a join
// is one of a real alignment, which the driver's cost check keeps in 32 bits.
int64_t score(const Walk& w, const Tuple* t)
{
    return ungapped_score(w.query, s1(t, w.offset), w.subject, s2(t), t->size);
}

bool near(const Walk& w, const Tuple* a, const Tuple* b)
{
    return s1(b, w.offset) - e1(a, w.offset) <= gv_rho && s2(b) - e2(a) <= gv_rho;
}

// Best score of the stretch between a and b: estimated without alignment
// when they overlap, else the banded middle region cut at minus `cut`, which
// the walk stops for (co_await gap(...)).
struct Gap {
    int64_t estimate;
    MiddleRegion region;
    const Tuple* to = nullptr;
    ChainWalk::promise_type* promise = nullptr;

    bool await_ready() const noexcept { return region.query == nullptr; }
    void await_suspend(ChainWalk::Handle walk) noexcept
    {
        promise = &walk.promise();
        promise->request = region;
        // Other walks run before this one goes on, to the tuples after `to`
        // and their bases: fetch them meanwhile (many walks at once defeat
        // the processor's own stream detection).
        if (const Tuple* after = to->next) {
            __builtin_prefetch(after);
            __builtin_prefetch(after->next);
        }
        const int32_t q = region.p + region.m, s = region.q + region.n;
        for (int32_t k = 0; k < 256; k += 64) {
            __builtin_prefetch(region.query + q + k);
            __builtin_prefetch(region.subject + s + k);
        }
    }
    int64_t await_resume() const noexcept { return promise ? promise->score : estimate; }
};

Gap gap(const Walk& w, const Tuple* a, const Tuple* b, int64_t cut)
{
    const int64_t g1 = s1(b, w.offset) - e1(a, w.offset);
    const int64_t g2 = s2(b) - e2(a);
    if (g1 < 0 || g2 < 0)
        return {std::min(g1, g2) * gv_param.max_cost + gv_param.gap_open + std::llabs(g1 - g2) * gv_param.gap_extend,
                {},
                b};
    return {0,
            {w.query, e1(a, w.offset), static_cast<int32_t>(g1), w.subject, e2(a), static_cast<int32_t>(g2),
             static_cast<int32_t>(cut)},
            b};
}

// --debug-dump: a candidate's extent (forward query positions), estimate,
// threshold and fate, and how far each side reached beyond its anchor (a
// reach of rho + delta + 1 is the whole extension window).
void dump_candidate(const Walk& w, int32_t query_start, int32_t subject_start, int32_t query_end, int32_t subject_end,
                    int32_t left_reach, int32_t right_reach, int32_t estimate, const char* fate)
{
    const Feature& f = w.feature;
    const int32_t low = f.strand ? f.length - query_end : query_start;
    const int32_t high = f.strand ? f.length - query_start : query_end;
    debug_dump_line("candidate\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d\t%d\t%d\n", f.chunk_index, f.strand,
                    f.subject_chunk_index, low, high, subject_start, subject_end, estimate, f.score_threshold, fate,
                    left_reach, right_reach, gv_rho_delta);
}

// Extends first .. last on both sides, applies the score threshold and the
// low-complexity filter, and makes the survivor an MA; the tuples of a
// candidate that fails are freed.
void finish_candidate(Walk& w, Tuple* before, Tuple* first, Tuple* last, int64_t score)
{
    const int32_t score_value = static_cast<int32_t>(score);
    Feature& f = w.feature;
    const int32_t w0 = gv_rho_delta;
    const int32_t xdrop = gv_param.xdrop;
    const int32_t left_q = s1(first, w.offset);
    const int32_t left_s = s2(first);
    const int32_t right_q = e1(last, w.offset);
    const int32_t right_s = e2(last);
    const int32_t left_qroom = std::min(w0, left_q);
    const int32_t left_sroom = std::min(w0, left_s);
    const int32_t right_qroom = std::min(w0, std::max(0, w.query_length - right_q));
    const int32_t right_sroom = std::min(w0, std::max(0, w.subject_length - right_s));
    const bool left_full = left_qroom == w0 && left_sroom == w0;
    const bool right_full = right_qroom == w0 && right_sroom == w0;

    int32_t best_left = 0;
    int32_t query_start = left_q;
    int32_t subject_start = left_s;
    if (left_full)
        left_quick_extension(w.query, left_q, left_qroom, w.subject, left_s, left_sroom, w.subject_length, xdrop,
                             best_left, query_start, subject_start);
    else
        left_alignment_SG_score_Border(w.query, left_q, left_qroom, w.subject, left_s, left_sroom, xdrop,
                                       best_left, query_start, subject_start, f);
    int32_t best_right = 0;
    int32_t query_end = right_q;
    int32_t subject_end = right_s;
    if (right_full)
        right_quick_extension(w.query, right_q, right_qroom, w.subject, right_s, right_sroom, w.subject_length,
                              xdrop, best_right, query_end, subject_end);
    else
        right_alignment_SG_score_Border(w.query, right_q, right_qroom, w.subject, right_s, right_sroom, xdrop,
                                        best_right, query_end, subject_end, f);

    const int32_t estimate = score_value + best_left + best_right;
    const auto dump = [&](const char* fate) {
        if (gv_debug_dump.file)
            dump_candidate(w, query_start, subject_start, query_end, subject_end,
                           std::max(left_q - query_start, left_s - subject_start),
                           std::max(query_end - right_q, subject_end - right_s), estimate, fate);
    };
    MAcount_update(f, estimate);
    if (estimate <= f.score_threshold) {
        dump("score");
        tuple_run_delete(w.chain, before, first, last);
        return;
    }
    // The stretches measured include the base at the end position.
    const double entropy_min = gv_param.entropy_min;
    if (Entropy(w.query, query_start, query_end - query_start + 1, 3) <= entropy_min ||
        Entropy(w.subject, subject_start, subject_end - subject_start + 1, 3) <= entropy_min) {
        dump("entropy");
        tuple_run_delete(w.chain, before, first, last);
        return;
    }

    if (left_full) {
        best_left = 0;
        query_start = left_q;
        subject_start = left_s;
        left_alignment_SG_score_Border(w.query, left_q, left_qroom, w.subject, left_s, left_sroom, xdrop,
                                       best_left, query_start, subject_start, f);
    }
    if (right_full) {
        best_right = 0;
        query_end = right_q;
        subject_end = right_s;
        right_alignment_SG_score_Border(w.query, right_q, right_qroom, w.subject, right_s, right_sroom, xdrop,
                                        best_right, query_end, subject_end, f);
    }
    dump("ma");
    CreateMA(query_start, subject_start, query_end, subject_end, w.chain, before, first, last,
             score_value + best_left + best_right, f);
}

// Frees the tuples strictly between a and b (b follows a in the chain).
void drop_between(Walk& w, Tuple* a, Tuple* b)
{
    if (a->next != b) {
        Tuple* last = a->next;
        while (last->next != b) last = last->next;
        tuple_run_delete(w.chain, a, a->next, last);
    }
}

}  // namespace

void RESOLVE_OVERLAPS(Tuple* a, Tuple* b, int32_t diag_offset)
{
    const int32_t as1 = s1(a, diag_offset);
    const int32_t ae1 = e1(a, diag_offset);
    const int32_t bs1 = s1(b, diag_offset);
    const int32_t be1 = e1(b, diag_offset);
    if (be1 < as1 || e2(b) < s2(a)) {
        warning("negative tuple size in RESOLVE_OVERLAPS");
        display_tuple(a);
        display_tuple(b);
        fflush(nullptr);
        return;
    }
    if (bs1 < ae1 || s2(b) < e2(a)) {
        const int32_t ov = std::max(ae1 - bs1, e2(a) - s2(b));
        b->size = std::max(0, b->size - ov);
        const int32_t old_start = a->end - a->size;
        a->size -= ov;
        a->end -= ov;
        if (a->size < 0) {
            a->end = old_start;
            a->size = 0;
        }
    }
}

double Entropy(const uint8_t* sequence, int32_t start, int32_t length, int k)
{
    const int32_t windows = length - k + 1;
    if (windows <= 0 || k <= 0) return 0.0;
    const size_t cells = size_t{1} << (2 * k);
    // k = 3 is the only use; its 64 counters live on the stack.
    int32_t local[1024];
    std::vector<int32_t> heap;
    int32_t* freq = local;
    if (cells <= 1024) {
        std::fill(local, local + cells, 0);
    } else {
        try {
            heap.assign(cells, 0);
        } catch (const std::bad_alloc&) {
            allocation_error("freq", "Entropy");
        }
        freq = heap.data();
    }
    const uint32_t mask = static_cast<uint32_t>(cells - 1);
    uint32_t word = 0;
    const uint8_t* s = sequence + start;
    for (int32_t j = 0; j < k - 1; ++j) word = (word << 2) | code_base[s[j]];
    for (int32_t j = k - 1; j < length; ++j) {
        word = ((word << 2) | code_base[s[j]]) & mask;
        ++freq[word];
    }
    double h = 0.0;
    for (size_t c = 0; c < cells; ++c) {
        if (freq[c] == 0) continue;
        const double pr = static_cast<double>(freq[c]) / windows;
        h -= pr * std::log2(pr);
    }
    return h;
}

ChainWalk walk_chain(TupleList* chain, const uint8_t* query, int32_t query_length, const uint8_t* subject,
                     int32_t subject_length, Feature& feature)
{
    Walk w{chain, query, query_length, subject, subject_length, feature, feature.diag_offset};
    const int32_t xdrop = gv_param.xdrop;

    // H .. L is the current alignment (H is always the chain's first tuple),
    // P the tuple before L in it, with Cp the score the alignment had at P.
    Tuple* h = chain->first;
    if (!h) co_return;
    Tuple* l = h;
    int64_t c = score(w, h);
    Tuple* p = nullptr;
    int64_t cp = 0;
    Tuple* n = l->next;
    while (n) {
        const int64_t sn = score(w, n);
        const int64_t wn = co_await gap(w, l, n, sn + xdrop);
        const int64_t joined = c + wn + sn;
        if (joined > std::max(c, sn)) {
            // Look-ahead: the first later tuple near l that is better
            // reached straight from l than through n.
            Tuple* partner = nullptr;
            for (Tuple* t = n->next; t && near(w, l, t); t = t->next) {
                const int64_t v = score(w, t);
                if (v <= sn) continue;
                const int64_t direct = co_await gap(w, l, t, v + xdrop);
                if (v + direct <= 0) continue;
                const int64_t through = co_await gap(w, n, t, v + xdrop);
                if (v + through + (wn + sn) < v + direct) {
                    partner = t;
                    break;
                }
            }
            if (partner) {
                drop_between(w, l, partner);
                RESOLVE_OVERLAPS(l, partner, w.offset);
                n = partner;
                continue;
            }
            RESOLVE_OVERLAPS(l, n, w.offset);
            p = l;
            cp = c;
            l = n;
            c = joined;
            n = l->next;
            continue;
        }
        if (p && near(w, p, n)) {
            const int64_t r = cp + co_await gap(w, p, n, sn + xdrop) + sn;
            if (r >= std::max(c, sn)) {
                RESOLVE_OVERLAPS(p, n, w.offset);
                tuple_run_delete(chain, p, l, l);
                l = n;
                c = r;
                n = l->next;
                continue;
            }
        }
        Tuple* after = n->next;
        if (after && near(w, l, after)) {
            const int64_t sq = score(w, after);
            const int64_t r = c + co_await gap(w, l, after, sn + xdrop) + sq;
            if (r >= std::max(sq, c)) {
                RESOLVE_OVERLAPS(l, after, w.offset);
                tuple_run_delete(chain, l, n, n);
                p = l;
                cp = c;
                l = after;
                c = r;
                n = l->next;
                continue;
            }
        }
        if (sn < c) {
            // Split the candidate off; the current alignment goes on.
            if (sn > feature.score_threshold)
                finish_candidate(w, l, n, n, sn);
            else
                tuple_run_delete(chain, l, n, n);
            n = l->next;
        } else {
            // Close the current alignment; the candidate starts the next one.
            if (c > feature.score_threshold)
                finish_candidate(w, nullptr, h, l, c);
            else
                tuple_run_delete(chain, nullptr, h, l);
            h = l = n;
            c = sn;
            p = nullptr;
            cp = 0;
            n = n->next;
        }
    }
    finish_candidate(w, nullptr, h, l, c);
}

void tuple_list_to_MA(TupleList* chain, const uint8_t* query, int32_t query_length, const uint8_t* subject,
                      int32_t subject_length, Feature& feature)
{
    ChainWalk walk = walk_chain(chain, query, query_length, subject, subject_length, feature);
    while (!walk.resume()) {
        const MiddleRegion& r = walk.request();
        walk.answer(alignment_SG_score_Border(r.query, r.p, r.m, r.subject, r.q, r.n, r.cut, feature));
    }
}
