#include "post/filtering.h"

#include <cstring>

#include "core/direct_table.h"
#include "post_support.h"

namespace {

// What the stand-in statistics walk writes: the number of equally filled
// trinucleotides in each table (0 leaves it empty), and where it was called.
struct WalkPlan {
    int match = 64, query = 64, subject = 64;
    int calls = 0;
    const uint8_t* subject_seen = nullptr;
} plan;

void fill(int32_t* counts, int n)
{
    for (int i = 0; i < n; ++i) counts[i] += 3;
}

void planned_walk(const uint8_t*, const uint8_t* subject, MA& ma, Feature& f)
{
    ++plan.calls;
    plan.subject_seen = subject;
    ++ma.transitions;
    fill(f.match_tri_count, plan.match);
    fill(f.query_tri_count, plan.query);
    fill(f.subject_tri_count, plan.subject);
    f.joint_tri_count[1][1] += 1;
    f.joint_tri_count[2][2] += 1;
}

class Filtering : public PostTest {
protected:
    void SetUp() override
    {
        PostTest::SetUp();
        plan = WalkPlan{};
        feature.joint_tri_count = int_directtable(64, 64);
        // Left over from an earlier MA: must not count for the next one.
        for (int i = 0; i < 64; ++i) {
            feature.match_tri_count[i] = 1000 * i;
            feature.query_tri_count[i] = 7;
            feature.subject_tri_count[i] = 7 * i;
            feature.joint_tri_count[i][63 - i] = 5;
        }
    }
    void TearDown() override
    {
        free_list(feature.ma_head);
        free_directtable(feature.joint_tri_count);
        PostTest::TearDown();
    }
    MA* scored(int32_t score)
    {
        MA* ma = make_ma({{0, 0, 30}}, score);
        ma->transitions = 9;
        ma->gap_columns = 4;
        ma->triplet_mutations[1] = 2;
        return ma;
    }
    Feature feature;
};

TEST_F(Filtering, ScoreNotAboveTheThresholdIsDroppedUnmeasured)
{
    struct Case {
        const char* what;
        int32_t score, threshold;
        int dropped;
    } cases[] = {
        {"equal to the threshold", 100, 100, 1},
        {"below a threshold raised by -O", 40, 63, 1},
        {"one above", 101, 100, 0},
    };
    for (const Case& c : cases) {
        plan = WalkPlan{};
        feature.score_threshold = c.threshold;
        MA* ma = scored(c.score);
        EXPECT_EQ(filter_MA(feature, *ma, nullptr, nullptr, planned_walk), c.dropped) << c.what;
        EXPECT_EQ(plan.calls, c.dropped ? 0 : 1) << c.what;
        // Measured: zeroed first, then the walk's own counts.
        EXPECT_EQ(ma->transitions, c.dropped ? 9 : 1) << c.what;
        EXPECT_EQ(ma->gap_columns, c.dropped ? 4 : 0) << c.what;
        EXPECT_EQ(ma->triplet_mutations[1], c.dropped ? 2 : 0) << c.what;
        free_MA(ma);
    }
}

// Equal counts over 2^b trinucleotides give b bits.
TEST_F(Filtering, EntropyIsTheLowestOfTheThreeInSinglePrecision)
{
    struct Case {
        int match, query, subject;
        double entropy_min;
        float entropy;
        int dropped;
    } cases[] = {
        {16, 8, 32, 2.8, 3.0f, 0},  // match 4, query 3, subject 5
        {16, 8, 32, 3.5, 3.0f, 1},
        {8, 16, 32, 3.5, 3.0f, 1},  // the match entropy is the lowest
        {32, 16, 8, 2.8, 3.0f, 0},  // the subject entropy is the lowest
        {64, 64, 64, 2.8, 6.0f, 0},
        {1, 64, 64, 2.8, 0.0f, 1},  // one repeated trinucleotide
        {1, 64, 64, 0.0, 0.0f, 0},  // 0 is not below 0
        {0, 64, 64, 0.1, 0.0f, 1},  // no matching trinucleotide at all
    };
    for (const Case& c : cases) {
        plan = WalkPlan{c.match, c.query, c.subject};
        gv_param.entropy_min = c.entropy_min;
        feature.score_threshold = 10;
        MA* ma = scored(100);
        EXPECT_EQ(filter_MA(feature, *ma, nullptr, nullptr, planned_walk), c.dropped)
            << c.match << "/" << c.query << "/" << c.subject << " -e " << c.entropy_min;
        EXPECT_NEAR(ma->entropy, c.entropy, 1e-6) << c.match << "/" << c.query << "/" << c.subject;
        // Two equal diagonal cells: 2 x (1/2) log2(1/2) = -1.
        EXPECT_NEAR(ma->mutual_information, -1.0f, 1e-6);
        free_MA(ma);
    }
}

TEST_F(Filtering, ListKeepsSurvivorsInOrder)
{
    const uint8_t data[16] = {};
    const int64_t chunkstart[3] = {0, 5, 9};
    struct Case {
        std::vector<int32_t> scores;
        std::vector<int> kept;  // indices of the survivors
    } cases[] = {
        {{200, 5, 300}, {0, 2}},
        {{5, 6, 7}, {}},
        {{5, 200}, {1}},
        {{200, 5}, {0}},
    };
    for (const Case& c : cases) {
        feature.score_threshold = 10;
        std::vector<MA*> mas;
        for (int32_t s : c.scores) mas.push_back(scored(s));
        std::vector<MA*> expected;
        for (int i : c.kept) expected.push_back(mas[static_cast<size_t>(i)]);
        set_list(feature, mas);
        filter_MA_list(feature, nullptr, data, chunkstart, planned_walk);
        EXPECT_EQ(to_vector(feature.ma_head), expected) << c.scores.size();
        EXPECT_EQ(feature.ma_tail, expected.empty() ? nullptr : expected.back());
        free_list(feature.ma_head);
        feature.ma_head = feature.ma_tail = nullptr;
    }
    plan = WalkPlan{};
    MA* ma = scored(100);
    ma->subject_chunk = 2;
    set_list(feature, {ma});
    filter_MA_list(feature, nullptr, data, chunkstart, planned_walk);
    EXPECT_EQ(plan.subject_seen, data + 9);
}

// The pipeline's own walk: an alignment of one repeated base.
TEST_F(Filtering, RepeatedBaseHasNoEntropy)
{
    std::vector<uint8_t> a(41, 0);  // A codes, then the N sentinel
    a.back() = kCodeN;
    for (double entropy_min : {2.8, 0.0}) {
        gv_param.entropy_min = entropy_min;
        feature.score_threshold = 10;
        MA* ma = make_ma({{0, 0, 40}}, 200);
        EXPECT_EQ(filter_MA(feature, *ma, a.data(), a.data()), entropy_min > 0 ? 1 : 0) << entropy_min;
        EXPECT_EQ(ma->entropy, 0.0f);
        EXPECT_EQ(ma->transitions + ma->transversions + ma->gap_columns, 0);
        free_MA(ma);
    }
}

}  // namespace
