// The nucleotide code tables, the reverse strand of a set and the dots table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/sequence_set.h"
#include "sequence_test_support.h"

namespace {

TEST(NucleotideCodes, TablesFollowTheLetterOrder)
{
    EXPECT_STREQ(code_letter, "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb");
    // Per uppercase letter: base, complement letter, excluded from seeds.
    const struct {
        char letter;
        // Ambiguity letters still need a base: R counts as A and Y as C, while the remaining ones
        // get 0 and are kept out of seeds by the excluded flag.
        int base;
        char complement;
        int excluded;
    } rows[] = {
        {'A', 0, 'T', 0}, {'C', 1, 'G', 0}, {'G', 2, 'C', 0}, {'T', 3, 'A', 0}, {'R', 0, 'Y', 0}, {'Y', 1, 'R', 0},
        {'N', 0, 'N', 1}, {'U', 3, 'A', 0}, {'K', 0, 'M', 1}, {'W', 0, 'W', 1}, {'S', 0, 'S', 1}, {'M', 0, 'K', 1},
        {'V', 0, 'B', 1}, {'H', 0, 'D', 1}, {'D', 0, 'H', 1}, {'B', 0, 'V', 1},
    };
    for (int code = 0; code < 16; ++code) {
        const auto& row = rows[code];
        SCOPED_TRACE(row.letter);
        // Fatal, since the rows are indexed by code and a shifted row would make the checks after
        // it meaningless.
        ASSERT_EQ(code_letter[code], row.letter);
        const int lower = code + 16;
        EXPECT_EQ(code_letter[lower], tolower(row.letter));
        EXPECT_EQ(code_base[code], row.base);
        EXPECT_EQ(code_base[lower], row.base);
        // Complementing twice does not bring back U: U gives A, but A gives T.
        EXPECT_EQ(code_letter[code_complement[code]], row.complement);
        EXPECT_EQ(code_letter[code_complement[lower]], tolower(row.complement));
        EXPECT_EQ(seed_excluded[code], row.excluded);
        EXPECT_EQ(seed_excluded[lower], row.excluded);
        EXPECT_EQ(gv_letter_code[static_cast<uint8_t>(row.letter)], code);
        EXPECT_EQ(gv_letter_code[static_cast<uint8_t>(tolower(row.letter))], lower);
    }
    EXPECT_EQ(kCodeN, gv_letter_code['N']);
    int letters = 0;
    // 0xFF marks a byte that is no letter, so 16 letters in two cases must leave 32 entries with
    // another value.
    for (int byte = 0; byte < 256; ++byte) letters += gv_letter_code[byte] != 0xFF;
    EXPECT_EQ(letters, 32) << "every other byte is no nucleotide letter";
}

// Lays the chunks end to end without separators; size counts letters only, and the closing kCodeN
// lies outside it. For "AAC" and "GT" the starts are 0 and 3 and the size is 5.
SequenceSet set_of(const std::vector<std::string>& chunks)
{
    SequenceSet set;
    for (const std::string& chunk : chunks) {
        set.chunkstart.push_back(set.size);
        set.chunksize.push_back(static_cast<int32_t>(chunk.size()));
        set.chunkname.push_back("c");
        for (uint8_t code : codes_of(chunk)) set.data.push_back(code);
        set.size += static_cast<int64_t>(chunk.size());
    }
    set.nbchunks = static_cast<int32_t>(chunks.size());
    set.data.push_back(kCodeN);
    return set;
}

TEST(ReverseComplement, EachChunkInItsOwnRange)
{
    const struct {
        std::vector<std::string> chunks;
        // Chunks keep their order and only their insides turn: "AAC", "GT" gives "GTT" then "AC",
        // not "ACGTT".
        std::string reverse;
    } cases[] = {
        {{"ACGTN"}, "NACGT"},
        {{"aCGr"}, "yCGt"},
        {{"U"}, "A"},
        {{"u"}, "a"},
        {{"AAC", "GT"}, "GTTAC"},
        {{"RYKMSWBDHVN"}, "NBDHVWSKMRY"},
        {{"A", "C", "GGT"}, "TGACC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reverse);
        const SequenceSet set = set_of(c.chunks);
        const std::vector<uint8_t> reverse = CreateDataReverseComplement(set);
        // Fatal, because the checks below read up to index set.size.
        ASSERT_EQ(reverse.size(), static_cast<size_t>(set.size) + 1);
        EXPECT_EQ(letters_of(reverse.data(), set.size), c.reverse);
        EXPECT_EQ(reverse[set.size], kCodeN) << "sentinel after the last chunk";
    }
}

// The expected shares are differences of running totals rounded up, so they add up to the budget:
// sizes 1, 1 and 98 with 80 dots give ceil(0.8) = 1, ceil(1.6) = 2 and 80, hence 1, 1 and 78. A
// chunk can get 0 when the totals before it already reach the budget, as the one-letter chunk of
// the last row does.
TEST(DotsTable, SharesAddUpToTheBudget)
{
    const struct {
        const char* label;
        std::vector<int32_t> sizes;
        int32_t budget;
        std::vector<int32_t> dots;
    } cases[] = {
        {"one chunk, one strand", {500}, 80, {80}},
        {"one chunk, both strands", {500}, 40, {40}},
        {"small chunks beside a large one", {1, 1, 98}, 80, {1, 1, 78}},
        {"equal chunks", {10, 10, 10, 10}, 40, {10, 10, 10, 10}},
        {"an empty chunk gets none", {50, 0, 50}, 80, {40, 0, 40}},
        {"100 Mbp shares like its scaled-down form", {1000000, 1000000, 98000000}, 80, {1, 1, 78}},
        // 80 x 3e9 overflows 32 bits: ceil(80e9/3000000001) = 27, then 54, then 80.
        {"several gigabases", {1000000000, 1000000000, 1000000000, 1}, 80, {27, 27, 26, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SequenceSet set;
        set.nbchunks = static_cast<int32_t>(c.sizes.size());
        set.chunksize = c.sizes;
        EXPECT_EQ(ComputeDotsTable(set, c.budget), c.dots);
    }
}

}  // namespace
