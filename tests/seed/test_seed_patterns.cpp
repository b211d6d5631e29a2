// The seed table: defaults, the -p argument (splitting, normalisation,
// ordering, errors) and the seed code of a word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/process_state.h"
#include "seed/seed_patterns.h"
#include "sequence/sequence_set.h"

namespace {

// The table is process-wide: leave the defaults behind for the other tests.
class SeedPatterns : public testing::Test {
protected:
    // Runs after each test, also when a fatal ASSERT ended its body early, so a failed test cannot
    // hand its seeds to the next one.
    void TearDown() override { install_default_motifs(); }
};
using SeedCode = SeedPatterns;

// A copy of the process-wide table taken at one moment. The three vectors run in parallel: index i
// describes the same seed in each of them.
struct Table {
    std::vector<std::string> patterns;
    std::vector<int32_t> weights;
    std::vector<int32_t> spans;
    int32_t min_span;
};

// Copies only the first gv_nb_motifs entries, so whatever a longer earlier table left behind them
// is not compared.
Table current_table()
{
    Table table;
    for (int i = 0; i < gv_nb_motifs; ++i) {
        table.patterns.push_back(gp_motif[i]);
        table.weights.push_back(gv_motif_weight[i]);
        table.spans.push_back(gv_motif_span[i]);
    }
    table.min_span = gv_motif_min_span;
    return table;
}

void expect_table(const Table& expected)
{
    const Table got = current_table();
    EXPECT_EQ(got.patterns, expected.patterns);
    EXPECT_EQ(got.weights, expected.weights);
    EXPECT_EQ(got.spans, expected.spans);
    EXPECT_EQ(got.min_span, expected.min_span);
}

// Joins count pieces whose lengths cycle through 1, 2 and 3: a count of 4 gives "#,##,###,#".
std::string repeated_seeds(int count, bool trailing_comma)
{
    std::string value;
    for (int i = 0; i < count; ++i) value += (i ? "," : "") + std::string(i % 3 + 1, '#');
    return trailing_comma ? value + "," : value;
}

TEST_F(SeedPatterns, DefaultTable)
{
    install_default_motifs();
    // Each "#" weighs 2 and each "@" weighs 1, while jokers only add to the span: the first
    // default has 8 "#" and 2 "@", so 8 x 2 + 2 = 18 over 12 places.
    expect_table({{"###-#@-##@##", "###--#-#--#-###"}, {18, 18}, {12, 15}, 12});
}

// Seeds are expected by rising span, but equal spans follow neither the argument order nor the
// weight: "#####" and "@@@@@" come out swapped in the row with shorter seeds, while "##,--" stays
// as written. The rows pin that exact result.
TEST_F(SeedPatterns, AcceptedArguments)
{
    const struct {
        const char* label;
        std::string value;
        // An empty pattern list marks the 32-seed row, where only the count, the smallest span and
        // the order are checked.
        Table table;
    } cases[] = {
        {"normalisation", "##_#@", {{"##-#@"}, {7}, {5}, 5}},
        {"any other character becomes a joker", "#x@.-", {{"#-@--"}, {3}, {5}, 5}},
        {"two seeds, shortest first", "###,##@##", {{"###", "##@##"}, {6, 9}, {3, 5}, 3}},
        {"the same seeds the other way round", "##@##,###", {{"###", "##@##"}, {6, 9}, {3, 5}, 3}},
        {"equal spans after a shorter one", "#,#####,@@@@@,###",
         {{"#", "###", "@@@@@", "#####"}, {2, 6, 5, 10}, {1, 3, 5, 5}, 1}},
        {"trailing comma adds an empty seed", "###,", {{"", "###"}, {0, 6}, {0, 3}, 0}},
        {"a joker-only seed beside a real one", "##,--", {{"##", "--"}, {4, 0}, {2, 2}, 2}},
        {"32 seeds", repeated_seeds(32, false), {{}, {}, {}, 1}},
        {"the heaviest usable seed", std::string(14, '#'), {{std::string(14, '#')}, {28}, {14}, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Two neighbouring rows expect the same table, so without this reset a parse that stored
        // nothing could pass on what the row before it left.
        install_default_motifs();
        std::string error = "untouched";
        testing::internal::CaptureStderr();
        const bool accepted = parse_motif_argument(c.value, "-p", error);
        // Ends the capture before the ASSERT below can leave the test, because GoogleTest aborts
        // when a second stderr capture starts while one is open. Weightless seeds write a warning
        // here, which another test checks.
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(accepted) << error;
        if (c.table.patterns.empty()) {
            EXPECT_EQ(gv_nb_motifs, 32);
            EXPECT_EQ(gv_motif_min_span, 1);
            for (int i = 1; i < gv_nb_motifs; ++i) EXPECT_LE(gv_motif_span[i - 1], gv_motif_span[i]);
        } else {
            expect_table(c.table);
        }
    }
}

TEST_F(SeedPatterns, LaterArgumentReplacesTheWholeTable)
{
    std::string error;
    ASSERT_TRUE(parse_motif_argument("###,####,#####", "-p", error));
    // Goes from three seeds to one, so an old count or a leftover entry would show in the
    // comparison.
    ASSERT_TRUE(parse_motif_argument("#@#", "--pattern", error));
    expect_table({{"#@#"}, {5}, {3}, 3});
}

TEST_F(SeedPatterns, RejectedArguments)
{
    // Too many seeds: the 32 pieces before the 33rd are stored as they were
    // written ("_" kept, no ordering), for the usage text that follows.
    std::vector<std::string> first32;
    for (int i = 0; i < 32; ++i) first32.push_back(i == 1 ? "#_#" : std::string(i % 3 + 1, '#'));
    std::string value33;
    // Each piece gets a comma, so value33 alone already splits into 33 pieces, the last one empty;
    // appending "##" makes the 33rd a real seed.
    for (const std::string& piece : first32) value33 += piece + ",";
    const struct {
        const char* label;
        std::string value;
        std::string option;
        std::string error;
        std::vector<std::string> stored;  // empty: the table stays as it was
    } cases[] = {
        {"jokers only", "---", "-p", " pattern \"---\"  doesn't have any \"#\" or \"@\" symbol", {}},
        {"empty argument", "", "-p", " pattern \"\"  doesn't have any \"#\" or \"@\" symbol", {}},
        {"commas only", ",,", "--pattern", " pattern \",,\"  doesn't have any \"#\" or \"@\" symbol", {}},
        {"33 seeds name the option", value33 + "##", "--pattern", " pattern \"--pattern\" has too many seeds", first32},
        {"32 seeds and a trailing comma", value33, "-p", " pattern \"-p\" has too many seeds", first32},
        {"a seed above the weight limit", "###," + std::string(14, '#') + "@", "-p",
         " pattern \"###," + std::string(14, '#') + "@\" has a seed of weight 29, more than the largest usable weight 28",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        install_default_motifs();
        std::string error;
        EXPECT_FALSE(parse_motif_argument(c.value, c.option, error));
        EXPECT_EQ(error, c.error);
        // A refusal for a missing symbol or for weight leaves the table untouched: the "###" in
        // front of the seed of weight 14 x 2 + 1 = 29 is not stored either.
        if (c.stored.empty())
            expect_table({{"###-#@-##@##", "###--#-#--#-###"}, {18, 18}, {12, 15}, 12});
        else
            EXPECT_EQ(current_table().patterns, c.stored);
    }
}

TEST_F(SeedPatterns, WeightlessSeedIsAcceptedWithAWarningNamingIt)
{
    // In "###," the empty seed comes second in the argument, but its span of 0 sorts it first,
    // hence "seed 1"; positions count from 1.
    const struct {
        std::string value;
        std::string named;  // the seed's place in the ordered table and its pattern
    } cases[] = {{"##,--", "seed 2 (--)"}, {"###,", "seed 1 ()"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string error;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(parse_motif_argument(c.value, "-p", error));
        const std::string err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(err.rfind("* Warning : \"" + c.named + " has weight 0", 0), 0u) << err;
        EXPECT_EQ(err.substr(err.size() - 3), "\" \n");
    }
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(parse_motif_argument("#@,###", "-p", error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Seed codes by the rule: "#" appends two bits of the base, "@" one bit (its
// class), "-" nothing; a word with an excluded base anywhere has no code.
TEST_F(SeedCode, CodesOfWords)
{
    // Bases count as A 0, C 1, G 2, T 3, and the class is the low bit of that. "##" on "GT" gives
    // 2 x 4 + 3 = 11, "@#" on "CG" gives 1 x 4 + 2 = 6, and "#@" on "TY" gives 3 x 2 + 1 = 7, as Y
    // counts as C.
    const struct {
        const char* pattern;
        const char* word;
        bool usable;
        uint32_t code;
    } cases[] = {
        {"#", "A", true, 0}, {"#", "C", true, 1}, {"#", "G", true, 2}, {"#", "T", true, 3},
        {"#", "U", true, 3}, {"#", "R", true, 0}, {"#", "Y", true, 1}, {"#", "g", true, 2},
        {"#", "u", true, 3}, {"#", "N", false, 0}, {"#", "K", false, 0}, {"#", "b", false, 0},
        {"##", "GT", true, 11}, {"##", "TG", true, 14},
        {"#@", "AG", true, 0}, {"#@", "AA", true, 0}, {"#@", "AC", true, 1}, {"#@", "AU", true, 1},
        {"#@", "TY", true, 7}, {"#@", "TR", true, 6},
        {"@#", "CG", true, 6}, {"@@@", "CTA", true, 6},
        {"#-#", "CAG", true, 6}, {"#-#", "CTG", true, 6}, {"#-#", "CNG", false, 0}, {"#-#", "CSG", false, 0},
        {"###-#@-##@##", "ACGTACGTACGT", true, 25499},
        {"###-#@-##@##", "acgtacgtacgt", true, 25499},
        {"###--#-#--#-###", "TTTACGTACGTACGT", true, 260315},
        {"###--#-#--#-###", "TTTACGTACGTACGN", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.word);
        std::string error;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(parse_motif_argument(c.pattern, "-p", error)) << error;
        testing::internal::GetCapturedStderr();
        std::vector<uint8_t> word;
        for (const char* p = c.word; *p; ++p) word.push_back(gv_letter_code[static_cast<uint8_t>(*p)]);
        // A start value that no row expects shows whether a code of 0 was really written.
        uint32_t code = 0xDEADBEEF;
        EXPECT_EQ(seed_code(word.data(), 0, code), c.usable);
        if (c.usable) {
            EXPECT_EQ(code, c.code);
        }
    }
}

TEST_F(SeedCode, LowercaseMaskingExcludesLowercaseWords)
{
    std::string error;
    ASSERT_TRUE(parse_motif_argument("#-#", "-p", error));
    uint8_t saved[32];
    std::copy(seed_excluded, seed_excluded + 32, saved);
    // Codes 16 to 31 are the lowercase letters. The "a" of "CaG" lies under the joker and still
    // rules the word out, while uppercase R stays usable.
    for (int code = 16; code < 32; ++code) seed_excluded[code] = 1;
    const struct {
        const char* word;
        bool usable;
    } cases[] = {{"CAG", true}, {"CaG", false}, {"cAG", false}, {"CAg", false}, {"CRG", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<uint8_t> word;
        for (const char* p = c.word; *p; ++p) word.push_back(gv_letter_code[static_cast<uint8_t>(*p)]);
        uint32_t code = 0;
        EXPECT_EQ(seed_code(word.data(), 0, code), c.usable);
    }
    // TearDown restores only the seed table, so the flags must be put back here. An ASSERT added
    // between the change and this line could skip it.
    std::copy(saved, saved + 32, seed_excluded);
}

}  // namespace
