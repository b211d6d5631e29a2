#include <cmath>
#include <cstdio>

#include "core/process_state.h"
#include "driver/options.h"
#include "driver_harness.h"

namespace {

using OptionsTest = DriverTest;

// Parses the options of `args` from the first, as the driver does.
Outcome parse(const std::vector<std::string>& args, int* last_index = nullptr)
{
    Arguments arguments(args);
    // Declared outside the lambda so that its value survives the exception that stands for an
    // exit.
    int index = 1;
    Outcome outcome = capture([&] {
        // parse_option moves index onto the value it consumes and the loop then steps past it: for
        // {"-G", "-5,-1"} index goes from 1 to 2 inside the call and to 3 by the increment, which
        // equals argc and ends the loop.
        for (; index < arguments.argc(); ++index) parse_option(arguments.argc(), arguments.argv(), index);
    });
    // Reached after an exit too, since capture() swallows ProcessExit; index then shows the
    // argument at which parsing stopped.
    if (last_index) *last_index = index;
    return outcome;
}

// The usage text prints current parameter values, so call this after the parse under test; built
// earlier, it could miss values which that parse stored before failing.
std::string usage_failure(const std::string& pieces) { return "** ERROR:\n  " + pieces + "\n" + usage_text(); }

// The blank between the closing quote and the line end is part of the expected output, as the
// comparisons are exact.
std::string warning_text(const std::string& text) { return "* Warning : \"" + text + "\" \n"; }

TEST_F(OptionsTest, ReaderErrorsNameTheOptionAsTyped)
{
    struct Case {
        std::vector<std::string> args;
        std::string pieces;
    } cases[] = {
        {{"-X"}, "\"-X\" found without argument"},
        {{"--Xdrop"}, "\"--Xdrop\" found without argument"},
        {{"-X", "101"}, "\"-X\" is followed by an integer outside the range"},
        {{"-X", "-1"}, "\"-X\" is followed by an integer outside the range"},
        {{"-T", "99999999999999999999"}, "\"-T\" is not followed by an integer or by an integer outside the range"},
        {{"-T", "2147483648"}, "\"-T\" is followed by an integer outside the range"},
        {{"-c", "3"}, "\"-c\" is followed by an integer outside the range"},
        {{"-a", "0"}, "\"-a\" is followed by an integer outside the range"},
        {{"-E", "0"}, "\"-E\" is followed by a double outside the range"},
        {{"-E", "1e11"}, "\"-E\" is followed by a double outside the range"},
        {{"-E", "nan"}, "\"-E\" is followed by a double outside the range"},
        {{"-E", "inf"}, "\"-E\" is followed by a double outside the range"},
        {{"-E", "1e999"}, "\"-E\" is not followed by a double"},
        {{"-e", "6.5"}, "\"-e\" is followed by a double outside the range"},
        {{"-w", "-nan"}, "\"-w\" is followed by a double outside the range"},
        {{"-t"}, "\"-t\" found without argument"},
        {{"-G", "5"}, "\"-G\" is not followed by an <int>,<int>"},
        {{"-G", "x,5"}, "\"-G\" is not followed by an <int>,<int>"},
        {{"-G", "100001,1"}, "\"-G\" is followed by integers  outside the range"},
        {{"-G", "-1,-100001"}, "\"-G\" is followed by integers  outside the range"},
        {{"-W", "10,x"}, "\"-W\" is not followed by an <int>,<int>"},
        {{"-W", "-1,10"}, "\"-W\" is followed by integers  outside the range"},
        {{"--Gaps"}, "\"--Gaps\" found without argument"},
        {{"-L", "1"}, "\"-L\" is not followed by an <real>,<real>"},
        {{"-L", "0,1"}, "\"-L\" is followed by integers outside the range"},
        {{"-L", "1,2e9"}, "\"-L\" is followed by integers outside the range"},
        {{"-L", "nan,1"}, "\"-L\" is followed by integers outside the range"},
        {{"-L"}, "\"-L\" found without argument"},
        {{"-s", "79"}, "\"-s\" is followed by integers outside the range"},
        {{"-s", "89"}, "\"-s\" is followed by integers outside the range"},
        {{"-s", "90"}, "\"-s\" is followed by an integer outside the range"},
        {{"-M", "5"}, "\"-M\" is followed by an integer outside the range"},
        {{"-d", "6"}, "\"-d\" is followed by an integer outside the range"},
        {{"-r", "3"}, "\"-r\" is followed by an integer outside the range"},
        {{"-m", "100"}, "\"-m\" is followed by an integer outside the range"},
        {{"-i", "101"}, "\"-i\" is followed by an integer outside the range"},
        {{"-S", "-1"}, "\"-S\" is followed by an integer outside the range"},
        {{"-o"}, "\"-o\" found without filename"},
        {{"-p"}, "\"-p\" found without motif"},
        {{"-C"}, "\"-C\" found without argument"},
        {{"-d3"}, "\"-d3\" is not a valid argument"},
        {{"--display=3"}, "\"--display=3\" is not a valid argument"},
        {{"-"}, "\"-\" is not a valid argument"},
        {{"--disp", "3"}, "\"--disp\" is not a valid argument"},
        {{"-o", "/nonexistent-velk-dir/out.txt"}, "Can't create file \"/nonexistent-velk-dir/out.txt\""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = parse(c.args);
        EXPECT_EQ(outcome.status, 1) << c.args[0];
        EXPECT_EQ(outcome.err, usage_failure(c.pieces)) << c.args[0];
    }
}

TEST_F(OptionsTest, LaterOptionsAreNeverReadAfterAnError)
{
    // The program name is argument 0, so -X, 50 and -q are 1, 2 and 3. The unknown -q stops
    // parsing at 3, and xdrop stays 50 because the second -X is not reached.
    int index = 0;
    const Outcome outcome = parse({"-X", "50", "-q", "-X", "20"}, &index);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(gv_param.xdrop, 50);
    EXPECT_EQ(index, 3);
}

TEST_F(OptionsTest, ValuesAreTakenFromTheNextArgumentWhateverItLooksLike)
{
    struct Case {
        std::vector<std::string> args;
        int last_index;
    } cases[] = {
        {{"-G", "-5,-1"}, 3},
        {{"--Xdrop", " +7"}, 3},
        {{"-l", "-d", "0"}, 4},
    };
    for (const Case& c : cases) {
        gv_param = ParameterSet{};
        int index = 0;
        const Outcome outcome = parse(c.args, &index);
        EXPECT_EQ(outcome.status, -1) << c.args[0] << outcome.err;
        EXPECT_EQ(index, c.last_index) << c.args[0];
    }
    EXPECT_TRUE(gv_param.lowercase_mask);
    EXPECT_EQ(gv_param.display_mode, 0);
}

TEST_F(OptionsTest, StoredValues)
{
    struct Case {
        std::vector<std::string> args;
        double ParameterSet::*real;
        int32_t ParameterSet::*integer;
        double expected;
    } cases[] = {
        {{"-X", "50"}, nullptr, &ParameterSet::xdrop, 50},
        {{"--display", "4"}, nullptr, &ParameterSet::display_mode, 4},
        {{"--reverse", "0"}, nullptr, &ParameterSet::strand_mode, 0},
        {{"--Tandems", "2147483647"}, nullptr, &ParameterSet::tandem_distance, 2147483647},
        {{"--nbO", "1"}, nullptr, &ParameterSet::nb_output, 1},
        {{"--nbs", "3"}, nullptr, &ParameterSet::selected_chunk, 3},
        {{"--hitcriterion", "1"}, nullptr, &ParameterSet::hitcriterion, 1},
        {{"--mutations", "0"}, nullptr, &ParameterSet::mutation_rate, 0},
        {{"--alpha", "99"}, nullptr, &ParameterSet::alpha, 99},
        {{"--indels", "100"}, nullptr, &ParameterSet::indel_rate, 100},
        {{"-W", "100,50"}, nullptr, &ParameterSet::window_min, 100},
        {{"--Windows", "100,50"}, nullptr, &ParameterSet::window_max, 50},
        {{"--Expectation", "1e-100"}, &ParameterSet::evalue_threshold, nullptr, 1e-100},
        {{"-E", " 5e-3"}, &ParameterSet::evalue_threshold, nullptr, 5e-3},
        {{"-X", "+12"}, nullptr, &ParameterSet::xdrop, 12},
        {{"--entropy", "0"}, &ParameterSet::entropy_min, nullptr, 0},
        {{"--window", "0"}, &ParameterSet::window_coef, nullptr, 0},
        {{"--trim", "1e100"}, &ParameterSet::trim, nullptr, 1e100},
        {{"--Lambda", "0.5,0.25"}, &ParameterSet::lambda, nullptr, 0.5},
        {{"-L", "0.5,0.25"}, &ParameterSet::K, nullptr, 0.25},
    };
    for (const Case& c : cases) {
        gv_param = ParameterSet{};
        const Outcome outcome = parse(c.args);
        ASSERT_EQ(outcome.status, -1) << c.args[0] << " " << c.args[1] << "\n" << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const double value = c.real ? gv_param.*c.real : gv_param.*c.integer;
        EXPECT_EQ(value, c.expected) << c.args[0] << " " << c.args[1];
    }
}

TEST_F(OptionsTest, SortModeSplitsIntoKeyDigits)
{
    struct Case {
        const char* value;
        // The tens digit of the mode picks the chunk key and the units digit the sort key: "75"
        // gives 7 and 5, and a single digit such as "0" has a tens digit of 0.
        int32_t chunk_mode;
        int units;
    } cases[] = {{"0", 0, 0}, {"88", 8, 8}, {"75", 7, 5}, {"48", 4, 8}, {"13", 1, 3}};
    for (const Case& c : cases) {
        const Outcome outcome = parse({"--sort", c.value});
        ASSERT_EQ(outcome.status, -1) << c.value;
        EXPECT_EQ(gv_param.sort_mode, std::atoi(c.value));
        EXPECT_EQ(gv_param.sort_chunk_mode, c.chunk_mode);
        EXPECT_EQ(gv_param.sort_key, sort_key_of_digit(c.units)) << c.value;
        EXPECT_EQ(gv_param.chunk_key, chunk_key_of_digit(c.chunk_mode)) << c.value;
    }
    // A rejected mode keeps what was read before the error.
    parse({"-s", "79"});
    // 79 is refused for its units digit, as 75 passes above, yet sort_mode already holds it: the
    // value is stored before the digits are checked.
    EXPECT_EQ(gv_param.sort_mode, 79);
}

struct Costs {
    // Same order as the values of a -C list: transversion comes before transition.
    int32_t match, transversion, transition, other;
};

void expect_costs(const Costs& c, const std::string& label)
{
    EXPECT_EQ(gv_param.cost_match, c.match) << label;
    EXPECT_EQ(gv_param.cost_transversion, c.transversion) << label;
    EXPECT_EQ(gv_param.cost_transition, c.transition) << label;
    EXPECT_EQ(gv_param.cost_other, c.other) << label;
}

TEST_F(OptionsTest, CostsFillInWhatWasNotGiven)
{
    const std::string positive = warning_text("match costs are converted into positive value");
    const std::string negative =
        warning_text("mismatch costs (transition/transversion/other) are converted into negative values");
    struct Case {
        std::string value;
        Costs costs;
        std::string warnings;
    } cases[] = {
        {"3", {3, -3, -3, -3}, ""},
        {"-2,1", {2, -1, -1, -1}, positive + negative},
        {"4,-1", {4, -1, -1, -1}, ""},
        {"4,-1,-2", {4, -1, -2, -1}, ""},
        {"4,-1,-2,-7", {4, -1, -2, -7}, ""},
        {"6,2,3,1", {6, -2, -3, -1}, negative},
        {"-6", {6, -6, -6, -6}, positive},
        {"3,4", {3, -4, -4, -4}, negative},
    };
    for (const Case& c : cases) {
        gv_param = ParameterSet{};
        gv_param.full_matrix = true;
        const Outcome outcome = parse({"-C", c.value});
        ASSERT_EQ(outcome.status, -1) << c.value << outcome.err;
        EXPECT_EQ(outcome.err, c.warnings) << c.value;
        expect_costs(c.costs, c.value);
        EXPECT_FALSE(gv_param.full_matrix) << c.value;
        EXPECT_EQ(gv_matrix[0][0], c.costs.match) << c.value;
        EXPECT_EQ(gv_matrix[0][2], c.costs.transition) << c.value;
        EXPECT_EQ(gv_matrix[0][1], c.costs.transversion) << c.value;
        EXPECT_EQ(gv_matrix[6][6], c.costs.other) << c.value;
    }
}

TEST_F(OptionsTest, CostListErrors)
{
    struct Case {
        std::string value;
        std::string pieces;
    } cases[] = {
        {"1,2,3,4,5", " -\"-C\" has an incorrect number of arguments"},
        {"1,-1,-1,-1,1,-1,-1,-1,1,-1,-1,-1,1,-1,-1", " -\"-C\" has an incorrect number of arguments"},
        {"1,-1,-1,-1,1,-1,-1,-1,1,-1,-1,-1,1,-1,-1,-1,1", " -\"-C\" has too many arguments"},
        {"1,-1,-1,-1,1,-1,-1,-1,1,-1,-1,-1,1,-1,-1,-1,", " -\"-C\" has too many arguments"},
        {"99999999999999999999", "\"-C\" is not followed by a list of integers"},
        {"1,2147483648", "\"-C\" is not followed by a list of integers"},
        {"1,-2147483649", "\"-C\" is not followed by a list of integers"},
        // Each value is a whole number: nothing else, nothing missing.
        {"", "\"-C\" is not followed by a list of integers"},
        {"3x", "\"-C\" is not followed by a list of integers"},
        {"3,,4", "\"-C\" is not followed by a list of integers"},
        {"3,-4,", "\"-C\" is not followed by a list of integers"},
        {"3;-4", "\"-C\" is not followed by a list of integers"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = parse({"-C", c.value});
        EXPECT_EQ(outcome.status, 1) << c.value;
        EXPECT_EQ(outcome.err, usage_failure(c.pieces)) << c.value;
    }
    const Outcome outcome = parse({"--Costs", "1,2,3,4,5"});
    EXPECT_EQ(outcome.err, usage_failure(" -\"--Costs\" has an incorrect number of arguments"));
}

TEST_F(OptionsTest, SixteenCostsGiveTheFullMatrixWithoutSignChanges)
{
    // The values fill the matrix row by row, four to a row, so cell [2][1] is at position 2 * 4 +
    // 1 = 9 counted from zero, which holds 10. Their signs are mixed on purpose: a conversion
    // would change a cell or print a warning.
    const Outcome outcome = parse({"-C", "-1,2,3,4,5,-6,7,8,9,10,-11,12,13,14,15,-16"});
    ASSERT_EQ(outcome.status, -1) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(gv_param.full_matrix);
    expect_costs({-1, 2, 3, 4}, "first four kept as given");
    EXPECT_EQ(gv_matrix[0][0], -1);
    EXPECT_EQ(gv_matrix[3][3], -16);
    EXPECT_EQ(gv_matrix[2][1], 10);
    // A later preset turns the full matrix off again.
    parse({"-M", "3"});
    EXPECT_FALSE(gv_param.full_matrix);
    // The preset rebuilds the matrix as well as clearing the flag: this cell held -1 before.
    EXPECT_EQ(gv_matrix[0][0], 5);
}

TEST_F(OptionsTest, PresetsAndGapsActInCommandLineOrder)
{
    // A preset sets both gap costs and substitution costs, so it overrides an earlier -G or -C. -G
    // touches the gaps alone and -C the substitution costs alone: "-M 2 -C 2" keeps the preset's
    // -16 and -4 gaps but scores 2 and -2.
    struct Case {
        std::vector<std::string> args;
        int32_t gap_open, gap_extend;
        Costs costs;
        std::string err;
    } cases[] = {
        {{"-M", "0", "-G", "-5,-1"}, -5, -1, {1, -3, -2, -3}, ""},
        {{"-G", "-5,-1", "-M", "0"}, -8, -2, {1, -3, -2, -3}, ""},
        {{"-G", "10,3"}, -10, -3, {5, -4, -3, -4}, warning_text("gaps costs are converted into negative values")},
        {{"-G", "-10,3"}, -10, -3, {5, -4, -3, -4}, warning_text("gaps costs are converted into negative values")},
        {{"--Matrix", "4"}, -16, -4, {5, -4, -2, -4}, ""},
        {{"-M", "1"}, -12, -4, {2, -3, -2, -3}, ""},
        {{"-C", "2", "-M", "2"}, -16, -4, {3, -3, -2, -3}, ""},
        {{"-M", "2", "-C", "2"}, -16, -4, {2, -2, -2, -2}, ""},
    };
    for (const Case& c : cases) {
        gv_param = ParameterSet{};
        // The matrix is a global apart from gv_param, so resetting the parameters does not restore
        // it.
        build_cost_matrix();
        const Outcome outcome = parse(c.args);
        ASSERT_EQ(outcome.status, -1) << c.args[0] << outcome.err;
        EXPECT_EQ(outcome.err, c.err) << c.args[0];
        EXPECT_EQ(gv_param.gap_open, c.gap_open) << c.args[0] << c.args[1];
        EXPECT_EQ(gv_param.gap_extend, c.gap_extend) << c.args[0] << c.args[1];
        expect_costs(c.costs, c.args[0] + c.args[1]);
    }
    // Starts from the state of the last case, where the match cost was 2, so the 1 found in the
    // matrix must come from this preset.
    parse({"-M", "0"});
    EXPECT_EQ(gv_param.matrix_index, 0);
    EXPECT_EQ(gv_matrix[0][0], 1);
    EXPECT_EQ(gv_param.max_cost, 5);
}

TEST_F(OptionsTest, PatternsReplaceTheSeedTable)
{
    // A comma separates patterns, giving two seeds here. A pattern made of dashes alone is
    // refused.
    Outcome outcome = parse({"-p", "##-#,###"});
    ASSERT_EQ(outcome.status, -1) << outcome.err;
    EXPECT_EQ(gv_nb_motifs, 2);
    outcome = parse({"--pattern", "---"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, usage_failure(" pattern \"---\"  doesn't have any \"#\" or \"@\" symbol"));
}

TEST_F(OptionsTest, HelpAndVersionEndWithStatusZero)
{
    // Help ends the parse on the spot but shows values set before it: the text says 50, where
    // reading the second -X would have made it 20.
    Outcome outcome = parse({"-X", "50", "--help", "-X", "20"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, usage_text());
    EXPECT_NE(usage_text().find("Xdrop threshold score (default 50)\n"), std::string::npos);
    // The unknown -q would give status 1 if it were read, so status 0 shows that --version stops
    // first.
    outcome = parse({"--version", "-q"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "version 1.14\n");
}

TEST_F(OptionsTest, UsageShowsCurrentValues)
{
    // The outcome is not checked here; an option that was refused would show up as a missing piece
    // below.
    parse({"-E", "0.001", "-e", "1.5", "-O", "7", "-S", "2", "-T", "9", "-c", "1", "-t", "0.25", "-a", "7", "-i", "3",
           "-m", "11", "-W", "1,2", "-w", "2.5", "-p", "#@#"});
    const std::string text = usage_text();
    // What the usage calls defaults are the values in force at the time of the call. Number
    // formats matter: -e is printed with two decimals, so 1.5 becomes 1.50, while -w keeps 2.5.
    const char* pieces[] = {
        "E-value threshold (default 0.001)\n",
        "ranging between 0 (no filter) and 6 (default 1.50)\n",
        "limit number of Output alignments (default 7)\n",
        "Select sequence from the first multi-fasta file (default 2)\n",
        "valid for single sequence comparison only (default 9 bp)\n",
        "1 or 2 seeds to consider a hit (default 1)\n",
        "and +inf (default 0.25)\n",
        "statistical tolerance Alpha (%) (default 7%)\n",
        "      -i <int> Indel rate (%)                  (default 3%)\n",
        "      -m <int> Mutation rate (%)               (default 11%)\n",
        "alignments (default <1,2>)\n",
        "alignments (default 2.5)\n",
        "                 (default  \"#@#\")\n",
    };
    for (const char* piece : pieces) EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

// Parsing -o touches no regular file: an existing one keeps its content and
// a missing one is not created, even when a later option fails.
TEST_F(OptionsTest, OutputFileIsNeitherTruncatedNorCreatedWhileParsing)
{
    const std::string existing = ::testing::TempDir() + "velk-options-output.txt";
    const std::string missing = ::testing::TempDir() + "velk-options-missing.txt";
    {
        FILE* f = std::fopen(existing.c_str(), "w");
        std::fputs("keep me\n", f);
        std::fclose(f);
    }
    // A file left by an earlier run would make the last check fail.
    std::remove(missing.c_str());
    for (const std::string& path : {existing, missing}) {
        // 500 is outside the range of -X, so the parse fails after -o has been accepted.
        const Outcome outcome = parse({"-o", path, "-X", "500"});
        EXPECT_EQ(outcome.status, 1);
        // -o records the path and leaves the stream unopened. It does still look at the path: one
        // in a directory that does not exist is refused during parsing, as the error cases above
        // show.
        EXPECT_EQ(gv_param.output, nullptr) << path;
        EXPECT_EQ(gv_param.output_target, path);
    }
    FILE* f = std::fopen(existing.c_str(), "r");
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, "keep me\n");
    // Opening for reading does not create a file, so null here means that parsing did not make
    // one.
    EXPECT_EQ(std::fopen(missing.c_str(), "r"), nullptr);
    std::remove(existing.c_str());
}



// The long-only numeric options read their whole value as written in their
// documentation: integers only (no exponent, as blastn -searchsp), and
// nothing after the number.
TEST_F(OptionsTest, LongOnlyNumbersAreReadWholeOrRefused)
{
    struct Case {
        std::vector<std::string> args;
        std::string pieces;
    } cases[] = {
        {{"--search-space", "1e6"}, "\"--search-space\" is not followed by an integer or by an integer outside the range"},
        {{"--search-space", "1.5e12"},
         "\"--search-space\" is not followed by an integer or by an integer outside the range"},
        {{"--search-space", ""}, "\"--search-space\" is not followed by an integer or by an integer outside the range"},
        {{"--search-space", " 5"}, "\"--search-space\" is not followed by an integer or by an integer outside the range"},
        {{"--query-space", "10x"}, "\"--query-space\" is not followed by an integer or by an integer outside the range"},
        {{"--subject-space", "7 "}, "\"--subject-space\" is not followed by an integer or by an integer outside the range"},
        {{"--xdrop-wide", "1e3"}, "\"--xdrop-wide\" is not followed by an integer or by an integer outside the range"},
        {{"--threads", "4x"}, "\"--threads\" is not followed by an integer or by an integer outside the range"},
        {{"--threads", "+4"}, "\"--threads\" is not followed by an integer or by an integer outside the range"},
        {{"--records", "1,2,3"}, "\"--records\" is not followed by an <int>,<int>"},
        {{"--records", "1,3x"}, "\"--records\" is not followed by an <int>,<int>"},
        {{"--records", "1, 3"}, "\"--records\" is not followed by an <int>,<int>"},
        {{"--records", "1x,3"}, "\"--records\" is not followed by an <int>,<int>"},
        // The ranges still apply to whole numbers.
        {{"--query-space", "0"}, "\"--query-space\" is followed by an integer outside the range"},
        {{"--subject-space", "-5"}, "\"--subject-space\" is followed by an integer outside the range"},
        {{"--threads", "0"}, "\"--threads\" is followed by an integer outside the range"},
        {{"--xdrop-wide", "100001"}, "\"--xdrop-wide\" is followed by an integer outside the range"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = parse(c.args);
        EXPECT_EQ(outcome.status, 1) << c.args[0] << " [" << c.args[1] << "]";
        EXPECT_EQ(outcome.err, usage_failure(c.pieces)) << c.args[0] << " [" << c.args[1] << "]";
    }
    // Whole numbers are taken as they are.
    gv_param = ParameterSet{};
    ASSERT_EQ(parse({"--search-space", "1500000000000", "--threads", "4", "--xdrop-wide", "9400"}).status, -1);
    EXPECT_EQ(gv_param.search_query_size, 1500000000000);
    EXPECT_EQ(gv_param.search_subject_size, 1);
    EXPECT_EQ(gv_param.threads, 4);
    EXPECT_EQ(gv_param.xdrop, 9400);
    ASSERT_EQ(parse({"--records", "2,5", "--query-space", "12000", "--subject-space", "77"}).status, -1);
    EXPECT_EQ(gv_param.first_record, 2);
    EXPECT_EQ(gv_param.last_record, 5);
    EXPECT_EQ(gv_param.search_query_size, 12000);
    EXPECT_EQ(gv_param.search_subject_size, 77);
}

// The short options' numbers are whole numbers too (leading blanks and a
// sign allowed, as the C conversions read them): a value with no number or
// with anything after it is refused with the reader's own error form, and a
// value that looks like an option or a file name is still the value.
TEST_F(OptionsTest, ShortOptionNumbersAreReadWholeOrRefused)
{
    const std::string integer = " is not followed by an integer or by an integer outside the range";
    const std::string real = " is not followed by a double";
    struct Case {
        std::vector<std::string> args;
        std::string pieces;
    } cases[] = {
        {{"-d", ""}, "\"-d\"" + integer},
        {{"-d", "abc"}, "\"-d\"" + integer},
        {{"-d", "2x"}, "\"-d\"" + integer},
        {{"-d", "query.fa", "subject.fa"}, "\"-d\"" + integer},
        {{"-X", "25abc"}, "\"-X\"" + integer},
        {{"-X", "-h"}, "\"-X\"" + integer},
        {{"-X", "25 "}, "\"-X\"" + integer},
        {{"-O", "word"}, "\"-O\"" + integer},
        {{"-m", "25%"}, "\"-m\"" + integer},
        {{"--sort", "7o"}, "\"--sort\"" + integer},
        {{"-S", "1.5"}, "\"-S\"" + integer},
        {{"-E", "1e-3foo"}, "\"-E\"" + real},
        {{"-E", ""}, "\"-E\"" + real},
        {{"-e", "2.8x"}, "\"-e\"" + real},
        {{"-w", "-"}, "\"-w\"" + real},
        {{"-t", "1e"}, "\"-t\"" + real},
        {{"-W", "64,100x"}, "\"-W\" is not followed by an <int>,<int>"},
        {{"-G", "-5,-1,"}, "\"-G\" is not followed by an <int>,<int>"},
        {{"-L", "1,2x"}, "\"-L\" is not followed by an <real>,<real>"},
        {{"-L", "1,2,3"}, "\"-L\" is not followed by an <real>,<real>"},
    };
    for (const Case& c : cases) {
        gv_param = ParameterSet{};
        const Outcome outcome = parse(c.args);
        EXPECT_EQ(outcome.status, 1) << c.args[0] << " [" << c.args[1] << "]";
        EXPECT_EQ(outcome.err, usage_failure(c.pieces)) << c.args[0] << " [" << c.args[1] << "]";
    }
    // Nothing of a refused value is stored.
    gv_param = ParameterSet{};
    parse({"-d", "2x"});
    EXPECT_EQ(gv_param.display_mode, 1);
}

}  // namespace
