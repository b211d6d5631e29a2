// End to end: grouping of a homology split by a long insertion, and result
// order that does not depend on which chunk worker finishes first.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

struct Random {
    uint64_t state;
    int base() { return static_cast<int>((state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 62); }
};

const char kLetters[] = "ACGT";

std::string random_dna(Random& r, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += kLetters[r.base()];
    return s;
}

struct Hit {
    std::string query;
    long length, qs, qe, ss, se;
};

// The tabular lines of -d 2 for alignments of at least min_length columns.
std::vector<Hit> long_hits(const std::string& out, long min_length)
{
    std::vector<Hit> hits;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        Hit h;
        std::string subject, identity, mismatches, opens;
        f >> h.query >> subject >> identity >> h.length >> mismatches >> opens >> h.qs >> h.qe >> h.ss >> h.se;
        if (h.length >= min_length) hits.push_back(h);
    }
    return hits;
}

// 2000 query bases; the subject holds them with 40 foreign bases inserted
// after the first 1000, each unlike the query bases on both sides' diagonals.
TEST(PostProcessingRun, SplitHomologyIsReportedOnceWhenGrouped)
{
    Random r{42};
    std::string q = random_dna(r, 2000);
    std::string insertion;
    for (int i = 0; i < 40; ++i) {
        char c = kLetters[r.base()];
        while (c == q[1000 + i] || c == q[960 + i]) c = kLetters[(std::string(kLetters).find(c) + 1) % 4];
        insertion += c;
    }
    std::string dir = make_temp_dir();
    write_file(dir + "/q.fa", ">q\n" + q + "\n");
    write_file(dir + "/s.fa", ">s\n" + q.substr(0, 1000) + insertion + q.substr(1000) + "\n");

    RunResult grouped = run_velk({"-d", "2", dir + "/q.fa", dir + "/s.fa"});
    ASSERT_EQ(grouped.status, 0) << grouped.err;
    std::vector<Hit> one = long_hits(grouped.out, 500);
    ASSERT_EQ(one.size(), 1u) << grouped.out;
    EXPECT_LE(one[0].qs, 5);
    EXPECT_GE(one[0].qe, 1995);
    EXPECT_LE(one[0].ss, 5);
    EXPECT_GE(one[0].se, 2035);

    RunResult split = run_velk({"-w", "0", "-d", "2", dir + "/q.fa", dir + "/s.fa"});
    ASSERT_EQ(split.status, 0) << split.err;
    std::vector<Hit> two = long_hits(split.out, 500);
    ASSERT_EQ(two.size(), 2u) << split.out;
    if (two[0].qs > two[1].qs) std::swap(two[0], two[1]);
    EXPECT_LE(two[0].qs, 5);
    EXPECT_NEAR(two[0].qe, 1000, 10);
    EXPECT_NEAR(two[1].qs, 1001, 10);
    EXPECT_NEAR(two[1].ss, 1041, 10);
    EXPECT_GE(two[1].qe, 1995);
}

// Both query chunks hold the same segment of the subject, so their MAs tie.
// The first chunk is large and finishes last; with the key merge (-s 0) the
// tie still goes to the first chunk, and every run prints the same bytes.
TEST(PostProcessingRun, TiesAcrossChunksFollowFileOrder)
{
    Random r{7};
    std::string segment = random_dna(r, 300);
    std::string dir = make_temp_dir();
    write_file(dir + "/q.fa", ">big\n" + random_dna(r, 400000) + segment + "\n>small\n" + segment + "\n");
    write_file(dir + "/s.fa", ">s\n" + random_dna(r, 200) + segment + random_dna(r, 200) + "\n");
    std::string first_out;
    for (int run = 0; run < 3; ++run) {
        RunResult res = run_velk({"-s", "0", "-d", "2", dir + "/q.fa", dir + "/s.fa"});
        ASSERT_EQ(res.status, 0) << res.err;
        std::vector<Hit> hits = long_hits(res.out, 290);
        ASSERT_EQ(hits.size(), 2u) << res.out;
        EXPECT_EQ(hits[0].query, "big");
        EXPECT_EQ(hits[1].query, "small");
        if (run == 0) first_out = res.out;
        else EXPECT_EQ(res.out, first_out);
    }
}

}  // namespace
