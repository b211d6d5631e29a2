// --format paf|sam|maf end to end on the bundled example (both strands): it
// replaces the -d layout whatever the order, follows -o and -O, prints the
// ranges of the BED lines of the same run, and an empty result is the
// format's header alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

// Checks the interchange layouts mostly against other runs of the same program, so no expected
// alignments are stored here. Each test goes through run(), which hands back standard output, then
// compares whole text or splits lines into tab-separated columns and pairs rows by index. That
// pairing relies on the layouts listing the alignments in the same order. Only the empty-result
// test spells its output out. The example files are found by going three levels up from this
// source file (root/tests/cli/file to root), so the source tree must be there at run time.
const std::string kRoot = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
const std::string kQuery = kRoot + "/examples/query.fa";
const std::string kSubject = kRoot + "/examples/subject.fa";

// A non-zero exit is recorded with EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value; the caller goes on with whatever was printed.
std::string run(const std::vector<std::string>& args)
{
    const RunResult r = run_velk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(CliInterchange, FormatReplacesTheDisplayModeAndFollowsOutputOptions)
{
    const std::string dir = make_temp_dir();
    for (const std::string layout : {"paf", "sam", "maf"}) {
        SCOPED_TRACE(layout);
        // The SAM @PG line quotes the command line, which differs between these runs, so it has to
        // go before outputs can be compared.
        const std::string plain = without_program_line(run({"--format", layout, kQuery, kSubject}));
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(without_program_line(run({"-d", "2", "--format", layout, kQuery, kSubject})), plain);
        EXPECT_EQ(without_program_line(run({"--format", layout, "-d", "0", kQuery, kSubject})), plain);
        const std::string file = dir + "/out." + layout;
        // With -o nothing may reach standard output; the file must hold the same text instead.
        EXPECT_EQ(run({"--format", layout, "-o", file, kQuery, kSubject}), "");
        EXPECT_EQ(without_program_line(read_file(file)), plain);

        // -O 1: the first record only (a MAF record is its block of lines).
        const std::string one = without_program_line(run({"--format", layout, "-O", "1", kQuery, kSubject}));
        std::string expected;
        int records = 0;
        for (const std::string& line : lines_of(plain)) {
            // Header lines start no record, so they are copied without being counted. The second
            // start raises records to 2 and ends the loop before that line is added, leaving
            // header plus first record.
            const bool starts = layout == "paf" ? true : layout == "sam" ? line[0] != '@' : line.rfind("a ", 0) == 0;
            if (starts && ++records == 2) break;
            expected += line + "\n";
        }
        // With a single alignment -O 1 would cut nothing and the comparison would prove nothing.
        EXPECT_EQ(records, 2) << "the example gives several alignments";
        EXPECT_EQ(one, expected);
    }
    std::filesystem::remove_all(dir);
}

// BED: name, forward start, end, strand, subject start, end (0-based).
TEST(CliInterchange, RangesAreThoseOfTheBedLines)
{
    std::vector<std::vector<std::string>> bed;
    for (const std::string& line : lines_of(run({"-d", "4", kQuery, kSubject})))
        if (line.rfind("# ", 0) != 0 && line.rfind("track ", 0) != 0) bed.push_back(split(line, '\t'));
    ASSERT_GE(bed.size(), 2u);

    const std::vector<std::string> paf = lines_of(run({"--format", "paf", kQuery, kSubject}));
    ASSERT_EQ(paf.size(), bed.size());
    for (size_t i = 0; i < bed.size(); ++i) {
        const std::vector<std::string> f = split(paf[i], '\t');
        ASSERT_GE(f.size(), 12u);
        EXPECT_EQ(f[0], bed[i][0]);
        // The PAF columns skipped here are the query length (1) and the subject's name and length
        // (5, 6).
        EXPECT_EQ(f[2] + " " + f[3] + " " + f[4] + " " + f[7] + " " + f[8],
                  bed[i][1] + " " + bed[i][2] + " " + bed[i][3] + " " + bed[i][4] + " " + bed[i][5]);
    }

    std::vector<std::vector<std::string>> sam;
    for (const std::string& line : lines_of(run({"--format", "sam", kQuery, kSubject})))
        if (line[0] != '@') sam.push_back(split(line, '\t'));
    ASSERT_EQ(sam.size(), bed.size());
    for (size_t i = 0; i < bed.size(); ++i) {
        EXPECT_EQ(sam[i][0], bed[i][0]);
        // SAM flag 16 marks a reverse-strand alignment.
        EXPECT_EQ(sam[i][1], bed[i][3] == "-" ? "16" : "0");
        // SAM positions count from 1, so a BED start of 99 must appear as 100.
        EXPECT_EQ(sam[i][3], std::to_string(std::stol(bed[i][4]) + 1));
    }
}

// ZE:f (three digits) against the blast-like e-value (two), with the run's
// own search space and with one given on the command line.
TEST(CliInterchange, EvaluesAreThoseOfTheTabularLines)
{
    for (const std::vector<std::string>& space : {std::vector<std::string>{}, {"--query-space", "123456789"}}) {
        std::vector<std::string> tab_args = {"-d", "2"}, paf_args = {"--format", "paf"};
        // Pointers make the inserts change the two lists themselves rather than copies.
        for (const auto& v : {&tab_args, &paf_args}) {
            v->insert(v->end(), space.begin(), space.end());
            v->insert(v->end(), {kQuery, kSubject});
        }
        std::vector<std::string> tab = lines_of(run(tab_args));
        tab.erase(tab.begin());
        const std::vector<std::string> paf = lines_of(run(paf_args));
        ASSERT_EQ(paf.size(), tab.size());
        for (size_t i = 0; i < paf.size(); ++i) {
            // strtod, not stod: an E-value may be subnormal
            const double expected = std::strtod(split(tab[i], '\t')[10].c_str(), nullptr);
            // The tag is six characters long with its tab, hence the + 6 below; strtod then stops
            // at the next tab.
            const size_t at = paf[i].find("\tZE:f:");
            ASSERT_NE(at, std::string::npos) << paf[i];
            const double got = std::strtod(paf[i].c_str() + at + 6, nullptr);
            // Two digits can be off by 0.05 in the mantissa: 1.2 stands for 1.15 to 1.25, inside
            // the 0.06 allowed. An expected 0 allows only 0.
            EXPECT_NEAR(got, expected, 0.05 * expected) << paf[i].substr(at, 20) << " vs " << expected;
        }
    }
}

TEST(CliInterchange, EmptyResultIsTheHeaderAlone)
{
    const std::string dir = make_temp_dir();
    const std::string unrelated = dir + "/unrelated.fa", subject = dir + "/two.fa";
    write_file(unrelated, ">u\nACGTTGCAACGTTGCAAACCGGTTACGTACGATCGATCGTAGCTAGCTAGCATCGATCGACTGACTAGCTAGCATCG\n");
    write_file(subject, ">chr one\nGGGGCCCCAAAATTTTGGGGCCCCAAAATTTTGACTGAC\n>chr2\nTTTTTTTTTTAAAAAAAAAACCCCCCCCCCGGGGG\n");
    struct Case {
        std::string layout, expected;
    } cases[] = {
        {"paf", ""},
        {"sam", "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:chr_one\tLN:39\n@SQ\tSN:chr2\tLN:35\n@PG\tID:velk\tPN:velk\tVN:1.14\t"
                "CL:" VELK_BINARY " --format sam -E 1e-30 " + unrelated + " " + subject + "\n"},
        {"maf", "##maf version=1 scoring=velk\n\n"},
    };
    // The @PG line is kept here, so the arguments must stay in the order its CL field spells out.
    for (const Case& c : cases)
        EXPECT_EQ(run({"--format", c.layout, "-E", "1e-30", unrelated, subject}), c.expected) << c.layout;
    std::filesystem::remove_all(dir);
}

}  // namespace
