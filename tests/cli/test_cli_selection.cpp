// Selecting records and ranges by name (--query-names, --query-range and the
// subject's), soft-masking from BED files (--mask, --mask-subject), the
// self-comparison options (--no-trivial, --no-mirror) and --strict-input:
// positions stay those of the whole record in every format, bad values are
// errors with status 1 that write nothing, and results are the same at every
// thread count and through --merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

#include "cli_support.h"

namespace {

// A sixteen-value matrix and fixed lambda, K and search space: the statistics
// no longer depend on the composition, so that runs over different bases can
// be compared byte for byte.
const std::vector<std::string> kFixedStatistics = {
    "-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5", "-L", "0.2,0.1", "--search-space", "100000000"};

std::string record(const std::string& name, const std::string& bases)
{
    std::string r = ">" + name + "\n";
    for (size_t i = 0; i < bases.size(); i += 60) r += bases.substr(i, 60) + "\n";
    return r;
}

std::string reverse_complement(const std::string& s)
{
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

// Every 11th base changed: a copy that still seeds everywhere.
std::string diverged(const std::string& s)
{
    std::string m = s;
    for (size_t i = 5; i < m.size(); i += 11) m[i] = m[i] == 'A' ? 'G' : 'A';
    return m;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One alignment of a blast-like (-d 2) line: names and the four positions as
// printed (the query low to high; the subject high to low on the reverse strand).
struct Hit {
    std::string query, subject;
    long qstart = 0, qend = 0, sstart = 0, send = 0;
    bool operator<(const Hit& o) const
    {
        return std::tie(query, subject, qstart, qend, sstart, send) <
               std::tie(o.query, o.subject, o.qstart, o.qend, o.sstart, o.send);
    }
    bool operator==(const Hit& o) const { return !(*this < o) && !(o < *this); }
};

std::vector<Hit> hits_of(const std::string& tabular)
{
    std::vector<Hit> hits;
    for (const std::string& line : lines_of(tabular)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() < 12) continue;
        hits.push_back({f[0], f[1], std::stol(f[6]), std::stol(f[7]), std::stol(f[8]), std::stol(f[9])});
    }
    return hits;
}

// The query holds two regions with copies in the subject: A (bases 1001 to
// 1400 of q1) forward, B (2001 to 2300) reverse-complemented; q2 holds C
// (301 to 600), copied forward. Two records of the subject are named "dup".
struct Fixture {
    std::string dir = make_temp_dir();
    std::string query = dir + "/q.fa", subject = dir + "/s.fa", self = dir + "/self.fa";
    std::string distinct = dir + "/s_distinct.fa";
    std::string q1, q2;
    Fixture()
    {
        uint64_t state = 38;
        q1 = random_bases(state, 3000);
        q2 = random_bases(state, 1500);
        write_file(query, record("q1 first record", q1) + record("q2", q2));
        const std::string s1 = random_bases(state, 500) + diverged(q1.substr(1000, 400)) + random_bases(state, 600) +
                               reverse_complement(diverged(q1.substr(2000, 300))) + random_bases(state, 400);
        const std::string s2 = random_bases(state, 200) + diverged(q2.substr(300, 300)) + random_bases(state, 300);
        const std::string s3 = random_bases(state, 700);
        write_file(subject, record("s1", s1) + record("dup", s2) + record("dup", s3));
        // SAM needs distinct subject names.
        write_file(distinct, record("s1", s1) + record("s2", s2) + record("s3", s3));
        // A self-comparison: a repeat inside r1, a copy of it in r2, a
        // reverse-complemented copy in r3.
        const std::string piece = random_bases(state, 400);
        const std::string r1 = random_bases(state, 600) + piece + random_bases(state, 500) + diverged(piece) +
                               random_bases(state, 300);
        const std::string r2 = random_bases(state, 300) + diverged(piece) + random_bases(state, 700);
        const std::string r3 = random_bases(state, 500) + reverse_complement(piece) + random_bases(state, 200);
        write_file(self, record("r1", r1) + record("r2", r2) + record("r3", r3));
    }
    std::string file(const std::string& name, const std::string& text) const
    {
        const std::string path = dir + "/" + name;
        write_file(path, text);
        return path;
    }
};

const std::vector<std::vector<std::string>> kFormats = {
    {"-d", "0"}, {"-d", "1"}, {"-d", "2"}, {"-d", "3"}, {"-d", "4"}, {"-d", "5"},
    {"--format", "paf"}, {"--format", "sam"}, {"--format", "maf"}};

// Which of the fixture's copies an alignment is, by the middle of its query range.
char region_of(const Hit& h)
{
    const long middle = (h.qstart + h.qend) / 2;
    if (h.query == "q1_first_record" && middle > 1000 && middle <= 1400) return 'A';
    if (h.query == "q1_first_record" && middle > 2000 && middle <= 2300) return 'B';
    if (h.query == "q2" && middle > 300 && middle <= 600) return 'C';
    return '?';
}

}  // namespace

TEST(CliSelection, RangesReportPositionsOnTheWholeRecord)
{
    const Fixture fx;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string copies;          // the copies found, by region_of
        long low = 0, high = 1L << 30;  // every query range within, on the whole record
    } cases[] = {
        {"whole files", {}, "ABC"},
        {"a range around A", {"--query-range", "q1_first_record:901..1500"}, "A", 901, 1500},
        {"a range by the first word", {"--query-range", "q1:901..1500"}, "A", 901, 1500},
        {"a range exactly A", {"--query-range", "q1:1001..1400"}, "A", 1001, 1400},
        {"a range around B, reverse strand", {"--query-range", "q1:1901..2400"}, "B", 1901, 2400},
        {"two ranges", {"--query-range", "q1:1001..1400", "--query-range", "q2:1..1500"}, "AC"},
        {"a range from C's first base to the record's end", {"--query-range", "q2:301..1500"}, "C", 301, 1500},
        {"a range between the copies", {"--query-range", "q1:1401..2000"}, ""},
        {"a subject range around A's copy", {"--subject-range", "s1:401..1000"}, "A"},
        {"names list", {"--query-names", fx.file("q2.txt", "q2\n\n# comment\nq2\n")}, "C"},
        {"subject names: both records named dup", {"--subject-names", fx.file("dup.txt", "dup\n")}, "C"},
        {"names and a range", {"--query-names", fx.file("q2b.txt", "q2\n"), "--query-range", "q1:1001..1400"},
         "AC"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velk(with(with(kFixedStatistics, c.options), {"-d", "2", "-E", "1e-10", fx.query,
                                                                               fx.subject}));
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        std::string copies;
        for (const Hit& h : hits_of(r.out)) {
            copies += region_of(h);
            EXPECT_GE(h.qstart, c.low) << c.name;
            EXPECT_LE(h.qend, c.high) << c.name;
        }
        std::sort(copies.begin(), copies.end());
        EXPECT_EQ(copies, c.copies) << c.name << "\n" << r.out;
    }
    // A range cutting A short: the alignment stops at the range's edges.
    const RunResult cut = run_velk(with(kFixedStatistics, {"-d", "2", "--query-range", "q1:1101..1300", fx.query,
                                                           fx.subject}));
    const std::vector<Hit> hits = hits_of(cut.out);
    ASSERT_EQ(hits.size(), 1u) << cut.out;
    EXPECT_GE(hits[0].qstart, 1101);
    EXPECT_LE(hits[0].qend, 1300);
    EXPECT_GT(hits[0].qend - hits[0].qstart, 150);
}

// A range is the whole record with N outside it: every format reports the
// run over such a file, whole-record positions and sizes included.
TEST(CliSelection, EveryFormatReportsTheRangeOnTheWholeRecord)
{
    const Fixture fx;
    std::string masked = fx.q1;
    std::fill(masked.begin(), masked.begin() + 1900, 'N');
    std::fill(masked.begin() + 2400, masked.end(), 'N');
    const std::string by_hand = fx.file("by_hand.fa", record("q1 first record", masked) +
                                                          record("q2", std::string(fx.q2.size(), 'N')));
    for (const auto& format : kFormats) {
        const RunResult range = run_velk(with(with(kFixedStatistics, format),
                                              {"--query-range", "q1:1901..2400", fx.query, fx.distinct}));
        const RunResult hand = run_velk(with(with(kFixedStatistics, format), {by_hand, fx.distinct}));
        ASSERT_EQ(range.status, 0) << format[1] << "\n" << range.err;
        EXPECT_FALSE(range.out.empty());
        EXPECT_EQ(without_program_line(range.out), without_program_line(hand.out)) << format[1];
    }
}

TEST(CliSelection, BadRangesAndNamesAreErrorsThatWriteNothing)
{
    const Fixture fx;
    const std::string missing = fx.file("missing.txt", "q2\nq9\n");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"start 0", {"--query-range", "q1:0..10"}, "\"--query-range\" is not followed by [NAME:]START..END"},
        {"end before start", {"--query-range", "q1:20..10"}, "\"--query-range\" is not followed by [NAME:]START..END"},
        {"no range", {"--query-range", "q1"}, "\"--query-range\" is not followed by [NAME:]START..END"},
        {"a sign", {"--subject-range", "s1:+1..10"}, "\"--subject-range\" is not followed by [NAME:]START..END"},
        {"no value", {"--query-range"}, "\"--query-range\" found without argument"},
        {"past the end", {"--query-range", "q2:1..1501"},
         "* Error : --query-range \"q2:1..1501\" ends past the end of record \"q2\" (1500 bases)\n"},
        {"unknown name", {"--query-range", "q9:1..10"},
         "* Error : --query-range \"q9:1..10\": no record of \"" + fx.query + "\" is named \"q9\"\n"},
        {"a name of two records", {"--subject-range", "dup:1..10"},
         "* Error : --subject-range \"dup:1..10\": 2 records of \"" + fx.subject + "\" are named \"dup\"\n"},
        {"no name in a file of two records", {"--query-range", "1..10"},
         "* Error : --query-range \"1..10\" names no record and \"" + fx.query + "\" holds 2 records\n"},
        {"a missing name in a list", {"--query-names", missing},
         "* Error : --query-names \"" + missing + "\" line 2: no record of \"" + fx.query + "\" is named \"q9\"\n"},
        {"no list file", {"--query-names", fx.dir + "/none.txt"}, "--query-names: unable to open"},
        {"-S on a record left out", {"--query-range", "q2:1..100", "-S", "1"},
         "the -S record \"q1_first_record\" holds nothing that --query-names or --query-range selects"},
    };
    for (const Case& c : cases) {
        const std::string out = fx.dir + "/out.txt";
        const RunResult r = run_velk(with({"-o", out, fx.query, fx.subject}, c.options));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_FALSE(std::ifstream(out).good()) << c.name;
    }
}

TEST(CliSelection, MasksKeepSeedsOutAndLetExtensionsCross)
{
    const Fixture fx;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string copies;
    } cases[] = {
        {"no mask", {}, "ABC"},
        {"A masked on the query", {"--mask", fx.file("a.bed", "track name=rm\nq1\t990\t1410\tAlu\t0\t+\n")}, "BC"},
        {"B masked, reverse strand", {"--mask", fx.file("b.bed", "#chrom start end\nq1 1990 2310\n")}, "AC"},
        {"A's copy masked on the subject", {"--mask-subject", fx.file("sa.bed", "s1\t490\t910\n")}, "BC"},
        {"every record named dup", {"--mask-subject", fx.file("dup.bed", "dup\t0\t700\n")}, "AB"},
        {"an empty interval and the record's end", {"--mask", fx.file("e.bed", "q1\t5\t5\nq2\t1400\t1500\n")},
         "ABC"},
    };
    for (const Case& k : cases) {
        const RunResult r = run_velk(with(with(kFixedStatistics, k.options), {"-d", "2", "-E", "1e-10", fx.query,
                                                                               fx.subject}));
        ASSERT_EQ(r.status, 0) << k.name << "\n" << r.err;
        std::string copies;
        for (const Hit& h : hits_of(r.out)) copies += region_of(h);
        std::sort(copies.begin(), copies.end());
        EXPECT_EQ(copies, k.copies) << k.name << "\n" << r.out;
    }
    // A short mask inside A: no seed there, but the alignment crosses it and
    // shows the masked bases in lowercase.
    const std::string inside = fx.file("inside.bed", "q1\t1200\t1230\n");
    const RunResult r = run_velk(with(kFixedStatistics, {"-d", "2", "-E", "1e-10", "--mask", inside, fx.query,
                                                         fx.subject}));
    bool crossed = false;
    for (const Hit& h : hits_of(r.out)) crossed |= h.qstart < 1150 && h.qend > 1280;
    EXPECT_TRUE(crossed) << r.out;
    const RunResult text = run_velk(with(kFixedStatistics, {"-d", "1", "--mask", inside, "--query-range",
                                                            "q1:1001..1400", fx.query, fx.subject}));
    const std::string lower = [&] {
        std::string s = fx.q1.substr(1200, 30);
        for (char& ch : s) ch = static_cast<char>(ch - 'A' + 'a');
        return s;
    }();
    // The alignment text wraps its lines once at most in 30 columns: one half
    // of the masked bases stands whole on a line.
    EXPECT_TRUE(text.out.find(lower.substr(0, 15)) != std::string::npos ||
                text.out.find(lower.substr(15)) != std::string::npos)
        << text.out;
}

TEST(CliSelection, BadMasksAreErrorsThatWriteNothing)
{
    const Fixture fx;
    struct Case {
        const char* name;
        std::string bed;
        std::string message;
    } cases[] = {
        {"past the end", "q2\t1400\t1501\n", "line 1 ends past the end of record \"q2\" (1500 bases)\n"},
        {"unknown record", "q1\t1\t5\nchrUn\t1\t5\n", "line 2: no record of \"" + fx.query + "\" is named \"chrUn\""},
        {"two fields", "q1\t1\n", "line 1 is not \"NAME START END\" with 0 <= START <= END\n"},
        {"start after end", "q1\t9\t5\n", "line 1 is not \"NAME START END\" with 0 <= START <= END\n"},
        {"a negative start", "q1\t-1\t5\n", "line 1 is not \"NAME START END\" with 0 <= START <= END\n"},
        {"not a number", "q1\t1\t5x\n", "line 1 is not \"NAME START END\" with 0 <= START <= END\n"},
    };
    for (const Case& c : cases) {
        const std::string bed = fx.file("bad.bed", c.bed), out = fx.dir + "/out.txt";
        const RunResult r = run_velk({"--mask", bed, "-o", out, fx.query, fx.subject});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("* Error : --mask \"" + bed + "\" " + c.message), std::string::npos)
            << c.name << "\n" << r.err;
        EXPECT_FALSE(std::ifstream(out).good()) << c.name;
    }
    const RunResult one = run_velk({"--mask-subject", fx.file("x.bed", ""), fx.self});
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.err.find("need a second file"), std::string::npos) << one.err;
}

// The rule the options follow, applied to the lines of the plain run.
std::vector<Hit> without_copies(const std::vector<Hit>& all, bool trivial, bool mirror)
{
    std::vector<Hit> kept;
    for (const Hit& h : all) {
        const bool same = h.query == h.subject;
        const bool reverse = h.sstart > h.send;
        const long slow = std::min(h.sstart, h.send), shigh = std::max(h.sstart, h.send);
        if (trivial && same && !reverse && h.qstart == h.sstart && h.qend == h.send) continue;
        // Records are named r1, r2, r3 in file order.
        if (mirror && (same ? std::tie(h.qstart, h.qend) > std::tie(slow, shigh) : h.query > h.subject)) continue;
        kept.push_back(h);
    }
    return kept;
}

TEST(CliSelection, SelfComparisonCopiesLeftOut)
{
    const Fixture fx;
    const RunResult plain = run_velk({"-d", "2", fx.self});
    const std::vector<Hit> all = hits_of(plain.out);
    // What the options remove is there: each record with itself, both
    // copies of the pairs.
    const std::vector<Hit> no_trivial = without_copies(all, true, false), no_mirror = without_copies(all, false, true);
    ASSERT_EQ(all.size() - no_trivial.size(), 3u) << plain.out;
    ASSERT_GE(all.size() - no_mirror.size(), 4u) << plain.out;
    struct Case {
        std::vector<std::string> options;
        std::vector<Hit> expected;
    } cases[] = {
        {{"--no-trivial"}, no_trivial},
        {{"--no-mirror"}, no_mirror},
        {{"--no-trivial", "--no-mirror"}, without_copies(all, true, true)},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "4"}) {
            const RunResult r = run_velk(with(c.options, {"-d", "2", "--threads", threads, fx.self}));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(hits_of(r.out), c.expected) << c.options[0] << " " << threads << "\n" << r.out;
        }
    }
    const RunResult two = run_velk({"--no-mirror", "-o", fx.dir + "/o.txt", fx.self, fx.self});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find("--no-trivial and --no-mirror apply to the comparison of one file with itself"),
              std::string::npos);
    EXPECT_FALSE(std::ifstream(fx.dir + "/o.txt").good());
}

// Shards by --records, each saved with the options, merge into the single
// run's bytes in every format; a shard saved without them is refused.
TEST(CliSelection, MergedShardsKeepTheOptions)
{
    const Fixture fx;
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> inputs;
        std::string rest;  // the records of the second shard
    } cases[] = {
        {{"--no-trivial", "--no-mirror"}, {fx.self}, "2,3"},
        {{"--query-range", "q1:901..2400", "--mask-subject", fx.file("m.bed", "s2\t0\t300\n"), "--subject-names",
          fx.file("n.txt", "s1\ns2\n")},
         {fx.query, fx.distinct},
         "2,2"},
    };
    for (const Case& c : cases) {
        const std::string first = fx.dir + "/first.vr", second = fx.dir + "/second.vr";
        ASSERT_EQ(run_velk(with(with(c.options, {"--records", "1,1", "--save-results", first}), c.inputs)).status, 0);
        ASSERT_EQ(run_velk(with(with(c.options, {"--records", c.rest, "--save-results", second}), c.inputs)).status,
                  0);
        for (const auto& format : kFormats) {
            const RunResult single = run_velk(with(with(c.options, format), c.inputs));
            const RunResult threaded = run_velk(with(with(with(c.options, format), {"--threads", "3"}), c.inputs));
            const RunResult merged =
                run_velk(with(with(with(c.options, format), {"--merge", first, "--merge", second}), c.inputs));
            ASSERT_EQ(merged.status, 0) << merged.err;
            EXPECT_FALSE(single.out.empty());
            EXPECT_EQ(without_program_line(threaded.out), without_program_line(single.out)) << format[1];
            EXPECT_EQ(without_program_line(merged.out), without_program_line(single.out)) << format[1];
        }
        const RunResult other = run_velk(with({"--merge", first, "--merge", second}, c.inputs));
        EXPECT_EQ(other.status, 1) << c.options[0];
    }
}

TEST(CliSelection, StrictInputRefusesWhatOtherwiseWarns)
{
    const Fixture fx;
    struct Case {
        const char* name;
        std::string text;
        std::string refusal;
    } cases[] = {
        {"FASTQ", "@read1\nACGTACGTACGTACGTACGT\n+\nIIIIIIIIIIIIIIIIIIII\n",
         "invalid character '@' (\"0x40\") on line 1, column 1: not nucleotide FASTA"},
        {"protein", ">p1\nMKVACGTLLWEQ\n", "invalid character 'L' (\"0x4C\") on line 2, column 8: not nucleotide FASTA"},
    };
    for (const Case& c : cases) {
        const std::string input = fx.file("input.txt", c.text), out = fx.dir + "/out.txt";
        const RunResult lenient = run_velk({"-d", "2", input, fx.subject});
        EXPECT_EQ(lenient.status, 0) << c.name;
        EXPECT_NE(lenient.err.find("* Warning : file \"" + input + "\" : invalid character"), std::string::npos);
        const RunResult strict = run_velk({"--strict-input", "-o", out, "-d", "2", fx.subject, input});
        EXPECT_EQ(strict.status, 1) << c.name;
        EXPECT_NE(strict.err.find("* Error : file \"" + input + "\" : " + c.refusal), std::string::npos)
            << c.name << "\n" << strict.err;
        EXPECT_FALSE(std::ifstream(out).good()) << c.name;
    }
    // Nucleotide FASTA passes unchanged.
    const RunResult plain = run_velk({"-d", "2", fx.query, fx.subject});
    const RunResult strict = run_velk({"--strict-input", "-d", "2", fx.query, fx.subject});
    EXPECT_EQ(strict.status, 0);
    EXPECT_EQ(strict.out, plain.out);
}

// -v says when a preset or a mask file turned lowercase masking on; plain -l
// and the defaults keep the version line alone.
TEST(CliSelection, VersionSaysWhoMasksLowercase)
{
    const Fixture fx;
    const std::string bed = fx.file("v.bed", "q1\t0\t10\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-v"}, "version 1.14\n"},
        {{"-l", "-v"}, "version 1.14\n"},
        {{"--preset", "mammal", "-v"}, "version 1.14\n"},
        {{"--preset", "genome", "-v"}, "version 1.14\n  soft-masking : seeds skip lowercase bases (the preset)\n"},
        {{"-l", "--preset", "genome", "-v"}, "version 1.14\n"},
        {{"--mask", bed, "-v"}, "version 1.14\n  soft-masking : seeds skip lowercase bases (--mask \"" + bed + "\")\n"},
        {{"--preset", "genome", "--mask", bed, "--mask-subject", bed, "-v"},
         "version 1.14\n  soft-masking : seeds skip lowercase bases (the preset, --mask \"" + bed + "\", \"" + bed +
             "\")\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velk(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}
