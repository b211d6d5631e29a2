#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/thread_pool.h"
#include "seed/key_list.h"
#include "seed_test_support.h"

using namespace seedtest;

namespace {

// Two-bit value of a letter under the seed-code rule (lowercase as uppercase).
int letter_value(char c)
{
    // Clearing bit 0x20 folds 'a' (0x61) onto 'A' (0x41). Ambiguity letters such as N fall to the
    // default 0, but letter_excluded drops their words, so that value never reaches the index.
    switch (c & ~0x20) {
        case 'A': case 'R': return 0;
        case 'C': case 'Y': return 1;
        case 'G': return 2;
        case 'T': case 'U': return 3;
        default: return 0;
    }
}

bool letter_excluded(char c, bool lowercase)
{
    if (lowercase && c >= 'a' && c <= 'z') return true;
    return std::string("NKWSMVHDB").find(static_cast<char>(c & ~0x20)) != std::string::npos;
}

// Low-complexity rule restated on the word: a weight > 11 seed drops words
// whose care positions could all be one base, a weight > 15 seed words whose
// care positions could all come from two bases ("@" sees only the class).
bool low_complexity(const std::string& word, const std::string& pattern, int weight)
{
    // True if the care positions could be spelled with x and y alone; jokers are skipped. An "@"
    // compares only value % 2, so it cannot tell A (0) from G (2) or C (1) from T (3).
    auto fits = [&](int x, int y) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            const int v = letter_value(word[i]);
            if (pattern[i] == '#' && v != x && v != y) return false;
            if (pattern[i] == '@' && v % 2 != x % 2 && v % 2 != y % 2) return false;
        }
        return true;
    };
    for (int b = 0; b < 4; ++b)
        if (weight > 11 && fits(b, b)) return true;
    for (int x = 0; x < 4; ++x)
        for (int y = x + 1; y < 4; ++y)
            if (weight > 15 && fits(x, y)) return true;
    return false;
}

// code -> ascending word ends, computed straight from the definitions.
std::map<uint32_t, std::vector<int32_t>> reference_index(const std::string& seq, const std::string& pattern,
                                                         bool lowercase)
{
    int weight = 0;
    // Weight is the code length in bits: "###-#@-##@##" has eight "#" and two "@", giving 18.
    for (char c : pattern) weight += c == '#' ? 2 : c == '@' ? 1 : 0;
    std::map<uint32_t, std::vector<int32_t>> index;
    const size_t span = pattern.size();
    // The bound is written as a sum because the sizes are unsigned: seq.size() - span would wrap
    // for a sequence shorter than the pattern.
    for (size_t pos = 0; pos + span <= seq.size(); ++pos) {
        const std::string word = seq.substr(pos, span);
        bool usable = true;
        uint64_t code = 0;
        for (size_t i = 0; i < span; ++i) {
            // Checked before looking at the pattern, so an excluded letter under a joker discards
            // the word as well.
            if (letter_excluded(word[i], lowercase)) usable = false;
            // The leftmost care position ends up in the highest bits. For "#@" over "GT" the code
            // is 2, then 2 * 2 + 1 = 5.
            if (pattern[i] == '#') code = code * 4 + letter_value(word[i]);
            if (pattern[i] == '@') code = code * 2 + letter_value(word[i]) % 2;
        }
        if (!usable || low_complexity(word, pattern, weight)) continue;
        // The stored end is one past the last letter of the span, jokers included. Rising pos
        // keeps each list ascending, the order the comparison expects.
        index[static_cast<uint32_t>(code)].push_back(static_cast<int32_t>(pos + span));
    }
    return index;
}

// The ends of a code's words, whichever the layout.
std::vector<int32_t> key_words(const KeyList& keys, uint32_t code)
{
    int32_t begin, finish;
    code_range(keys, code, begin, finish);
    return std::vector<int32_t>(keys.listcompress.begin() + begin, keys.listcompress.begin() + finish);
}

// A pool of four threads for the builds in parts.
struct RunningPool {
    ThreadPool pool;
    RunningPool() { start_pool(pool, 4, false); }
    ~RunningPool() { stop_pool(pool); }
};

constexpr IndexLayout kLayouts[] = {IndexLayout::kDense, IndexLayout::kSparse};

std::string mixed_sequence()
{
    std::string s = random_bases(3000, 7);
    // Ambiguity codes, lowercase stretches, homopolymers and two-base runs.
    s.replace(100, 1, "N");
    // R, Y and U count as A, C and T, so words over them stay; the letters of the next replacement
    // drop each word they touch. The replacements keep the length, so later positions stay valid.
    s.replace(400, 3, "RYU");
    s.replace(700, 5, "KWSMB");
    for (size_t i = 1000; i < 1060; ++i) s[i] = static_cast<char>(s[i] | 0x20);
    s.replace(1200, 40, std::string(40, 'A'));
    s.replace(1300, 40, std::string(40, 'G'));
    std::string ac, gt;
    // Swapping every third pair makes a G/T run that is not a strict repeat, unlike the AC one.
    for (int i = 0; i < 20; ++i) ac += "AC", gt += i % 3 ? "GT" : "TG";
    s.replace(1500, ac.size(), ac);
    s.replace(1600, gt.size(), gt);
    s.replace(2000, 30, s.substr(2500, 30));  // a repeated word set
    return s;
}

TEST(KeyList, MatchesTheIndexBuiltFromTheDefinitions)
{
    struct Case {
        std::string pattern;
        bool lowercase;
    } cases[] = {
        {"###-#@-##@##", false}, {"###--#-#--#-###", false}, {"#@", false},     {"##@##-#", false},
        {"######", false},       {"########", false},        {"###@@#", false}, {"#" + std::string(35, '-') + "##", false},
        {"###-#@-##@##", true},
    };
    const std::string seq = mixed_sequence();
    const std::vector<uint8_t> data = encode(seq);
    for (const Case& c : cases) {
        for (IndexLayout layout : kLayouts) {
            const bool sparse = layout == IndexLayout::kSparse;
            SCOPED_TRACE(c.pattern + (c.lowercase ? " with lowercase masked" : "") + (sparse ? ", sparse" : ""));
            GlobalsGuard guard;
            set_seeds({c.pattern});
            gv_param.trim = 0;
            if (c.lowercase)
                for (int code = 16; code < 32; ++code) seed_excluded[code] = 1;
            Feature feature;
            KeyList keys;
            ASSERT_EQ(CreateKeyList(data.data(), static_cast<int32_t>(data.size()), 0, keys, feature, layout), 0);
            const auto ref = reference_index(seq, c.pattern, c.lowercase);
            const size_t codes = size_t{1} << gv_motif_weight[0];
            ASSERT_EQ(keys.first.size(), sparse ? 0 : codes + 1);
            size_t total = 0;
            for (const auto& [code, ends] : ref) total += ends.size();
            EXPECT_EQ(keys.listcompress.size(), total);
            for (size_t code = 0; code < codes; ++code) {
                const auto it = ref.find(static_cast<uint32_t>(code));
                const std::vector<int32_t> want = it == ref.end() ? std::vector<int32_t>{} : it->second;
                ASSERT_EQ(key_words(keys, static_cast<uint32_t>(code)), want) << "code " << code;
            }
            EXPECT_EQ(feature.keys_removed, 0);
        }
    }
}

// A dense index built in slices of its codes side by side, on a pool or in
// this thread, is the index built in one pass: the same offsets, the same
// ends in the same order and the same codes trimmed, whatever the slices
// (more slices than codes included), with trimmed codes at slice edges.
TEST(KeyList, SlicesOfTheCodesGiveTheIndexOfOnePass)
{
    struct Case {
        std::string pattern;
        double trim;
    } cases[] = {{"###-#@-##@##", 0.001}, {"###--#-#--#-###", 0.0}, {"##", 0.5}, {"###", 2.0}, {"#@", 0.0},
                 {"#" + std::string(35, '-') + "##", 0.0}};
    std::string seq = mixed_sequence();
    // Repeats of one 12-mer, so that the defaults trim something.
    for (size_t at = 2200; at + 12 < 2900; at += 13) seq.replace(at, 12, "ACGGTCATTGCA");
    const std::vector<uint8_t> data = encode(seq);
    RunningPool running;
    for (const Case& c : cases) {
        GlobalsGuard guard;
        set_seeds({c.pattern});
        gv_param.trim = c.trim;
        Feature whole_feature;
        KeyList whole;
        CreateKeyList(data.data(), static_cast<int32_t>(data.size()), 0, whole, whole_feature, IndexLayout::kDense);
        const WorkPool* pools[] = {nullptr, &running.pool.view};
        for (const WorkPool* pool : pools) {
            for (int32_t parts : {2, 3, 7, 64, 1000}) {
                SCOPED_TRACE(testing::Message() << c.pattern << " in " << parts << " slices"
                                                << (pool ? " on the pool" : " in this thread"));
                Feature feature;
                KeyList keys;
                CreateKeyList(data.data(), static_cast<int32_t>(data.size()), 0, keys, feature, IndexLayout::kDense,
                              pool, parts);
                EXPECT_EQ(keys.first, whole.first);
                EXPECT_EQ(keys.listcompress, whole.listcompress);
                EXPECT_EQ(feature.keys_removed, whole_feature.keys_removed);
            }
        }
        if (c.trim >= 0.5) {
            EXPECT_GT(whole_feature.keys_removed, 0) << c.pattern;
        }
    }
}

// A strand's sparse index built in parts on the pool is the index of one
// pass: the same blocks, code ends, word ends in the same order and codes
// trimmed, whatever the parts (more parts than words included), with heavy
// seeds, a seed longer than the rolling window, lowercase masked, codes
// trimmed and sequences shorter than the span; and the words are those of
// the definitions.
TEST(KeyList, PartsOfASparseBuildOnThePoolGiveTheIndexOfOnePass)
{
    struct Case {
        std::string pattern;
        double trim;
        bool lowercase;
    } cases[] = {
        {"#####-#@-##@#####", 0.0, false},          {"#####--#-#--#-######", 0.0, true},
        {"####-##@#-###", 2.0, false},              {"#########", 2.0, true},
        {"#########" + std::string(30, '-') + "#", 0.0, false},
    };
    std::string seq = mixed_sequence();
    // Copies of one word, so that a trim of 2 removes codes.
    for (size_t at = 2200; at + 24 < 2900; at += 25) seq.replace(at, 24, "ACGGTCATTGCAGTCCATGACTTG");
    RunningPool running;
    for (const Case& c : cases) {
        for (const std::string& text : {seq, seq.substr(0, 30), std::string("ACGTACGTAC")}) {
            GlobalsGuard guard;
            set_seeds({c.pattern});
            gv_param.trim = c.trim;
            if (c.lowercase)
                for (int code = 16; code < 32; ++code) seed_excluded[code] = 1;
            const std::vector<uint8_t> data = encode(text);
            const int32_t length = static_cast<int32_t>(data.size());
            Feature whole_feature;
            KeyList whole;
            CreateKeyList(data.data(), length, 0, whole, whole_feature, IndexLayout::kSparse);
            if (text.size() == seq.size()) {
                const auto ref = reference_index(text, c.pattern, c.lowercase);
                size_t total = 0;
                for (const auto& [code, ends] : ref) total += ends.size();
                if (c.trim == 0) {
                    EXPECT_EQ(whole.listcompress.size(), total) << c.pattern;
                    for (const auto& [code, ends] : ref) EXPECT_EQ(key_words(whole, code), ends) << c.pattern;
                } else {
                    EXPECT_GT(whole_feature.keys_removed, 0) << c.pattern;
                }
            }
            for (int32_t parts : {3, 64, 5000}) {
                SCOPED_TRACE(testing::Message() << c.pattern << " on " << text.size() << " bases in " << parts
                                                << " parts");
                Feature feature;
                KeyList keys;
                CreateKeyList(data.data(), length, 0, keys, feature, IndexLayout::kSparse, &running.pool.view, parts);
                EXPECT_TRUE(keys.first.empty());
                ASSERT_EQ(keys.blocks.size(), whole.blocks.size());
                for (size_t b = 0; b < whole.blocks.size(); ++b) {
                    ASSERT_EQ(keys.blocks[b].occupied, whole.blocks[b].occupied) << "block " << b;
                    ASSERT_EQ(keys.blocks[b].rank, whole.blocks[b].rank) << "block " << b;
                    ASSERT_EQ(keys.blocks[b].start, whole.blocks[b].start) << "block " << b;
                }
                EXPECT_EQ(keys.end_width, whole.end_width);
                EXPECT_EQ(keys.code_ends, whole.code_ends);
                EXPECT_EQ(keys.listcompress, whole.listcompress);
                EXPECT_EQ(feature.keys_removed, whole_feature.keys_removed);
            }
        }
    }
}

TEST(KeyList, LowComplexityExclusionFollowsTheWeight)
{
    // Words made only of A and C at the care positions, and an AAAA... word.
    struct Case {
        std::string pattern;
        bool homopolymer_indexed;
        bool two_base_indexed;
    } cases[] = {
        {"#####-", true, true},     // weight 10
        {"#####@", true, true},     // weight 11
        {"######", false, true},    // weight 12
        {"#######@", false, true},  // weight 15
        {"########", false, false}, // weight 16
    };
    const std::string homopolymer = "NN" + std::string(12, 'A') + "NN";
    const std::string two_base = "NNACCAACACCCAANN";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        GlobalsGuard guard;
        set_seeds({c.pattern});
        gv_param.trim = 0;
        for (const auto& [seq, indexed] : {std::pair{homopolymer, c.homopolymer_indexed},
                                           std::pair{two_base, c.two_base_indexed}}) {
            const std::vector<uint8_t> data = encode(seq);
            Feature feature;
            KeyList keys;
            CreateKeyList(data.data(), static_cast<int32_t>(data.size()), 0, keys, feature);
            const size_t words = seq.size() - 4 - c.pattern.size() + 1;
            EXPECT_EQ(keys.listcompress.size(), indexed ? words : 0) << seq;
        }
    }
}

TEST(KeyList, QueryShorterThanTheSpanGivesAnEmptyIndex)
{
    GlobalsGuard guard;
    set_seeds({"###-#@-##@##"});
    const std::vector<uint8_t> data = encode("ACGTACGTACG");
    Feature feature;
    KeyList keys;
    CreateKeyList(data.data(), static_cast<int32_t>(data.size()), 0, keys, feature);
    EXPECT_TRUE(keys.listcompress.empty());
}

TEST(KeyList, TrimDropsTheCodesAboveTheTrimClass)
{
    // Seed "##": N = 16 codes, sqrt(N) = 4. Nine A's give AA eight times
    // (class 3) and leave the other fifteen codes at 0 (class 0).
    // bound = 16 (1 - trim / 4): trim 0.2 -> 15.2, reached only with class 3;
    // trim 0.5 -> 14, already passed by class 0, so AA (8 > 1) is trimmed.
    struct Case {
        double trim;
        int64_t removed;
    } cases[] = {{0.0, 0}, {0.001, 0}, {0.2, 0}, {0.5, 1}, {1e100, 1}};
    const std::vector<uint8_t> data = encode("AAAAAAAAANCGT");
    for (const Case& c : cases) {
        for (IndexLayout layout : kLayouts) {
            SCOPED_TRACE(std::to_string(c.trim) + (layout == IndexLayout::kSparse ? ", sparse" : ""));
            GlobalsGuard guard;
            set_seeds({"##"});
            gv_param.trim = c.trim;
            Feature feature;
            feature.keys_removed = 3;  // counts add up over chunks
            KeyList keys;
            CreateKeyList(data.data(), static_cast<int32_t>(data.size()), 0, keys, feature, layout);
            EXPECT_EQ(feature.keys_removed, 3 + c.removed);
            EXPECT_EQ(key_words(keys, 0).size(), c.removed ? 0u : 8u);
            EXPECT_EQ(keys.listcompress.size(), (c.removed ? 0u : 8u) + 2);  // CG and GT stay
        }
    }
}

TEST(KeyList, SeedLosingMostCodesToTheExclusionIsReported)
{
    GlobalsGuard guard;
    const std::vector<uint8_t> data = encode(random_bases(200, 3));
    struct Case {
        std::string pattern;
        bool warns;
    } cases[] = {{"###-#@-##@##", false}, {"@@@@@@@@@@@@@@@@", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        set_seeds({"##", c.pattern});
        Feature feature;
        KeyList keys;
        testing::internal::CaptureStderr();
        CreateKeyList(data.data(), static_cast<int32_t>(data.size()), 1, keys, feature);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.warns) {
            EXPECT_TRUE(keys.listcompress.empty());
            ASSERT_GT(err.size(), 16u);
            EXPECT_EQ(err.substr(0, 13), "* Warning : \"");
            EXPECT_EQ(err.substr(err.size() - 3), "\" \n");
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

}  // namespace

namespace {

// A code's words in either layout of a batch index, as (record, end).
std::vector<std::pair<int32_t, int32_t>> batch_words(const BatchKeyList& keys, uint32_t code)
{
    int32_t begin, finish;
    code_range(keys, code, begin, finish);
    std::vector<std::pair<int32_t, int32_t>> words;
    for (int32_t k = begin; k < finish; ++k) words.push_back({keys.owner[k], keys.ends[k]});
    return words;
}

TEST(BatchKeyList, SparseLayoutListsTheWordsOfTheDenseOne)
{
    // Records of every kind a batch meets: ordinary, repeat-rich (so that a
    // record trims codes the others keep), empty, shorter than the span, and
    // one with excluded letters and low-complexity runs.
    const std::string repeats = [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "ACGTTGCAAC";
        return s + random_bases(400, 11);
    }();
    const std::vector<std::string> sequences = {random_bases(2000, 5), repeats, "", "ACG", mixed_sequence(),
                                                random_bases(900, 9) + repeats.substr(0, 200),
                                                random_bases(70000, 13)};
    std::vector<std::vector<uint8_t>> data;
    for (const std::string& s : sequences) data.push_back(encode(s));
    // The widths of the codes' ends follow the fullest block of 64 codes:
    // all 77 k words in one (4 bytes), a quarter of them each (2), a few.
    struct Case {
        std::string pattern;
        double trim;
        int32_t width;
    } cases[] = {{"##", 0.0, 4},           {"####", 0.0, 2},         {"###-#@-##@##", 0.0, 1},
                 {"###-#@-##@##", 2.0, 1}, {"###-#@-##@####", 1.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " trim " + std::to_string(c.trim));
        GlobalsGuard guard;
        set_seeds({c.pattern});
        gv_param.trim = c.trim;
        std::vector<Feature> dense_records(sequences.size()), sparse_records(sequences.size());
        std::vector<Feature*> dense_list, sparse_list;
        for (size_t r = 0; r < sequences.size(); ++r) {
            for (Feature* f : {&dense_records[r], &sparse_records[r]}) {
                f->sequence = data[r].data();
                f->length = static_cast<int32_t>(data[r].size());
            }
            dense_list.push_back(&dense_records[r]);
            sparse_list.push_back(&sparse_records[r]);
        }
        const int32_t count = static_cast<int32_t>(sequences.size());
        BatchKeyList dense, sparse;
        CreateBatchKeyList(dense_list.data(), count, 0, dense, IndexLayout::kDense);
        CreateBatchKeyList(sparse_list.data(), count, 0, sparse, IndexLayout::kSparse);
        ASSERT_TRUE(sparse.first.empty());
        EXPECT_EQ(sparse.end_width, c.width);
        EXPECT_EQ(sparse.ends.size(), dense.ends.size());
        const uint32_t codes = uint32_t{1} << gv_motif_weight[0];
        for (uint32_t code = 0; code < codes; ++code)
            ASSERT_EQ(batch_words(sparse, code), batch_words(dense, code)) << "code " << code;
        int64_t removed = 0;
        for (size_t r = 0; r < sequences.size(); ++r) {
            EXPECT_EQ(sparse_records[r].keys_removed, dense_records[r].keys_removed) << "record " << r;
            removed += dense_records[r].keys_removed;
        }
        if (c.trim > 0) {
            EXPECT_GT(removed, 0);  // the rows with a trim do trim
        }
    }
}

TEST(KeyList, HeavySeedOverFewBasesTakesTheSparseLayout)
{
    GlobalsGuard guard;
    set_seeds({"###-#@-##@##", "###-#@-##@####", "#####-#@-##@####", "#####-#@-##@#####"});
    struct Case {
        int seed;
        int64_t bases;
        bool batch;
        bool sparse;
    } cases[] = {
        {0, 200000, true, false},      // 2^18 codes for 200 kbp: the table is cheap
        {1, 1000000, true, true},      // 2^22 codes for a batch of 1 Mbp
        {1, 4000000, true, false},     //   ... of 4 Mbp
        {1, 1000000, false, false},    // one strand of 1 Mbp keeps the table
        {1, 200000, false, true},      //   ... until it is 16 codes a base
        {2, 100000000, false, false},  // weight 26: a table of 256 MB for a strand of 100 Mbp
        {2, 4000000, false, true},     //   ... sparse from 16 codes a base
        {3, 100000000, false, true},   // weight 28: 1 GB tables are never built
        {3, 400000000, false, true},   //   ... not even for a record of 400 Mbp
        {3, 400000000, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sparse_index(c.seed, c.bases, c.batch), c.sparse) << c.seed << " " << c.bases << " " << c.batch;
    const std::vector<uint8_t> data = encode(random_bases(5000, 2));
    Feature f;
    f.sequence = data.data();
    f.length = static_cast<int32_t>(data.size());
    Feature* records[] = {&f};
    BatchKeyList keys;
    CreateBatchKeyList(records, 1, 1, keys);
    EXPECT_TRUE(keys.first.empty());
    EXPECT_EQ(keys.blocks.size(), size_t{1} << (22 - 6));
    KeyList strand;
    CreateKeyList(data.data(), f.length, 1, strand, f);
    EXPECT_TRUE(strand.first.empty());
    CreateKeyList(data.data(), f.length, 0, strand, f, IndexLayout::kDense);
    EXPECT_EQ(strand.first.size(), (size_t{1} << 18) + 1);
}

}  // namespace
