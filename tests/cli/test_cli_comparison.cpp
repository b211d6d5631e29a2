// Genome comparison: the one-to-one set and its relatives (--keep), the
// marks of what they leave (--mark), the alignment filters, the pair report
// (--report) and LAST's MAF header, on the real binary. Every option must give
// the same bytes at every thread count and through --merge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/expected_usage.h"
#include "cli_support.h"

namespace {

std::string record(const std::string& name, const std::string& bases)
{
    std::string r = ">" + name + "\n";
    for (size_t i = 0; i < bases.size(); i += 60) r += bases.substr(i, 60) + "\n";
    return r;
}

// Every `period`th base changed (a transversion), starting at `phase`.
std::string mutated(const std::string& s, size_t period, size_t phase)
{
    std::string m = s;
    for (size_t i = phase; i < m.size(); i += period) m[i] = m[i] == 'A' ? 'C' : 'A';
    return m;
}

std::string reverse_complement(const std::string& s)
{
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

// Two query records and two subject records. q1's region A (1000 bases) has
// two copies in s1, one 95% identical and one 79%; q1's region B (600
// bases) is in s1 reverse-complemented at 95%; q2's region C (800 bases) has
// a 95% and an 86% copy in s2. The one-to-one set is the three 95% copies:
// each weaker copy lies on the query bases of a stronger one (but for a
// base or two where the random flanks extend it: an overlap tolerance of 50%
// leaves it out, the default of 100% keeps it as the best hit of those).
struct Fixture {
    std::string dir = make_temp_dir();
    std::string query = dir + "/q.fa", subject = dir + "/s.fa";
    // Where each planted copy starts in its subject record.
    size_t a_strong = 0, a_weak = 0, b_copy = 0, c_strong = 0, c_weak = 0;
    Fixture()
    {
        uint64_t state = 37;
        const std::string q1 = random_bases(state, 3000), q2 = random_bases(state, 1500);
        const std::string a = q1.substr(500, 1000), b = q1.substr(2000, 600), c = q2.substr(200, 800);
        std::string s1 = random_bases(state, 300);
        a_strong = s1.size();
        s1 += mutated(a, 20, 7) + random_bases(state, 400);
        a_weak = s1.size();
        s1 += mutated(mutated(a, 6, 3), 17, 1) + random_bases(state, 300);
        b_copy = s1.size();
        s1 += reverse_complement(mutated(b, 20, 11)) + random_bases(state, 200);
        std::string s2 = random_bases(state, 200);
        c_strong = s2.size();
        s2 += mutated(c, 20, 5) + random_bases(state, 200);
        c_weak = s2.size();
        s2 += mutated(c, 7, 2) + random_bases(state, 250);
        write_file(query, record("q1", q1) + record("q2", q2));
        write_file(subject, record("s1", s1) + record("s2", s2));
    }
};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The records of a -d 2 output, without its header line.
std::vector<std::vector<std::string>> blast_rows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines_of(text))
        if (line.rfind("#", 0) != 0) rows.push_back(split(line, '\t'));
    return rows;
}

// The subject start of a -d 2 row (its low end, whatever the strand), 0-based.
long subject_low(const std::vector<std::string>& row)
{
    return std::min(std::atol(row[8].c_str()), std::atol(row[9].c_str())) - 1;
}

bool near(long position, size_t planted) { return std::labs(position - static_cast<long>(planted)) <= 30; }

const std::vector<std::string> kSignificant = {"-E", "1e-5"};

TEST(CliComparison, TheFixtureHoldsEveryPlantedCopy)
{
    const Fixture fx;
    const RunResult r = run_velk(with(kSignificant, {"-d", "2", fx.query, fx.subject}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<size_t> found;
    for (const auto& row : blast_rows(r.out))
        for (size_t planted : {fx.a_strong, fx.a_weak, fx.b_copy, fx.c_strong, fx.c_weak})
            if (near(subject_low(row), planted)) found.insert(planted);
    EXPECT_EQ(found.size(), 5u) << r.out;
}

// Each weaker copy has (nearly) all its query bases under a stronger copy,
// far beyond an overlap tolerance of 50%; on the subject every copy is alone.
TEST(CliComparison, KeepRulesKeepWhatTheirSideAllows)
{
    const Fixture fx;
    const auto copies_of = [&](const std::string& out) {
        std::multiset<std::string> names;
        for (const auto& row : blast_rows(out)) {
            const long s = subject_low(row);
            const bool s1 = row[1] == "s1";
            names.insert(s1 && near(s, fx.a_strong)  ? "A strong"
                         : s1 && near(s, fx.a_weak)  ? "A weak"
                         : s1 && near(s, fx.b_copy)  ? "B"
                         : !s1 && near(s, fx.c_strong) ? "C strong"
                         : !s1 && near(s, fx.c_weak) ? "C weak"
                                                     : "other");
        }
        return names;
    };
    const std::multiset<std::string> strong = {"A strong", "B", "C strong"};
    const std::multiset<std::string> every = {"A strong", "A weak", "B", "C strong", "C weak"};
    for (const auto& [rule, expected] : std::vector<std::pair<std::string, std::multiset<std::string>>>{
             {"query-best", strong}, {"subject-best", every}, {"one-to-one", strong}}) {
        const RunResult r =
            run_velk(with(kSignificant, {"-d", "2", "--keep", rule, "--keep-overlap", "50", fx.query, fx.subject}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(copies_of(r.out), expected) << rule << "\n" << r.out;
    }
}

// With --mark nothing is dropped: the P rows are the --keep rows, the S rows
// the others, in one order.
TEST(CliComparison, MarkKeepsEveryRowAndMarksThoseNotKept)
{
    const Fixture fx;
    const RunResult all = run_velk({"-d", "2", fx.query, fx.subject});
    const std::vector<std::string> keep = {"-d", "2", "--keep", "one-to-one", "--keep-overlap", "50"};
    const RunResult kept = run_velk(with(keep, {fx.query, fx.subject}));
    const RunResult marked = run_velk(with(keep, {"--mark", fx.query, fx.subject}));
    ASSERT_EQ(marked.status, 0) << marked.err;
    std::string unmarked, primary;
    size_t secondary = 0;
    for (const std::string& line : lines_of(marked.out)) {
        if (line.rfind("#", 0) == 0) {
            unmarked += line + "\n", primary += line + "\n";
            continue;
        }
        const size_t tab = line.rfind('\t');
        const std::string mark = line.substr(tab + 1), row = line.substr(0, tab) + "\n";
        ASSERT_TRUE(mark == "P" || mark == "S") << line;
        unmarked += row;
        if (mark == "P") primary += row;
        secondary += mark == "S";
    }
    EXPECT_EQ(unmarked, all.out);
    EXPECT_EQ(primary, kept.out);
    EXPECT_GT(secondary, 0u);
}

// SAM: flag 256 on what one-to-one leaves, 2048 on the kept pieces after a
// query record's heaviest; so the records without 256 are the one-to-one
// set, with one primary per query record.
TEST(CliComparison, SamFlagsSecondaryAndSupplementary)
{
    const Fixture fx;
    const std::vector<std::string> keep = {"--format", "sam", "--keep", "one-to-one", "--keep-overlap", "50"};
    const RunResult kept = run_velk(with(keep, {fx.query, fx.subject}));
    const RunResult marked = run_velk(with(keep, {"--mark", fx.query, fx.subject}));
    ASSERT_EQ(marked.status, 0) << marked.err;
    std::vector<std::string> expected, not_secondary;
    std::map<std::string, int> primaries;
    for (const std::string& line : lines_of(without_program_line(kept.out)))
        if (line[0] != '@') expected.push_back(line);
    for (const std::string& line : lines_of(without_program_line(marked.out))) {
        if (line[0] == '@') continue;
        std::vector<std::string> f = split(line, '\t');
        const int flag = std::atoi(f[1].c_str());
        EXPECT_EQ(flag & ~(16 | 256 | 2048), 0) << line;
        EXPECT_FALSE((flag & 256) && (flag & 2048)) << "never both: " << line;
        if (flag & 256) continue;
        if (!(flag & 2048)) ++primaries[f[0]];
        f[1] = std::to_string(flag & 16);
        std::string row = f[0];
        for (size_t i = 1; i < f.size(); ++i) row += "\t" + f[i];
        not_secondary.push_back(row);
    }
    EXPECT_EQ(not_secondary, expected);
    EXPECT_EQ(primaries, (std::map<std::string, int>{{"q1", 1}, {"q2", 1}}));
    // The kept set's own flags carry no mark without --mark.
    for (const std::string& line : expected) EXPECT_LT(std::atoi(split(line, '\t')[1].c_str()), 256) << line;
}

// Each layout with a free place carries the mark: PAF's tp tag, MAF's "a"
// line, the last column of -d 0 to 4; PSL has none and refuses --mark.
TEST(CliComparison, MarksInEveryLayoutThatHasRoomForThem)
{
    const Fixture fx;
    const std::vector<std::string> keep = {"--keep", "query-best", "--keep-overlap", "50", "--mark", "-E", "1e-5"};
    const RunResult paf = run_velk(with(keep, {"--format", "paf", fx.query, fx.subject}));
    size_t tags = 0;
    for (const std::string& line : lines_of(paf.out)) {
        const std::string tag = split(line, '\t')[12];
        EXPECT_TRUE(tag == "tp:A:P" || tag == "tp:A:S") << line;
        ++tags;
    }
    EXPECT_EQ(tags, 5u);
    const RunResult maf = run_velk(with(keep, {"--format", "maf", fx.query, fx.subject}));
    size_t marked = 0;
    for (const std::string& line : lines_of(maf.out))
        if (line.rfind("a ", 0) == 0) marked += line.find(" tp=P") != std::string::npos || line.find(" tp=S") != std::string::npos;
    EXPECT_EQ(marked, 5u);
    for (const char* mode : {"0", "1", "3", "4"}) {
        const RunResult r = run_velk(with(keep, {"-d", mode, fx.query, fx.subject}));
        size_t p = 0, s = 0;
        for (const std::string& line : lines_of(r.out)) {
            const bool record_line = mode[0] <= '1' ? line.rfind("*(", 0) == 0 : line[0] != '#' && line[0] != 't';
            if (!record_line) continue;
            p += line.size() > 2 && line.compare(line.size() - 2, 2, mode[0] <= '1' ? " P" : "\tP") == 0;
            s += line.size() > 2 && line.compare(line.size() - 2, 2, mode[0] <= '1' ? " S" : "\tS") == 0;
        }
        EXPECT_EQ(p, 3u) << mode << "\n" << r.out;
        EXPECT_EQ(s, 2u) << mode;
    }
    const RunResult psl = run_velk({"--keep", "query-best", "--mark", "-d", "5", fx.query, fx.subject});
    EXPECT_EQ(psl.status, 1);
    EXPECT_EQ(psl.err, usage_failure("\"--mark\" has no column to mark in PSL (-d 5): choose another format"));
}

// Each filter keeps exactly the rows of the unfiltered run that meet it,
// read from the columns: identity (column 3), alignment length (column 4),
// query cover ((q. end - q. start + 1) / the query record's size).
TEST(CliComparison, FiltersKeepTheRowsThatMeetThem)
{
    const Fixture fx;
    const RunResult all = run_velk({"-d", "2", fx.query, fx.subject});
    const std::map<std::string, double> query_size = {{"q1", 3000}, {"q2", 1500}};
    struct Case {
        std::vector<std::string> option;
        bool (*meets)(const std::vector<std::string>& row, double size);
    } cases[] = {
        {{"--min-identity", "90"}, [](const std::vector<std::string>& row, double) { return std::atof(row[2].c_str()) >= 90; }},
        {{"--min-length", "700"}, [](const std::vector<std::string>& row, double) { return std::atol(row[3].c_str()) >= 700; }},
        {{"--min-query-cover", "25"},
         [](const std::vector<std::string>& row, double size) {
             return 100.0 * (std::atof(row[7].c_str()) - std::atof(row[6].c_str()) + 1) >= 25 * size;
         }},
    };
    for (const Case& c : cases) {
        std::string expected = lines_of(all.out)[0] + "\n";
        size_t dropped = 0;
        for (const auto& row : blast_rows(all.out)) {
            if (!c.meets(row, query_size.at(row[0]))) {
                ++dropped;
                continue;
            }
            for (size_t i = 0; i < row.size(); ++i) expected += (i ? "\t" : "") + row[i];
            expected += "\n";
        }
        const RunResult r = run_velk(with(c.option, {"-d", "2", fx.query, fx.subject}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected) << c.option[0];
        EXPECT_GT(dropped, 0u) << c.option[0] << ": the case must drop something";
    }
}

// The report of the fixture, reasoned from the planted copies: on q1 the
// one-to-one set covers A and B (1600 bases, a few more where the random
// flanks happen to extend them), on q2 C (800), at the 95% copies' identity;
// the many-to-many set has the weak copies too. The tolerance of --keep
// (here 50%) is the report's.
TEST(CliComparison, ReportCountsBothSetsPerRecordAndGenome)
{
    const Fixture fx;
    const std::string report = fx.dir + "/report.tsv";
    const RunResult r = run_velk(
        with(kSignificant, {"-d", "2", "--keep-overlap", "50", "--report", report, fx.query, fx.subject}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(read_file(report));
    ASSERT_EQ(lines.size(), 1u + 3 + 3);
    EXPECT_EQ(lines[0], "query_file\tsubject_file\tside\trecord\tlength\talignments_all\taligned_all\t"
                        "alignments_one_to_one\taligned_one_to_one\taligned_fraction\tidentity\tunaligned_records\t"
                        "unaligned_bases");
    std::map<std::string, std::vector<std::string>> by;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = split(lines[i], '\t');
        ASSERT_EQ(f.size(), 13u) << lines[i];
        EXPECT_EQ(f[0], fx.query);
        EXPECT_EQ(f[1], fx.subject);
        by[f[2] + " " + f[3]] = f;
    }
    const auto number = [&](const char* key, int column) { return std::atof(by.at(key)[column].c_str()); };
    EXPECT_EQ(number("query q1", 4), 3000);
    EXPECT_EQ(number("query q1", 5), 3);  // A strong, A weak, B
    EXPECT_EQ(number("query q1", 7), 2);  // A strong, B
    EXPECT_NEAR(number("query q1", 8), 1600, 30);
    EXPECT_NEAR(number("query q2", 8), 800, 20);
    EXPECT_NEAR(number("query q1", 10), 95, 1.0);
    EXPECT_EQ(number("query q1", 12), 3000 - number("query q1", 8));
    EXPECT_EQ(number("query *", 4), 4500);
    EXPECT_EQ(number("query *", 5), 5);
    EXPECT_EQ(number("query *", 7), 3);
    EXPECT_EQ(number("query *", 8), number("query q1", 8) + number("query q2", 8));
    EXPECT_EQ(number("query *", 11), 0);
    EXPECT_EQ(number("subject *", 7), 3);
    // On the subject, the weak copies are in the many-to-many set only.
    EXPECT_NEAR(number("subject s1", 6) - number("subject s1", 8), 1000, 40);
    EXPECT_NEAR(number("subject s2", 6) - number("subject s2", 8), 800, 40);
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, "%.6f", number("query q2", 8) / 1500);
    EXPECT_EQ(by.at("query q2")[9], fraction);
    // The short block on standard error, after the run's reports.
    EXPECT_NE(r.err.find("* Pair report (one-to-one set 3 of 5 alignments)\n"), std::string::npos) << r.err;
    EXPECT_GT(r.err.find("* Pair report"), r.err.find("real-time spent"));
}

// A file against itself: the alignment of each record with itself over its
// whole length is no part of either set, so the report shows the copy that
// the second record holds of 800 bases of the first (both ways round).
TEST(CliComparison, ReportOfAFileWithItselfLeavesTheTrivialAlignmentsOut)
{
    const Fixture fx;
    uint64_t state = 99;
    const std::string first = random_bases(state, 2000);
    const std::string second = random_bases(state, 300) + mutated(first.substr(500, 800), 20, 3) + random_bases(state, 300);
    const std::string file = fx.dir + "/self.fa", report = fx.dir + "/self.tsv";
    write_file(file, record("r1", first) + record("r2", second));
    const RunResult r = run_velk({"-E", "1e-5", "-d", "2", "--report", report, file});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<std::string>> by;
    for (const std::string& line : lines_of(read_file(report))) {
        const std::vector<std::string> f = split(line, '\t');
        by[f[2] + " " + f[3]] = f;
    }
    for (const char* key : {"query r1", "query r2", "subject r1", "subject r2"}) {
        EXPECT_NEAR(std::atof(by.at(key)[6].c_str()), 800, 20) << key;  // aligned_all
        EXPECT_NEAR(std::atof(by.at(key)[8].c_str()), 800, 20) << key;  // aligned_one_to_one
    }
    EXPECT_EQ(by.at("query *")[5], "2") << "r1 against r2 and r2 against r1";
    EXPECT_NEAR(std::atof(by.at("query *")[10].c_str()), 95, 1.0);
}

// Threads and shards change nothing: every option above gives the bytes of
// --threads 1 at four threads and through the merge of two shard files
// (which save every alignment; the merge applies the options).
TEST(CliComparison, SameBytesAtEveryThreadCountAndThroughMerge)
{
    const Fixture fx;
    const std::vector<std::vector<std::string>> option_sets = {
        {"--keep", "one-to-one", "-d", "2"},
        {"--keep", "query-best", "--mark", "--format", "sam"},
        {"--min-identity", "85", "--keep", "subject-best", "--mark", "-d", "4"},
        {"--min-length", "300", "--min-subject-cover", "10", "--keep", "one-to-one", "--keep-overlap", "5",
         "--format", "paf"},
    };
    for (const std::vector<std::string>& options : option_sets) {
        const std::string label = options[0] + " " + options[1];
        const std::string single_report = fx.dir + "/single.tsv", merged_report = fx.dir + "/merged.tsv";
        const RunResult one =
            run_velk(with(options, {"--threads", "1", "--report", single_report, fx.query, fx.subject}));
        const RunResult four = run_velk(with(options, {"--threads", "4", fx.query, fx.subject}));
        ASSERT_EQ(one.status, 0) << label << one.err;
        EXPECT_EQ(without_program_line(four.out), without_program_line(one.out)) << label;
        std::vector<std::string> merge;
        for (const char* range : {"2,2", "1,1"}) {
            const std::string file = fx.dir + "/shard-" + std::string(range) + ".res";
            const RunResult saved =
                run_velk({"--records", range, "--save-results", file, fx.query, fx.subject});
            ASSERT_EQ(saved.status, 0) << saved.err;
            merge.insert(merge.end(), {"--merge", file});
        }
        const RunResult merged =
            run_velk(with(with(options, merge), {"--report", merged_report, fx.query, fx.subject}));
        ASSERT_EQ(merged.status, 0) << label << merged.err;
        EXPECT_EQ(without_program_line(merged.out), without_program_line(one.out)) << label;
        EXPECT_EQ(read_file(merged_report), read_file(single_report)) << label;
    }
}

TEST(CliComparison, BadValuesAndCombinationsAreUsageErrors)
{
    const Fixture fx;
    struct Case {
        std::vector<std::string> args;
        std::string pieces;
    } cases[] = {
        {{"--keep", "best"}, "\"--keep\" is not followed by all, query-best, subject-best or one-to-one"},
        {{"--keep"}, "\"--keep\" found without argument"},
        {{"--min-identity", "101"}, "\"--min-identity\" is followed by a double outside the range"},
        {{"--min-identity", "9x"}, "\"--min-identity\" is not followed by a double"},
        {{"--min-query-cover", "-1"}, "\"--min-query-cover\" is followed by a double outside the range"},
        {{"--keep-overlap", "100.5"}, "\"--keep-overlap\" is followed by a double outside the range"},
        {{"--min-length", "1e3"}, "\"--min-length\" is not followed by an integer or by an integer outside the range"},
        {{"--report"}, "\"--report\" found without filename"},
        {{"--mark"}, "\"--mark\" needs --keep query-best, subject-best or one-to-one"},
        {{"--last-header"}, "\"--last-header\" needs --format maf"},
        {{"--report", fx.dir + "/r.tsv", "--save-results", fx.dir + "/x.res"},
         "\"--report\" is written by the run that prints the results: give it to the --merge run, not to a "
         "--save-results one"},
    };
    // A report that would replace a FASTA file (a forgotten name before the
    // inputs) is refused before the search, as -o is.
    const RunResult fasta = run_velk({"--report", fx.query, fx.query, fx.subject});
    EXPECT_EQ(fasta.status, 1);
    EXPECT_EQ(fasta.err, usage_failure("output file \"" + fx.query +
                                       "\" begins with \">\" as a FASTA file does: --overwrite-fasta replaces it"));
    EXPECT_EQ(read_file(fx.query).substr(0, 4), ">q1\n");
    // The files first: an option without its value is the last argument.
    for (const Case& c : cases) {
        const RunResult r = run_velk(with({fx.query, fx.subject}, c.args));
        EXPECT_EQ(r.status, 1) << c.pieces;
        EXPECT_EQ(r.out, "") << c.pieces;
        EXPECT_EQ(r.err, usage_failure(c.pieces)) << c.pieces;
    }
}

// LAST's last-split reads the MAF once it carries the score parameters; it
// refuses the plain header.
TEST(CliComparison, LastSplitReadsTheMafWithLastsHeader)
{
    if (run_shell("command -v last-split").status != 0) GTEST_SKIP() << "last-split (last-align) is not installed";
    const Fixture fx;
    const RunResult plain = run_shell("\"$VELK\" --format maf " + fx.query + " " + fx.subject +
                                      " 2>/dev/null | last-split");
    EXPECT_NE(plain.status, 0);
    const RunResult split_run = run_shell("\"$VELK\" --format maf --last-header " + fx.query + " " + fx.subject +
                                          " 2>/dev/null | last-split");
    EXPECT_EQ(split_run.status, 0) << split_run.err;
    size_t alignments = 0;
    for (const std::string& line : lines_of(split_run.out)) alignments += line.rfind("a ", 0) == 0;
    EXPECT_GE(alignments, 3u) << split_run.out;
}

}  // namespace
