// The six result formats end to end on generated records with planted
// homologies on both strands (two query and two subject records, lowercase and
// N bases inside the copies). Every figure is checked against what the test
// computes itself from the fixture and from the format definitions: the
// coordinate conversions between formats, the bases behind each range, the
// identity and PSL counts from the printed alignment columns, E-values and
// bit scores from a fixed lambda and K.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

constexpr double kLambda = 0.17758;
constexpr double kK = 0.1621;
const std::string kLambdaK = "0.17758,0.1621";

struct Lcg {
    uint64_t state;
    uint64_t next(uint64_t bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    }
};

std::string random_bases(Lcg& rng, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back("ACGT"[rng.next(4)]);
    return s;
}

// About 8% substitutions, plus one insertion of two bases and one deletion of
// three bases away from the ends.
std::string mutate(Lcg& rng, const std::string& src)
{
    std::string out;
    for (size_t i = 0; i < src.size(); ++i) {
        if (i == src.size() / 3) out += "GT";
        if (i >= 2 * src.size() / 3 && i < 2 * src.size() / 3 + 3) continue;
        char b = src[i];
        if (rng.next(100) < 8) b = "ACGT"[(std::string("ACGT").find(b) + 1 + rng.next(3)) % 4];
        out.push_back(b);
    }
    return out;
}

char complement(char c)
{
    static const std::string from = "ACGTNacgtn", to = "TGCANtgcan";
    const size_t at = from.find(c);
    return at == std::string::npos ? 'N' : to[at];
}

std::string reverse_complement(const std::string& s)
{
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = complement(c);
    return r;
}

struct Planted {
    int query_chunk;
    bool reverse;
    long query_from, query_to;  // forward query range, 0-based, exclusive end
    int subject_chunk;
    long subject_from, subject_to;
};

struct Fixture {
    std::string dir, query_path, subject_path, unrelated_path;
    std::vector<std::string> qname, sname, qseq, sseq;
    std::vector<Planted> planted;
    long query_total = 0, subject_total = 0;
};

std::string fasta(const std::vector<std::string>& names, const std::vector<std::string>& seqs)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += ">" + names[i] + "\n";
        for (size_t p = 0; p < seqs[i].size(); p += 60) text += seqs[i].substr(p, 60) + "\n";
    }
    return text;
}

// Query record: random, forward copy, random, reverse-complemented copy,
// random. Copy lengths shrink from one homology to the next so that a sort by
// score alternates between the two query records.
Fixture make_fixture()
{
    Fixture f;
    f.dir = make_temp_dir();
    Lcg rng{20261222};
    f.sname = {"subject_one", "subject_two"};
    f.sseq = {random_bases(rng, 4000), random_bases(rng, 3000)};
    f.qname = {"query_one", "query_two"};
    struct Plan {
        int subject_chunk;
        long from, to;
        bool reverse;
    };
    const Plan plans[2][2] = {{{0, 400, 1300, false}, {1, 500, 1200, true}},
                              {{1, 1500, 2300, false}, {0, 2500, 3100, true}}};
    const size_t pads[2][3] = {{300, 300, 200}, {250, 300, 250}};
    for (int q = 0; q < 2; ++q) {
        std::string seq = random_bases(rng, pads[q][0]);
        for (int h = 0; h < 2; ++h) {
            const Plan& p = plans[q][h];
            std::string copy = mutate(rng, f.sseq[p.subject_chunk].substr(p.from, p.to - p.from));
            if (h == 0 && q == 0) {
                for (size_t i = 200; i < 240; ++i) copy[i] = static_cast<char>(std::tolower(copy[i]));
                copy[500] = 'N';
                copy[620] = 'N';
            }
            if (h == 1 && q == 1) {
                for (size_t i = 100; i < 130; ++i) copy[i] = static_cast<char>(std::tolower(copy[i]));
                copy[300] = 'n';
            }
            if (p.reverse) copy = reverse_complement(copy);
            const long start = static_cast<long>(seq.size());
            seq += copy;
            f.planted.push_back({q, p.reverse, start, start + static_cast<long>(copy.size()), p.subject_chunk, p.from, p.to});
            seq += random_bases(rng, pads[q][h + 1]);
        }
        f.qseq.push_back(seq);
    }
    for (const auto& s : f.qseq) f.query_total += static_cast<long>(s.size());
    for (const auto& s : f.sseq) f.subject_total += static_cast<long>(s.size());
    f.query_path = f.dir + "/query.fa";
    f.subject_path = f.dir + "/subject.fa";
    f.unrelated_path = f.dir + "/unrelated.fa";
    write_file(f.query_path, fasta(f.qname, f.qseq));
    write_file(f.subject_path, fasta(f.sname, f.sseq));
    write_file(f.unrelated_path, fasta({"unrelated"}, {random_bases(rng, 3000)}));
    return f;
}

const Fixture& fixture()
{
    static const Fixture f = make_fixture();
    return f;
}

bool is_record_line(const std::string& line) { return line.rfind("# ", 0) != 0 && line.rfind("track ", 0) != 0; }

std::vector<std::vector<std::string>> records_of(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    for (const std::string& line : lines_of(text))
        if (is_record_line(line)) records.push_back(split(line, '\t'));
    return records;
}

std::string fmt(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string fmt_long(const char* format, long a, long b, long c, long d)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

// One alignment of format 1: its position line, score and the five text lines
// of its blocks joined.
struct TextAlignment {
    std::string position_line;
    long score = 0;
    std::string query, marks, subject;
};

std::vector<TextAlignment> parse_full(const std::string& text)
{
    std::vector<TextAlignment> out;
    const std::vector<std::string> lines = lines_of(text);
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].rfind("*(", 0) != 0 || i + 4 >= lines.size()) {
            ADD_FAILURE() << "no alignment header at line " << i << ": " << lines[i];
            return out;
        }
        TextAlignment a;
        a.position_line = lines[i];
        std::sscanf(lines[i + 2].c_str(), "* score = %ld", &a.score);
        EXPECT_EQ(lines[i + 4], "");
        i += 5;
        // Blocks of five lines and an empty one, until the next alignment.
        while (i < lines.size() && lines[i].rfind("*(", 0) != 0) {
            if (i + 5 >= lines.size() || !lines[i + 5].empty()) {
                ADD_FAILURE() << "incomplete block at line " << i;
                return out;
            }
            a.query += lines[i + 1];
            a.marks += lines[i + 2];
            a.subject += lines[i + 3];
            i += 6;
        }
        out.push_back(a);
    }
    return out;
}

// Letters compared case-blind with U read as T; a transition differs in bit 2
// of the nucleotide code only (A/G, C/T).
char letter(char c)
{
    c = static_cast<char>(std::toupper(c));
    return c == 'U' ? 'T' : c;
}

// Figures of an alignment computed from its columns.
struct Columns {
    long substitutions = 0, mismatches = 0, gap_columns = 0, gap_runs = 0;
    long query_gap_bases = 0, subject_gap_bases = 0;
    std::string marks;
    std::vector<long> block_sizes, block_query_starts, block_subject_starts;
};

Columns measure(const TextAlignment& a, long query_start_on_strand, long subject_start)
{
    Columns c;
    long qpos = query_start_on_strand, spos = subject_start;
    bool in_gap = true;  // so that the first substitution opens a block
    for (size_t k = 0; k < a.query.size(); ++k) {
        const char q = a.query[k], s = a.subject[k];
        if (q == '-' || s == '-') {
            ++c.gap_columns;
            if (!in_gap) ++c.gap_runs;
            in_gap = true;
            if (s == '-') ++c.query_gap_bases, ++qpos;
            else ++c.subject_gap_bases, ++spos;
            c.marks.push_back(' ');
            continue;
        }
        if (in_gap) {
            c.block_sizes.push_back(0);
            c.block_query_starts.push_back(qpos);
            c.block_subject_starts.push_back(spos);
        }
        in_gap = false;
        ++c.block_sizes.back();
        ++c.substitutions;
        const bool same = letter(q) == letter(s);
        if (!same) ++c.mismatches;
        const std::string purines = "AG", pyrimidines = "CT";
        const bool transition = !same && ((purines.find(letter(q)) != std::string::npos &&
                                           purines.find(letter(s)) != std::string::npos) ||
                                          (pyrimidines.find(letter(q)) != std::string::npos &&
                                           pyrimidines.find(letter(s)) != std::string::npos));
        c.marks.push_back(same ? '|' : transition ? ':' : '.');
        ++qpos, ++spos;
    }
    return c;
}

std::string without_gaps(const std::string& s)
{
    std::string r;
    for (char c : s)
        if (c != '-') r.push_back(c);
    return r;
}

std::string join_list(const std::vector<long>& v)
{
    std::string s;
    for (long x : v) s += std::to_string(x) + ",";
    return s;
}

class CliFormats : public ::testing::Test {
protected:
    static std::string run(const std::vector<std::string>& extra, int mode)
    {
        const Fixture& f = fixture();
        std::vector<std::string> args = {"-d", std::to_string(mode), "-L", kLambdaK};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(f.query_path);
        args.push_back(f.subject_path);
        const RunResult r = run_velk(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

int chunk_index(const std::vector<std::string>& names, const std::string& name)
{
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Every record in every format describes the same alignment: the formats
// are derived from BED's 0-based forward ranges by their own conversions,
// the bases behind the ranges are those of the printed alignment, and the
// statistics follow from its columns.
TEST_F(CliFormats, EveryFormatAgreesWithTheFixtureAndTheAlignmentColumns)
{
    const Fixture& f = fixture();
    const std::vector<std::string> sort = {"-s", "0"};
    const auto positions = lines_of(run(sort, 0));
    const auto full = parse_full(run(sort, 1));
    const auto blast = records_of(run(sort, 2));
    const auto light = records_of(run(sort, 3));
    const auto bed = records_of(run(sort, 4));
    const auto psl = records_of(run(sort, 5));
    ASSERT_GE(bed.size(), f.planted.size());
    ASSERT_EQ(positions.size(), bed.size());
    ASSERT_EQ(full.size(), bed.size());
    ASSERT_EQ(blast.size(), bed.size());
    ASSERT_EQ(light.size(), bed.size());
    ASSERT_EQ(psl.size(), bed.size());

    for (size_t i = 0; i < bed.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        ASSERT_EQ(bed[i].size(), 9u);
        ASSERT_EQ(blast[i].size(), 12u);
        ASSERT_EQ(light[i].size(), 9u);
        ASSERT_EQ(psl[i].size(), 21u);
        const int q = chunk_index(f.qname, bed[i][0]);
        const int s = chunk_index(f.sname, blast[i][1]);
        ASSERT_GE(q, 0);
        ASSERT_GE(s, 0);
        const long qsize = static_cast<long>(f.qseq[q].size()), ssize = static_cast<long>(f.sseq[s].size());
        const long qs = std::stol(bed[i][1]), qe = std::stol(bed[i][2]);
        const long ss = std::stol(bed[i][4]), se = std::stol(bed[i][5]);
        const bool reverse = bed[i][3] == "-";
        ASSERT_TRUE(reverse || bed[i][3] == "+");
        ASSERT_TRUE(0 <= qs && qs < qe && qe <= qsize);
        ASSERT_TRUE(0 <= ss && ss < se && se <= ssize);
        const long qlen = qe - qs, slen = se - ss;

        // Format 0 and the position line of format 1.
        const std::string pos = reverse ? fmt_long("*(%ld-%ld)(%ld-%ld)", qe, qs + 1, ss + 1, se)
                                        : fmt_long("*(%ld-%ld)(%ld-%ld)", qs + 1, qe, ss + 1, se);
        const std::string tail = " s: " + std::to_string(qlen) + "/" + std::to_string(slen) + (reverse ? " r" : " f");
        EXPECT_EQ(positions[i].substr(0, pos.size()), pos);
        EXPECT_EQ(positions[i].substr(positions[i].size() - std::min(positions[i].size(), tail.size())), tail);
        EXPECT_EQ(full[i].position_line, positions[i]);

        // Format 2: forward query low to high, subject reversed on '-'.
        EXPECT_EQ(blast[i][0], f.qname[q]);
        const std::vector<std::string> blast_range = {std::to_string(qs + 1), std::to_string(qe),
                                                      std::to_string(reverse ? se : ss + 1),
                                                      std::to_string(reverse ? ss + 1 : se)};
        EXPECT_EQ(std::vector<std::string>(blast[i].begin() + 6, blast[i].begin() + 10), blast_range);

        // Format 3: both ranges low to high, strand letter, lengths.
        const std::vector<std::string> light_head = {std::to_string(qs + 1), std::to_string(qe), std::to_string(ss + 1),
                                                     std::to_string(se), std::to_string(qlen), std::to_string(slen),
                                                     reverse ? "r" : "f"};
        EXPECT_EQ(std::vector<std::string>(light[i].begin(), light[i].begin() + 7), light_head);

        // Format 5: forward qStart/qEnd, qSize of the record itself.
        const std::vector<std::string> psl_names = {reverse ? "-" : "+", f.qname[q], std::to_string(qsize),
                                                    std::to_string(qs), std::to_string(qe), f.sname[s],
                                                    std::to_string(ssize), std::to_string(ss), std::to_string(se)};
        EXPECT_EQ(std::vector<std::string>(psl[i].begin() + 8, psl[i].begin() + 17), psl_names);

        // The printed bases are those of the ranges, case kept.
        const std::string forward_query = f.qseq[q].substr(qs, qlen);
        const std::string strand_query = reverse ? reverse_complement(forward_query) : forward_query;
        EXPECT_EQ(without_gaps(full[i].query), strand_query);
        EXPECT_EQ(without_gaps(full[i].subject), f.sseq[s].substr(ss, slen));
        ASSERT_EQ(full[i].query.size(), full[i].subject.size());

        // Statistics from the columns.
        const long strand_start = reverse ? qsize - qe : qs;
        const Columns c = measure(full[i], strand_start, ss);
        EXPECT_EQ(full[i].marks, c.marks);
        EXPECT_EQ(c.substitutions, (qlen + slen - c.gap_columns) / 2);
        const double identity = 100.0 - 100.0 * 2.0 * (c.mismatches + c.gap_columns) / (qlen + slen + c.gap_columns);
        EXPECT_EQ(blast[i][2], fmt("%3.2f", identity));
        EXPECT_EQ(bed[i][8], fmt("%3.2f", identity));
        EXPECT_EQ(blast[i][3], std::to_string((qlen + slen + c.gap_columns) / 2));
        EXPECT_EQ(blast[i][4], std::to_string(c.mismatches));
        EXPECT_EQ(blast[i][5], std::to_string(c.gap_runs));

        long lowercase = 0, unknown = 0;
        for (char b : forward_query) {
            if (std::islower(static_cast<unsigned char>(b))) ++lowercase;
            if (b == 'N' || b == 'n') ++unknown;
        }
        EXPECT_EQ(psl[i][0], std::to_string(c.substitutions - c.mismatches));
        EXPECT_EQ(psl[i][1], std::to_string(c.mismatches));
        EXPECT_EQ(psl[i][2], std::to_string(lowercase));
        EXPECT_EQ(psl[i][3], std::to_string(unknown));
        EXPECT_EQ(std::stol(psl[i][4]) + std::stol(psl[i][6]), c.gap_runs);
        EXPECT_EQ(psl[i][5], std::to_string(c.query_gap_bases));
        EXPECT_EQ(psl[i][7], std::to_string(c.subject_gap_bases));
        EXPECT_EQ(psl[i][17], std::to_string(c.block_sizes.size()));
        EXPECT_EQ(psl[i][18], join_list(c.block_sizes));
        EXPECT_EQ(psl[i][19], join_list(c.block_query_starts));
        EXPECT_EQ(psl[i][20], join_list(c.block_subject_starts));

        // Significance from the fixed lambda and K over the whole first file.
        const double m = static_cast<double>(f.query_total), n = static_cast<double>(f.subject_total);
        const double e = std::exp(-kLambda * full[i].score) * (kK * m * n);
        const double bits = (kLambda * full[i].score - std::log(kK)) / 0.6931471805599453;
        EXPECT_NE(positions[i].find(" Ev: " + fmt("%g", e) + " s: "), std::string::npos) << positions[i];
        EXPECT_EQ(blast[i][10], fmt("%.2g", e));
        EXPECT_EQ(blast[i][11], fmt("%.3g", bits));
        EXPECT_EQ(light[i][7], fmt("%2g", bits));
        EXPECT_EQ(light[i][8], fmt("%3g", e));
        EXPECT_EQ(bed[i][6], fmt("%.3g", bits));
        EXPECT_EQ(bed[i][7], fmt("%.2g", e));
    }
}

// Each planted copy is reported on its strand, against its subject record, over
// most of its extent.
TEST_F(CliFormats, PlantedHomologiesAreFoundOnTheirStrand)
{
    const Fixture& f = fixture();
    const auto blast = records_of(run({}, 2));
    for (const Planted& p : f.planted) {
        bool found = false;
        for (const auto& r : blast) {
            if (r.size() != 12 || r[0] != f.qname[p.query_chunk] || r[1] != f.sname[p.subject_chunk]) continue;
            const long qs = std::stol(r[6]) - 1, qe = std::stol(r[7]);
            const long s1 = std::stol(r[8]), s2 = std::stol(r[9]);
            const bool reverse = s1 > s2;
            const long ss = std::min(s1, s2) - 1, se = std::max(s1, s2);
            const long qover = std::min(qe, p.query_to) - std::max(qs, p.query_from);
            const long sover = std::min(se, p.subject_to) - std::max(ss, p.subject_from);
            if (reverse == p.reverse && 2 * qover > p.query_to - p.query_from && 2 * sover > p.subject_to - p.subject_from)
                found = true;
        }
        EXPECT_TRUE(found) << f.qname[p.query_chunk] << (p.reverse ? " reverse" : " forward");
    }
}

// With -S the E-value's query length is the selected record's size; PSL's
// qSize is the record's size in both cases.
TEST_F(CliFormats, SelectedRecordSetsTheSearchSpace)
{
    const Fixture& f = fixture();
    const auto full = parse_full(run({"-S", "2"}, 1));
    const auto blast = records_of(run({"-S", "2"}, 2));
    const auto psl = records_of(run({"-S", "2"}, 5));
    ASSERT_FALSE(blast.empty());
    ASSERT_EQ(full.size(), blast.size());
    ASSERT_EQ(psl.size(), blast.size());
    const double m = static_cast<double>(f.qseq[1].size()), n = static_cast<double>(f.subject_total);
    for (size_t i = 0; i < blast.size(); ++i) {
        ASSERT_EQ(blast[i].size(), 12u);
        ASSERT_EQ(psl[i].size(), 21u);
        EXPECT_EQ(blast[i][0], f.qname[1]);
        EXPECT_EQ(blast[i][10], fmt("%.2g", std::exp(-kLambda * full[i].score) * (kK * m * n)));
        EXPECT_EQ(psl[i][10], std::to_string(f.qseq[1].size()));
    }
}

// BED and PSL write a track line before each run of lines of one query record;
// sorted by score alone, the records interleave and the track line repeats.
TEST_F(CliFormats, TrackLinesRepeatWhenQueryRecordsAlternate)
{
    const Fixture& f = fixture();
    for (int mode : {4, 5}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::vector<std::string> lines = lines_of(run({"-s", "0"}, mode));
        std::string previous;
        std::string pending_track;
        size_t tracks = 0;
        for (size_t i = (mode == 4 ? 1 : 0); i < lines.size(); ++i) {
            if (lines[i].rfind("track ", 0) == 0) {
                EXPECT_TRUE(pending_track.empty()) << "two track lines in a row";
                pending_track = lines[i];
                ++tracks;
                continue;
            }
            const std::vector<std::string> fields = split(lines[i], '\t');
            const std::string name = mode == 4 ? fields[0] : fields.at(9);
            const std::string expected_track =
                name != previous ? "track name=\"" + name + "\" description=\"empty\"" : std::string();
            EXPECT_EQ(pending_track, expected_track) << lines[i];
            pending_track.clear();
            previous = name;
        }
        EXPECT_GT(tracks, f.qname.size());
    }
}

// -O 1 keeps the header and the first record of the full output only.
TEST_F(CliFormats, OutputLimitOfOne)
{
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string all = run({}, mode);
        std::string expected;
        size_t records = 0;
        for (const std::string& line : lines_of(all)) {
            const bool starts_record = mode == 1 ? line.rfind("*(", 0) == 0 : is_record_line(line);
            if (starts_record && ++records == 2) break;
            if (!starts_record && records == 1 && mode != 1) break;  // a track line of the next run
            expected += line + "\n";
        }
        ASSERT_GT(all.size(), expected.size()) << "the fixture gives several alignments";
        EXPECT_EQ(run({"-O", "1"}, mode), expected);
    }
}

TEST_F(CliFormats, NoAlignmentPrintsOnlyTheTabularHeaders)
{
    const Fixture& f = fixture();
    struct Case {
        int mode;
        std::string out;
    } cases[] = {
        {0, ""},
        {1, ""},
        {2, "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, "
            "s. start, s. end, e-value, bit score\n"},
        {3, "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n"},
        {4, "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n"},
        {5, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velk({"-d", std::to_string(c.mode), "-E", "1e-30", f.unrelated_path, f.subject_path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << "mode " << c.mode;
    }
}

// Standard error up to the per-worker blocks of the statistics report, which
// depend on which chunk worker happened to take which record.
std::string before_worker_blocks(const std::string& err)
{
    const size_t blocks = err.find("\n  ----\n");
    return blocks == std::string::npos ? err : err.substr(0, blocks + 1);
}

// Headers with descriptions after the record ids, as assemblies and NCBI
// downloads write them. With --first-word-names every format names the
// records by their ids alone: the output is the one of the same sequences
// under headers that hold only the ids. By default the whole header, blanks
// turned into "_", names them.
TEST_F(CliFormats, FirstWordNamesInEveryFormat)
{
    const Fixture& f = fixture();
    const std::string plain = make_temp_dir(), described = make_temp_dir();
    write_file(plain + "/q.fa", read_file(f.query_path));
    write_file(plain + "/s.fa", read_file(f.subject_path));
    const std::vector<std::string> qdescribed = {f.qname[0] + " first query\trecord", f.qname[1] + "  second"};
    const std::vector<std::string> sdescribed = {f.sname[0] + " chromosome, complete", f.sname[1] + "\tplasmid"};
    write_file(described + "/q.fa", fasta(qdescribed, f.qseq));
    write_file(described + "/s.fa", fasta(sdescribed, f.sseq));
    const std::vector<std::string> whole = {f.qname[0] + "_first_query_record", f.qname[1] + "__second",
                                            f.sname[0] + "_chromosome,_complete", f.sname[1] + "_plasmid"};
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::vector<std::string> args = {"-d", std::to_string(mode), "-L", kLambdaK, "q.fa", "s.fa"};
        std::vector<std::string> first_word_args = args;
        first_word_args.insert(first_word_args.begin(), "--first-word-names");
        const RunResult ids = run_velk(args, plain);
        const RunResult first_word = run_velk(first_word_args, described);
        const RunResult by_default = run_velk(args, described);
        for (const RunResult* r : {&ids, &first_word, &by_default}) EXPECT_EQ(r->status, 0) << r->err;
        ASSERT_FALSE(records_of(ids.out).empty());
        EXPECT_EQ(first_word.out, ids.out);
        EXPECT_EQ(before_worker_blocks(first_word.err), before_worker_blocks(ids.err));

        // Formats 0 and 3 print no names; the others print the whole headers.
        std::string renamed = by_default.out;
        for (size_t i = 0; i < whole.size(); ++i) {
            const std::string& id = i < 2 ? f.qname[i] : f.sname[i - 2];
            for (size_t at; (at = renamed.find(whole[i])) != std::string::npos;) renamed.replace(at, whole[i].size(), id);
        }
        EXPECT_EQ(renamed, ids.out);
        EXPECT_EQ(by_default.out == ids.out, mode == 0 || mode == 3);
    }
}

// The man page documents every option of the usage text.
TEST(ManPage, DocumentsEveryOptionOfTheUsageText)
{
    const RunResult usage = run_velk({"-h"});
    ASSERT_EQ(usage.status, 0);
    std::set<char> options;
    for (const std::string& line : lines_of(usage.err))
        if (line.size() > 8 && line.compare(0, 7, "      -") == 0 && std::isalpha(static_cast<unsigned char>(line[7])) &&
            line[8] == ' ')
            options.insert(line[7]);
    ASSERT_GE(options.size(), 20u) << usage.err;

    const std::filesystem::path source_root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::string page = read_file((source_root / "doc" / "velk.1").string());
    ASSERT_FALSE(page.empty());
    for (char o : options) {
        const std::string entry = std::string("\n.BR \\-") + o + " ";
        EXPECT_NE(page.find(entry), std::string::npos) << "option -" << o << " has no entry in velk.1";
    }
    // The long-only options, which the usage text does not list.
    for (const char* entry : {"\n.B \\-\\-first\\-word\\-names\n", "\n.B \\-\\-quiet\n"})
        EXPECT_NE(page.find(entry), std::string::npos) << entry << " has no entry in velk.1";
}

}  // namespace
