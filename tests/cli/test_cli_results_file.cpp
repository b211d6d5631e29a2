// The files a run writes its results into (-o, --save-results): a run that
// fails or is stopped by SIGINT or SIGTERM leaves nothing of its own behind,
// neither a half-written target nor the temporary file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

// One query region and 2000 diverged subject copies of it: printing the
// alignments in format 1 takes long enough to be interrupted.
struct ManyAlignments {
    std::string dir = make_temp_dir();
    ManyAlignments()
    {
        uint64_t state = 7;
        const std::string unit = random_bases(state, 400);
        std::string s;
        for (int i = 0; i < 2000; ++i) {
            std::string copy = unit;
            for (size_t j = static_cast<size_t>(i % 11); j < copy.size(); j += 11 + static_cast<size_t>(i % 5))
                copy[j] = copy[j] == 'A' ? 'C' : 'A';
            s += ">s" + std::to_string(i) + "\n" + copy + "\n";
        }
        write_file(dir + "/q.fa", ">q\n" + unit + "\n");
        write_file(dir + "/s.fa", s);
    }
    ~ManyAlignments() { std::filesystem::remove_all(dir); }
};

std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CliResultsFile, SignalWhilePrintingLeavesTheTargetAsItWasAndNothingBeside)
{
    const ManyAlignments data;
    for (const std::string signal : {"INT", "TERM"}) {
        const std::string out = data.dir + "/out-" + signal;
        std::filesystem::create_directory(out);
        write_file(out + "/out.txt", "earlier results\n");
        // With the signals' default actions: a shell's background run, or a
        // suite started under nohup or from a script's "&", inherits SIGINT
        // ignored, and velk leaves an ignored signal ignored.
        const RunResult r = run_shell(
            "cd " + out + " || exit; env --default-signal=INT,TERM \"$VELK\" -d 1 -o out.txt ../q.fa ../s.fa "
            "2>/dev/null & pid=$!; "
            "for i in $(seq 1 3000); do [ -n \"$(find " + out + " -name '.out.txt.velk-*' -size +0 | head -n 1)\" ] && "
            "break; sleep 0.01; done; kill -" + signal + " $pid; wait $pid; echo $?");
        const int expected_status = 128 + (signal == "INT" ? 2 : 15);
        EXPECT_EQ(r.out, std::to_string(expected_status) + "\n") << signal;
        EXPECT_EQ(listing(out), std::vector<std::string>{"out.txt"}) << signal;
        EXPECT_TRUE(read_file(out + "/out.txt") == "earlier results\n") << signal;
    }
}

TEST(CliResultsFile, SavedResultsAreReplacedOnlyByAWholeFile)
{
    const ManyAlignments data;
    const std::string q = data.dir + "/q.fa", s = data.dir + "/s.fa";
    const std::string dir = data.dir + "/saved";
    std::filesystem::create_directory(dir);
    // A run that fails after its options are read creates nothing, and
    // leaves an earlier file as it was.
    const RunResult fresh = run_velk({"--save-results", dir + "/new.res", "-S", "9", q, s});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_TRUE(listing(dir).empty());
    write_file(dir + "/old.res", "earlier shard\n");
    const RunResult over = run_velk({"--save-results", dir + "/old.res", "-S", "9", q, s});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"old.res"});
    EXPECT_EQ(read_file(dir + "/old.res"), "earlier shard\n");
    // A run that completes replaces it, through a link too, and the merge
    // reads it.
    std::filesystem::create_symlink("old.res", dir + "/link.res");
    const RunResult saved = run_velk({"--save-results", dir + "/link.res", q, s});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"link.res", "old.res"}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.res"));
    EXPECT_EQ(read_file(dir + "/old.res").rfind("velk results 1\n", 0), 0u);
    const RunResult merged = run_velk({"-d", "2", "--merge", dir + "/old.res", q, s});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, run_velk({"-d", "2", q, s}).out);
    // Saving into a file that is an input is still refused.
    const RunResult into_input = run_velk({"--save-results", q, q, s});
    EXPECT_EQ(into_input.status, 1);
    EXPECT_NE(into_input.err.find("output file \"" + q + "\" is also an input file"), std::string::npos);
}

}  // namespace
