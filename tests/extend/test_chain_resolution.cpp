#include "extend/chain_resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "extend/ma_records.h"
#include "extend_support.h"

using namespace extend_test;

namespace {

constexpr int32_t kOffset = 1000;  // the scan's diagonal offset in these chains

// A word whose trinucleotides are all different (a de Bruijn sequence of
// order 3 over ACGT), so that any stretch of it is far from low complexity.
std::string distinct_word()
{
    std::string word;
    std::vector<int> a(3 * 4 + 1, 0);
    std::function<void(int, int)> db = [&](int t, int p) {
        if (t > 3) {
            if (3 % p == 0)
                for (int j = 1; j <= p; ++j) word.push_back("ACGT"[a[j]]);
            return;
        }
        a[t] = a[t - p];
        db(t + 1, p);
        for (int j = a[t - p] + 1; j < 4; ++j) {
            a[t] = j;
            db(t + 1, t);
        }
    };
    db(1, 1);
    return word.substr(4) + word.substr(0, 6);  // skip the leading AAA
}

// Tuple coordinates without the offset: query start, subject start, size.
struct Seg {
    int32_t qs, ss, size;
    bool operator==(const Seg&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seg& s)
{
    return os << "(q " << s.qs << ", s " << s.ss << ", size " << s.size << ")";
}

Tuple* make_tuple(const Seg& s)
{
    auto* t = new Tuple;
    t->end = s.ss + s.size;
    t->diag = (s.ss - s.qs) + kOffset;
    t->size = s.size;
    return t;
}

Seg seg_of(const Tuple* t) { return {t->end - t->diag - t->size, t->end - t->size, t->size}; }
Seg seg_with_offset(const Tuple* t) { return {t->end - (t->diag - kOffset) - t->size, t->end - t->size, t->size}; }

struct Plant {
    int32_t query_pos, subject_pos;  // subject_pos -1: the query only
    std::string text;
};

struct ExpectedMA {
    int32_t query_start, subject_start, query_end, subject_end, score;
    std::vector<Seg> anchors;
};

struct WalkCase {
    const char* name;
    std::vector<Plant> plants;
    std::vector<Seg> chain;
    int32_t threshold;
    std::vector<ExpectedMA> mas;
    int32_t nb_output = 1000000;
    double entropy_min = 2.8;
    int32_t final_threshold = -1;  // -1: unchanged
    bool warns = false;
};

class ChainWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_globals();
        feature = make_feature();
        feature->diag_offset = kOffset;
    }
    std::unique_ptr<Feature> feature;
};

// Background: the query is all A, the subject all C, so that every pair
// outside the planted words scores -4 and no extension gains anything
// unless a case plants matching flanks.
TEST_F(ChainWalk, Branches)
{
    const std::string w = distinct_word();
    ASSERT_GE(w.size(), 60u);
    auto W = [&](size_t from, size_t to) { return w.substr(from, to - from); };
    std::string period;
    for (int i = 0; i < 5; ++i) period += "ACGT";
    // Query stretch ACGT x 5 + A: windows ACG, CGT, GTA 5 times, TAC 4 times.
    const double h_query = -(3 * (5.0 / 19) * std::log2(5.0 / 19) + (4.0 / 19) * std::log2(4.0 / 19));

    const WalkCase cases[] = {
        {"one tuple", {{300, 400, W(0, 20)}}, {{300, 400, 20}}, 30, {{300, 400, 320, 420, 100, {{300, 400, 20}}}}},
        {"estimate equal to the threshold is dropped", {{300, 400, W(0, 20)}}, {{300, 400, 20}}, 100, {}},
        {"estimate one above the threshold", {{300, 400, W(0, 20)}}, {{300, 400, 20}}, 99,
         {{300, 400, 320, 420, 100, {{300, 400, 20}}}}},
        {"join over a one-base gap", {{300, 400, W(0, 41)}}, {{300, 400, 20}, {321, 421, 20}}, 30,
         {{300, 400, 341, 441, 205, {{300, 400, 20}, {321, 421, 20}}}}},
        {"overlap of 3: estimate -31, both trimmed by 3", {{300, 400, W(0, 37)}}, {{300, 400, 20}, {317, 417, 20}},
         30, {{300, 400, 337, 437, 100 - 31 + 100, {{300, 400, 17}, {320, 420, 17}}}}},
        // T2 joins (25 + 50), but T3 straight from T1 (40 + 160) beats going
        // through T2 (75 - 51 + 160): T2 is dropped and T3 joined.
        {"look-ahead skips to a better partner", {{300, 400, W(0, 60)}},
         {{300, 400, 20}, {325, 425, 10}, {328, 428, 32}}, 30,
         {{300, 400, 360, 460, 300, {{300, 400, 20}, {328, 428, 32}}}}},
        // T3 overlaps T2 by 19 (225 - 111 + 100 < 225) but follows T1 well
        // (100 + 30 + 100 = 230): T3 replaces T2.
        {"replace the last tuple", {{300, 400, W(0, 46)}}, {{300, 400, 20}, {325, 425, 20}, {326, 426, 20}}, 30,
         {{300, 400, 346, 446, 230, {{300, 400, 20}, {326, 426, 20}}}}},
        // T2 pairs a copy of T1's word placed far along the query with T1's
        // subject segment: as strong as T1, it cannot join, and would close
        // T1; T3 after T1 pays instead, so T2 is skipped.
        {"skip the candidate", {{300, 400, W(0, 45)}, {600, -1, W(0, 20)}},
         {{300, 400, 20}, {600, 400, 20}, {325, 425, 20}}, 30,
         {{300, 400, 345, 445, 225, {{300, 400, 20}, {325, 425, 20}}}}},
        {"weaker second tuple split off as its own MA",
         {{300, 400, W(0, 30)}, {340, 520, W(30, 50)}},
         {{300, 400, 30}, {340, 520, 20}},
         30,
         {{340, 520, 360, 540, 100, {{340, 520, 20}}}, {300, 400, 330, 430, 150, {{300, 400, 30}}}}},
        {"stronger second tuple closes the first",
         {{300, 400, W(0, 20)}, {340, 520, W(20, 50)}},
         {{300, 400, 20}, {340, 520, 30}},
         30,
         {{300, 400, 320, 420, 100, {{300, 400, 20}}}, {340, 520, 370, 550, 150, {{340, 520, 30}}}}},
        {"nothing reaches the threshold", {{300, 400, W(0, 20)}, {340, 520, W(20, 50)}},
         {{300, 400, 20}, {340, 520, 30}}, 200, {}},
        // Query start 10: the left side lacks the full window, so the banded
        // extension (10 matches, 50) is used, not the quick one (3 pairs, 15).
        {"left room near the chunk start",
         {{10, 400, W(0, 20)}, {0, 390, W(40, 50)}},
         {{10, 400, 20}},
         120,
         {{0, 390, 30, 420, 150, {{10, 400, 20}}}}},
        {"three MAs with the default -O", {{300, 400, W(0, 20)}, {500, 600, W(20, 40)}, {700, 800, W(40, 60)}},
         {{300, 400, 20}, {500, 600, 20}, {700, 800, 20}}, 30,
         {{300, 400, 320, 420, 100, {{300, 400, 20}}},
          {500, 600, 520, 620, 100, {{500, 600, 20}}},
          {700, 800, 720, 820, 100, {{700, 800, 20}}}}},
        // -O 1: the second estimate of bucket 64 .. 127 raises the threshold
        // to 127, which the second and third candidates do not pass.
        {"threshold raised in mid-chain",
         {{300, 400, W(0, 20)}, {500, 600, W(20, 40)}, {700, 800, W(40, 60)}},
         {{300, 400, 20}, {500, 600, 20}, {700, 800, 20}},
         30,
         {{300, 400, 320, 420, 100, {{300, 400, 20}}}},
         1,
         2.8,
         127,
         true},
        {"entropy equal to the minimum is dropped", {{300, 400, period}}, {{300, 400, 20}}, 30, {}, 1000000,
         h_query},
        {"entropy just above the minimum", {{300, 400, period}}, {{300, 400, 20}}, 30,
         {{300, 400, 320, 420, 100, {{300, 400, 20}}}}, 1000000, h_query - 1e-9},
        {"a single base repeated: entropy 0, dropped even at minimum 0", {{300, 400, std::string(20, 'A')}},
         {{300, 400, 20}}, 30, {}, 1000000, 0.0},
    };

    for (const WalkCase& c : cases) {
        std::string qtext(1000, 'A');
        std::string stext(1000, 'C');
        for (const Plant& p : c.plants) {
            qtext.replace(p.query_pos, p.text.size(), p.text);
            if (p.subject_pos >= 0) stext.replace(p.subject_pos, p.text.size(), p.text);
        }
        const auto query = encode(qtext);
        const auto subject = encode(stext);
        gv_param.nb_output = c.nb_output;
        gv_param.entropy_min = c.entropy_min;
        feature->score_threshold = c.threshold;
        feature->MAcount.fill(0);
        feature->ma_head = feature->ma_tail = nullptr;

        TupleList chain;
        Tuple** link = &chain.first;
        for (const Seg& s : c.chain) {
            *link = make_tuple(s);
            link = &(*link)->next;
        }
        testing::internal::CaptureStderr();
        tuple_list_to_MA(&chain, query.data(), 1000, subject.data(), 1000, *feature);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(chain.first, nullptr) << c.name;
        std::vector<ExpectedMA> got;
        for (MA* ma = feature->ma_head; ma;) {
            ExpectedMA e{ma->query_start, ma->subject_start, ma->query_end, ma->subject_end, ma->score, {}};
            for (const Tuple* t = ma->tuples; t; t = t->next) e.anchors.push_back(seg_of(t));
            got.push_back(e);
            MA* next = ma->next;
            free_MA(ma);
            ma = next;
        }
        ASSERT_EQ(got.size(), c.mas.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const ExpectedMA& e = c.mas[i];
            const ExpectedMA& g = got[i];
            EXPECT_EQ(g.query_start, e.query_start) << c.name << " MA " << i;
            EXPECT_EQ(g.subject_start, e.subject_start) << c.name << " MA " << i;
            EXPECT_EQ(g.query_end, e.query_end) << c.name << " MA " << i;
            EXPECT_EQ(g.subject_end, e.subject_end) << c.name << " MA " << i;
            EXPECT_EQ(g.score, e.score) << c.name << " MA " << i;
            EXPECT_EQ(g.anchors, e.anchors) << c.name << " MA " << i;
        }
        EXPECT_EQ(feature->score_threshold, c.final_threshold < 0 ? c.threshold : c.final_threshold) << c.name;
        EXPECT_EQ(err.find("-O limit reached") != std::string::npos, c.warns) << c.name;
    }
}

TEST(ResolveOverlaps, TrimsBothTuples)
{
    struct Case {
        const char* name;
        Seg a, b;
        Seg a_after, b_after;
    } cases[] = {
        {"disjoint", {0, 0, 10}, {10, 10, 5}, {0, 0, 10}, {10, 10, 5}},
        {"same diagonal, 3 shared", {0, 0, 20}, {17, 17, 20}, {0, 0, 17}, {20, 20, 17}},
        {"overlap in the query only", {0, 0, 20}, {15, 25, 20}, {0, 0, 15}, {20, 30, 15}},
        {"second inside the first", {0, 0, 20}, {5, 5, 10}, {0, 0, 5}, {15, 15, 0}},
        {"first shorter than the overlap", {10, 10, 5}, {8, 8, 20}, {10, 10, 0}, {15, 15, 13}},
    };
    for (const Case& c : cases) {
        Tuple* a = make_tuple(c.a);
        Tuple* b = make_tuple(c.b);
        testing::internal::CaptureStderr();
        RESOLVE_OVERLAPS(a, b, kOffset);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(seg_with_offset(a), c.a_after) << c.name;
        EXPECT_EQ(seg_with_offset(b), c.b_after) << c.name;
        delete a;
        delete b;
    }
}

TEST(ResolveOverlaps, TuplesOutOfOrderAreReportedAndKept)
{
    Tuple* a = make_tuple({100, 100, 10});
    Tuple* b = make_tuple({0, 0, 10});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RESOLVE_OVERLAPS(a, b, kOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Displayed as stored: the diagonal still carries the offset 1000.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "* Warning : \"negative tuple size in RESOLVE_OVERLAPS\" \n"
              "\t tuple : [(     -900,     -890),(      100,      110)] \t diag :      1000 \t size :        10 \n"
              "\t tuple : [(    -1000,     -990),(        0,       10)] \t diag :      1000 \t size :        10 \n");
    EXPECT_EQ(seg_with_offset(a), (Seg{100, 100, 10}));
    EXPECT_EQ(seg_with_offset(b), (Seg{0, 0, 10}));
    delete a;
    delete b;
}

TEST(EntropyTest, TrinucleotideEntropy)
{
    const double two_thirds = -(2.0 / 3 * std::log2(2.0 / 3) + 1.0 / 3 * std::log2(1.0 / 3));
    struct Case {
        const char* text;
        int32_t start, length;
        double bits;
    } cases[] = {
        {"ACGT", 0, 4, 1.0},
        {"acgt", 0, 4, 1.0},                 // case ignored
        {"NCGT", 0, 4, 1.0},                 // N counts as A
        {"ACGTAC", 0, 6, 2.0},               // four distinct words
        {"AAAAC", 0, 5, two_thirds},         // AAA twice, AAC once
        {"TTACGT", 2, 4, 1.0},               // only the stretch counts
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0, 30, 0.0},
        {"AC", 0, 2, 0.0},                   // shorter than a word
    };
    for (const Case& c : cases) {
        const auto codes = encode(c.text);
        EXPECT_NEAR(Entropy(codes.data(), c.start, c.length, 3), c.bits, 1e-12) << c.text;
    }
}

}  // namespace
