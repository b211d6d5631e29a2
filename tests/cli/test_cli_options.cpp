// The command line as a user meets it: help, version, and every option error
// with its whole message, the usage text after it and the exit status.
#include <gtest/gtest.h>

#include "cli/expected_usage.h"
#include "cli_support.h"

namespace {

// Runs the command-line program with one argument list per table row and compares the exit status
// and the whole of standard error with text built beforehand. Expected usage text comes from
// expected_usage and usage_failure, which are given the option values in force when the run
// stopped, so a changed default, a reworded message or a lost space makes a row fail. The tests go
// from runs that end in success, through runs ended by a bad option, to warnings printed ahead of
// a later error. Rows do not depend on each other, and a failed expectation lets the remaining
// rows run.
TEST(CliOptions, HelpAndVersion)
{
    // These are the values as the usage text prints them, not as they are typed: the row below
    // passes 1e-3 and expects 0.001, and passes the seed #@#_# and expects #@#-#.
    UsageValues changed;
    changed.xdrop = 50;
    changed.evalue = "0.001";
    changed.seeds = {"#@#-#"};
    // Arguments are read from left to right, and help or version ends the run at once. That is why
    // -X, -E and -p stand before -h in the row that expects changed values, and why the unknown
    // --bogus after --version draws no complaint.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-h"}, expected_usage()},
        {{"--help"}, expected_usage()},
        {{"-h", "-q"}, expected_usage()},
        {{"-X", "50", "-E", "1e-3", "-p", "#@#_#", "-h"}, expected_usage(changed)},
        {{"-v"}, "version 1.14\n"},
        {{"--version", "--bogus"}, "version 1.14\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velk(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        // Help and version text goes to standard error even though the status is 0, so standard
        // output has to stay empty.
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

TEST(CliOptions, EveryOptionErrorEndsWithTheUsageAndStatusOne)
{
    std::string seeds33, seeds32_comma;
    for (int i = 0; i < 33; ++i) seeds33 += i ? ",#" : "#";
    seeds32_comma = seeds33.substr(0, 63) + ",";
    UsageValues xdrop40;  // the value read before the error, never the later one
    xdrop40.xdrop = 40;
    // Too many seeds: the seed table already holds the 32 pieces read before
    // the 33rd when the error ends the run, so the usage text after the error
    // lists them as the current seeds. The run ends at once; nothing else
    // reads that table.
    UsageValues first32;
    first32.seeds.assign(32, "#");
    struct Case {
        std::vector<std::string> args;
        std::string pieces;
        UsageValues usage;
    } cases[] = {
        {{"-d"}, "\"-d\" found without argument", {}},
        {{"--entropy"}, "\"--entropy\" found without argument", {}},
        {{"-G"}, "\"-G\" found without argument", {}},
        {{"-C"}, "\"-C\" found without argument", {}},
        {{"-L"}, "\"-L\" found without argument", {}},
        {{"-o"}, "\"-o\" found without filename", {}},
        {{"--output"}, "\"--output\" found without filename", {}},
        {{"-p"}, "\"-p\" found without motif", {}},
        {{"--format"}, "\"--format\" found without argument", {}},
        {{"--format", "bam"}, "\"--format\" is not followed by paf, sam or maf", {}},
        {{"--format", "PAF"}, "\"--format\" is not followed by paf, sam or maf", {}},
        {{"-T", "99999999999999999999"}, "\"-T\" is not followed by an integer or by an integer outside the range", {}},
        {{"-O", "word"}, "\"-O\" is not followed by an integer or by an integer outside the range", {}},
        // A forgotten value: the file name is the value, and no number.
        {{"-d", "query.fa", "subject.fa"}, "\"-d\" is not followed by an integer or by an integer outside the range", {}},
        {{"-X", "25abc"}, "\"-X\" is not followed by an integer or by an integer outside the range", {}},
        {{"-E", "1e-3foo"}, "\"-E\" is not followed by a double", {}},
        {{"--nbO", "0"}, "\"--nbO\" is followed by an integer outside the range", {}},
        {{"-X", "101"}, "\"-X\" is followed by an integer outside the range", {}},
        {{"--threads"}, "\"--threads\" found without argument", {}},
        {{"--threads", "0"}, "\"--threads\" is followed by an integer outside the range", {}},
        {{"--threads", "1025"}, "\"--threads\" is followed by an integer outside the range", {}},
        {{"--threads", "99999999999999999999"},
         "\"--threads\" is not followed by an integer or by an integer outside the range", {}},
        {{"-E", "1e-999"}, "\"-E\" is not followed by a double", {}},
        {{"-E", "nan"}, "\"-E\" is followed by a double outside the range", {}},
        {{"-t", "-0.5"}, "\"-t\" is followed by a double outside the range", {}},
        {{"-W", "64"}, "\"-W\" is not followed by an <int>,<int>", {}},
        {{"-G", "1,100001"}, "\"-G\" is followed by integers  outside the range", {}},
        {{"-L", "0.2"}, "\"-L\" is not followed by an <real>,<real>", {}},
        {{"-L", "0,0.1"}, "\"-L\" is followed by integers outside the range", {}},
        {{"-s", "79"}, "\"-s\" is followed by integers outside the range", {}},
        {{"-s", "89"}, "\"-s\" is followed by integers outside the range", {}},
        {{"-s", "90"}, "\"-s\" is followed by an integer outside the range", {}},
        {{"-C", "1,2147483648"}, "\"-C\" is not followed by a list of integers", {}},
        // A cost whose sign change would not fit in 32 bits, in each place.
        {{"-C", "-2147483648"}, "\"-C\" is not followed by a list of integers", {}},
        {{"-C", "1,-2147483648"}, "\"-C\" is not followed by a list of integers", {}},
        {{"--Costs", "1,1,-2147483648"}, "\"--Costs\" is not followed by a list of integers", {}},
        {{"-C", "1,1,1,-2147483648"}, "\"-C\" is not followed by a list of integers", {}},
        {{"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-2147483648"}, "\"-C\" is not followed by a list of integers", {}},
        {{"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}, " -\"-C\" has too many arguments", {}},
        {{"--Costs", "1,2,3,4,5"}, " -\"--Costs\" has an incorrect number of arguments", {}},
        {{"-p", "--_-"}, " pattern \"--_-\"  doesn't have any \"#\" or \"@\" symbol", {}},
        {{"--pattern", seeds33}, " pattern \"--pattern\" has too many seeds", first32},
        {{"-p", seeds32_comma}, " pattern \"-p\" has too many seeds", first32},
        {{"-o", "/nonexistent-velk-dir/r.txt"}, "Can't create file \"/nonexistent-velk-dir/r.txt\"", {}},
        {{"-d3"}, "\"-d3\" is not a valid argument", {}},
        {{"--display=3"}, "\"--display=3\" is not a valid argument", {}},
        {{"-X", "40", "-Q", "-X", "30"}, "\"-Q\" is not a valid argument", xdrop40},
        {{"-missing.fa"}, "\"-missing.fa\" is not a valid argument", {}},
        {{"--preset"}, "\"--preset\" found without argument", {}},
        {{"--preset", "mammals"}, "\"--preset\" is not followed by a preset name (mammal, bacteria-distant, genome)", {}},
        {{"--preset", "-X"}, "\"--preset\" is not followed by a preset name (mammal, bacteria-distant, genome)", {}},
        {{"--xdrop-wide"}, "\"--xdrop-wide\" found without argument", {}},
        {{"--xdrop-wide", "100001"}, "\"--xdrop-wide\" is followed by an integer outside the range", {}},
        {{"--xdrop-wide", "-1"}, "\"--xdrop-wide\" is followed by an integer outside the range", {}},
        {{"--debug-dump"}, "\"--debug-dump\" found without filename", {}},
        {{"--debug-dump", "/nonexistent-velk-dir/d.tsv"}, "Can't create file \"/nonexistent-velk-dir/d.tsv\"", {}},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velk(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, usage_failure(c.pieces, c.usage)) << c.args[0];
    }
}

// No sequence file is given in these rows, so each run gets through all its options and then stops
// with the same error. Whatever precedes that error was printed during option reading.
TEST(CliOptions, WarningsOfCostsAndGapsComeBeforeTheRunGoesOn)
{
    // The warnings are printed as the options are read; the missing file
    // then ends the run, so the warnings stand before the error.
    const std::string match = "* Warning : \"match costs are converted into positive value\" \n";
    const std::string mismatch =
        "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative values\" \n";
    const std::string gaps = "* Warning : \"gaps costs are converted into negative values\" \n";
    // The first two rows give signs that must be turned round: a match cost of -2 with a mismatch
    // cost of 1, and positive gap costs. The third already has the right signs. The last gives all
    // sixteen matrix values, which are taken as they are, so positive values off the diagonal
    // raise no warning.
    struct Case {
        std::vector<std::string> args;
        std::string warnings;
    } cases[] = {
        {{"-C", "-2,1"}, match + mismatch},
        {{"-G", "10,3"}, gaps},
        {{"-C", "3", "-G", "-1,-1"}, ""},
        {{"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velk(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        // The warnings and the error are compared as one string, which also proves their order and
        // that nothing stands between them. The label is the second argument because -C opens
        // several rows.
        EXPECT_EQ(r.err, c.warnings + usage_failure("No file found ... give at least one file ...")) << c.args[1];
    }
}

}  // namespace
