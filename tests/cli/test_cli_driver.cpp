// Runs of the real binary that exercise the order of a run: the file
// arguments, the chunk selection, the -o file and the results stream.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "cli/expected_usage.h"
#include "cli_support.h"

namespace {

// A sixteen-value matrix: no composition adjustment, so no warning about it.
const std::vector<std::string> kFixedMatrix = {"-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5"};

// The match covers the whole line, including the space before the newline.
const std::string kAllChunksWarning =
    "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow "
    "!!\" \n";
// The three steps are one string, so finding it once also shows that they came in this order with
// nothing printed between them.
const std::string kProgress =
    "\n\n grouping   ....  finished\n filtering   ...  finished\n sorting   .....  finished\n";

// Copies `s` with every 10th base changed (90% identity).
std::string mutated(const std::string& s)
{
    std::string m = s;
    // An A becomes C and any other base becomes A, so each visited position really changes. In 200
    // bases, positions 5, 15, ... 195 change: 20 mismatches and 90% identity, as the overflow test
    // expects.
    for (size_t i = 5; i < m.size(); i += 10) m[i] = m[i] == 'A' ? 'C' : 'A';
    return m;
}

std::string record(const std::string& name, const std::string& bases)
{
    std::string r = ">" + name + "\n";
    // Sequence lines hold 60 bases and the last one the rest: 150 bases give lines of 60, 60 and
    // 30.
    for (size_t i = 0; i < bases.size(); i += 60) r += bases.substr(i, 60) + "\n";
    return r;
}

size_t occurrences(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches are counted too:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The names in `dir`, sorted.
std::vector<std::string> directory_listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Directory iteration has no specified order; sorting lets two listings be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// A run that stopped with the usage error of `pieces`, writing no results.
void expect_usage_failure(const RunResult& r, const std::string& pieces, const UsageValues& usage,
                          const std::string& label)
{
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(r.out, "") << label;
    // Comparing the whole of standard error also rules out warnings or progress text ahead of the
    // error.
    EXPECT_EQ(r.err, usage_failure(pieces, usage)) << label;
}

// Takes args by value, so the caller's list stays unchanged, and puts the extra arguments last.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A query of two records and a subject holding a diverged copy of a region
// of each, in a fresh directory.
struct Fixture {
    std::string dir = make_temp_dir();
    std::string shared1, shared2;
    Fixture()
    {
        uint64_t state = 12345;
        // Later tests look for these sizes in the reports: 3000 + 2500 = 5500 bp for the file and
        // 2500 bp for chunk 2.
        const std::string q1 = random_bases(state, 3000), q2 = random_bases(state, 2500);
        // The shared regions are bases 1000 to 1599 of q1 and 500 to 899 of q2, counted from 0.
        // The subject holds them with every 10th base changed, between unrelated bases.
        shared1 = q1.substr(1000, 600);
        shared2 = q2.substr(500, 400);
        write_file(dir + "/q.fa", record("q1", q1) + record("q2", q2));
        write_file(dir + "/s.fa", record("s1", random_bases(state, 800) + mutated(shared1) + random_bases(state, 700)) +
                                      record("s2", random_bases(state, 300) + mutated(shared2)));
        // The first record has 11 bases, one fewer than the 12 positions of the shorter default
        // seed; the second is long enough to be searched.
        write_file(dir + "/tiny.fa", record("short", "ACGTACGTACG") + record("long", q1));
    }
};

TEST(CliDriver, FileArgumentErrors)
{
    Fixture f;
    UsageValues xdrop30;
    xdrop30.xdrop = 30;
    struct Case {
        std::vector<std::string> args;
        std::string pieces;
        UsageValues usage;
    } cases[] = {
        {{}, "No file found ... give at least one file ...", {}},
        {{"-X", "30"}, "No file found ... give at least one file ...", xdrop30},
        {{"q.fa", "s.fa", "third.fa"}, "Too many files : \"third.fa\" is the third one ...", {}},
        // The reason in words, as for standard input closed.
        {{"q.fa", "missing.fa"}, "Can't open file \"missing.fa\" : No such file or directory", {}},
        {{"missing.fa", "-X", "30"}, "Can't open file \"missing.fa\" : No such file or directory", {}},
        {{"q.fa", "s.fa/inner.fa"}, "Can't open file \"s.fa/inner.fa\" : Not a directory", {}},
        {{"-o", "q.fa", "q.fa", "s.fa"}, "output file \"q.fa\" is also an input file", {}},
        {{"q.fa", "s.fa", "--output", "./s.fa"}, "output file \"./s.fa\" is also an input file", {}},
        {{"-", "-"}, "standard input (\"-\") can be only one of the two files", {}},
        {{"q.fa", "-", "-"}, "Too many files : \"-\" is the third one ...", {}},
    };
    const std::string query = read_file(f.dir + "/q.fa"), subject = read_file(f.dir + "/s.fa");
    for (const Case& c : cases) {
        const RunResult r = run_velk(c.args, f.dir);
        EXPECT_EQ(r.status, 1) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage_failure(c.pieces, c.usage)) << (c.args.empty() ? "" : c.args[0]);
    }
    // A refused -o file is left as it was.
    EXPECT_EQ(read_file(f.dir + "/q.fa"), query);
    EXPECT_EQ(read_file(f.dir + "/s.fa"), subject);
}

// q.fa has two records, so chunk 3 is just past the end. Chunk 1 of tiny.fa exists but is shorter
// than the seeds: naming it with -S is an error, while a run over all chunks skips it with a
// warning.
TEST(CliDriver, ChunkSelectionErrors)
{
    Fixture f;
    struct Case {
        std::vector<std::string> args;
        long selected;
        std::string pieces;
    } cases[] = {
        {{"q.fa", "s.fa", "-S", "3"}, 3,
         "selected fastachunk does not exist in\"q.fa\" file , please check your -S parameter"},
        {{"-S", "1", "tiny.fa", "s.fa"}, 1,
         "selected query chunk \"tiny.fa\" is too small to be indexed, please change the seed with the -p ##-# "
         "parameter"},
    };
    for (const Case& c : cases) {
        UsageValues usage;
        // The usage text prints the requested chunk as its current value, even though that chunk
        // was refused.
        usage.selected_chunk = c.selected;
        expect_usage_failure(run_velk(with(c.args, kFixedMatrix), f.dir), c.pieces, usage, c.args[0]);
    }
}

// Standard output appended or redirected into an input is refused like an
// -o file that is an input; the input keeps its bytes.
TEST(CliDriver, StandardOutputIntoAnInputIsRefused)
{
    Fixture f;
    const std::string subject = read_file(f.dir + "/s.fa");
    const struct {
        const char* label;
        std::string redirect;
    } cases[] = {{"appended", " >> s.fa"}, {"through a descriptor", " 1<> s.fa"}};
    for (const auto& c : cases) {
        const RunResult r = run_shell("cd '" + f.dir + "' && \"$VELK\" q.fa s.fa -d 2" + c.redirect);
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.err, usage_failure("output file \"s.fa\" (standard output) is also an input file")) << c.label;
        EXPECT_EQ(read_file(f.dir + "/s.fa"), subject) << c.label;
    }
    // Results into a file that is no input are fine.
    const RunResult r = run_shell("cd '" + f.dir + "' && \"$VELK\" q.fa s.fa -d 2 " + kFixedMatrix[0] + " " +
                                  kFixedMatrix[1] + " >> r.txt");
    EXPECT_EQ(r.status, 0) << r.err;
}

// A run that fails leaves the -o target as it was: a missing one is not
// created, an existing one keeps its bytes, and nothing else is left beside it.
TEST(CliDriver, ErrorLeavesTheOutputFileAsItWas)
{
    // The failures come at two stages: -x is refused while the arguments are read, and -S 9 once
    // the query's chunks are known. Each is tried with a missing and with an existing target.
    // Every case must begin with -o and the target, because args[1] is used as its name.
    const struct {
        std::vector<std::string> args;
        bool existing;
        std::string pieces;
        long selected;
    } cases[] = {
        {{"-o", "new.txt", "-x"}, false, "\"-x\" is not a valid argument", 0},
        {{"-o", "r.txt", "-x"}, true, "\"-x\" is not a valid argument", 0},
        {{"-o", "new.txt", "q.fa", "s.fa", "-S", "9"}, false,
         "selected fastachunk does not exist in\"q.fa\" file , please check your -S parameter", 9},
        {{"-o", "r.txt", "q.fa", "s.fa", "-S", "9"}, true,
         "selected fastachunk does not exist in\"q.fa\" file , please check your -S parameter", 9},
    };
    for (const auto& c : cases) {
        // A new directory for each case keeps one case's files out of the next one's listing.
        Fixture f;
        const std::string target = f.dir + "/" + c.args[1];
        if (c.existing) write_file(target, "earlier results\n");
        // Taken after an existing target is written, so the later comparison shows a newly created
        // target as well as any temporary file left beside it.
        const std::vector<std::string> before = directory_listing(f.dir);
        UsageValues usage;
        usage.selected_chunk = c.selected;
        expect_usage_failure(run_velk(with(c.args, kFixedMatrix), f.dir), c.pieces, usage, c.args[1]);
        EXPECT_EQ(directory_listing(f.dir), before) << c.args[1];
        if (c.existing) {
            EXPECT_EQ(read_file(target), "earlier results\n");
        }
    }
}

// Sixteen costs: `match` on the diagonal, minus it elsewhere.
std::string diagonal_matrix(long match)
{
    std::string values;
    // The values run row by row through a 4 x 4 matrix, so the diagonal is at 0, 5, 10 and 15, the
    // multiples of 5.
    for (int i = 0; i < 16; ++i) values += (i ? "," : "") + std::to_string(i % 5 == 0 ? match : -match);
    return values;
}

// Scores are 32-bit. With the default rates the extension window is
// rho + delta + 1 = 142 bases; here both files are one 40000-base record, so
// the largest match score that may run is 2147483647 / (40000 + 2 x 142) =
// 53308. A banded region spans at most two windows, whose scores must leave
// room for the sentinel: 1090519039 / (2 x 142) = 3839855 at most (shown on
// 200-base records, with lambda and K given since K cannot be computed for
// such costs). No cost may exceed 2^24 = 16777216.
TEST(CliDriver, CostsThatCouldOverflowAScoreStopTheRun)
{
    Fixture f;
    uint64_t state = 3;
    write_file(f.dir + "/r.fa", record("r", random_bases(state, 40000)));
    const std::string shortest = random_bases(state, 200);
    write_file(f.dir + "/a.fa", record("a", shortest));
    write_file(f.dir + "/b.fa", record("b", mutated(shortest)));
    // On 200-base records the alignment limit is not reached: 3839855 x (200 + 284) = 1858489820,
    // below 2147483647. These cases therefore test the window limit alone.
    const std::vector<std::string> given_lambda = {"-L", "0.0000001,0.1"};
    const struct {
        std::vector<std::string> args;
        // The start of the first line after the header line. For the diverged pair it expects 200
        // columns with 20 mismatches, hence 90.00.
        std::string first_result;
    } accepted[] = {
        {{"-C", diagonal_matrix(53308), "r.fa", "r.fa"}, "r\tr\t100.00\t40000\t0\t0\t1\t40000\t1\t40000\t0\t"},
        {with(given_lambda, {"-C", diagonal_matrix(3839855), "a.fa", "b.fa"}), "a\tb\t90.00\t200\t20\t0\t1\t200\t1\t200\t"},
    };
    for (const auto& c : accepted) {
        const RunResult r = run_velk(with({"-d", "2"}, c.args), f.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        // The identical or diverged pair is one alignment of the whole record.
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, c.first_result.size()), c.first_result);
    }
    // Each cost is one above a limit. 53309 x 40284 = 2147499756 passes 2147483647, and 3839856 x
    // 284 = 1090519104 passes 1090519039. The last cost breaks all three limits, yet the message
    // must be the one about a single cost.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"-C", diagonal_matrix(53309), "r.fa", "r.fa"},
         "scores could overflow: the largest substitution cost (53309) times the longest alignment (40000 bases of "
         "the shorter longest record, plus 2 x 142 of extension) exceeds 2147483647; lower the costs or split the "
         "records"},
        {with(given_lambda, {"-C", diagonal_matrix(3839856), "a.fa", "b.fa"}),
         "scores could overflow: the largest cost (3839856) times the two extension windows (2 x 142 bases) exceeds "
         "1090519039"},
        {{"-C", diagonal_matrix(16777217), "a.fa", "b.fa"},
         "the largest cost (16777217) exceeds 16777216, the most that 32-bit scores allow"},
    };
    for (const auto& c : refused) {
        const RunResult r = run_velk(with({"-d", "2"}, c.args), f.dir);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "");
        // These errors use the one-line form without the usage text, so usage_failure does not
        // apply.
        EXPECT_EQ(r.err, "* Error : " + c.message + " \n");
    }
}

// The runs below need every stage of the search.
TEST(CliDriver, AllChunksRunWarnsOnceAndPrintsNoProgressSteps)
{
    Fixture f;
    const RunResult r = run_velk(with({"q.fa", "s.fa"}, kFixedMatrix), f.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The query has two chunks, so a warning given once per chunk would be counted twice.
    EXPECT_EQ(occurrences(r.err, kAllChunksWarning), 1u);
    // Fragments of kProgress, searched one by one so that even a single step printed alone is
    // noticed.
    for (const char* step : {"grouping   ....", " filtering   ...", " sorting   .....", "finished\n"})
        EXPECT_EQ(r.err.find(step), std::string::npos) << step;
    EXPECT_NE(r.err.find("\"q.fa\", 2 chunk(s), (overall size : 5500 bp"), std::string::npos) << r.err;
}

TEST(CliDriver, SelectedChunkPrintsEachProgressStepOnce)
{
    Fixture f;
    struct Case {
        std::string strand_mode;
    } cases[] = {{"0"}, {"1"}, {"2"}};
    // Mode 2 processes both strands, and the steps must still appear once and not once per strand.
    for (const Case& c : cases) {
        const RunResult r = run_velk(with({"q.fa", "s.fa", "-S", "2", "-r", c.strand_mode}, kFixedMatrix), f.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("-S 0 parameter"), std::string::npos);
        EXPECT_EQ(occurrences(r.err, kProgress), 1u) << "-r " << c.strand_mode << "\n" << r.err;
        // One ending for each of the three steps. Counting it separately finds a step repeated
        // outside the block matched above.
        EXPECT_EQ(occurrences(r.err, "finished\n"), 3u);
        EXPECT_NE(r.err.find("\"q.fa\", 2 chunk(s), selected chunk: 2 (size : 2500 bp"), std::string::npos) << r.err;
    }
}

TEST(CliDriver, RecordsTooShortForAnySeedAreSkippedWithOneWarning)
{
    Fixture f;
    // The short record must not stop the run: the second record of tiny.fa is still searched and
    // the status is 0.
    const RunResult r = run_velk(with({"tiny.fa", "s.fa"}, kFixedMatrix), f.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "* Warning : \"1 query chunk(s) shorter than the shortest seed span skipped, the "
                                 "first one is \"short\"\" \n"),
              1u)
        << r.err;
}

TEST(CliDriver, SelfComparisonOfOneSequenceRuns)
{
    Fixture f;
    uint64_t state = 99;
    const std::string unit = random_bases(state, 500);
    // The diverged copy starts at base 1500, 500 + 1000 after the original. That is far beyond the
    // default tandem distance of 16, so the repeat is not excluded as too close.
    write_file(f.dir + "/one.fa", record("one", unit + random_bases(state, 1000) + mutated(unit)));
    const RunResult r = run_velk(with({"one.fa", "-d", "3"}, kFixedMatrix), f.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out, "");
}

TEST(CliDriver, OutputFileReceivesTheResultsAndIsRewritten)
{
    Fixture f;
    // Long stale content: if the run wrote over it without shortening the file, the remaining
    // characters would make the comparison with standard output fail.
    write_file(f.dir + "/r.txt", std::string(200000, 'x'));
    const RunResult to_file = run_velk(with({"q.fa", "s.fa", "-d", "3", "-o", "r.txt"}, kFixedMatrix), f.dir);
    const RunResult to_stdout = run_velk(with({"q.fa", "s.fa", "-d", "3"}, kFixedMatrix), f.dir);
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    // Without this check, two empty results would compare equal and the test would show nothing.
    EXPECT_NE(to_stdout.out, "");
    EXPECT_EQ(read_file(f.dir + "/r.txt"), to_stdout.out);
    // The reports still go to standard error.
    EXPECT_NE(to_file.err.find("* Parameters\n"), std::string::npos);
}

TEST(CliDriver, WriteFailureOfTheResultsIsAnError)
{
    Fixture f;
    // /dev/full can be opened, but writes to it fail with "No space left on device", so the error
    // arises when the results are written and not when the file is opened.
    const RunResult r = run_velk(with({"q.fa", "s.fa", "-o", "/dev/full"}, kFixedMatrix), f.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("* Error : could not write the results to \"/dev/full\" (No space left on device) \n"),
              std::string::npos)
        << r.err;
}

TEST(CliDriver, ClosedPipeEndsQuietlyWithNonZeroStatus)
{
    Fixture f;
    // Far more results than a pipe holds: one query region, 1500 subject copies.
    uint64_t state = 7;
    const std::string unit = random_bases(state, 300);
    std::string subject;
    for (int i = 0; i < 1500; ++i) subject += record("s" + std::to_string(i), mutated(unit));
    write_file(f.dir + "/u.fa", record("u", unit));
    write_file(f.dir + "/many.fa", subject);
    // With pipefail the pipeline's status reflects a failure of the program; otherwise it would be
    // that of head, which succeeds.
    std::string command = "cd '" + f.dir + "' && set -o pipefail && '" VELK_BINARY "' u.fa many.fa -d 1";
    for (const std::string& a : kFixedMatrix) command += " '" + a + "'";
    // head leaves after ten bytes, so the program is soon writing to a pipe with no reader. The
    // reports go to err.txt in the fixture directory for the checks below.
    command += " 2>err.txt | head -c 10 >/dev/null";
    // bash is started explicitly because the shell behind std::system may lack pipefail. The
    // command sits inside double quotes, so its own quoting uses single quotes.
    const int wstatus = std::system(("bash -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_NE(WEXITSTATUS(wstatus), 0);
    const std::string err = read_file(f.dir + "/err.txt");
    EXPECT_EQ(err.find("Error"), std::string::npos) << err.substr(0, 2000);
    // The closing reports must be absent too, not just an error message.
    EXPECT_EQ(err.find("* Parameters"), std::string::npos);
}

}  // namespace

namespace {

std::vector<std::string> fields(const std::string& line, char separator)
{
    // Starts with one empty field, so back() is valid from the first character. Empty fields are
    // kept: "a", two tabs and "b" give three fields, and an empty line gives one.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == separator)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out = fields(text, '\n');
    // Text ending in a newline yields one empty last field, which is no line; blank lines inside
    // the text stay.
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

TEST(CliDriver, DebugDumpRecordsEachStageAndLeavesTheResultsAlone)
{
    Fixture f;
    const RunResult plain = run_velk(with({"q.fa", "s.fa", "-d", "4"}, kFixedMatrix), f.dir);
    const RunResult dumped =
        run_velk(with({"--debug-dump", "dump.tsv", "q.fa", "s.fa", "-d", "4"}, kFixedMatrix), f.dir);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // Writing the dump must not change what is reported.
    EXPECT_EQ(dumped.out, plain.out);

    std::map<std::string, int> kinds;
    std::set<std::string> kept;  // strand, query range, subject range
    for (const std::string& line : lines_of(read_file(f.dir + "/dump.tsv"))) {
        const std::vector<std::string> c = fields(line, '\t');
        ++kinds[c[0]];
        if (c[0] == "kept") {
            ASSERT_EQ(c.size(), 9u) << line;
            // Builds the key used for the lookup below: a strand value of 1 with 10, 50, 200 and
            // 240 becomes "-10,50,200,240".
            kept.insert((c[2] == "1" ? "-" : "+") + c[4] + "," + c[5] + "," + c[6] + "," + c[7]);
        }
        if (c[0] == "candidate") {
            ASSERT_EQ(c.size(), 14u) << line;
        }
    }
    EXPECT_GT(kinds["chain"], 0);
    EXPECT_GT(kinds["candidate"], 0);
    // Filtering can only remove alignments, so there are at least as many grouped rows as kept
    // ones.
    EXPECT_GE(kinds["grouped"], kinds["kept"]);
    // Every reported alignment (BED: query start, end, strand, subject start, end) was kept by the filter.
    int reported = 0;
    for (const std::string& line : lines_of(plain.out)) {
        // Track and comment lines carry no alignment and would upset both the lookup and the
        // count.
        if (line.rfind("track", 0) == 0 || line.rfind("#", 0) == 0) continue;
        const std::vector<std::string> c = fields(line, '\t');
        ++reported;
        // The output has the strand after the query range, so the fields are reordered to match
        // the key.
        EXPECT_EQ(kept.count(c[3] + c[1] + "," + c[2] + "," + c[4] + "," + c[5]), 1u) << line;
    }
    EXPECT_GT(reported, 0);
    // The lookups show that what was printed had been kept; equal counts also reveal a kept
    // alignment that was not printed.
    EXPECT_EQ(kinds["kept"], reported);

    // The dump never replaces an input.
    const std::string before = read_file(f.dir + "/s.fa");
    // s.fa is both the dump target and the subject, so the run must stop before opening it for
    // writing.
    const RunResult onto_input = run_velk({"--debug-dump", "s.fa", "q.fa", "s.fa"}, f.dir);
    EXPECT_EQ(onto_input.status, 1);
    EXPECT_NE(onto_input.err.find("output file \"s.fa\" is also an input file"), std::string::npos) << onto_input.err;
    EXPECT_EQ(read_file(f.dir + "/s.fa"), before);
}

}  // namespace
