// Runs of the real binary that check the two end-of-run reports on standard
// error: the whole parameter header for several file layouts and parameter
// sets, and the statistical-parameter lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/expected_usage.h"
#include "cli_support.h"

namespace {

// Writes small FASTA files of known size and base composition, runs the real program on them and
// checks what it reports on standard error. The helpers work in two directions: record and
// shuffled_bases make the input, while default_seeds, block and rates compose the expected header,
// and parameter_header and statistical_lines cut the matching part out of the real output. The
// fixture holds two files with equal base counts, so the cost matrix stays as given unless a test
// writes a skewed file of its own. Later tests compare quiet with normal runs and check runs that
// must stop with an error.
const std::string kRule = "-------------------------------------------------------------------------------\n";
// Used in both directions: runs on the balanced files must not print it, and runs on the skewed
// file must.
const std::string kAdjustWarning =
    "* Warning : \"substitution matrix was modified due to sequences composition bias\" \n";

// `counts` of A, C, G, T in a deterministic shuffled order.
std::string shuffled_bases(uint64_t seed, int a, int c, int g, int t)
{
    // The counts are exact, not probabilities, so the sizes and GC percentages expected in the
    // header can be worked out by hand.
    std::string s = std::string(a, 'A') + std::string(c, 'C') + std::string(g, 'G') + std::string(t, 'T');
    uint64_t state = seed;
    // Swaps from the end towards the front, each time with a position between 0 and i - 1, so a
    // base may stay in place. The last round has i at 2; a single remaining base needs no swap,
    // and an empty string skips the loop.
    for (size_t i = s.size(); i > 1; --i) {
        // Unsigned arithmetic wraps modulo 2^64, so the sequence of states is the same on every
        // platform. std::shuffle would not promise that, and the expected statistics depend on the
        // exact input.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the upper 31 bits of the state because the low bits of such a generator repeat
        // after short periods.
        std::swap(s[i - 1], s[(state >> 33) % i]);
    }
    return s;
}

// Makes one FASTA record with 60 bases to a line; the last line may be shorter, and empty bases
// give the header line alone. A record of 160 bases takes lines of 60, 60 and 40.
std::string record(const std::string& name, const std::string& bases)
{
    std::string r = ">" + name + "\n";
    for (size_t i = 0; i < bases.size(); i += 60) r += bases.substr(i, 60) + "\n";
    return r;
}

// The parameter header: from its leading empty line to the statistics report.
std::string parameter_header(const std::string& err)
{
    const size_t start = err.find("\n" + kRule);
    const size_t end = err.find("* Statistical parameters\n");
    // If either mark is missing or they stand in the wrong order, the whole output comes back
    // behind a label. The comparison then fails and shows what was really printed, and the
    // subtraction below cannot wrap round.
    if (start == std::string::npos || end == std::string::npos || end < start) return "(no header)\n" + err;
    return err.substr(start, end - start);
}

std::string statistical_lines(const std::string& err)
{
    const size_t start = err.find("* Statistical parameters\n");
    if (start == std::string::npos) return "(no report)\n" + err;
    // The search starts at the report's own title, so an earlier separator does not count. If none
    // follows, the length becomes huge and substr gives everything up to the end of the output.
    const size_t end = err.find("  ----\n", start);
    return err.substr(start, end - start);
}

// The weight counts two bits for each # and one for each @: the first pattern has eight # and two
// @, so 18. The span is the pattern's length, with the - positions included.
std::string default_seeds()
{
    return "  seed[0]: pattern = \"###-#@-##@##\", weight = 18 bits, span = 12 bases\n"
           "  seed[1]: pattern = \"###--#-#--#-###\", weight = 18 bits, span = 15 bases\n";
}

// Formats a matrix as the header shows it: a tab, then four numbers at least two characters wide,
// joined by commas. The first default row becomes a tab followed by " 5,-4,-3,-4".
std::string block(const int (&m)[4][4])
{
    std::string s;
    // Wide enough for any int: a comma, eleven characters for the smallest value and the closing
    // zero make 13.
    char cell[16];
    for (const auto& row : m) {
        s += "\t";
        for (int c = 0; c < 4; ++c) {
            snprintf(cell, sizeof cell, c ? ",%2d" : "%2d", row[c]);
            s += cell;
        }
        s += "\n";
    }
    return s;
}

// Rows and columns run A, C, G, T. The -3 cells are the transitions A-G and C-T, the other
// mismatches cost -4. The header's line of four original costs is the first row of the matrix.
constexpr int kDefaultBlock[4][4] = {{5, -4, -3, -4}, {-4, 5, -4, -3}, {-3, -4, 5, -4}, {-4, -3, -4, 5}};

// Takes whole percentages, in the order mutation, indel, tolerance, which are the values of -m, -i
// and -a.
std::string rates(int mutation, int indel, int alpha)
{
    return "  mutation rate = " + std::to_string(mutation) + "%\n  indels rate = " + std::to_string(indel) +
           "%\n  tolerance  = " + std::to_string(alpha) + "%\n";
}

// SetUp runs anew for each test, so a test may add files to the directory without disturbing
// another.
class CliReports : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir();
        // Equal base composition in both files: the matrix stays as built.
        first_ = dir_ + "/first.fa";
        second_ = dir_ + "/second.fa";
        // The first file has records of 240 and 160 bases, the second one record of 200. The
        // expected sizes of 400, 160 and 200 bp and the two chunks of the first file follow from
        // these counts; change them together.
        write_file(first_, record("alpha", shuffled_bases(1, 60, 60, 60, 60)) +
                               record("beta", shuffled_bases(2, 40, 40, 40, 40)));
        write_file(second_, record("gamma", shuffled_bases(3, 50, 50, 50, 50)));
    }

    std::string dir_, first_, second_;
};

TEST_F(CliReports, WholeParameterHeader)
{
    const std::string one_file = "  DNA file : \"" + first_ + "\", 2 chunk(s), (overall size : 400 bp, GC: 50.00%)\n";
    const std::string two_files = "  first DNA file : \"" + first_ +
                                  "\", 2 chunk(s), (overall size : 400 bp, GC: 50.00%)\n"
                                  "  second DNA file : \"" +
                                  second_ + "\"  1 chunk(s), (overall size : 200 bp,  GC: 50.00%)\n\n";
    const std::string tail = "  gap costs (open,extend) = -16,-4\n  x-drop cost = 25\n" + rates(25, 8, 5);
    const int given[4][4] = {{6, -5, -2, -7}, {-5, 7, -7, -2}, {-2, -7, 8, -5}, {-7, -2, -5, 9}};
    const int preset0[4][4] = {{1, -3, -2, -3}, {-3, 1, -3, -2}, {-2, -3, 1, -3}, {-3, -2, -3, 1}};

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {"one file", {first_},
         "\n" + kRule + one_file + "* Parameters\n" + default_seeds() +
             " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n" + block(kDefaultBlock) +
             tail},
        {"two files", {first_, second_},
         "\n" + kRule + two_files + "* Parameters\n" + default_seeds() +
             " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n" + block(kDefaultBlock) +
             tail},
        {"selected chunk", {"-S", "2", first_, second_},
         "\n" + kRule + "  first DNA file : \"" + first_ +
             "\", 2 chunk(s), selected chunk: 2 (size : 160 bp, GC: 50.00%)\n"
             "  second DNA file : \"" +
             second_ + "\"  1 chunk(s), (overall size : 200 bp,  GC: 50.00%)\n\n" + "* Parameters\n" +
             default_seeds() + " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n" +
             block(kDefaultBlock) + tail},
        {"sixteen costs", {"-C", "6,-5,-2,-7,-5,7,-7,-2,-2,-7,8,-5,-7,-2,-5,9", first_},
         "\n" + kRule + one_file + "* Parameters\n" + default_seeds() +
             " original substitution costs (match,mismatch,transition,other) = 6,-5,-2,-7\n" + block(given) + tail},
        {"preset then gaps", {"-M", "0", "-G", "-5,-1", first_, second_},
         "\n" + kRule + two_files + "* Parameters\n" + default_seeds() +
             " original substitution costs (match,mismatch,transition,other) = 1,-3,-2,-3\n" + block(preset0) +
             "  gap costs (open,extend) = -5,-1\n  x-drop cost = 25\n" + rates(25, 8, 5)},
        {"seed table and rates", {"-p", "##@##,#-#,#_#@", "-X", "40", "-m", "10", "-i", "0", "-a", "20", first_},
         "\n" + kRule + one_file + "* Parameters\n" +
             "  seed[0]: pattern = \"#-#\", weight = 4 bits, span = 3 bases\n"
             "  seed[1]: pattern = \"#-#@\", weight = 5 bits, span = 4 bases\n"
             "  seed[2]: pattern = \"##@##\", weight = 9 bits, span = 5 bases\n"
             " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n" +
             block(kDefaultBlock) + "  gap costs (open,extend) = -16,-4\n  x-drop cost = 40\n" + rates(10, 0, 20)},
    };
    // --preset stands for its options where it is given: later ones override it.
    const std::string preset_seeds = "  seed[0]: pattern = \"###-#@-##@####\", weight = 22 bits, span = 14 bases\n"
                                     "  seed[1]: pattern = \"###--#-#--#-#####\", weight = 22 bits, span = 17 bases\n";
    const std::string preset_head = "\n" + kRule + one_file + "* Parameters\n" + preset_seeds +
                                    " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n" +
                                    block(kDefaultBlock) + "  gap costs (open,extend) = -16,-4\n";
    std::vector<Case> presets = {
        {"mammal", {"--preset", "mammal", first_}, preset_head + "  x-drop cost = 100\n" + rates(35, 8, 5)},
        {"bacteria-distant", {"--preset", "bacteria-distant", first_},
         preset_head + "  x-drop cost = 100\n" + rates(40, 8, 5)},
        {"preset, then options", {"--preset", "mammal", "-m", "30", "-X", "40", first_},
         preset_head + "  x-drop cost = 40\n" + rates(30, 8, 5)},
        {"options, then preset", {"-m", "30", "-X", "40", "--preset", "mammal", first_},
         preset_head + "  x-drop cost = 100\n" + rates(35, 8, 5)},
        {"wide x-drop after preset", {"--preset", "mammal", "--xdrop-wide", "910", first_},
         preset_head + "  x-drop cost = 910\n" + rates(35, 8, 5)},
    };
    // genome: two seeds of weight 24, everything else at the defaults.
    const std::string genome_seeds = "  seed[0]: pattern = \"####-#@-##@####\", weight = 24 bits, span = 15 bases\n"
                                     "  seed[1]: pattern = \"####--#-#--#-#####\", weight = 24 bits, span = 18 bases\n";
    const std::string genome_rest = " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n" +
                                    block(kDefaultBlock) + "  gap costs (open,extend) = -16,-4\n";
    const std::vector<Case> genome = {
        {"genome", {"--preset", "genome", first_},
         "\n" + kRule + one_file + "* Parameters\n" + genome_seeds + genome_rest + "  x-drop cost = 25\n" +
             rates(25, 8, 5)},
        {"genome, then seeds and x-drop", {"--preset", "genome", "-p", "##@##,#-#", "-X", "100", first_},
         "\n" + kRule + one_file + "* Parameters\n" +
             "  seed[0]: pattern = \"#-#\", weight = 4 bits, span = 3 bases\n"
             "  seed[1]: pattern = \"##@##\", weight = 9 bits, span = 5 bases\n" +
             genome_rest + "  x-drop cost = 100\n" + rates(25, 8, 5)},
        {"a preset replaces the seeds of an earlier one", {"--preset", "mammal", "--preset", "genome", first_},
         "\n" + kRule + one_file + "* Parameters\n" + genome_seeds + genome_rest + "  x-drop cost = 100\n" +
             rates(35, 8, 5)},
    };
    presets.insert(presets.end(), genome.begin(), genome.end());
    for (const auto& c : presets) {
        const RunResult r = run_velk(c.args);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(parameter_header(r.err), c.expected) << c.name;
    }
    for (const auto& c : cases) {
        const RunResult r = run_velk(c.args);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(parameter_header(r.err), c.expected) << c.name;
        EXPECT_EQ(r.err.find(kAdjustWarning), std::string::npos) << c.name;
    }
}

TEST_F(CliReports, CompositionBiasAdjustsTheMatrixShownInTheHeader)
{
    const std::string skewed = dir_ + "/skewed.fa";
    // With 300 A, 200 C, 200 G and 300 T, GC is 400 of 1000 bases, the 40.00% expected below.
    write_file(skewed, record("s", shuffled_bases(4, 300, 200, 200, 300)));
    // Compared with the default matrix, A-A and T-T drop from 5 to 4 and the A-T pair from -4 to
    // -5; the remaining cells keep their values.
    const int adjusted[4][4] = {{4, -4, -3, -5}, {-4, 5, -4, -3}, {-3, -4, 5, -4}, {-5, -3, -4, 4}};
    const RunResult r = run_velk({skewed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(kAdjustWarning), std::string::npos);
    EXPECT_NE(parameter_header(r.err).find("  DNA file : \"" + skewed +
                                           "\", 1 chunk(s), (overall size : 1000 bp, GC: 40.00%)\n"),
              std::string::npos);
    EXPECT_NE(parameter_header(r.err).find(block(adjusted)), std::string::npos) << r.err;

    const std::string lines = statistical_lines(r.err);
    // Both labels are 11 characters long, spaces included, which is the offset added before the
    // numbers are read.
    const size_t lambda_at = lines.find("  lambda = "), k_at = lines.find("  K      = ");
    // These have to stop the test: with a label missing, the offset below would point to the wrong
    // place.
    ASSERT_NE(lambda_at, std::string::npos) << lines;
    ASSERT_NE(k_at, std::string::npos) << lines;
    // The tolerance is half a unit in the fourth decimal, so it accepts whatever rounds to the
    // value given.
    EXPECT_NEAR(std::strtod(lines.c_str() + lambda_at + 11, nullptr), 0.2251, 5e-5);
    EXPECT_NEAR(std::strtod(lines.c_str() + k_at + 11, nullptr), 0.2005, 5e-5);
}

// The rows show which option moves which value. Lowering -m to 10 takes rho from 135 to 36 and
// delta from 6 to 3, raising -i to 100 moves delta alone, and -L replaces lambda and K without
// touching either.
TEST_F(CliReports, StatisticalParameterLines)
{
    struct Case {
        std::vector<std::string> options;
        std::string lambda_k;  // empty: computed, checked by value
        int rho, delta;
    } cases[] = {
        {{}, "", 135, 6},
        {{"-L", "0.2,0.1"}, "  lambda = 0.2\n  K      = 0.1\n", 135, 6},
        {{"-m", "10"}, "", 36, 3},
        {{"-a", "99"}, "", 10, 0},
        {{"-i", "100"}, "", 135, 23},
        // Only seed 0 sets rho: a different second seed (longer, so it stays
        // second) changes nothing.
        {{"-p", "###-#@-##@##,#-#-#-#-#-#-#"}, "", 135, 6},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(first_);
        args.push_back(second_);
        const RunResult r = run_velk(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string lines = statistical_lines(r.err);
        const std::string distances =
            "  rho    = " + std::to_string(c.rho) + "\n  delta  = " + std::to_string(c.delta) + "\n";
        // Given values are printed as given, so the whole report can be compared. Computed ones
        // are read back as numbers instead.
        if (!c.lambda_k.empty()) {
            EXPECT_EQ(lines, "* Statistical parameters\n" + c.lambda_k + distances);
            continue;
        }
        // Looking backwards from position 0 can match only at the start, so this tests the prefix.
        // It also guarantees that the lambda label exists before it is used below.
        ASSERT_EQ(lines.rfind("* Statistical parameters\n  lambda = ", 0), 0u) << lines;
        // One value serves all computed rows, since none of their options changes the costs or the
        // sequences.
        EXPECT_NEAR(std::strtod(lines.c_str() + lines.find("lambda = ") + 9, nullptr), 0.17758, 5e-6);
        EXPECT_NEAR(std::strtod(lines.c_str() + lines.find("K      = ") + 9, nullptr), 0.1621, 5e-5);
        EXPECT_NE(lines.find(distances), std::string::npos) << lines;
    }
}

TEST_F(CliReports, ReportsFollowTheResultsOnStandardErrorWithOutputFile)
{
    const std::string out = dir_ + "/results.txt";
    const RunResult r = run_velk({"-o", out, "-d", "2", first_, second_});
    ASSERT_EQ(r.status, 0) << r.err;
    // With -o the results go to the file, so nothing may reach standard output, while the reports
    // still go to standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\n" + kRule), std::string::npos);
    // Exactly one block per chunk worker with -S 0, then the real time.
    size_t blocks = 0;
    // Moving one character past each hit finds the next block and ends the loop when none is left.
    for (size_t at = r.err.find("  # keys removed "); at != std::string::npos;
         at = r.err.find("  # keys removed ", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 2u);
    // Searches from the end, since the real time closes the output.
    const size_t real = r.err.rfind("     real-time spent = ");
    ASSERT_NE(real, std::string::npos);
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.compare(r.err.size() - 2, 2, "s\n"), 0);

    // Selecting one chunk must bring the count down to one, which shows that the two blocks above
    // belong to the two records of the first file.
    const RunResult selected = run_velk({"-S", "1", first_, second_});
    size_t selected_blocks = 0;
    for (size_t at = selected.err.find("  # keys removed "); at != std::string::npos;
         at = selected.err.find("  # keys removed ", at + 1))
        ++selected_blocks;
    EXPECT_EQ(selected_blocks, 1u);
}

TEST_F(CliReports, ScoresWithoutNegativeDriftNeedLambdaAndK)
{
    const std::string ones = "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
    const std::string lambda_error =
        "* Error : Lambda value cannot be computed\n"
        " Most common reason is a strong AT/GC sequence bias ...\n"
        " Please fix it with the -L option, or change the scoring system with the -C parameter\n"
        " Example : -C 5,-4 \n";
    const RunResult stopped = run_velk({"-C", ones, first_, second_});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find(lambda_error), std::string::npos) << stopped.err;

    const RunResult given = run_velk({"-C", ones, "-L", "0.5,0.25", "-d", "3", first_, second_});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_NE(given.err.find("  lambda = 0.5\n  K      = 0.25\n"), std::string::npos) << given.err;
}

// --quiet leaves warnings and errors alone on standard error: no progress
// dots, no stage messages, no parameter header, no statistics report; the
// results do not change.
TEST_F(CliReports, QuietKeepsOnlyWarningsAndErrors)
{
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::string query = (root / "examples" / "query.fa").string();
    const std::string subject = (root / "examples" / "subject.fa").string();
    const std::string all_chunks =
        "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be "
        "slow !!\" \n";
    const std::string stray = dir_ + "/stray.fa";
    write_file(stray, ">s\n" + shuffled_bases(5, 50, 50, 50, 50) + "z\n");
    const std::string stray_warning = "* Warning : file \"" + stray +
                                      "\" : invalid character 'z' (\"0x7A\") on line 2, column 201 (ignored and not "
                                      "reported anymore on this file)\n";
    const std::string skewed = dir_ + "/skewed.fa";
    write_file(skewed, record("s", shuffled_bases(4, 300, 200, 200, 300)));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"every chunk", {"-d", "2", query, subject}, all_chunks},
        {"selected chunk, default format", {"-S", "1", query, subject}, ""},
        {"selected chunk, one strand, PSL", {"-S", "1", "-r", "0", "-d", "5", query, subject}, ""},
        {"self comparison", {"-S", "1", "-d", "4", subject}, ""},
        {"invalid byte", {"-S", "1", stray, second_}, stray_warning},
        {"composition bias", {"-S", "1", skewed}, kAdjustWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> quiet_args = c.args;
        quiet_args.insert(quiet_args.begin(), "--quiet");
        const RunResult loud = run_velk(c.args);
        const RunResult quiet = run_velk(quiet_args);
        EXPECT_EQ(loud.status, 0) << loud.err;
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, c.err);
        EXPECT_EQ(quiet.out, loud.out);
        EXPECT_NE(loud.err.find("* Statistical parameters\n"), std::string::npos) << loud.err;
    }
    const RunResult selected = run_velk({"-S", "1", query, subject});
    EXPECT_NE(selected.err.find(" grouping   ....  finished\n"), std::string::npos) << selected.err;

    // The -O warning is a warning: it stays, with its score line.
    const RunResult limited = run_velk({"--quiet", "-O", "1", "-S", "1", query, subject});
    EXPECT_EQ(limited.status, 0);
    EXPECT_TRUE(std::regex_match(limited.err, std::regex("(\n\\* Warning : \"-O limit reached => increasing score "
                                                         "threshold\" \nthe score threshold is now = [0-9]+\n)+")))
        << limited.err;

    // Errors are printed whole, usage text included.
    const RunResult error = run_velk({"--quiet", "-X", "101", query});
    EXPECT_EQ(error.status, 1);
    EXPECT_EQ(error.err, usage_failure("\"-X\" is followed by an integer outside the range"));
    const RunResult missing = run_velk({"--quiet", dir_ + "/none.fa"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, usage_failure("Can't open file \"" + dir_ + "/none.fa\" : No such file or directory"));
}

// With a mutation rate of 99 and a tolerance of 1 the run must fail before the statistics, so no
// report title may appear.
TEST_F(CliReports, RatesBeyondTheChainingLimitStopWithAnError)
{
    const RunResult r = run_velk({"-m", "99", "-a", "1", first_});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("* Error : \""), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("* Statistical parameters"), std::string::npos);
}

}  // namespace
