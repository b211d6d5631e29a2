/*
 * Captures the printed alignment blocks and compares them line by line with expected text. A block
 * is six lines: query ruler, query letters, marks, subject letters, subject ruler and an empty
 * line. Columns gather in buffers that outlive a call and are written as a block of 80 or on a
 * flush, so each test has to leave them empty for the next. Query positions also depend on the
 * global chunk sizes, which the tests set before they display anything.
 */
#include "traceback/alignment_display.h"

#include <sstream>

#include "sequence/sequence_set.h"
#include "traceback_support.h"

using namespace tbtest;

namespace {

std::string blanks(int k) { return std::string(k, ' '); }

// Splits printed text into lines (without their "\n").
std::vector<std::string> lines_of(const std::string& text)
{
    // The empty line that closes a block is kept as "", but the final newline adds no further
    // entry, so the line counts below are multiples of six.
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// A ruler of `width` blanks with labels "|p" placed at the given columns.
std::string ruler(int width, std::initializer_list<std::pair<int, long>> labels)
{
    // A label has to end within the width, otherwise replace would lengthen the string.
    std::string r = blanks(width);
    for (auto [column, position] : labels) {
        const std::string label = "|" + std::to_string(position);
        r.replace(column, label.size(), label);
    }
    return r;
}

}  // namespace

TEST(AlignmentDisplay, WorkedBlockOnBothStrands)
{
    default_scoring();
    // On the reverse strand positions count down from the chunk size: the base at index 1 is
    // labelled 41 - 1 = 40, where the forward strand would call it 2.
    gv_query_set.chunksize = {41, 41};
    const auto q = encode(kGattacaQuery);
    const auto s = encode(kGattacaSubject);
    const std::string marks = blanks(0) + std::string(3, '|') + " " + std::string(13, '|') + " " +
                              std::string(15, '|') + " " + std::string(4, '|');
    struct Case {
        uint8_t reverse;
        std::string query_ruler;
    } cases[] = {
        {0, blanks(9) + "|10" + blanks(8) + "|20" + blanks(7) + "|30" + blanks(5)},
        {1, blanks(1) + "|40" + blanks(7) + "|30" + blanks(8) + "|20" + blanks(7) + "|10" + blanks(3)},
    };
    for (const Case& c : cases) {
        MA* ma = gattaca_ma();
        ma->reverse = c.reverse;
        ma->query_chunk = 1;
        const auto lines = lines_of(capture([&](FILE* out) { display_alignment_SG_MA(q.data(), s.data(), *ma, out); }));
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], c.query_ruler);
        EXPECT_EQ(lines[1], "GATTACAACGTACGTAC-TTGACCGGTTAACCG-ATCA");
        EXPECT_EQ(lines[2], marks);
        EXPECT_EQ(lines[3], "GAT-ACAACGTACGTACTTTGACCGGTTAACCGAATCA");
        EXPECT_EQ(lines[4], blanks(10) + "|10" + blanks(7) + "|20" + blanks(7) + "|30" + blanks(5));
        EXPECT_EQ(lines[5], "");
        free_MA(ma);
    }
}

TEST(AlignmentDisplay, LabelRunningPastTheBlockIsCut)
{
    // 11 columns, query positions 1 to 10 with a gap in column 9, subject
    // positions 41 to 51: both labels that start near the end are dropped
    // together with the blank before them.
    const std::string text = capture([](FILE* out) {
        for (int col = 0; col < 11; ++col) {
            const bool gap = col == 9;
            // The gap column is given the position of the base that follows it, so 10 occurs in
            // two columns.
            const long qpos = col < 9 ? col + 1 : 10;
            display_add_column(gap ? '-' : 'A', qpos, gap ? ' ' : '|', 'A', 41 + col, out);
        }
        display_flush(out);
    });
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 6u);
    // The gap column takes no label, so "|10" would start in column 10. It does not fit, and of
    // the ten blanks before it the last goes too, leaving nine.
    EXPECT_EQ(lines[0], blanks(9));
    EXPECT_EQ(lines[1], "AAAAAAAAA-A");
    // Subject position 50 is in column 9, so nine blanks come before its label and eight remain.
    EXPECT_EQ(lines[4], blanks(8));
    // The buffers are empty again: a flush now writes nothing.
    EXPECT_EQ(capture([](FILE* out) { display_flush(out); }), "");
}

TEST(AlignmentDisplay, TwoHundredColumnsInBlocksOf80)
{
    default_scoring();
    gv_query_set.chunksize = {200};
    std::string seq;
    for (int i = 0; i < 200; ++i) seq += "ACGT"[i % 4];
    const auto q = encode(seq);
    MA* ma = make_ma(0, 0, 200, 200, {{0, 0, 200}});
    const auto lines = lines_of(capture([&](FILE* out) { display_alignment_SG_MA(q.data(), q.data() + 0, *ma, out); }));
    free_MA(ma);
    // 200 columns make blocks of 80, 80 and 40, and 3 * 6 = 18 lines.
    ASSERT_EQ(lines.size(), 18u);
    const int widths[] = {80, 80, 40};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(lines[6 * b + 1], seq.substr(80 * b, widths[b]));
        EXPECT_EQ(lines[6 * b + 2], std::string(widths[b], '|'));
        EXPECT_EQ(lines[6 * b + 5], "");
    }
    // Labels 80 and 160 (in column 79) do not fit; 200 runs past the last block.
    EXPECT_EQ(lines[0], ruler(80, {{9, 10}, {19, 20}, {29, 30}, {39, 40}, {49, 50}, {59, 60}, {69, 70}}));
    EXPECT_EQ(lines[6], ruler(80, {{9, 90}, {19, 100}, {29, 110}, {39, 120}, {49, 130}, {59, 140}, {69, 150}}));
    // The last block starts at position 161, so 200 is in column 39 and "|200" would run past
    // column 40. Dropping it with the blank before it ends the ruler after 38 characters, whereas
    // the full blocks keep all 80.
    EXPECT_EQ(lines[12], ruler(40, {{9, 170}, {19, 180}, {29, 190}}).substr(0, 38));
    EXPECT_EQ(lines[16], lines[12]);
}

TEST(AlignmentDisplay, LabelEndingInTheLastColumnIsNotWritten)
{
    default_scoring();
    // From query and subject position 23: label 100 would start in column 77
    // and end in column 80, one past the block.
    gv_query_set.chunksize = {120};
    std::string seq;
    for (int i = 0; i < 120; ++i) seq += "ACGT"[i % 4];
    const auto q = encode(seq);
    MA* ma = make_ma(22, 22, 102, 102, {{22, 22, 80}});
    const auto lines = lines_of(capture([&](FILE* out) { display_alignment_SG_MA(q.data(), q.data(), *ma, out); }));
    free_MA(ma);
    // Exactly 80 columns fill one block, and the end of the alignment must not add an empty second
    // one.
    ASSERT_EQ(lines.size(), 6u);
    const std::string expected =
        ruler(80, {{7, 30}, {17, 40}, {27, 50}, {37, 60}, {47, 70}, {57, 80}, {67, 90}});
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(lines[4], expected);
}

TEST(AlignmentDisplay, LettersAndMarks)
{
    default_scoring();
    gv_query_set.chunksize = {6};
    // Lowercase stays lowercase; identical letters (case ignored, U as T) get
    // "|", transitions ":", anything else ".".
    const auto q = encode("acgTUA");
    const auto s = encode("ACGtTC");
    const auto r = encode("GTGACN");
    // Against GTGACN the pairs are a/G and c/T (transitions), g/G (identical), T/A (neither), U/C
    // (a transition, with U read as T) and A/N (neither), which spells "::|.:.".
    struct Case {
        const std::vector<uint8_t>* subject;
        const char* subject_line;
        const char* marks;
    } cases[] = {{&s, "ACGtTC", "|||||."}, {&r, "GTGACN", "::|.:."}};
    for (const Case& c : cases) {
        MA* ma = make_ma(0, 0, 6, 6, {{0, 0, 6}});
        const auto lines =
            lines_of(capture([&](FILE* out) { display_alignment_SG_MA(q.data(), c.subject->data(), *ma, out); }));
        free_MA(ma);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[1], "acgTUA");
        EXPECT_EQ(lines[2], c.marks);
        EXPECT_EQ(lines[3], c.subject_line);
    }
}

TEST(AlignmentDisplay, NbDigits)
{
    // The result is a width in characters: 0 takes one, and a minus sign counts, so -10 takes
    // three.
    struct Case {
        long v;
        int digits;
    } cases[] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {-1, 2}, {-10, 3}, {1000000000, 10}};
    for (const Case& c : cases) EXPECT_EQ(nb_digits(c.v), c.digits) << c.v;
}
