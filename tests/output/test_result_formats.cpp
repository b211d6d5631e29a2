// The result printer on hand-made MAs over small sets built here: coordinates
// of both strands in every format, the derived figures, headers, track lines,
// the output limit and the E-value's search space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "core/parameter_set.h"
#include "core/records.h"
#include "output/result_formats.h"
#include "sequence/sequence_set.h"

namespace {

// Copied into gv_param by SetUp and also used by expected_evalue and expected_bitscore, so the
// printer and the expectations rest on the same statistics.
constexpr double kK = 0.1621;
constexpr double kLambda = 0.17758;

// Builds a set the way the printer reads it: the chunks' letter codes end to end, with each
// chunk's start taken from the running size before its own length is added. For q0 of 100 bases
// and q1 of 60 the starts are 0 and 100, size is 160 and nbchunks 2.
void fill_set(SequenceSet& set, const std::vector<std::pair<std::string, std::string>>& chunks)
{
    set = SequenceSet{};
    for (const auto& [name, bases] : chunks) {
        set.chunkname.push_back(name);
        set.chunksize.push_back(static_cast<int32_t>(bases.size()));
        set.chunkstart.push_back(set.size);
        for (char c : bases) set.data.push_back(gv_letter_code[static_cast<unsigned char>(c)]);
        set.size += static_cast<int64_t>(bases.size());
        ++set.nbchunks;
    }
    // One N code closes the data and is not counted in size, so data holds size + 1 codes.
    set.data.push_back(kCodeN);
}

// Appends whole copies until the length is reached, then cuts the surplus: a 7-base unit for 60
// bases grows to 63 and is resized to 60. The unit must not be empty, or the loop would not end.
std::string repeat_pattern(const std::string& unit, size_t length)
{
    std::string s;
    while (s.size() < length) s += unit;
    s.resize(length);
    return s;
}

// Query chunk q0 (100 bases) holds lowercase and N bases only in its forward
// range 80..91, the forward image of reverse-strand range 9..20; q1 has 60.
std::string query_chunk0()
{
    // Forward position p of this 100-base chunk is reverse-strand position 99 - p, so 82, 83, 85
    // and 86 become 17, 16, 14 and 13, all inside reverse 9..20. The pattern itself is uppercase
    // and has no N, which leaves these four bases as the only ones the PSL counts can find.
    std::string s = repeat_pattern("ACGGTCATTG", 100);
    s[82] = 'a';
    s[83] = 'c';
    s[85] = 'N';
    s[86] = 'n';  // lowercase and unknown at once
    return s;
}

// MA over one gapless anchor that spans it, so that the PSL lists and the
// alignment text need no dynamic programming.
MA* make_ma(int32_t qs, int32_t qe, int32_t ss, int32_t se, bool reverse, int32_t qchunk = 0, int32_t schunk = 0)
{
    // The query and subject ranges must have equal lengths, since a single anchor has one size and
    // one diagonal. For 9..20 against 99..110 the anchor ends at subject position 110, on diagonal
    // 110 - 20 = 90, with size 11. Ends are exclusive. The caller frees the result, here through
    // release.
    MA* ma = new MA;
    ma->query_start = qs;
    ma->query_end = qe;
    ma->subject_start = ss;
    ma->subject_end = se;
    ma->reverse = reverse ? 1 : 0;
    ma->query_chunk = qchunk;
    ma->subject_chunk = schunk;
    ma->score = 60;
    Tuple* t = new Tuple;
    t->end = se;
    t->diag = se - qe;
    t->size = se - ss;
    ma->tuples = t;
    return ma;
}

// Chains the MAs in the order given and returns the head, or null for an empty vector. The test i
// + 1 < size also keeps the empty case out of the loop, where size() - 1 would wrap around.
MA* link(std::vector<MA*> mas)
{
    for (size_t i = 0; i + 1 < mas.size(); ++i) mas[i]->next = mas[i + 1];
    return mas.empty() ? nullptr : mas.front();
}

// Frees a whole list; next has to be read before free_MA gives the node up. A null head is
// accepted.
void release(MA* head)
{
    while (head) {
        MA* next = head->next;
        free_MA(head);
        head = next;
    }
}

// Renders an expected figure with the printf conversion that its output column should use, so that
// a comparison checks precision and width as well as the value.
std::string format(const char* fmt, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// K * m * n * exp(-lambda * score). Multiplying kK by m first makes the whole product floating
// point, so the two 64-bit lengths are not multiplied as integers.
double expected_evalue(int64_t m, int64_t n, int32_t score) { return std::exp(-kLambda * score) * (kK * m * n); }
// (lambda * score - ln K) / ln 2; the constant is ln 2. A score of 71 gives about 20.8 bits.
double expected_bitscore(int32_t score) { return (kLambda * score - std::log(kK)) / 0.6931471805599453; }

// Gives each test freshly filled query and subject sets and points the process-wide parameters at
// them. Tests print through print() or record_line(), which switch the display mode and return the
// text as a string.
class ResultFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything is overwritten; TearDown puts both back.
        saved_ = gv_param;
        saved_subject_ = gp_subject_set;
        fill_set(gv_query_set, {{"q0", query_chunk0()}, {"q1", repeat_pattern("TTGACCA", 60)}});
        fill_set(gv_subject_storage, {{"s0", repeat_pattern("GATTACA", 200)}, {"s1", repeat_pattern("CCGTA", 120)}});
        gp_subject_set = &gv_subject_storage;
        // Has to follow the filling of gv_query_set, because the reverse strand is computed from
        // its chunks.
        gv_data_rev = CreateDataReverseComplement(gv_query_set);
        gv_param.K = kK;
        gv_param.lambda = kLambda;
        gv_param.selected_chunk = 0;
        // Far above the number of MAs in these lists, so records are cut off only where a test
        // lowers the limit itself.
        gv_param.nb_output = 1000000;
        gv_param.output = std::tmpfile();
        ASSERT_NE(gv_param.output, nullptr);
    }
    void TearDown() override
    {
        // The file is closed while gv_param still holds its handle; the assignment on the next
        // line overwrites that handle with the saved one.
        std::fclose(gv_param.output);
        gv_param = saved_;
        gp_subject_set = saved_subject_;
    }

    // Prints the list in one display mode and reads the temporary file back whole. A fresh file
    // then replaces the used one, so a test can call this several times and get just the latest
    // text.
    std::string print(int mode, const MA* head)
    {
        gv_param.display_mode = mode;
        std::rewind(gv_param.output);
        print_results(head);
        std::fflush(gv_param.output);
        std::string text;
        // A stream opened for update needs repositioning between writing and reading; this also
        // brings the reading back to the first byte.
        std::rewind(gv_param.output);
        for (int c; (c = std::fgetc(gv_param.output)) != EOF;) text.push_back(static_cast<char>(c));
        // a shorter later print must not leave the earlier tail behind
        std::fclose(gv_param.output);
        gv_param.output = std::tmpfile();
        return text;
    }

    // The first record line (past the header and the track line).
    std::string record_line(int mode, const MA* ma)
    {
        // Skips lines that start with "# " or "track ", so one call serves the modes with a header
        // or a track line and those without. Records of modes 0 and 1 start with "*" and pass the
        // filter.
        for (const std::string& line : split(print(mode, ma), '\n'))
            if (line.rfind("# ", 0) != 0 && line.rfind("track ", 0) != 0) return line;
        return "";
    }

    ParameterSet saved_;
    const SequenceSet* saved_subject_ = nullptr;
};

// The headers are compared byte for byte, including the places in the next two where a column
// title is followed by a bare tab instead of a comma and a tab.
const char* const kHeader2 =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, "
    "s. start, s. end, e-value, bit score\n";
const char* const kHeader3 = "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
const char* const kHeader4 = "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n";

// No track line appears in modes 4 and 5 either, because that line names the query chunk of a
// record and there is none.
TEST_F(ResultFormats, EmptyListPrintsOnlyTheTabularHeaders)
{
    struct Case {
        int mode;
        std::string expected;
    } cases[] = {{0, ""}, {1, ""}, {2, kHeader2}, {3, kHeader3}, {4, kHeader4}, {5, ""}};
    for (const Case& c : cases) EXPECT_EQ(print(c.mode, nullptr), c.expected) << "mode " << c.mode;
}

// Query 9..20 and subject 99..110 on a query chunk of 100 bases, both strands.
TEST_F(ResultFormats, CoordinatesOfBothStrandsInEveryFormat)
{
    // Modes 0, 1 and 3 are 1-based and inclusive, mode 4 is 0-based with an exclusive end. On the
    // reverse strand of 100 bases, 9..20 covers forward 100 - 20 = 80 to 100 - 9 = 91. Modes 0 and
    // 1 show that as 91-81, running downwards, while mode 3 gives 81 and 91 in ascending order
    // with an r, and mode 4 gives 80 and 91 with a minus sign.
    struct Case {
        bool reverse;
        int mode;
        std::string prefix;  // the coordinate part of the record line
    } cases[] = {
        {false, 0, "*(10-20)(100-110) Ev: "},
        {true, 0, "*(91-81)(100-110) Ev: "},
        {false, 1, "*(10-20)(100-110) Ev: "},
        {true, 1, "*(91-81)(100-110) Ev: "},
        {false, 3, "10\t20\t100\t110\t11\t11\tf\t"},
        {true, 3, "81\t91\t100\t110\t11\t11\tr\t"},
        {false, 4, "q0\t9\t20\t+\t99\t110\t"},
        {true, 4, "q0\t80\t91\t-\t99\t110\t"},
    };
    for (const Case& c : cases) {
        MA* ma = make_ma(9, 20, 99, 110, c.reverse);
        const std::string line = record_line(c.mode, ma);
        EXPECT_EQ(line.substr(0, c.prefix.size()), c.prefix) << "mode " << c.mode << " reverse " << c.reverse;
        // Both lengths are end minus start, 20 - 9 and 110 - 99. This ending belongs to the
        // one-line summary of modes 0 and 1 and is checked for those alone.
        const std::string suffix = std::string(" s: 11/11 ") + (c.reverse ? "r" : "f");
        if (c.mode <= 1) {
            EXPECT_TRUE(line.size() > suffix.size() && line.substr(line.size() - suffix.size()) == suffix) << line;
        }
        release(ma);
    }

    // Mode 2 marks a reverse hit by swapping the subject coordinates, 110 then 100, and keeps the
    // query ascending at 81 and 91. Mode 5 has a strand column and keeps both ranges ascending.
    struct Columns {
        bool reverse;
        int mode;
        std::vector<size_t> fields;
        std::vector<std::string> expected;
    } columns[] = {
        {false, 2, {0, 1, 6, 7, 8, 9}, {"q0", "s0", "10", "20", "100", "110"}},
        {true, 2, {0, 1, 6, 7, 8, 9}, {"q0", "s0", "81", "91", "110", "100"}},
        {false, 5, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {"+", "q0", "100", "9", "20", "s0", "200", "99", "110", "1", "11,", "9,", "99,"}},
        // block starts stay on the strand of the MA, as PSL readers expect for '-'
        {true, 5, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {"-", "q0", "100", "80", "91", "s0", "200", "99", "110", "1", "11,", "9,", "99,"}},
    };
    for (const Columns& c : columns) {
        MA* ma = make_ma(9, 20, 99, 110, c.reverse);
        const std::vector<std::string> f = split(record_line(c.mode, ma), '\t');
        // Fatal on a wrong column count, so that the indexing below stays within the vector.
        ASSERT_EQ(f.size(), c.mode == 2 ? 12u : 21u);
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(f[c.fields[i]], c.expected[i]) << "mode " << c.mode << " reverse " << c.reverse << " field " << c.fields[i];
        release(ma);
    }
}

// 3 transitions, 1 transversion, 2 gap columns, qlen 50, slen 48: L 50,
// identity 88.00, matches 44. Two anchors around the two query bases that face
// nothing in the subject, so the PSL lists are 2 blocks of 20 and 28.
TEST_F(ResultFormats, DerivedFiguresOfAGappedMA)
{
    // The alignment length is (50 + 48 + 2) / 2 = 50 columns. Taking off 3 transitions, 1
    // transversion and 2 gap columns leaves 44 matches, and 44 / 50 is the 88.00 expected from
    // modes 2 and 4.
    MA* ma = new MA;
    ma->query_start = 10;
    ma->query_end = 60;
    ma->subject_start = 20;
    ma->subject_end = 68;
    ma->score = 150;
    ma->transitions = 3;
    ma->transversions = 1;
    ma->gap_columns = 2;
    ma->query_gap_bases = 2;
    ma->query_gap_opens = 1;
    // An anchor's query end is its subject end minus its diagonal: 40 - 10 = 30 here and 68 - 8 =
    // 60 for the second. The diagonal falls by 2 between them, which is the two unpaired query
    // bases 30 and 31.
    Tuple* first = new Tuple{nullptr, 40, 10, 20};   // query 10..30, subject 20..40
    Tuple* second = new Tuple{nullptr, 68, 8, 28};   // query 32..60, subject 40..68
    first->next = second;
    ma->tuples = first;

    const std::vector<std::string> blast = split(record_line(2, ma), '\t');
    ASSERT_EQ(blast.size(), 12u);
    EXPECT_EQ(blast[2], "88.00");
    EXPECT_EQ(blast[3], "50");
    EXPECT_EQ(blast[4], "4");
    EXPECT_EQ(blast[5], "1");

    const std::vector<std::string> bed = split(record_line(4, ma), '\t');
    ASSERT_EQ(bed.size(), 9u);
    EXPECT_EQ(bed[8], "88.00");

    const std::vector<std::string> psl = split(record_line(5, ma), '\t');
    ASSERT_EQ(psl.size(), 21u);
    // In PSL order: matches, mismatches, lowercase matches, N count, then the number of gaps and
    // gap bases in the query and the same pair for the target. The 4 mismatches join transitions
    // and transversions.
    const std::vector<std::string> head(psl.begin(), psl.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::string>{"44", "4", "0", "0", "1", "2", "0", "0"}));
    const std::vector<std::string> lists(psl.begin() + 17, psl.end());
    EXPECT_EQ(lists, (std::vector<std::string>{"2", "20,28,", "10,32,", "20,40,"}));
    release(ma);
}

// Lowercase and N bases lie in forward 80..91 only: a reverse MA at 9..20
// sees them, a forward MA at 9..20 does not.
TEST_F(ResultFormats, PslCountsLowercaseAndUnknownOnTheMAStrand)
{
    // The n at forward 86 counts in both columns, so a, c and n make 3 lowercase bases while N and
    // n make 2 unknown ones. Reverse 80..91 is the image of forward 9..20, which holds neither.
    struct Case {
        bool reverse;
        int32_t qs, qe;
        std::string low, unknown;
    } cases[] = {
        {false, 9, 20, "0", "0"},
        {true, 9, 20, "3", "2"},
        {false, 80, 91, "3", "2"},
        {true, 80, 91, "0", "0"},
    };
    for (const Case& c : cases) {
        MA* ma = make_ma(c.qs, c.qe, 99, 110, c.reverse);
        const std::vector<std::string> f = split(record_line(5, ma), '\t');
        ASSERT_EQ(f.size(), 21u);
        EXPECT_EQ(f[2], c.low) << c.reverse << " " << c.qs;
        EXPECT_EQ(f[3], c.unknown) << c.reverse << " " << c.qs;
        release(ma);
    }
}

// The E-value's query length is the whole first set with every chunk
// enumerated and the chunk itself with -S; PSL's qSize is the chunk's size
// either way.
TEST_F(ResultFormats, SearchSpaceOfTheEvalueAndPslQuerySize)
{
    // The subject side is the size of the whole set, although every MA in this test lies on s1
    // with its 120 bases.
    const int64_t n = 200 + 120;
    struct Case {
        // Counts from 1, with 0 for no selection, whereas qchunk is an index from 0: selecting 2
        // goes with chunk 1, which is q1.
        int32_t selected_chunk;
        int32_t qchunk;
        int64_t m;
        std::string qsize;
    } cases[] = {
        {0, 0, 160, "100"},
        {0, 1, 160, "60"},
        {1, 0, 100, "100"},
        {2, 1, 60, "60"},
    };
    for (const Case& c : cases) {
        gv_param.selected_chunk = c.selected_chunk;
        MA* ma = make_ma(5, 40, 10, 45, false, c.qchunk, 1);
        ma->score = 71;
        const double e = expected_evalue(c.m, n, 71);
        const double b = expected_bitscore(71);
        const std::vector<std::string> blast = split(record_line(2, ma), '\t');
        ASSERT_EQ(blast.size(), 12u);
        EXPECT_EQ(blast[10], format("%.2g", e)) << "S " << c.selected_chunk;
        EXPECT_EQ(blast[11], format("%.3g", b));
        const std::vector<std::string> light = split(record_line(3, ma), '\t');
        ASSERT_EQ(light.size(), 9u);
        // The digits in %2g and %3g are minimum widths, not precisions, so mode 3 shows six
        // significant digits where modes 2 and 4 show two or three.
        EXPECT_EQ(light[7], format("%2g", b));
        EXPECT_EQ(light[8], format("%3g", e));
        const std::vector<std::string> bed = split(record_line(4, ma), '\t');
        ASSERT_EQ(bed.size(), 9u);
        EXPECT_EQ(bed[6], format("%.3g", b));
        EXPECT_EQ(bed[7], format("%.2g", e));
        EXPECT_EQ(record_line(0, ma), "*(6-40)(11-45) Ev: " + format("%g", e) + " s: 35/35 f");
        const std::vector<std::string> psl = split(record_line(5, ma), '\t');
        ASSERT_EQ(psl.size(), 21u);
        EXPECT_EQ(psl[9], c.qchunk == 0 ? "q0" : "q1");
        EXPECT_EQ(psl[10], c.qsize) << "S " << c.selected_chunk;
        EXPECT_EQ(psl[13], "s1");
        EXPECT_EQ(psl[14], "120");
        release(ma);
    }
}

TEST_F(ResultFormats, FullRecordHeaderLines)
{
    // Mode 1 puts four "*" lines and an empty one before the alignment text. The figures set below
    // are arbitrary but distinct enough to show which field lands in which place.
    MA* ma = make_ma(9, 20, 99, 110, true);
    ma->score = 55;
    ma->triplet_mutations[0] = 1;
    ma->triplet_mutations[1] = 2;
    ma->triplet_mutations[2] = 0;
    ma->transitions = 2;
    ma->transversions = 1;
    ma->entropy = 2.5f;
    const std::vector<std::string> lines = split(print(1, ma), '\n');
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "*(91-81)(100-110) Ev: " + format("%g", expected_evalue(160, 320, 55)) + " s: 11/11 r");
    EXPECT_EQ(lines[1], "* \"q0\" (100 bp) / \"s0\" (200 bp)");
    // The bit score is narrowed to float before formatting, and the expected text has to go
    // through the same narrowing to round alike.
    EXPECT_EQ(lines[2], "* score = 55 : bitscore = " + format("%.2f", static_cast<float>(expected_bitscore(55))));
    // 3! / (1! 2! 0!) / 3^3 = 3 / 27
    EXPECT_EQ(lines[3], "* mutations per triplet 1, 2, 0 (1.11e-01) | ts : 2 tv : 1 | entropy : 2.5");
    EXPECT_EQ(lines[4], "");
    // The alignment text follows: its query line holds the reverse-strand bases.
    std::string bases;
    // MA positions index gv_data_rev directly because q0 is the first chunk and starts at 0;
    // another chunk would need its start added.
    for (int32_t p = 9; p < 20; ++p) bases.push_back(code_letter[gv_data_rev[p]]);
    EXPECT_NE(print(1, ma).find("\n" + bases + "\n"), std::string::npos);
    release(ma);
}

// A track line is due whenever the query chunk differs from that of the preceding record. Chunks
// 0, 1, 0 therefore give three lines, with the one for q0 repeated.
TEST_F(ResultFormats, TrackLinePerRunOfOneQueryChunk)
{
    const std::string track0 = "track name=\"q0\" description=\"empty\"";
    const std::string track1 = "track name=\"q1\" description=\"empty\"";
    struct Case {
        std::vector<int32_t> chunks;
        std::vector<std::string> tracks;
    } cases[] = {
        {{0, 0, 1}, {track0, track1}},
        {{0, 1, 0}, {track0, track1, track0}},
        {{1, 1}, {track1}},
    };
    for (int mode : {4, 5}) {
        for (const Case& c : cases) {
            std::vector<MA*> mas;
            for (int32_t chunk : c.chunks) mas.push_back(make_ma(1, 30, 2, 31, false, chunk, 0));
            MA* head = link(mas);
            std::vector<std::string> tracks;
            size_t records = 0;
            for (const std::string& line : split(print(mode, head), '\n')) {
                if (line.rfind("track ", 0) == 0) tracks.push_back(line);
                else if (!line.empty() && line[0] != '#') ++records;
            }
            EXPECT_EQ(tracks, c.tracks) << "mode " << mode;
            EXPECT_EQ(records, c.chunks.size());
            release(head);
        }
    }
}

TEST_F(ResultFormats, OutputLimitKeepsTheFirstRecords)
{
    // The third MA is on the reverse strand: 1..31 of 100 bases prints as 100 - 1 = 99 down to 100
    // - 31 + 1 = 70.
    MA* head = link({make_ma(0, 30, 0, 30, false), make_ma(40, 70, 50, 80, false), make_ma(1, 31, 100, 130, true)});
    struct Case {
        int32_t limit;
        std::vector<std::string> positions;
    } cases[] = {
        {1, {"*(1-30)(1-30)"}},
        {2, {"*(1-30)(1-30)", "*(41-70)(51-80)"}},
        {1000000, {"*(1-30)(1-30)", "*(41-70)(51-80)", "*(99-70)(101-130)"}},
    };
    for (const Case& c : cases) {
        gv_param.nb_output = c.limit;
        std::vector<std::string> positions;
        // Everything before the first space is the pair of coordinate ranges, enough to tell the
        // three records apart.
        for (const std::string& line : split(print(0, head), '\n'))
            if (!line.empty()) positions.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(positions, c.positions) << "limit " << c.limit;
        EXPECT_EQ(split(print(2, head), '\n').size(), c.positions.size() + 2);  // header, records, empty tail
    }
    release(head);
}

// Reference: the logarithm of the multinomial summed term by term.
double reference_triplet(int c0, int c1, int c2)
{
    // The first loop sums ln(k / 3) up to n = c0 + c1 + c2, which is ln(n! / 3^n); the second
    // takes off the logarithm of each count's factorial. No intermediate value grows large enough
    // to overflow.
    double log_p = 0.0;
    for (int k = 1; k <= c0 + c1 + c2; ++k) log_p += std::log(k / 3.0);
    for (int c : {c0, c1, c2})
        for (int i = 1; i <= c; ++i) log_p -= std::log(static_cast<double>(i));
    return std::exp(log_p);
}

// Checks n! / (c0! c1! c2!) / 3^n. For 5, 3, 2 that is 2520 / 3^10 = 2520 / 59049, and with no
// mutations it is 1. The tolerance is scaled by the expected value, so small probabilities are
// held to the same relative precision.
TEST(TripletProbability, SmallCountsAndLargeCountsStayFinite)
{
    struct Case {
        int c0, c1, c2;
        double expected;
    } cases[] = {
        {0, 0, 0, 1.0},
        {1, 0, 0, 1.0 / 3.0},
        {1, 1, 1, 6.0 / 27.0},
        {2, 0, 0, 1.0 / 9.0},
        {5, 3, 2, 2520.0 / 59049.0},
        {0, 7, 0, reference_triplet(0, 7, 0)},
        {12, 4, 9, reference_triplet(12, 4, 9)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(triplet_probability(c.c0, c.c1, c.c2), c.expected, 1e-12 * c.expected) << c.c0 << c.c1 << c.c2;

    // Several thousand mutations: the factorials alone overflow a double.
    const double balanced = triplet_probability(3000, 3000, 3000);
    EXPECT_TRUE(std::isfinite(balanced));
    EXPECT_GT(balanced, 0.0);
    EXPECT_NEAR(balanced, reference_triplet(3000, 3000, 3000), 1e-9 * balanced);
    // The exact value, 3^-5000, is near 10^-2386 and below the smallest positive double, so zero
    // is an accepted result here, unlike in the balanced case.
    const double skewed = triplet_probability(5000, 0, 0);
    EXPECT_TRUE(std::isfinite(skewed));
    EXPECT_GE(skewed, 0.0);
}

}  // namespace
