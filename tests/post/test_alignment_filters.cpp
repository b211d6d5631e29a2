#include "post/alignment_filters.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/records.h"

namespace {

// A query range of qlen and a subject range of slen bases, with gap columns
// and mismatches; alignment columns = (qlen + slen + gaps) / 2.
MA make(int32_t qlen, int32_t slen, int32_t gaps, int32_t mismatches, int32_t query_chunk = 0)
{
    MA ma;
    ma.query_chunk = query_chunk;
    ma.query_start = 10;
    ma.query_end = 10 + qlen;
    ma.subject_start = 20;
    ma.subject_end = 20 + slen;
    ma.gap_columns = gaps;
    ma.transversions = mismatches;
    return ma;
}

struct Case {
    const char* name;
    AlignmentBounds bounds;
    bool passes;
};

// 100 query bases, 98 subject bases and 2 gap columns: 100 columns, 98
// substitutions of which 8 mismatched, so 90 identical (90%); 10% of a
// 1000-base query record, 49% of a 200-base subject record.
TEST(AlignmentFilters, EachBoundAtAndPastTheAlignmentsValue)
{
    const MA ma = make(100, 98, 2, 8);
    const Case cases[] = {
        {"no bounds", {}, true},
        {"identity at 90", {90.0, 0, 0, 0}, true},
        {"identity past 90", {90.01, 0, 0, 0}, false},
        {"length at 100", {0, 100, 0, 0}, true},
        {"length past 100", {0, 101, 0, 0}, false},
        {"query cover at 10", {0, 0, 10.0, 0}, true},
        {"query cover past 10", {0, 0, 10.5, 0}, false},
        {"subject cover at 49", {0, 0, 0, 49.0}, true},
        {"subject cover past 49", {0, 0, 0, 49.5}, false},
        {"all at their values", {90.0, 100, 10.0, 49.0}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(passes_bounds(ma, c.bounds, 1000, 200), c.passes) << c.name;
}

// Gap columns are columns that are not identical, as blastn counts them:
// 100 identical of 110 columns is 90.9%.
TEST(AlignmentFilters, GapColumnsLowerTheIdentity)
{
    const MA gapped = make(110, 100, 10, 0);
    EXPECT_TRUE(passes_bounds(gapped, {90.9, 0, 0, 0}, 1000, 1000));
    EXPECT_FALSE(passes_bounds(gapped, {91.0, 0, 0, 0}, 1000, 1000));
}

// The failing MA is taken out; the others keep their order; each MA is
// measured against its own record's size.
TEST(AlignmentFilters, ListKeepsOrderOfWhatPasses)
{
    MA* a = new MA(make(100, 100, 0, 0, 0));
    MA* b = new MA(make(100, 100, 0, 0, 1));  // 100 of a 2000-base record: 5%
    MA* c = new MA(make(300, 300, 0, 0, 1));
    a->next = b;
    b->next = c;
    const std::vector<int32_t> query_sizes = {1000, 2000};
    const std::vector<int32_t> subject_sizes = {100000};
    const MAList kept = filter_alignments({a, c}, {0, 0, 10.0, 0}, query_sizes, subject_sizes);
    ASSERT_EQ(kept.head, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(kept.tail, c);
    EXPECT_EQ(c->next, nullptr);
    delete a;
    delete c;
}

}  // namespace
