// --format paf|sam|maf end to end on the bundled example (both strands): it
// replaces the -d layout whatever the order, follows -o and -O, prints the
// ranges of the BED lines of the same run, and an empty result is the
// format's header alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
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

// The first word of the first header of a FASTA file.
std::string first_word(const std::string& fasta)
{
    std::istringstream header(lines_of(read_file(fasta)).at(0).substr(1));
    std::string word;
    header >> word;
    return word;
}

// BED: name, forward start, end, strand, subject start, end (0-based). The
// interchange formats name the query by its header's first word.
TEST(CliInterchange, RangesAreThoseOfTheBedLines)
{
    const std::string query_name = first_word(kQuery);
    std::vector<std::vector<std::string>> bed;
    for (const std::string& line : lines_of(run({"-d", "4", kQuery, kSubject})))
        if (line.rfind("# ", 0) != 0 && line.rfind("track ", 0) != 0) bed.push_back(split(line, '\t'));
    ASSERT_GE(bed.size(), 2u);

    const std::vector<std::string> paf = lines_of(run({"--format", "paf", kQuery, kSubject}));
    ASSERT_EQ(paf.size(), bed.size());
    for (size_t i = 0; i < bed.size(); ++i) {
        const std::vector<std::string> f = split(paf[i], '\t');
        ASSERT_GE(f.size(), 12u);
        EXPECT_EQ(f[0], query_name);
        EXPECT_EQ(bed[i][0].rfind(query_name + "_", 0), 0u);
        EXPECT_EQ(f[2] + " " + f[3] + " " + f[4] + " " + f[7] + " " + f[8],
                  bed[i][1] + " " + bed[i][2] + " " + bed[i][3] + " " + bed[i][4] + " " + bed[i][5]);
    }

    std::vector<std::vector<std::string>> sam;
    for (const std::string& line : lines_of(run({"--format", "sam", kQuery, kSubject})))
        if (line[0] != '@') sam.push_back(split(line, '\t'));
    ASSERT_EQ(sam.size(), bed.size());
    for (size_t i = 0; i < bed.size(); ++i) {
        EXPECT_EQ(sam[i][0], query_name);
        EXPECT_EQ(sam[i][1], bed[i][3] == "-" ? "16" : "0");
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
        {"sam", "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:chr\tLN:39\n@SQ\tSN:chr2\tLN:35\n@PG\tID:velk\tPN:velk\tVN:1.14\t"
                "CL:" VELK_BINARY " --format sam -E 1e-30 " + unrelated + " " + subject + "\n"},
        {"maf", "##maf version=1 scoring=velk\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run({"--format", c.layout, "-E", "1e-30", unrelated, subject}), c.expected) << c.layout;
    std::filesystem::remove_all(dir);
}

// Record names of the interchange formats: the header's first word; in SAM
// every character its name rules forbid (section 1.2.1: none of \ , " ' `
// ( ) [ ] { } < > in a reference name, nor * or = first; no @ in a query
// name) becomes "_". Headers that leave a record without a name, or two
// references with one name in SAM, stop the run naming the records.
namespace names {

std::string mutated(const std::string& s)
{
    std::string m = s;
    for (size_t i = 7; i < m.size(); i += 13) m[i] = m[i] == 'A' ? 'C' : 'A';
    return m;
}

// Query record i and subject record i share 300 bases (with a mismatch every
// 13), so every record appears in the output.
struct Pair {
    std::string dir = make_temp_dir();
    std::string query = dir + "/q.fa", subject = dir + "/s.fa";
    Pair(const std::vector<std::string>& query_headers, const std::vector<std::string>& subject_headers)
    {
        uint64_t state = 29;
        std::string q, s;
        for (size_t i = 0; i < query_headers.size(); ++i) {
            const std::string shared = random_bases(state, 300);
            q += ">" + query_headers[i] + "\n" + random_bases(state, 50) + shared + random_bases(state, 50) + "\n";
            s += ">" + subject_headers[i] + "\n" + random_bases(state, 80) + mutated(shared) + random_bases(state, 80) + "\n";
        }
        write_file(query, q);
        write_file(subject, s);
    }
};

bool sam_reference_name(const std::string& n)
{
    const std::string later = "!#$%&*+./:;=?@^_|~-";
    auto allowed = [&](char c, bool first) {
        return std::isalnum(static_cast<unsigned char>(c)) || (later.find(c) != std::string::npos && !(first && (c == '*' || c == '=')));
    };
    if (n.empty() || !allowed(n[0], true)) return false;
    for (char c : n) if (!allowed(c, false)) return false;
    return true;
}

bool sam_query_name(const std::string& n)
{
    if (n.empty() || n.size() > 254) return false;
    for (char c : n) if (c < '!' || c > '~' || c == '@') return false;
    return true;
}

std::string sam_safe(std::string n, bool reference)
{
    const std::string forbidden = reference ? "\\,\"'`()[]{}<>" : "@";
    for (size_t i = 0; i < n.size(); ++i)
        if (forbidden.find(n[i]) != std::string::npos || (reference && i == 0 && (n[i] == '*' || n[i] == '=')))
            n[i] = '_';
    return n;
}

}  // namespace names

TEST(CliInterchange, NamesAreFirstWordsAndSamNamesFollowSamRules)
{
    std::vector<std::string> query_headers = {"@q1 desc", "CP003200.1 Klebsiella pneumoniae subsp. pneumoniae HS11286, complete genome",
                                              "q@3 inner at sign"};
    std::vector<std::string> subject_headers = {"chr1 a", "chr1_a", "*star first"};
    const std::string forbidden = "\\,\"'`()[]{}<>";
    for (size_t i = 0; i < forbidden.size(); ++i) {
        query_headers.push_back("q" + std::string(1, forbidden[i]) + std::to_string(i) + " text");
        subject_headers.push_back("s" + std::string(1, forbidden[i]) + std::to_string(i) + " more text");
    }
    query_headers.push_back("plain");
    subject_headers.push_back("=equals");
    const names::Pair pair(query_headers, subject_headers);
    std::set<std::string> query_words, subject_words, sam_queries, sam_references;
    for (const std::string& h : query_headers) query_words.insert(split(h, ' ')[0]);
    for (const std::string& h : subject_headers) subject_words.insert(split(h, ' ')[0]);
    for (const std::string& w : query_words) sam_queries.insert(names::sam_safe(w, false));
    for (const std::string& w : subject_words) sam_references.insert(names::sam_safe(w, true));

    const RunResult sam = run_velk({"--format", "sam", pair.query, pair.subject});
    ASSERT_EQ(sam.status, 0) << sam.err;
    std::set<std::string> qnames, rnames, sq;
    size_t sq_lines = 0;
    for (const std::string& line : lines_of(sam.out)) {
        const std::vector<std::string> f = split(line, '\t');
        if (line.rfind("@SQ\t", 0) == 0) {
            EXPECT_TRUE(names::sam_reference_name(f[1].substr(3))) << line;
            sq.insert(f[1].substr(3));
            ++sq_lines;
        } else if (line[0] != '@') {
            EXPECT_TRUE(names::sam_query_name(f[0])) << f[0];
            EXPECT_TRUE(names::sam_reference_name(f[2])) << f[2];
            qnames.insert(f[0]);
            rnames.insert(f[2]);
        }
    }
    EXPECT_EQ(sq_lines, subject_headers.size());
    EXPECT_EQ(sq, sam_references);
    EXPECT_EQ(qnames, sam_queries);
    EXPECT_EQ(rnames, sam_references);

    // PAF and MAF keep the first words as they are.
    const RunResult paf = run_velk({"--format", "paf", pair.query, pair.subject});
    const RunResult maf = run_velk({"--format", "maf", pair.query, pair.subject});
    std::set<std::string> paf_q, paf_s, maf_names;
    for (const std::string& line : lines_of(paf.out)) {
        paf_q.insert(split(line, '\t')[0]);
        paf_s.insert(split(line, '\t')[5]);
    }
    for (const std::string& line : lines_of(maf.out)) {
        if (line.rfind("s ", 0) != 0) continue;
        std::istringstream words(line);
        std::string s, name;
        words >> s >> name;
        maf_names.insert(name);
    }
    EXPECT_EQ(paf_q, query_words);
    EXPECT_EQ(paf_s, subject_words);
    std::set<std::string> all_words = query_words;
    all_words.insert(subject_words.begin(), subject_words.end());
    EXPECT_EQ(maf_names, all_words);

    // The formats of -d keep the whole header.
    const RunResult tabular = run_velk({"-d", "2", pair.query, pair.subject});
    EXPECT_NE(tabular.out.find("\nCP003200.1_Klebsiella_pneumoniae_subsp._pneumoniae_HS11286,_complete_genome\t"),
              std::string::npos);
}

TEST(CliInterchange, RecordsWithoutANameOrSharingASamNameStopTheRun)
{
    struct Case {
        std::vector<std::string> query_headers, subject_headers;
        std::vector<std::string> formats;  // refused in these
        std::string err;                   // %s: the format; @Q, @S: the files
    } cases[] = {
        {{"q1", "  ", "q3"}, {"s1", "s2", "s3"}, {"sam", "paf", "maf"},
         "* Error : --format %s needs a name for every record: record 2 of \"@Q\" has none\n"},
        {{"q1", "q2"}, {"s1", "\t"}, {"sam", "paf", "maf"},
         "* Error : --format %s needs a name for every record: record 2 of \"@S\" has none\n"},
        {{"q1", "q2", "q3"}, {"chr1 x", "chr2", "chr1 y"}, {"sam"},
         "* Error : --format %s needs distinct reference names: records 1 and 3 of \"@S\" are both \"chr1\"\n"},
        {{"q1", "q2"}, {"s(1)", "s_1_"}, {"sam"},
         "* Error : --format %s needs distinct reference names: records 1 and 2 of \"@S\" are both \"s_1_\"\n"},
    };
    for (const Case& c : cases) {
        const names::Pair pair(c.query_headers, c.subject_headers);
        for (const std::string format : {"sam", "paf", "maf"}) {
            const RunResult r = run_velk({"--format", format, pair.query, pair.subject});
            const bool refused = std::find(c.formats.begin(), c.formats.end(), format) != c.formats.end();
            if (!refused) {
                EXPECT_EQ(r.status, 0) << format << " " << r.err;
                continue;
            }
            std::string err = c.err;
            err.replace(err.find("%s"), 2, format);
            if (err.find("@Q") != std::string::npos) err.replace(err.find("@Q"), 2, pair.query);
            if (err.find("@S") != std::string::npos) err.replace(err.find("@S"), 2, pair.subject);
            EXPECT_EQ(r.status, 1) << format;
            EXPECT_EQ(r.out, "") << format;
            EXPECT_EQ(r.err, err);
        }
        // The formats of -d name records as always.
        EXPECT_EQ(run_velk({"-d", "2", pair.query, pair.subject}).status, 0);
    }
}

}  // namespace
