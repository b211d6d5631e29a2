// Hand-made MA lists for the post-processing tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "post/sorting.h"
#include "sequence/sequence_set.h"

// One ungapped anchor: query and subject start, length.
struct Anchor {
    int32_t qs, ss, len;
};

inline bool operator==(const Anchor& a, const Anchor& b) { return a.qs == b.qs && a.ss == b.ss && a.len == b.len; }
inline std::ostream& operator<<(std::ostream& os, const Anchor& a)
{
    return os << "(" << a.qs << "," << a.ss << "," << a.len << ")";
}

// Builds an MA whose tuples follow the order of the anchors and whose extent runs from the start
// of the first anchor to the end of the last. At least one anchor is required, since front() and
// back() are undefined on an empty vector. The caller owns the result.
inline MA* make_ma(const std::vector<Anchor>& anchors, int32_t score, int32_t subject_chunk = 0)
{
    MA* ma = new MA;
    Tuple** link = &ma->tuples;
    for (const Anchor& a : anchors) {
        Tuple* t = new Tuple;
        // A tuple holds no query position: anchor {110,400,80} becomes end 480, diag 290, size 80,
        // and anchors_of gets the query start back as 480 - 290 - 80 = 110.
        t->end = a.ss + a.len;
        t->diag = a.ss - a.qs;
        t->size = a.len;
        *link = t;
        // Pointing at the next slot to fill lets the first tuple and later ones be linked by the
        // same assignment.
        link = &t->next;
    }
    const Anchor& first = anchors.front();
    const Anchor& last = anchors.back();
    ma->query_start = first.qs;
    ma->subject_start = first.ss;
    ma->query_end = last.qs + last.len;
    ma->subject_end = last.ss + last.len;
    ma->score = score;
    ma->subject_chunk = subject_chunk;
    return ma;
}

inline MA* make_scored(int32_t score, int32_t query_chunk, int32_t subject_chunk, int reverse = 0)
{
    MA* ma = new MA;
    ma->score = score;
    ma->query_chunk = query_chunk;
    ma->subject_chunk = subject_chunk;
    ma->reverse = static_cast<uint8_t>(reverse);
    return ma;
}

inline MAList link_list(const std::vector<MA*>& mas)
{
    MAList list;
    for (MA* ma : mas) {
        // Clears any link from an earlier list, so the last MA given really ends this one.
        ma->next = nullptr;
        if (list.tail) list.tail->next = ma;
        else list.head = ma;
        list.tail = ma;
    }
    return list;
}

// Overwrites head and tail without freeing what they held, so a caller must free or keep the old
// list first.
inline void set_list(Feature& f, const std::vector<MA*>& mas)
{
    MAList list = link_list(mas);
    f.ma_head = list.head;
    f.ma_tail = list.tail;
}

inline std::vector<MA*> to_vector(MA* head)
{
    std::vector<MA*> out;
    for (MA* ma = head; ma; ma = ma->next) out.push_back(ma);
    return out;
}

inline void free_list(MA* head)
{
    while (head) {
        // Read before free_MA, because head is gone afterwards.
        MA* next = head->next;
        free_MA(head);
        head = next;
    }
}

inline std::vector<Anchor> anchors_of(const MA* ma)
{
    std::vector<Anchor> out;
    for (const Tuple* t = ma->tuples; t; t = t->next)
        out.push_back(Anchor{t->end - t->diag - t->size, t->end - t->size, t->size});
    return out;
}

// Restores the process-wide records a test changes.
class PostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_param_ = gv_param;
        saved_delta_ = gv_delta;
        saved_subject_ = gp_subject_set;
        saved_results_ = gv_results;
        // Starts empty so that TearDown frees only what the test added; the saved list is put back
        // untouched.
        gv_results = MAList{};
        gv_param.max_cost = 5;  // the start-up matrix build leaves 5
        gv_param.sort_key = sort_key_of_digit(0);
        gv_delta = 6;
        subject_.size = 1000000;
        subject_.nbchunks = 2;
        // Points into the fixture itself, so TearDown has to restore the old pointer before the
        // fixture is destroyed.
        gp_subject_set = &subject_;
    }
    void TearDown() override
    {
        // Must come before the restore below, or it would free the saved list instead of the
        // test's own.
        free_list(gv_results.head);
        gv_results = saved_results_;
        gv_param = saved_param_;
        gv_delta = saved_delta_;
        gp_subject_set = saved_subject_;
    }
    SequenceSet subject_;

private:
    ParameterSet saved_param_;
    int32_t saved_delta_ = 0;
    const SequenceSet* saved_subject_ = nullptr;
    MAList saved_results_;
};
