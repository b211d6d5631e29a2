#include "traceback/alignment_stats.h"

#include "traceback_support.h"

using namespace tbtest;

namespace {

struct Expected {
    int triplet[3];
    int transitions, transversions;
    int gap_columns, query_gap_bases, subject_gap_bases, query_gap_opens, subject_gap_opens;
    int subject_triplet[3];
    long query_tri, subject_tri, match_tri, joint_tri;
};

void expect_stats(const MA& ma, const FeatureFixture& fx, const Expected& e, const std::string& label)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ma.triplet_mutations[k], e.triplet[k]) << label << " phase " << k;
        EXPECT_EQ(ma.subject_triplet_mutations[k], e.subject_triplet[k]) << label << " phase " << k;
    }
    EXPECT_EQ(ma.transitions, e.transitions) << label;
    EXPECT_EQ(ma.transversions, e.transversions) << label;
    EXPECT_EQ(ma.gap_columns, e.gap_columns) << label;
    EXPECT_EQ(ma.query_gap_bases, e.query_gap_bases) << label;
    EXPECT_EQ(ma.subject_gap_bases, e.subject_gap_bases) << label;
    EXPECT_EQ(ma.query_gap_opens, e.query_gap_opens) << label;
    EXPECT_EQ(ma.subject_gap_opens, e.subject_gap_opens) << label;
    if (e.query_tri >= 0) {
        EXPECT_EQ(total(fx.feature.query_tri_count), e.query_tri) << label;
        EXPECT_EQ(total(fx.feature.subject_tri_count), e.subject_tri) << label;
        EXPECT_EQ(total(fx.feature.match_tri_count), e.match_tri) << label;
        EXPECT_EQ(fx.joint_total(), e.joint_tri) << label;
    }
}

}  // namespace

TEST(AlignmentStats, WorkedMAs)
{
    default_scoring();
    struct Case {
        const char* label;
        std::string query, subject;
        int32_t qs, ss, qe, se;
        std::vector<Anchor> anchors;
        Expected expected;
    } cases[] = {
        // Mismatches at 3 (G/T, transversion) and 5 (T/C, transition).
        {"ungapped", "ACGGTTCA", "ACGTTCCA", 0, 0, 8, 8, {{0, 0, 8}},
         {{1, 0, 1}, 1, 1, 0, 0, 0, 0, 0, {1, 0, 1}, 6, 6, 1, 6}},
        {"two anchors", kGattacaQuery, kGattacaSubject, 0, 0, 36, 37, {{7, 6, 10}, {21, 21, 10}},
         {{0, 0, 0}, 0, 0, 3, 1, 2, 1, 2, {0, 0, 0}, 33, 33, 27, 33}},
        // A left region holding a run of two subject bases against gaps.
        {"left run", "ACGTACGTACGTACGTAC", "ACGTACGTTTACGTACGTAC", 0, 0, 18, 20, {{14, 16, 4}},
         {{0, 0, 0}, 0, 0, 2, 0, 2, 0, 1, {0, 0, 0}, -1, -1, -1, -1}},
        // Case and U against T are identities.
        {"case and U", "aCgUu", "ACGTT", 0, 0, 5, 5, {{0, 0, 5}},
         {{0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0}, 3, 3, 3, 3}},
        // Transitions of ambiguity codes differ only in the bit of value 2.
        {"ambiguity", "RKWVHA", "NSMDBC", 0, 0, 6, 6, {{0, 0, 6}},
         {{2, 2, 2}, 5, 1, 0, 0, 0, 0, 0, {2, 2, 2}, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        const auto q = encode(c.query);
        const auto s = encode(c.subject);
        MA* ma = make_ma(c.qs, c.ss, c.qe, c.se, c.anchors);
        FeatureFixture fx;
        alignment_SG_stats_MA(q.data(), s.data(), *ma, fx.feature);
        expect_stats(*ma, fx, c.expected, c.label);
        free_MA(ma);
    }
}

TEST(AlignmentStats, TrinucleotideTablesHoldTheRightWords)
{
    default_scoring();
    // Query AAACG against subject AAACC: query words AAA AAC ACG, subject AAA
    // AAC ACC; identical run AAAC gives AAA and AAC; the joint table skips
    // the pair that holds AAA.
    const auto q = encode("AAACG");
    const auto s = encode("AAACC");
    MA* ma = make_ma(0, 0, 5, 5, {{0, 0, 5}});
    FeatureFixture fx;
    alignment_SG_stats_MA(q.data(), s.data(), *ma, fx.feature);
    const int AAA = 0, AAC = 1, ACG = 6, ACC = 5;
    EXPECT_EQ(fx.feature.query_tri_count[AAA], 1);
    EXPECT_EQ(fx.feature.query_tri_count[AAC], 1);
    EXPECT_EQ(fx.feature.query_tri_count[ACG], 1);
    EXPECT_EQ(fx.feature.subject_tri_count[ACC], 1);
    EXPECT_EQ(fx.feature.match_tri_count[AAA], 1);
    EXPECT_EQ(fx.feature.match_tri_count[AAC], 1);
    EXPECT_EQ(total(fx.feature.match_tri_count), 2);
    EXPECT_EQ(fx.feature.joint_tri_count[AAC][AAC], 1);
    EXPECT_EQ(fx.feature.joint_tri_count[ACG][ACC], 1);
    EXPECT_EQ(fx.joint_total(), 2);
    EXPECT_EQ(ma->triplet_mutations[1], 1);  // query position 4
    EXPECT_EQ(ma->transversions, 1);          // G against C
    free_MA(ma);

    // AAA on the query side alone also keeps a pair out of the joint table.
    const auto q2 = encode("AAAC");
    const auto s2 = encode("AGAC");
    MA* ma2 = make_ma(0, 0, 4, 4, {{0, 0, 4}});
    FeatureFixture fx2;
    alignment_SG_stats_MA(q2.data(), s2.data(), *ma2, fx2.feature);
    EXPECT_EQ(fx2.joint_total(), 1);
    EXPECT_EQ(fx2.feature.joint_tri_count[AAC][16 * 2 + 1], 1);  // AAC with GAC
    free_MA(ma2);
}

TEST(AlignmentStats, MembersAccountOneRegionEach)
{
    default_scoring();
    // ACG-TACGTAC as a middle or right region, ACGT-ACGTAC as a left one:
    // one subject base against a gap, opening its run, and 10 identities.
    const auto q = encode("ACGTACGTAC");
    const auto s = encode("ACGTTACGTAC");
    using Member = void (*)(const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t, StatsState&);
    struct Case {
        Member member;
        bool left;
    } cases[] = {{alignment_SG_stats_Border_noflush, false},
                 {right_alignment_SG_stats_Border, false},
                 {left_alignment_SG_stats_Border, true}};
    for (const Case& c : cases) {
        MA ma;
        FeatureFixture fx;
        StatsState st;
        st.ma = &ma;
        st.feature = &fx.feature;
        c.member(q.data(), c.left ? 10 : 0, 10, s.data(), c.left ? 11 : 0, 11, st);
        EXPECT_EQ(ma.gap_columns, 1);
        EXPECT_EQ(ma.subject_gap_bases, 1);
        EXPECT_EQ(ma.subject_gap_opens, 1);
        EXPECT_EQ(ma.transitions + ma.transversions, 0);
        // Runs of identities: 3 + 7 (middle/right) or 4 + 6 (left).
        EXPECT_EQ(total(fx.feature.match_tri_count), c.left ? 2 + 4 : 1 + 5);
        EXPECT_EQ(total(fx.feature.query_tri_count), 8);
    }
}
