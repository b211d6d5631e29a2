// The column letters of an MA ('=' identical, 'X' other pair, 'I' query base
// against a gap, 'D' subject base against a gap) on the worked examples of the
// traceback, and their tallies.
#include "traceback/alignment_columns.h"
#include "traceback_support.h"

using namespace tbtest;

TEST(AlignmentColumns, WorkedExamples)
{
    default_scoring();
    struct Case {
        const char* what;
        std::string query, subject;
        int32_t qs, ss, qe, se;
        std::vector<Anchor> anchors;
        std::string expected;
    } cases[] = {
        // GATTACAACGTACGTAC-TTGACCGGTTAACCG-ATCA over
        // GAT-ACAACGTACGTACTTTGACCGGTTAACCGAATCA
        {"left, middle and right regions", kGattacaQuery, kGattacaSubject, 0, 0, 36, 37, {{7, 6, 10}, {21, 21, 10}},
         "===I=============D===============D===="},
        // ACGT-ACGTAC as a left region, ACG-TACGTAC as a right one
        {"left region gap next to the anchor", "ACGTACGTAC" "GGGCCCTTTA", "ACGTTACGTAC" "GGGCCCTTTA", 0, 0, 20, 21,
         {{10, 11, 10}}, "====D" "======" "=========="},
        {"right region gap towards its start", "GGGCCCTTTA" "ACGTACGTAC", "GGGCCCTTTA" "ACGTTACGTAC", 0, 0, 20, 21,
         {{0, 0, 10}}, "==========" "===D" "======="},
        // lowercase against uppercase, N against N and U against T are identical
        {"case, N and U", "ACGTNacgU", "ACTTNACGT", 0, 0, 9, 9, {{0, 0, 9}}, "==X======"},
        {"an empty middle segment gives gap columns only", "ACGTACGTAC" "TTGCA", "ACGTACGTAC" "GGG" "TTGCA", 0, 0, 15,
         18, {{0, 0, 10}, {10, 13, 5}}, "==========" "DDD" "====="},
    };
    for (const Case& c : cases) {
        const auto q = encode(c.query);
        const auto s = encode(c.subject);
        MA* ma = make_ma(c.qs, c.ss, c.qe, c.se, c.anchors);
        EXPECT_EQ(alignment_columns_MA(q.data(), s.data(), *ma), c.expected) << c.what;
        free_MA(ma);
    }
}

TEST(AlignmentColumns, Tallies)
{
    struct Case {
        std::string columns;
        long identical, mismatched, query_gaps, subject_gaps, opens;
    } cases[] = {
        {"", 0, 0, 0, 0, 0},
        {"===I=============D===============D====", 35, 0, 1, 2, 3},
        // a run that turns from one side to the other is two CIGAR operations
        {"==IIDD=X=", 4, 1, 2, 2, 2},
        {"DD=II", 1, 0, 2, 2, 2},
        {"XXX", 0, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ColumnCounts t = count_columns(c.columns);
        EXPECT_EQ(t.identical, c.identical) << c.columns;
        EXPECT_EQ(t.mismatched, c.mismatched) << c.columns;
        EXPECT_EQ(t.query_gap_bases, c.query_gaps) << c.columns;
        EXPECT_EQ(t.subject_gap_bases, c.subject_gaps) << c.columns;
        EXPECT_EQ(t.gap_opens, c.opens) << c.columns;
        EXPECT_EQ(t.columns(), static_cast<long>(c.columns.size())) << c.columns;
    }
}
