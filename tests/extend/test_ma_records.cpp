/*
 * Checks the bookkeeping that turns runs of chained tuples into MAs: counting score estimates per
 * bucket, cutting a run out of its chain, appending the resulting MA to the feature's list, and
 * deleting runs that are not wanted. The chain tests build a small list, keep its tuple pointers
 * by index, and afterwards compare the links by pointer identity, so a copied or reordered tuple
 * would fail. The start values of a new feature and the text printed for a tuple are checked as
 * well. Tests that depend on the global parameters reset them first.
 */
#include "extend/ma_records.h"

#include <gtest/gtest.h>

#include "core/direct_table.h"
#include "extend_support.h"

using namespace extend_test;

namespace {

// A chain of tuples built from (end, diag, size) triples.
TupleList* make_chain(std::initializer_list<std::array<int32_t, 3>> tuples, std::vector<Tuple*>& out)
{
    auto* chain = new TupleList;
    // link points at the slot the next tuple goes into, first the head and then each next field,
    // so the first tuple needs no special case. out keeps the tuples in chain order, which lets
    // tests name them by index after the links have changed.
    Tuple** link = &chain->first;
    for (const auto& t : tuples) {
        auto* tuple = new Tuple;
        tuple->end = t[0];
        tuple->diag = t[1];
        tuple->size = t[2];
        *link = tuple;
        link = &tuple->next;
        out.push_back(tuple);
    }
    return chain;
}

std::vector<Tuple*> walk(const Tuple* t)
{
    std::vector<Tuple*> v;
    for (; t; t = t->next) v.push_back(const_cast<Tuple*>(t));
    return v;
}

// The bucket is the number of bits in the estimate, so bucket k holds 2^(k-1) to 2^k - 1: 1000
// falls in 512 .. 1023, bucket 10, and 1024 opens bucket 11. Zero and negative estimates share
// bucket 0, and INT32_MAX lands in 31, the last one.
TEST(MAcountUpdate, Buckets)
{
    reset_globals();
    struct Case {
        int32_t estimate;
        int bucket;
    } cases[] = {{0, 0}, {-7, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {1000, 10}, {1023, 10}, {1024, 11},
                 {INT32_MAX, 31}};
    for (const Case& c : cases) {
        auto f = make_feature(0);
        MAcount_update(*f, c.estimate);
        for (int i = 0; i < 32; ++i) EXPECT_EQ(f->MAcount[i], i == c.bucket ? 1 : 0) << c.estimate << " bucket " << i;
        EXPECT_EQ(f->score_threshold, 0);
    }
}

TEST(MAcountUpdate, ThirdCandidateOfABucketRaisesTheThreshold)
{
    reset_globals();
    gv_param.nb_output = 2;
    auto f = make_feature(0);
    f->score_threshold = 30;
    testing::internal::CaptureStderr();
    // 40, 63 and the later 32 all lie in bucket 6 (32 .. 63). With nb_output at 2 the first two
    // are tolerated; the third takes the count past the limit and lifts the threshold to the
    // bucket's top, 63.
    MAcount_update(*f, 40);
    MAcount_update(*f, 63);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(f->score_threshold, 30);

    testing::internal::CaptureStderr();
    MAcount_update(*f, 32);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
              "the score threshold is now = 63\n");
    EXPECT_EQ(f->score_threshold, 63);

    // Bucket 5 (16 .. 31): its top 31 is not above 63, nothing changes.
    testing::internal::CaptureStderr();
    for (int32_t v : {16, 20, 31}) MAcount_update(*f, v);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(f->score_threshold, 63);
    // Estimates are still counted when the threshold stays as it is.
    EXPECT_EQ(f->MAcount[5], 3);
    EXPECT_EQ(f->MAcount[6], 3);
}

// Strand and the two chunk indexes get different nonzero values, so that a field left unset or
// swapped in the new MA shows up.
class CreateMATest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_globals();
        feature = make_feature(0);
        feature->diag_offset = 500;
        feature->strand = 1;
        feature->subject_chunk_index = 4;
        feature->chunk_index = 2;
    }
    std::unique_ptr<Feature> feature;
};

TEST_F(CreateMATest, DetachesTheRunAndRemovesTheOffset)
{
    struct Case {
        const char* name;
        int before;  // index of the tuple before first, -1 for none
        int first, last;
        std::vector<int> left_in_chain;
    } cases[] = {
        {"head run", -1, 0, 1, {2, 3}},
        {"whole chain", -1, 0, 3, {}},
        {"middle run", 0, 1, 2, {0, 3}},
        {"tail run", 1, 2, 3, {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<Tuple*> t;
        TupleList* chain = make_chain({{100, 540, 20}, {200, 541, 20}, {300, 542, 20}, {400, 540, 20}}, t);
        // The MA of the previous case has been freed, so the list must be emptied or CreateMA
        // would append to a dangling tail.
        feature->ma_head = feature->ma_tail = nullptr;
        feature->align_detected = 0;
        MA* ma = CreateMA(10, 20, 30, 40, chain, c.before < 0 ? nullptr : t[c.before], t[c.first], t[c.last], 77,
                          *feature);
        std::vector<Tuple*> expected_chain;
        for (int i : c.left_in_chain) expected_chain.push_back(t[i]);
        EXPECT_EQ(walk(chain->first), expected_chain) << c.name;
        std::vector<Tuple*> expected_run(t.begin() + c.first, t.begin() + c.last + 1);
        EXPECT_EQ(walk(ma->tuples), expected_run) << c.name;
        // With the offset of 500 removed, the stored diagonals 540, 541, 542 and 540 become 40,
        // 41, 42 and 40.
        for (int i = c.first; i <= c.last; ++i) EXPECT_EQ(t[i]->diag, 40 + (i == 1) + 2 * (i == 2)) << c.name;
        for (int i : c.left_in_chain) EXPECT_GE(t[i]->diag, 540) << c.name << ": untouched tuples keep the offset";
        EXPECT_EQ(ma->query_start, 10);
        EXPECT_EQ(ma->subject_start, 20);
        EXPECT_EQ(ma->query_end, 30);
        EXPECT_EQ(ma->subject_end, 40);
        EXPECT_EQ(ma->score, 77);
        EXPECT_EQ(ma->reverse, 1);
        EXPECT_EQ(ma->subject_chunk, 4);
        EXPECT_EQ(ma->query_chunk, 2);
        EXPECT_EQ(ma->next, nullptr);
        EXPECT_EQ(feature->ma_head, ma);
        EXPECT_EQ(feature->align_detected, 1);
        free_MA(ma);
        // Only tuples still in the chain are deleted here, as one run from head to tail. The guard
        // matters for the whole-chain case, where back() on an empty vector would be undefined.
        if (chain->first) tuple_run_delete(chain, nullptr, chain->first, walk(chain->first).back());
        delete chain;
    }
}

TEST_F(CreateMATest, AppendsToTheFeatureList)
{
    std::vector<Tuple*> t;
    TupleList* chain = make_chain({{100, 500, 10}, {200, 500, 10}}, t);
    MA* a = CreateMA(0, 0, 1, 1, chain, nullptr, t[0], t[0], 1, *feature);
    // Detaching t[0] has made t[1] the head, so there is again no tuple before the run.
    MA* b = CreateMA(0, 0, 1, 1, chain, nullptr, t[1], t[1], 2, *feature);
    EXPECT_EQ(feature->ma_head, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(feature->ma_tail, b);
    EXPECT_EQ(feature->align_detected, 2);
    EXPECT_EQ(chain->first, nullptr);
    free_MA(a);
    free_MA(b);
    delete chain;
}

TEST(TupleRunDelete, UnlinksTheRun)
{
    struct Case {
        const char* name;
        int before, first, last;
        std::vector<int> kept;
    } cases[] = {
        {"first tuple", -1, 0, 0, {1, 2}},
        {"middle tuple", 0, 1, 1, {0, 2}},
        {"last two", 0, 1, 2, {0}},
        {"all", -1, 0, 2, {}},
    };
    for (const Case& c : cases) {
        std::vector<Tuple*> t;
        TupleList* chain = make_chain({{10, 0, 1}, {20, 0, 1}, {30, 0, 1}}, t);
        tuple_run_delete(chain, c.before < 0 ? nullptr : t[c.before], t[c.first], t[c.last]);
        std::vector<Tuple*> expected;
        // t still holds the addresses of deleted tuples; only the kept ones may be followed from
        // here on.
        for (int i : c.kept) expected.push_back(t[i]);
        EXPECT_EQ(walk(chain->first), expected) << c.name;
        if (chain->first) tuple_run_delete(chain, nullptr, chain->first, walk(chain->first).back());
        delete chain;
    }
}

TEST(InitFeatureTest, StorageAndStartValues)
{
    Feature* f = InitFeature();
    EXPECT_EQ(f->buffer01.size(), static_cast<size_t>(4194304 + 1));
    EXPECT_EQ(f->dots_printed, 1);
    EXPECT_EQ(f->ma_head, nullptr);
    EXPECT_EQ(f->score_threshold, 0);
    EXPECT_EQ(f->align_detected, 0);
    for (int32_t v : f->MAcount) EXPECT_EQ(v, 0);
    ASSERT_NE(f->joint_tri_count, nullptr);
    // Row pointers 63 rows apart differ by 63 * 64 = 4032 cells, which shows that the rows of 64
    // lie back to back in a single block.
    EXPECT_EQ(f->joint_tri_count[63] - f->joint_tri_count[0], 4032);
    f->joint_tri_count[63][63] = 1;  // the last cell is inside the block
    free_directtable(f->joint_tri_count);
    delete f;
}

TEST(DisplayTuple, PrintsBothSegmentsOnStandardError)
{
    // end is the subject end and diag is subject minus query, so the subject segment is 980 to
    // 1000 and the query segment, 40 lower, 940 to 960.
    Tuple t;
    t.end = 1000;
    t.diag = 40;
    t.size = 20;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    display_tuple(&t);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\t tuple : [(      940,      960),(      980,     1000)] \t diag :        40 \t size :        20 \n");
}

}  // namespace
