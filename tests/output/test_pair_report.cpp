#include "output/pair_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records.h"

namespace {

// An MA over the given columns: query from qs, subject from ss.
MA over(const std::string& columns, int32_t qs, int32_t ss, bool reverse)
{
    MA ma;
    ma.query_start = qs;
    ma.subject_start = ss;
    int32_t q = qs, s = ss;
    for (char c : columns) {
        q += c != 'D';
        s += c != 'I';
    }
    ma.query_end = q;
    ma.subject_end = s;
    ma.reverse = reverse;
    return ma;
}

std::string times(char c, int n) { return std::string(static_cast<size_t>(n), c); }

struct Expected {
    Range query, subject;
    int64_t identical, columns;
};

struct Case {
    const char* name;
    std::string columns;
    bool reverse;
    std::vector<Expected> pieces;
};

// Query from 100 on a record of 1000 bases, subject from 500.
TEST(PairReport, LongGapRunsCutAnAlignmentIntoPieces)
{
    const std::string left = "==X==", right = "===X=";  // 4 identical of 5 columns each
    const Case cases[] = {
        {"a run of 90 stays in", left + times('I', 90) + right, false, {{{100, 200}, {500, 510}, 8, 100}}},
        {"a run of 91 is cut out", left + times('I', 91) + right, false,
         {{{100, 105}, {500, 505}, 4, 5}, {{196, 201}, {505, 510}, 4, 5}}},
        {"subject bases alike", left + times('D', 91) + right, false,
         {{{100, 105}, {500, 505}, 4, 5}, {{105, 110}, {596, 601}, 4, 5}}},
        // 50 query bases then 50 subject bases against gaps: one run of 100.
        {"a run that switches sides is one run", left + times('I', 50) + times('D', 50) + right, false,
         {{{100, 105}, {500, 505}, 4, 5}, {{155, 160}, {555, 560}, 4, 5}}},
        {"two short runs apart stay in", left + times('I', 60) + "=" + times('D', 60) + right, false,
         {{{100, 171}, {500, 571}, 9, 131}}},
        // The query range of a reverse MA counts on the reverse complement:
        // strand 100..105 is forward 895..900.
        {"reverse strand", left + times('I', 91) + right, true,
         {{{895, 900}, {500, 505}, 4, 5}, {{799, 804}, {505, 510}, 4, 5}}},
    };
    for (const Case& c : cases) {
        const MA ma = over(c.columns, 100, 500, c.reverse);
        const std::vector<AlignedPiece> pieces = aligned_pieces(ma, c.columns, 1000);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].query, c.pieces[i].query) << c.name << " piece " << i;
            EXPECT_EQ(pieces[i].subject, c.pieces[i].subject) << c.name << " piece " << i;
            EXPECT_EQ(pieces[i].identical, c.pieces[i].identical) << c.name << " piece " << i;
            EXPECT_EQ(pieces[i].columns, c.pieces[i].columns) << c.name << " piece " << i;
        }
    }
}

TEST(PairReport, TrivialSelfAlignmentIsTheSameRangeForward)
{
    MA ma = over("=====", 10, 10, false);
    EXPECT_TRUE(is_trivial_self_alignment(ma));
    ma.reverse = 1;
    EXPECT_FALSE(is_trivial_self_alignment(ma));
    MA shifted = over("=====", 10, 11, false);
    EXPECT_FALSE(is_trivial_self_alignment(shifted));
    MA other = over("=====", 10, 10, false);
    other.subject_chunk = 1;
    EXPECT_FALSE(is_trivial_self_alignment(other));
}

}  // namespace
