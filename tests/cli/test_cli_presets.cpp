// Runs of the real binary that check what a preset changes in the search
// beyond the options its parameter header shows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "cli_support.h"
#include "temp_dir.h"

namespace {

std::string lowercase(std::string bases)
{
    for (char& b : bases) b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
    return bases;
}

size_t alignment_lines(const std::string& tabular)
{
    size_t n = 0;
    for (const std::string& line : lines_of(tabular))
        if (!line.empty() && line[0] != '#') ++n;
    return n;
}

// A subject of 3 kbp whose middle 1.5 kbp the query holds exactly, between
// unrelated flanks; either copy may be soft-masked (lowercase). chromosome
// and genome seed outside lowercase on both sides, as -l does.
TEST(CliPresets, ChromosomeSeedsOutsideLowercaseOnEitherSide)
{
    const std::string dir = make_temp_dir();
    uint64_t state = 17;
    const std::string subject = random_bases(state, 3000);
    const std::string flanks = random_bases(state, 2000);
    const std::string shared = subject.substr(1000, 1500);
    const auto files = [&](bool query_masked, bool subject_masked) {
        const std::string q = dir + "/q.fa", s = dir + "/s.fa";
        write_file(q, ">q\n" + flanks.substr(0, 1000) + (query_masked ? lowercase(shared) : shared) +
                          flanks.substr(1000) + "\n");
        write_file(s, ">s\n" + subject.substr(0, 1000) + (subject_masked ? lowercase(shared) : shared) +
                          subject.substr(2500) + "\n");
        return std::vector<std::string>{q, s};
    };
    struct Case {
        const char* preset;
        bool query_masked, subject_masked;
        size_t alignments;
    } cases[] = {
        {"chromosome", false, false, 1}, {"chromosome", true, false, 0}, {"chromosome", false, true, 0},
        {"chromosome", true, true, 0},   {"genome", false, false, 1}, {"genome", true, false, 0},
        {"genome", false, true, 0},      {"genome", true, true, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> paths = files(c.query_masked, c.subject_masked);
        const RunResult r = run_velk({"-d", "2", "-r", "0", "--preset", c.preset, paths[0], paths[1]});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(alignment_lines(r.out), c.alignments)
            << c.preset << " query masked " << c.query_masked << " subject masked " << c.subject_masked << "\n"
            << r.out;
    }
}

}  // namespace
