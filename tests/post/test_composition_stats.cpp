// Composition-based statistics: the letter pairs of an MA by stretch and
// class, the lambda of the class null, and the rescaled score, alone and as
// the filter applies them.
#include "post/composition_stats.h"

#include <gtest/gtest.h>

#include <string>

#include "core/records.h"
#include "post/filtering.h"
#include "stats/karlin_altschul.h"
#include "traceback/traceback_support.h"

using namespace tbtest;

namespace {

constexpr double kUniformLambda = 0.17758;  // default costs, equal base frequencies

int64_t pairs_in(const PhasePairs& p)
{
    int64_t n = 0;
    for (const auto& counts : p.count)
        for (const auto& row : counts)
            for (int64_t c : row) n += c;
    return n;
}

// n pairs of every one of the 16 letter pairs in class k.
void fill_uniform(PhasePairs& p, int k, int64_t n)
{
    for (auto& row : p.count[k])
        for (int64_t& c : row) c = n;
}

// Pairs drawn from query and subject compositions (counts out of 10 per
// letter pair row and column) in class k: count[i][j] = n x fq[i] x fs[j].
void fill_composition(PhasePairs& p, int k, const int (&fq)[4], const int (&fs)[4], int64_t n)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) p.count[k][i][j] = n * fq[i] * fs[j];
}

class CompositionStats : public ::testing::Test {
protected:
    void SetUp() override
    {
        default_scoring();
        saved_ = gv_base_frequencies;
        gv_base_frequencies = nullptr;  // the prior's background is then 1/4 a letter
    }
    void TearDown() override { gv_base_frequencies = saved_; }
    double** saved_ = nullptr;
};

}  // namespace

TEST_F(CompositionStats, PairsAreCountedByStretchAndClass)
{
    // Query positions 0.. face subject positions 1..: the pairs fall in the
    // classes (0,1), (1,2) and (2,0) only.
    const std::string q(1000, 'A');
    const std::string s(1001, 'C');
    const auto qc = encode(q);
    const auto sc = encode(s);
    MA* ma = make_ma(0, 1, 1000, 1001, {{0, 1, 1000}});
    const std::vector<PhasePairs> stretches = count_phase_pairs(qc.data(), sc.data(), *ma);
    ASSERT_EQ(stretches.size(), 3u);  // 1000 bases: round(1000 / 400) stretches
    int64_t total = 0;
    for (const PhasePairs& p : stretches) {
        const int64_t n = pairs_in(p);
        EXPECT_GE(n, 333);
        EXPECT_LE(n, 334);
        total += n;
        for (int k = 0; k < 9; ++k) {
            const bool expected_class = k == 0 * 3 + 1 || k == 1 * 3 + 2 || k == 2 * 3 + 0;
            if (!expected_class) EXPECT_EQ(p.count[k][0][1], 0) << "class " << k;
            else EXPECT_GT(p.count[k][0][1], 100) << "class " << k;
        }
    }
    EXPECT_EQ(total, 1000);
    free_MA(ma);

    // N and other codes are no letter pair; a short MA is one stretch.
    const auto nq = encode("ACGTNNACGT");
    const auto ns = encode("ACGTACRCGT");
    MA* short_ma = make_ma(0, 0, 10, 10, {{0, 0, 10}});
    const std::vector<PhasePairs> one = count_phase_pairs(nq.data(), ns.data(), *short_ma);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(pairs_in(one[0]), 7);
    free_MA(short_ma);
}

TEST_F(CompositionStats, LambdaOfTheClassNull)
{
    double uniform_joint[4][4];
    for (auto& row : uniform_joint)
        for (double& v : row) v = 1.0 / 16;
    double* rows[4] = {uniform_joint[0], uniform_joint[1], uniform_joint[2], uniform_joint[3]};
    EXPECT_NEAR(compute_lambda(rows), kUniformLambda, 5e-6);

    struct Case {
        const char* what;
        std::vector<PhasePairs> stretches;
        double expected;
    };
    std::vector<Case> cases;
    {
        Case c{"equal counts in every class", std::vector<PhasePairs>(1), kUniformLambda};
        for (int k = 0; k < 9; ++k) fill_uniform(c.stretches[0], k, 50);
        cases.push_back(c);
    }
    {
        Case c{"no pair", std::vector<PhasePairs>(2), -1.0};
        cases.push_back(c);
    }
    {
        // G and C against G and C: the expected score (5 + 5 - 4 - 4) / 4 is positive.
        Case c{"expected score not negative", std::vector<PhasePairs>(1), 0.0};
        const int gc[4] = {0, 5, 5, 0};
        fill_composition(c.stretches[0], 4, gc, gc, 100);
        cases.push_back(c);
    }
    for (const Case& c : cases) EXPECT_NEAR(phase_lambda(c.stretches), c.expected, 5e-6) << c.what;

    // Only A against C: no pair of the alignment scores above 0, yet the
    // prior's pseudo-pairs keep lambda computable (and above the uniform one,
    // which the rescaling then keeps).
    std::vector<PhasePairs> mismatches(1);
    mismatches[0].count[0][0][1] = 500;
    EXPECT_GT(phase_lambda(mismatches), kUniformLambda);

    // The same pairs in fewer classes or stretches look less biased: the class
    // (and the stretch) null sees the bias that pooling averages away.
    const int gc_rich[4] = {1, 4, 4, 1};
    const int at_rich[4] = {4, 1, 1, 4};
    std::vector<PhasePairs> by_class(1), pooled_classes(1);
    fill_composition(by_class[0], 0, gc_rich, gc_rich, 40);
    fill_composition(by_class[0], 4, at_rich, at_rich, 40);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            pooled_classes[0].count[8][i][j] = by_class[0].count[0][i][j] + by_class[0].count[4][i][j];
    std::vector<PhasePairs> by_stretch(2), pooled_stretches(1);
    fill_composition(by_stretch[0], 0, gc_rich, gc_rich, 40);
    fill_composition(by_stretch[1], 0, at_rich, at_rich, 40);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            pooled_stretches[0].count[0][i][j] = by_stretch[0].count[0][i][j] + by_stretch[1].count[0][i][j];
    const double classes = phase_lambda(by_class), pooled = phase_lambda(pooled_classes);
    EXPECT_GT(classes, 0.0);
    EXPECT_LT(classes, pooled - 0.01);
    EXPECT_LT(phase_lambda(by_stretch), phase_lambda(pooled_stretches) - 0.01);
    EXPECT_NEAR(pooled, kUniformLambda, 1e-4);  // the two biases pooled look uniform

    // Few pairs of a bias move lambda less than many pairs of the same bias:
    // the prior pulls a short alignment's classes towards the background.
    std::vector<PhasePairs> few(1), many(1);
    fill_composition(few[0], 0, gc_rich, gc_rich, 1);
    fill_composition(many[0], 0, gc_rich, gc_rich, 100);
    EXPECT_GT(phase_lambda(few), phase_lambda(many) + 0.005);
    EXPECT_LT(phase_lambda(few), kUniformLambda);
}

TEST_F(CompositionStats, RescaledScore)
{
    struct Case {
        int32_t score;
        double local, global;
        int32_t expected;
    } cases[] = {
        {100, 0.1, 0.2, 50},   // half the lambda, half the score
        {101, 0.1, 0.2, 50},   // rounded down
        {100, 0.3, 0.2, 100},  // never raised
        {100, 0.2, 0.2, 100},
        {100, 0.0, 0.2, 0},    // no score is significant under the null
        {100, -1.0, 0.2, 100}, // lambda not computable: the score stands
    };
    for (const Case& c : cases)
        EXPECT_EQ(rescale_score(c.score, c.local, c.global), c.expected)
            << c.score << " " << c.local << " " << c.global;
}

TEST_F(CompositionStats, FilterRescalesOnlyWhenAsked)
{
    // Uniform composition in every class: the score stands. A G/C-only
    // alignment (positive expected score under its own composition) drops to 0.
    std::string uniform_q, uniform_s;
    const std::string letters = "ACGT";
    for (int i = 0; i < 240; ++i) uniform_q += letters[(i / 3) % 4];  // each class A, C, G, T alike
    uniform_s = uniform_q;
    std::string gc_q, gc_s;
    for (int i = 0; i < 240; ++i) {
        gc_q += (i * 7 % 5) < 2 ? 'G' : 'C';
        gc_s += (i * 11 % 5) < 3 ? 'C' : 'G';
    }
    struct Case {
        const char* what;
        const std::string &q, &s;
        bool option;
        int dropped;
        bool score_kept;
    } cases[] = {
        {"uniform, option on", uniform_q, uniform_s, true, 0, true},
        {"G/C only, option off", gc_q, gc_s, false, 0, true},
        {"G/C only, option on", gc_q, gc_s, true, 1, false},
    };
    for (const Case& c : cases) {
        default_scoring();
        gv_param.lambda = kUniformLambda - 1e-4;  // just below the uniform null's
        gv_param.entropy_min = 0.0;
        gv_param.composition_stats = c.option;
        FeatureFixture fx;
        fx.feature.score_threshold = 10;
        const auto qc = encode(c.q);
        const auto sc = encode(c.s);
        MA* ma = make_ma(0, 0, 240, 240, {{0, 0, 240}});
        ma->score = 500;
        EXPECT_EQ(filter_MA(fx.feature, *ma, qc.data(), sc.data()), c.dropped) << c.what;
        if (c.score_kept) EXPECT_EQ(ma->score, 500) << c.what;
        else EXPECT_LE(ma->score, 10) << c.what;
        free_MA(ma);
    }
}
