// The files a run writes its results into (-o, --save-results): a run that
// fails or is stopped by a signal leaves nothing of its own behind, neither a
// half-written target nor the temporary file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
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

// Runs velk with -o TARGET on the fixture in `dir` (which holds nothing else)
// and stops it with `signal` while it writes its temporary file `.FILE.velk-*`;
// returns the run's exit status as the shell reports it. A run that ends
// before it is caught writing (a busy machine) is run again, with `dir`
// holding `earlier` again, where given.
std::string stop_while_writing(const std::string& dir, const std::string& target, const std::string& file,
                               const std::string& signal, const std::string& earlier)
{
    const std::string restore = earlier.empty() ? ":" : "printf '%s' '" + earlier + "' > " + target;
    // The signal's default action: a shell's background run inherits SIGINT
    // and SIGQUIT ignored when the suite itself was started so (under nohup,
    // which also ignores SIGHUP, or from a script's "&"), and velk leaves an
    // ignored signal ignored. The polling uses built-ins only, to see the
    // file soon after it fills.
    const RunResult r = run_shell(
        "set -m; cd " + dir + " || exit; for attempt in 1 2 3 4 5; do " + restore + "; rm -f res.txt; " +
        "env --default-signal=" + signal + " \"$VELK\" -d 1 -o " + target + " ../q.fa ../s.fa 2>/dev/null & " +
        "pid=$!; seen=; " +
        "for i in $(seq 1 20000); do for f in ." + file + ".velk-*; do [ -s \"$f\" ] && seen=1; done; " +
        "[ -n \"$seen\" ] && break; [ -n \"$(jobs -r)\" ] || break; sleep 0.002; done; " +
        "if [ -n \"$seen\" ]; then kill -" + signal + " $pid; wait $pid; echo $?; exit; fi; wait $pid; done; " +
        "echo never caught writing");
    return r.out;
}

// Every signal that ends a process and can be caught, not only the usual
// three: SIGQUIT from a terminal, SIGUSR1 or SIGALRM from a batch system.
TEST(CliResultsFile, SignalWhilePrintingLeavesTheTargetAsItWasAndNothingBeside)
{
    const ManyAlignments data;
    const std::pair<std::string, int> signals[] = {{"INT", 2},   {"TERM", 15}, {"HUP", 1},   {"QUIT", 3},
                                                   {"USR1", 10}, {"USR2", 12}, {"ALRM", 14}, {"XCPU", 24}};
    for (const auto& [signal, number] : signals) {
        const std::string out = data.dir + "/out-" + signal;
        std::filesystem::create_directory(out);
        EXPECT_EQ(stop_while_writing(out, "out.txt", "out.txt", signal, "earlier results\n"),
                  std::to_string(128 + number) + "\n")
            << signal;
        EXPECT_EQ(listing(out), std::vector<std::string>{"out.txt"}) << signal;
        EXPECT_TRUE(read_file(out + "/out.txt") == "earlier results\n") << signal;
    }
}

// A file-size limit (ulimit -f) is a full disk: the write fails, the error
// names the file, and the temporary file goes; SIGXFSZ does not kill the run.
TEST(CliResultsFile, FileSizeLimitIsAWriteErrorThatLeavesNothingBeside)
{
    const ManyAlignments data;
    const std::string out = data.dir + "/limited";
    std::filesystem::create_directory(out);
    write_file(out + "/out.txt", "earlier results\n");
    const RunResult to_file =
        run_shell("cd " + out + " && ulimit -f 64 && \"$VELK\" -d 1 -o out.txt ../q.fa ../s.fa 2>err.txt; echo $?");
    EXPECT_EQ(to_file.out, "1\n");
    EXPECT_TRUE(read_file(out + "/err.txt").ends_with("* Error : could not write the results to \"out.txt\" (File too large) " "\n"))
        << read_file(out + "/err.txt");
    std::filesystem::remove(out + "/err.txt");
    EXPECT_EQ(listing(out), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(read_file(out + "/out.txt"), "earlier results\n");
    const RunResult saving = run_shell("cd " + out + " && ulimit -f 64 && \"$VELK\" --save-results out.txt "
                                       "../q.fa ../s.fa 2>/dev/null; echo $?");
    EXPECT_EQ(saving.out, "1\n");
    EXPECT_EQ(listing(out), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(read_file(out + "/out.txt"), "earlier results\n");
    const RunResult redirected =
        run_shell("cd " + out + " && ulimit -f 64 && \"$VELK\" -d 1 ../q.fa ../s.fa >plain.txt 2>err.txt; echo $?");
    EXPECT_EQ(redirected.out, "1\n");
    EXPECT_TRUE(read_file(out + "/err.txt").ends_with("* Error : could not write the results to the standard output (File too large) " "\n"))
        << read_file(out + "/err.txt");
}

// A symbolic link whose target does not exist yet is a regular file to be:
// the target is created only by a complete run, beside itself.
TEST(CliResultsFile, DanglingLinkIsWrittenBesideItsTarget)
{
    const ManyAlignments data;
    const std::string q = data.dir + "/q.fa", s = data.dir + "/s.fa";
    for (const std::string option : {"-o", "--save-results"}) {
        const std::string dir = data.dir + "/link" + option;
        std::filesystem::create_directory(dir);
        std::filesystem::create_symlink("res.txt", dir + "/link.txt");
        const RunResult failed = run_velk({"-d", "1", option, "link.txt", "-E", "nonsense", q, s}, dir);
        EXPECT_EQ(failed.status, 1) << option;
        EXPECT_EQ(listing(dir), std::vector<std::string>{"link.txt"}) << option;
        const RunResult stopped = run_velk({"-d", "1", option, "link.txt", "-S", "9", q, s}, dir);
        EXPECT_EQ(stopped.status, 1) << option;
        EXPECT_EQ(listing(dir), std::vector<std::string>{"link.txt"}) << option;
        const RunResult done = run_velk({"-d", "1", option, "link.txt", q, s}, dir);
        EXPECT_EQ(done.status, 0) << option << done.err;
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"link.txt", "res.txt"})) << option;
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.txt")) << option;
        if (option == "-o") {
            EXPECT_EQ(read_file(dir + "/res.txt"), run_velk({"-d", "1", q, s}).out);
        }
    }
    // Stopped while it writes, the run leaves the link alone, its target uncreated.
    const std::string stopped_dir = data.dir + "/link-stopped";
    std::filesystem::create_directory(stopped_dir);
    std::filesystem::create_symlink("res.txt", stopped_dir + "/link.txt");
    const std::string interrupted = stop_while_writing(stopped_dir, "link.txt", "res.txt", "INT", "");
    EXPECT_EQ(interrupted, "130\n");
    EXPECT_EQ(listing(stopped_dir), std::vector<std::string>{"link.txt"});
    // A link into a folder that does not exist cannot be written.
    const std::string dir = data.dir + "/nowhere";
    std::filesystem::create_directory(dir);
    std::filesystem::create_symlink("missing/res.txt", dir + "/link.txt");
    const RunResult refused = run_velk({"-o", "link.txt", q, s}, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("** ERROR:\n  Can't create file \"link.txt\"\n", 0), 0u) << refused.err;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"link.txt"});
}

// "-" is the standard output for the results files, as it is the standard
// input for the inputs: no file named "-" is made.
TEST(CliResultsFile, DashIsTheStandardOutput)
{
    const ManyAlignments data;
    const std::string q = data.dir + "/q.fa", s = data.dir + "/s.fa";
    const std::string dir = data.dir + "/dash";
    std::filesystem::create_directory(dir);
    const RunResult printed = run_velk({"-d", "2", "-o", "-", q, s}, dir);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, run_velk({"-d", "2", q, s}).out);
    EXPECT_TRUE(listing(dir).empty());
    // A later -o still wins, and an earlier one is forgotten.
    const RunResult later = run_velk({"-d", "2", "-o", "-", "-o", "r.txt", q, s}, dir);
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(later.out, "");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"r.txt"});
    std::filesystem::remove(dir + "/r.txt");
    const RunResult saved = run_velk({"--save-results", "-", q, s}, dir);
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_TRUE(listing(dir).empty());
    write_file(dir + "/shard.res", saved.out);
    const RunResult merged = run_velk({"-d", "2", "--merge", "shard.res", q, s}, dir);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, printed.out);
}

// An output file that begins with ">" holds FASTA, most likely an input that
// a forgotten file name let -o take (velk -o query.fa subject.fa): it is
// replaced only when --overwrite-fasta asks, wherever that stands.
TEST(CliResultsFile, FastaFileIsReplacedOnlyWhenAsked)
{
    const std::string top = make_temp_dir();
    uint64_t state = 11;
    const std::string bases = random_bases(state, 600);
    write_file(top + "/q.fa", ">q\n" + bases + "\n");
    write_file(top + "/s.fa", ">s\n" + random_bases(state, 300) + bases.substr(50, 400) + "\n");
    const std::string dir = top + "/fasta";
    std::filesystem::create_directory(dir);
    const std::string fasta = ">q\nACGTACGTAC\n";
    const std::string refusal = "** ERROR:\n  output file \"query.fa\" begins with \">\" as a FASTA file does: "
                                "--overwrite-fasta replaces it\n";
    for (const std::string option : {"-o", "--output", "--save-results"}) {
        write_file(dir + "/query.fa", fasta);
        const RunResult refused = run_velk({"-d", "2", option, "query.fa", "../s.fa"}, dir);
        EXPECT_EQ(refused.status, 1) << option;
        EXPECT_EQ(refused.err.rfind(refusal, 0), 0u) << option << refused.err;
        EXPECT_EQ(read_file(dir + "/query.fa"), fasta) << option;
        EXPECT_EQ(listing(dir), std::vector<std::string>{"query.fa"}) << option;
        for (const std::vector<std::string>& asked :
             {std::vector<std::string>{"--overwrite-fasta", option, "query.fa", "../q.fa", "../s.fa"},
              std::vector<std::string>{option, "query.fa", "../q.fa", "../s.fa", "--overwrite-fasta"}}) {
            write_file(dir + "/query.fa", fasta);
            const RunResult replaced = run_velk(asked, dir);
            EXPECT_EQ(replaced.status, 0) << option << replaced.err;
            EXPECT_NE(read_file(dir + "/query.fa"), fasta) << option;
        }
    }
    // Any other content, and an empty file, are replaced as before; so is a
    // FASTA file that a later -o leaves alone.
    for (const std::string content : {"", "earlier results\n", " >not at the start\n"}) {
        write_file(dir + "/out.txt", content);
        const RunResult r = run_velk({"-o", "out.txt", "../q.fa", "../s.fa"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir + "/out.txt"), run_velk({top + "/q.fa", top + "/s.fa"}).out);
    }
    write_file(dir + "/query.fa", fasta);
    EXPECT_EQ(run_velk({"-o", "query.fa", "-o", "out.txt", "../q.fa", "../s.fa"}, dir).status, 0);
    EXPECT_EQ(read_file(dir + "/query.fa"), fasta);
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
    EXPECT_EQ(read_file(dir + "/old.res").rfind("velk results 2\n", 0), 0u);
    const RunResult merged = run_velk({"-d", "2", "--merge", dir + "/old.res", q, s});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, run_velk({"-d", "2", q, s}).out);
    // Saving into a file that is an input is still refused.
    const RunResult into_input = run_velk({"--save-results", q, q, s});
    EXPECT_EQ(into_input.status, 1);
    EXPECT_NE(into_input.err.find("output file \"" + q + "\" is also an input file"), std::string::npos);
}

}  // namespace
