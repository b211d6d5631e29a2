// End trimming: the best stretch of a column list, and an MA cut down to it
// whose own columns, traced again, are exactly the kept ones.
#include "post/end_trimming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "traceback/traceback_support.h"

namespace {

using tbtest::Anchor;

std::vector<ScoredColumn> of_scores(const std::vector<int32_t>& scores)
{
    std::vector<ScoredColumn> columns;
    for (int32_t s : scores) columns.push_back({1, 0, 0, s});
    return columns;
}

TEST(EndTrimming, BestStretchIsTheHighestSumAndContainsNoOtherOfTheSameSum)
{
    struct Case {
        const char* what;
        std::vector<int32_t> scores;
        size_t first, last;
        int64_t score;
    } cases[] = {
        {"all positive: everything", {5, 5, 5}, 0, 3, 15},
        {"a losing first column", {-4, 5, 5}, 1, 3, 10},
        {"a flank whose gap costs more than it gains", {5, -16, -4, 5, 5, 5}, 3, 6, 15},
        {"a prefix of sum 0 goes", {5, -5, 5, 5}, 2, 4, 10},
        {"a leading 0 column goes", {0, 5}, 1, 2, 5},
        {"a trailing 0 column goes", {5, 0}, 0, 1, 5},
        {"an inner 0 column stays", {5, 0, 5}, 0, 3, 10},
        {"equal sums apart: the first", {5, -5, 5}, 0, 1, 5},
        {"a losing suffix", {5, 5, -3, -4, 5}, 0, 2, 10},
        {"nothing positive: the best single column", {-4, -3}, 1, 2, -3},
    };
    for (const Case& c : cases) {
        const ColumnStretch s = best_stretch(of_scores(c.scores));
        EXPECT_EQ(s.first, c.first) << c.what;
        EXPECT_EQ(s.last, c.last) << c.what;
        EXPECT_EQ(s.score, c.score) << c.what;
    }
}

class EndTrimmingMA : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_param_ = gv_param;
        saved_delta_ = gv_delta;
        std::memcpy(saved_matrix_, gv_matrix, sizeof gv_matrix);
        tbtest::default_scoring();
    }
    void TearDown() override
    {
        gv_param = saved_param_;
        gv_delta = saved_delta_;
        std::memcpy(gv_matrix, saved_matrix_, sizeof gv_matrix);
    }

private:
    ParameterSet saved_param_;
    int32_t saved_delta_ = 0;
    int32_t saved_matrix_[32][32];
};

std::string repeat(const std::string& unit, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
}

// Anchors: 4 matches (20), ten subject bases against gaps (-52), 20 matches
// (100), three query bases against gaps (-24), 4 matches (20). The best
// stretch is the middle anchor alone: with the last anchor it makes 96.
TEST_F(EndTrimmingMA, FlankOnBothSidesIsCutAndTheScoreIsTheStretchs)
{
    const std::string core = repeat("ACGTTGCA", 3).substr(0, 20);
    const std::string q = "GATC" + core + "TTT" + "CAGG";
    const std::string s = "GATC" + repeat("A", 10) + core + "CAGG";
    const std::vector<uint8_t> qc = tbtest::encode(q), sc = tbtest::encode(s);
    MA* ma = tbtest::make_ma(0, 0, 31, 38, {{0, 0, 4}, {4, 14, 20}, {27, 34, 4}});
    ma->score = 64;
    ASSERT_EQ(best_stretch(scored_columns(qc.data(), sc.data(), *ma)).score, 100);

    EXPECT_TRUE(trim_to_best_stretch(*ma, qc.data(), sc.data()));
    EXPECT_EQ(ma->query_start, 4);
    EXPECT_EQ(ma->subject_start, 14);
    EXPECT_EQ(ma->query_end, 24);
    EXPECT_EQ(ma->subject_end, 34);
    EXPECT_EQ(ma->score, 100);
    ASSERT_NE(ma->tuples, nullptr);
    EXPECT_EQ(ma->tuples->next, nullptr);
    EXPECT_EQ(ma->tuples->size, 20);

    // Trimmed once, nothing is left to cut.
    EXPECT_FALSE(trim_to_best_stretch(*ma, qc.data(), sc.data()));
    EXPECT_EQ(ma->score, 100);
    free_MA(ma);
}

TEST_F(EndTrimmingMA, UntrimmedMAKeepsItsExtentAndGetsItsColumnsScore)
{
    const std::string q = repeat("ACGTTGCA", 4);
    const std::vector<uint8_t> qc = tbtest::encode(q);
    MA* ma = tbtest::make_ma(0, 0, 32, 32, {{0, 0, 32}});
    ma->score = 120;  // an estimate, as a merge by the grouping leaves
    EXPECT_FALSE(trim_to_best_stretch(*ma, qc.data(), qc.data() + 0));
    EXPECT_EQ(ma->score, 160);
    EXPECT_EQ(ma->query_start, 0);
    EXPECT_EQ(ma->query_end, 32);
    free_MA(ma);
}

void check_random_trims(uint64_t seed);

// Gap columns next to a gap column of the other side.
int count_side_changes(const std::vector<ScoredColumn>& columns)
{
    int n = 0;
    for (size_t k = 1; k < columns.size(); ++k) {
        const int a = columns[k - 1].code, b = columns[k].code;
        const bool a_query = a == 3 || a == 5, b_query = b == 3 || b == 5;
        if (a > 2 && b > 2 && a_query != b_query) ++n;
    }
    return n;
}

// Random diverged pairs aligned through random anchors: after trimming, the
// MA's own traceback gives back exactly the kept columns, every proper prefix
// and suffix of them scores above 0, and the score is their sum. With a gap
// extension of 1, two gap columns cost less than a mismatch, so gap runs
// change sides.
TEST_F(EndTrimmingMA, TrimmedMATracesBackToTheKeptColumns)
{
    for (int32_t extend : {-4, -1}) {
        gv_param.gap_extend = extend;
        check_random_trims(39);
    }
}

void check_random_trims(uint64_t seed)
{
    uint64_t state = seed;
    auto draw = [&state](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % bound);
    };
    const char* bases = "ACGT";
    int trimmed = 0;
    int side_changes = 0;
    for (int round = 0; round < 300; ++round) {
        // A path of runs: matches or mismatches, gaps on either side.
        std::string q, s;
        std::vector<Anchor> anchors;
        const int runs = 4 + draw(8);
        for (int r = 0; r < runs; ++r) {
            const int kind = draw(4);
            const int length = 1 + draw(kind == 0 ? 30 : 12);
            if (kind == 0) {
                anchors.push_back({static_cast<int32_t>(q.size()), static_cast<int32_t>(s.size()), length});
                for (int k = 0; k < length; ++k) {
                    const char b = bases[draw(4)];
                    q += b;
                    s += b;
                }
            } else if (kind == 1) {
                for (int k = 0; k < length; ++k) {
                    q += bases[draw(4)];
                    s += bases[draw(4)];
                }
            } else if (kind == 2) {
                for (int k = 0; k < length; ++k) q += bases[draw(4)];
            } else {
                for (int k = 0; k < length; ++k) s += bases[draw(4)];
            }
        }
        if (anchors.empty()) continue;
        const std::vector<uint8_t> qc = tbtest::encode(q), sc = tbtest::encode(s);
        MA* ma = tbtest::make_ma(0, 0, static_cast<int32_t>(q.size()), static_cast<int32_t>(s.size()), anchors);
        const std::vector<ScoredColumn> before = scored_columns(qc.data(), sc.data(), *ma);
        const ColumnStretch keep = best_stretch(before);
        if (keep.score <= 0) {
            free_MA(ma);
            continue;
        }
        trimmed += trim_to_best_stretch(*ma, qc.data(), sc.data()) ? 1 : 0;
        const std::vector<ScoredColumn> after = scored_columns(qc.data(), sc.data(), *ma);
        ASSERT_EQ(after.size(), keep.last - keep.first) << "round " << round;
        int64_t sum = 0;
        for (size_t k = 0; k < after.size(); ++k) {
            const ScoredColumn& a = after[k];
            const ScoredColumn& b = before[keep.first + k];
            const bool a_query = a.code <= 2 || a.code == 3 || a.code == 5;
            const bool b_query = b.code <= 2 || b.code == 3 || b.code == 5;
            EXPECT_EQ(a.code <= 2, b.code <= 2) << "round " << round << " column " << k;
            EXPECT_EQ(a_query, b_query) << "round " << round << " column " << k;
            EXPECT_EQ(a.query_pos, b.query_pos) << "round " << round << " column " << k;
            EXPECT_EQ(a.subject_pos, b.subject_pos) << "round " << round << " column " << k;
            EXPECT_EQ(a.score, b.score) << "round " << round << " column " << k;
            sum += a.score;
            if (k + 1 < after.size()) {
                EXPECT_GT(sum, 0) << "round " << round << " prefix " << k + 1;
            }
            if (k > 0) {
                EXPECT_GT(keep.score - (sum - a.score), 0) << "round " << round << " suffix from " << k;
            }
        }
        EXPECT_EQ(sum, keep.score) << "round " << round;
        if (gv_param.gap_extend == -1) side_changes += count_side_changes(after);
        EXPECT_EQ(ma->score, keep.score) << "round " << round;
        free_MA(ma);
    }
    EXPECT_GT(trimmed, 50);
    if (gv_param.gap_extend == -1) {
        EXPECT_GT(side_changes, 10);
    }
}

}  // namespace
