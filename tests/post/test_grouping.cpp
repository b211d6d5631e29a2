#include "post/grouping.h"

#include <map>

#include "post/grouping_window.h"
#include "post_support.h"

namespace {

class Grouping : public PostTest {
protected:
    void TearDown() override
    {
        free_list(feature.ma_head);
        PostTest::TearDown();
    }
    std::vector<MA*> group(const std::vector<MA*>& mas)
    {
        set_list(feature, mas);
        group_MA_list(feature);
        std::vector<MA*> out = to_vector(feature.ma_head);
        EXPECT_EQ(feature.ma_tail, out.empty() ? nullptr : out.back());
        return out;
    }
    Feature feature;
};

struct Shape {
    int32_t qs, ss, qe, se, score;
};

Shape shape(const MA* ma) { return Shape{ma->query_start, ma->subject_start, ma->query_end, ma->subject_end, ma->score}; }

bool operator==(const Shape& a, const Shape& b)
{
    return a.qs == b.qs && a.ss == b.ss && a.qe == b.qe && a.se == b.se && a.score == b.score;
}

std::ostream& operator<<(std::ostream& os, const Shape& s)
{
    return os << "{" << s.qs << "," << s.ss << "," << s.qe << "," << s.se << " score " << s.score << "}";
}


TEST_F(Grouping, OffBelowCoefficientOneLeavesListAndCounters)
{
    for (double coef : {0.0, 0.5, 1.0}) {
        gv_param.window_coef = coef;
        MA* p = make_ma({{0, 0, 100}}, 100);
        MA* n = make_ma({{110, 110, 80}}, 80);
        std::vector<MA*> out = group({p, n});
        EXPECT_EQ(out, (std::vector<MA*>{p, n})) << coef;
        EXPECT_EQ(p->score, 100);
        EXPECT_EQ(feature.grouping_tests + feature.align_postpros + feature.align_linked, 0) << coef;
        free_list(feature.ma_head);
        feature.ma_head = feature.ma_tail = nullptr;
    }
}

// Three well-separated MAs: nothing merges, every pass counts every MA.
TEST_F(Grouping, PassesGrowByTheCoefficientUpToTheMaximum)
{
    struct Case {
        int32_t min, max;
        double coef;
        int64_t passes, last_window;
    } cases[] = {
        {64, 65536, 16.0, 3, 16401},
        {64, 16401, 16.0, 3, 16401},
        {64, 16400, 16.0, 2, 1025},
        {0, 10, 16.0, 2, 1},
        {100, 50, 16.0, 0, 0},
        {64, 2147483647, 1e16, 1, 64},
        {2147483647, 2147483647, 2.0, 1, 2147483647},
    };
    for (const Case& c : cases) {
        gv_param.window_min = c.min;
        gv_param.window_max = c.max;
        gv_param.window_coef = c.coef;
        feature = Feature{};
        std::vector<MA*> mas = {make_ma({{0, 0, 50}}, 100), make_ma({{5000, 9000, 50}}, 100),
                                make_ma({{90000, 200000, 50}}, 100)};
        EXPECT_EQ(group(mas), mas);
        EXPECT_EQ(feature.align_postpros, 3 * c.passes) << c.min << "," << c.max;
        EXPECT_EQ(feature.window_size, c.last_window) << c.min << "," << c.max;
        EXPECT_EQ(feature.align_linked, 0);
        free_list(feature.ma_head);
        feature.ma_head = feature.ma_tail = nullptr;
    }
}

// Producer and customer on one diagonal: score 100 then 80, 10 or 30 bases
// apart; with a free gap extension the customer's start diagonal may lie
// anywhere.
TEST_F(Grouping, NeighboursMergeWhenTheEstimateBeatsBoth)
{
    struct Case {
        const char* what;
        int32_t gap_extend;
        Anchor customer;
        bool merged;
        int32_t score;
    } cases[] = {
        {"gap 10: 100 + 80 - 16 - 50 = 114", -4, {110, 110, 80}, true, 114},
        {"gap 30: 100 + 80 - 16 - 150 = 14", -4, {130, 130, 80}, false, 0},
        {"gaps 5 and 8: -16 - 25 - 12 = -53", -4, {105, 108, 80}, true, 127},
        {"diagonal 290 away, bounded range", -4, {110, 400, 80}, false, 0},
        {"diagonal 290 away, free extension", 0, {110, 400, 80}, true, 114},
    };
    for (const Case& c : cases) {
        gv_param.gap_extend = c.gap_extend;
        feature = Feature{};
        MA* p = make_ma({{0, 0, 100}}, 100);
        MA* n = make_ma({c.customer}, 80);
        std::vector<MA*> out = group({p, n});
        if (c.merged) {
            ASSERT_EQ(out, std::vector<MA*>{p}) << c.what;
            EXPECT_EQ(shape(p), (Shape{0, 0, c.customer.qs + 80, c.customer.ss + 80, c.score})) << c.what;
            EXPECT_EQ(anchors_of(p), (std::vector<Anchor>{{0, 0, 100}, c.customer})) << c.what;
            EXPECT_EQ(feature.align_linked, 1) << c.what;
            // The merged MA is counted once in each later pass.
            EXPECT_EQ(feature.align_postpros, 2 + 1 + 1) << c.what;
        } else {
            EXPECT_EQ(out, (std::vector<MA*>{p, n})) << c.what;
            EXPECT_EQ(p->score + n->score, 180) << c.what;
            EXPECT_EQ(feature.align_postpros, 6) << c.what;
        }
        free_list(feature.ma_head);
        feature.ma_head = feature.ma_tail = nullptr;
    }
}

// P1 and P2 both precede the customer C; C's best producer is P2 (141 against
// 114) while P1, swept first, has C as its best customer: P1 stays alone.
TEST_F(Grouping, OnlyMutualBestPartnersMerge)
{
    MA* p1 = make_ma({{0, 0, 100}}, 100);
    MA* p2 = make_ma({{0, 2, 105}}, 100);
    MA* c = make_ma({{110, 110, 80}}, 80);
    std::vector<MA*> out = group({p1, p2, c});
    ASSERT_EQ(out, (std::vector<MA*>{p1, p2}));
    EXPECT_EQ(shape(p1), (Shape{0, 0, 100, 100, 100}));
    EXPECT_EQ(shape(p2), (Shape{0, 2, 190, 190, 100 + 80 - 16 - 15 - 8}));
    EXPECT_EQ(feature.align_linked, 1);
}

// The customer's only anchor ends before the producer's first anchor in the
// query: the pair is linked but no anchor pair exists.
TEST_F(Grouping, NoAnchorPairMeansNoMerge)
{
    MA* n = make_ma({{0, 0, 100}}, 1000);
    MA* f = make_ma({{40, 150, 50}}, 1000);
    EXPECT_EQ(group({n, f}), (std::vector<MA*>{n, f}));
    EXPECT_EQ(shape(n), (Shape{0, 0, 100, 100, 1000}));
    EXPECT_EQ(shape(f), (Shape{40, 150, 90, 200, 1000}));
    EXPECT_EQ(feature.align_linked, 0);
}

// The join point: the cheapest pair of facing anchors (the first at equal
// cost), none from 524288 on; the customer's anchor is trimmed at its start.
TEST_F(Grouping, AnchorPairIsTheCheapestFirstFound)
{
    struct Case {
        const char* what;
        std::vector<Anchor> producer, customer;
        int32_t score;
        std::vector<Anchor> merged;  // empty: no merge
    } cases[] = {
        {"tie at cost 0: the first pair", {{0, 0, 10}, {12, 12, 10}}, {{8, 8, 4}, {20, 20, 14}}, 100,
         {{0, 0, 10}, {10, 10, 2}, {20, 20, 14}}},
        {"from the producer's last anchor ending before the customer's first", {{0, 0, 10}, {30, 30, 10}},
         {{35, 35, 10}, {50, 50, 10}}, 100, {{0, 0, 10}, {30, 30, 10}, {40, 40, 5}, {50, 50, 10}}},
        {"gap 724 x 724 costs 524176", {{0, 0, 100}}, {{824, 824, 100}}, 4000, {{0, 0, 100}, {824, 824, 100}}},
        {"gap 725 x 725 costs 525625", {{0, 0, 100}}, {{825, 825, 100}}, 4000, {}},
    };
    for (const Case& c : cases) {
        feature = Feature{};
        MA* n = make_ma(c.producer, c.score);
        MA* f = make_ma(c.customer, c.score);
        std::vector<MA*> out = group({n, f});
        if (c.merged.empty()) {
            EXPECT_EQ(out.size(), 2u) << c.what;
            EXPECT_EQ(anchors_of(n), c.producer) << c.what;
        } else {
            ASSERT_EQ(out, std::vector<MA*>{n}) << c.what;
            EXPECT_EQ(anchors_of(n), c.merged) << c.what;
        }
        free_list(feature.ma_head);
        feature.ma_head = feature.ma_tail = nullptr;
    }
}

// Four producers tie for one customer: the link step visits the nearest
// diagonals first, the lower one first at equal distance, so the customer's
// best producer is the one on diagonal -1.
TEST_F(Grouping, LinkVisitsNearestDiagonalsLowerFirst)
{
    // Each producer's score offsets its gap estimate: every link scores 234.
    std::map<int, int32_t> producer_score = {{1, 99}, {-1, 104}, {2, 98}, {-2, 108}, {-3, 112}};
    std::map<int, MA*> producer;
    std::vector<MA*> mas;
    for (int d : {1, -3, 2, -1, -2}) {
        producer[d] = make_ma({{940 + d, 940, 50}}, producer_score[d]);
        mas.push_back(producer[d]);
    }
    MA* n = make_ma({{1000, 1000, 100}}, 200);
    mas.push_back(n);
    std::vector<MA*> out = group(mas);
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(shape(producer[-1]), (Shape{939, 940, 1100, 1100, 234}));
    for (int d : {1, 2, -2, -3}) EXPECT_EQ(producer[d]->subject_end, 990) << d;
}

TEST_F(Grouping, SubjectChunksAreGroupedApart)
{
    MA* a = make_ma({{0, 0, 100}}, 100, 0);
    MA* b = make_ma({{110, 110, 80}}, 80, 1);
    EXPECT_EQ(group({a, b}), (std::vector<MA*>{a, b}));
    EXPECT_EQ(feature.align_linked, 0);
    free_list(feature.ma_head);
    feature = Feature{};
    MA* c = make_ma({{0, 0, 100}}, 100, 0);
    MA* d = make_ma({{110, 110, 80}}, 80, 0);
    MA* e = make_ma({{0, 0, 100}}, 100, 1);
    MA* f = make_ma({{110, 110, 80}}, 80, 1);
    EXPECT_EQ(group({c, d, e, f}), (std::vector<MA*>{c, e}));
    EXPECT_EQ(c->score + e->score, 2 * 114);
    EXPECT_EQ(feature.align_linked, 2);
}

// An MA ending exactly at the end of the subject data is swept too.
TEST_F(Grouping, FinalSweepReachesTheEndOfTheSubject)
{
    subject_.size = 100;
    MA* p = make_ma({{0, 0, 100}}, 100);
    MA* c = make_ma({{95, 95, 5}}, 100);
    EXPECT_EQ(group({p, c}), std::vector<MA*>{p});
    EXPECT_EQ(shape(p), (Shape{0, 0, 100, 100, 100 + 100 - 16 - 25}));
    // The customer's anchor is trimmed at its start to begin after the producer's.
    EXPECT_EQ(anchors_of(p), (std::vector<Anchor>{{0, 0, 100}, {100, 100, 0}}));
}

// X was linked as producer of S, which ends first and leaves the window
// without a customer: X must not keep S in its customer table.
TEST_F(Grouping, SweptElementLeavesItsProducersTables)
{
    MA* x = make_ma({{0, 0, 100}}, 100);
    MA* s = make_ma({{95, 95, 4}}, 100);
    EXPECT_EQ(group({x, s}), (std::vector<MA*>{x, s}));
    EXPECT_EQ(feature.align_linked, 0);
}

// N merges with F, then X takes the merged MA in turn. Listed first, X is a
// producer of N at the merge and must not keep N's old element; listed last,
// X only links to the merged MA, and the list's first MA is emptied.
TEST_F(Grouping, MergedElementLeavesItsProducersTables)
{
    for (bool x_first : {true, false}) {
        feature = Feature{};
        MA* n = make_ma({{200, 200, 4}}, 100);
        MA* f = make_ma({{214, 214, 86}}, 80);
        MA* x = make_ma({{150, 156, 50}}, 100);
        std::vector<MA*> out = group(x_first ? std::vector<MA*>{x, n, f} : std::vector<MA*>{n, f, x});
        ASSERT_EQ(out, std::vector<MA*>{x}) << x_first;
        EXPECT_EQ(feature.ma_head, x);
        // 100 + 80 - 16 - 50 = 114, then 100 + 114 - 16 - 30 - 24 = 144.
        EXPECT_EQ(shape(x), (Shape{150, 156, 300, 300, 144})) << x_first;
        EXPECT_EQ(anchors_of(x), (std::vector<Anchor>{{150, 156, 50}, {214, 214, 86}})) << x_first;
        EXPECT_EQ(feature.align_linked, 2) << x_first;
        free_list(feature.ma_head);
        feature.ma_head = feature.ma_tail = nullptr;
    }
}

// Tables: the owner O lists A..D; each of them lists O on its other side.
class Tables : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (ListMA& e : element) {
            e.customer = new TableMA;
            e.producer = new TableMA;
        }
    }
    void TearDown() override
    {
        for (ListMA& e : element) {
            delete e.customer;
            delete e.producer;
        }
    }
    ListMA element[7];  // O, A, B, C, D, X, stranger
};

TEST_F(Tables, FullTableRejectsTheLowestAndEvictsOnBothSides)
{
    ListMA& o = element[0];
    ListMA& x = element[5];
    struct Case {
        bool customer_side;
        int32_t score;
        bool accepted;
        std::vector<int> order;  // indices into element
        std::vector<int32_t> scores;
    } cases[] = {
        {true, 70, false, {1, 2, 3, 4}, {90, 80, 80, 70}},
        {true, 85, true, {1, 5, 2, 3}, {90, 85, 80, 80}},
        {false, 85, true, {1, 5, 2, 3}, {90, 85, 80, 80}},
        {false, 80, true, {1, 2, 3, 5}, {90, 80, 80, 80}},
    };
    for (const Case& c : cases) {
        for (ListMA& e : element) *e.customer = *e.producer = TableMA{};
        TableMA* table = c.customer_side ? o.customer : o.producer;
        const int32_t initial[4] = {90, 80, 80, 70};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(table_MA_insert(table, &element[1 + i], initial[i], &o));
            TableMA* other = c.customer_side ? element[1 + i].producer : element[1 + i].customer;
            ASSERT_TRUE(table_MA_insert(other, &o, initial[i], &element[1 + i]));
        }
        EXPECT_EQ(table_MA_insert(table, &x, c.score, &o), c.accepted);
        ASSERT_EQ(table->count, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(table->element[i], &element[c.order[i]]) << c.score << " place " << i;
            EXPECT_EQ(table->score[i], c.scores[i]) << c.score << " place " << i;
        }
        // D (the 70) keeps its side of the link only while it stays listed.
        TableMA* d_side = c.customer_side ? element[4].producer : element[4].customer;
        EXPECT_EQ(d_side->count, c.accepted ? 0 : 1) << c.score;
    }
}

TEST_F(Tables, MismatchedOwnerAndMissingElementWarn)
{
    TableMA table;
    for (int i = 0; i < 4; ++i) table_MA_insert(&table, &element[1 + i], 50, &element[0]);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(table_MA_insert(&table, &element[5], 60, &element[6]));
    table_MA_delete(&table, &element[4]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "* Warning : \"table_MA_insert() : missing l in concurrent list\" \n"
              "* Warning : \"table_MA_delete() element not found\" \n");
    EXPECT_EQ(table.count, 4);
    EXPECT_EQ(table.element[0], &element[5]);
}

TEST(WindowQueue, OrderedBySubjectEndWithArrivalOrderOnTies)
{
    MA m[4];
    int32_t ends[4] = {5, 3, 5, 1};
    MAQueue q;
    for (int i = 0; i < 4; ++i) {
        m[i].subject_end = ends[i];
        queue_push_and_sort_MA(q, &m[i], nullptr);
    }
    std::vector<MA*> order;
    for (ListMA* e = q.first; e; e = e->next) order.push_back(e->ma);
    EXPECT_EQ(order, (std::vector<MA*>{&m[3], &m[1], &m[0], &m[2]}));
    std::vector<MA*> backwards;
    for (ListMA* e = q.last; e; e = e->prev) backwards.push_back(e->ma);
    EXPECT_EQ(backwards, (std::vector<MA*>{&m[2], &m[0], &m[1], &m[3]}));
    delete queue_extract_MA(q, &m[0]);
    MA absent;
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue_extract_MA(q, &absent), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"queue_extract_MA() : missing MA in the queue\" \n");
    for (MA* ma : {&m[3], &m[1], &m[2]}) {
        EXPECT_EQ(q.first->ma, ma);
        delete queue_extract_MA(q, ma);
    }
    EXPECT_EQ(q.first, nullptr);
    EXPECT_EQ(q.last, nullptr);
}

}  // namespace
