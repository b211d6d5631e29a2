// Ranges as the options write them, and the names that select records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/record_selection.h"

TEST(RecordSelection, RangeTexts)
{
    struct Case {
        const char* text;
        bool valid;
        const char* name;
        int64_t start, end;
    } cases[] = {
        {"1..5", true, "", 1, 5},
        {"chr1:1..5", true, "chr1", 1, 5},
        {"chr1:7..7", true, "chr1", 7, 7},
        {"a:b:3..4", true, "a:b", 3, 4},         // a name may hold ":"
        {"x..y:1..2", true, "x..y", 1, 2},       // and ".."
        {"chr1:1000000001..2000000000", true, "chr1", 1000000001, 2000000000},
        {":1..2", false, "", 0, 0},
        {"chr1:0..5", false, "", 0, 0},
        {"chr1:5..4", false, "", 0, 0},
        {"chr1:1..", false, "", 0, 0},
        {"chr1:..5", false, "", 0, 0},
        {"chr1:1..5x", false, "", 0, 0},
        {"chr1:+1..5", false, "", 0, 0},
        {"chr1:-1..5", false, "", 0, 0},
        {"chr1: 1..5", false, "", 0, 0},
        {"chr1:1-5", false, "", 0, 0},
        {"chr1", false, "", 0, 0},
        {"chr1:1..99999999999999999999", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        RecordRange range;
        ASSERT_EQ(parse_record_range(c.text, range), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(range.name, c.name) << c.text;
        EXPECT_EQ(range.start, c.start) << c.text;
        EXPECT_EQ(range.end, c.end) << c.text;
    }
}

TEST(RecordSelection, NamesAndFirstWords)
{
    SequenceSet set;
    set.nbchunks = 4;
    set.chunkname = {"chr1_Homo_sapiens", "chr2", "chr1", "scaf_1"};
    set.chunkword = {"chr1", "chr2", "chr1", "scaf"};
    const RecordNames names = index_record_names(set);
    struct Case {
        const char* name;
        std::vector<int32_t> records;
    } cases[] = {
        {"chr1_Homo_sapiens", {0}},
        {"chr1", {2}},       // a whole name comes before a first word
        {"chr2", {1}},
        {"scaf", {3}},       // a first word alone
        {"scaf_1", {3}},
        {"chr3", {}},
        {"Homo", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(records_named(names, c.name), c.records) << c.name;
}
