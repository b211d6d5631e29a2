// PAF, SAM and MAF records on a gapped MA of both strands, with lowercase, N
// and U bases, over small sets built here; headers, the empty result and the
// output limit. Expected lines are written from the format definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/records.h"
#include "output/interchange_formats.h"
#include "sequence/sequence_set.h"
#include "traceback/traceback_support.h"

namespace {

constexpr double kK = 0.1621;
constexpr double kLambda = 0.17758;

// The worked example of the traceback with, inside its anchors, a lowercase c
// and an N facing an N (identical), a U facing a T (identical) and an A facing
// a C (the one mismatch). Aligned:
//   GATTACAAcGTACNTAC-TTGACAGGUTAACCG-ATCA
//   GAT-ACAACGTACNTACTTTGACCGGTTAACCGAATCA
const std::string kQuery = "GATTACA" "AcGTACNTAC" "TTGA" "CAGGUTAACC" "GATCA";
const std::string kSubject = "GATACA" "ACGTACNTAC" "TTTGA" "CCGGTTAACC" "GAATCA";
const std::string kQueryChunk = "TTT" + kQuery + "AAAA";  // 43 bases, the MA at 3..39
const std::string kSubjectChunk = "GG" + kSubject + "C";  // 40 bases, the MA at 2..39
const std::string kOtherSubject = "ACGTACGTACGT" + kQueryChunk.substr(0, 20);  // 32 bases
const char* const kCigar = "3=1I13=1D5=1X9=1D4=";

std::string reverse_complement(const std::string& s)
{
    const std::string from = "ACGTNUacgtnu", to = "TGCANAtgcana";
    std::string r;
    for (auto it = s.rbegin(); it != s.rend(); ++it) r += to[from.find(*it)];
    return r;
}

void add_chunk(SequenceSet& set, const std::string& name, const std::string& bases, std::vector<uint8_t>* reverse,
               const std::string& reverse_bases)
{
    set.chunkname.push_back(name);
    set.chunkword.push_back(name);
    set.chunksize.push_back(static_cast<int32_t>(bases.size()));
    set.chunkstart.push_back(set.size);
    for (char c : bases) set.data.push_back(gv_letter_code[static_cast<unsigned char>(c)]);
    if (reverse)
        for (char c : reverse_bases) reverse->push_back(gv_letter_code[static_cast<unsigned char>(c)]);
    set.size += static_cast<int64_t>(bases.size());
    ++set.nbchunks;
}

MA* gapped_ma(int32_t query_chunk, bool reverse)
{
    MA* ma = tbtest::make_ma(3, 2, 39, 39, {{10, 8, 10}, {24, 23, 10}});
    ma->query_chunk = query_chunk;
    ma->reverse = reverse ? 1 : 0;
    ma->score = 60;
    return ma;
}

std::string printf_text(const char* format, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

class InterchangeFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        tbtest::default_scoring();
        // q0 forward; q1 holds the same bases on its reverse strand.
        add_chunk(query_, "q0", kQueryChunk, &query_reverse_, reverse_complement(kQueryChunk));
        add_chunk(query_, "q1", reverse_complement(kQueryChunk), &query_reverse_, kQueryChunk);
        add_chunk(subject_, "s0", kSubjectChunk, nullptr, "");
        add_chunk(subject_, "subject_one", kOtherSubject, nullptr, "");
        query_.data.push_back(kCodeN);
        query_reverse_.push_back(kCodeN);
        subject_.data.push_back(kCodeN);
        param_.K = kK;
        param_.lambda = kLambda;
        param_.selected_chunk = 0;
        param_.command_line = "velk --format sam q.fa s.fa";
    }

    std::string print(int layout, const MA* head)
    {
        param_.output_format = layout;
        return tbtest::capture(
            [&](FILE* out) { print_interchange(head, query_, query_reverse_, subject_, param_, out); });
    }

    // Search space: the whole first set (86 bases) by the second (72).
    double evalue() const { return kK * 86.0 * 72.0 * std::exp(-kLambda * 60); }
    double bits() const { return (kLambda * 60 - std::log(kK)) / std::log(2.0); }

    SequenceSet query_, subject_;
    std::vector<uint8_t> query_reverse_;
    ParameterSet param_;
};

}  // namespace

TEST_F(InterchangeFormats, CigarRunsOfColumnLetters)
{
    struct Case {
        std::string columns, cigar;
    } cases[] = {{"", ""}, {"=", "1="}, {"===XX=IIDD", "3=2X1=2I2D"}, {"DDDDDDDDDDDD", "12D"}};
    for (const Case& c : cases) EXPECT_EQ(cigar_of(c.columns), c.cigar) << c.columns;
}

// PAF: forward query coordinates, 34 identical columns of 38, NM = 1 mismatch
// + 3 gap bases, gap-compressed divergence (1 + 3 gap runs) / (34 + 1 + 3).
TEST_F(InterchangeFormats, PafOfBothStrands)
{
    const std::string tags = "\t255\tNM:i:4\tAS:i:60\tde:f:0.1053\tZE:f:" + printf_text("%.3g", evalue()) +
                             "\tZB:f:" + printf_text("%.1f", bits()) + "\tcg:Z:" + kCigar + "\n";
    struct Case {
        int32_t chunk;
        bool reverse;
        std::string expected;
    } cases[] = {
        {0, false, "q0\t43\t3\t39\t+\ts0\t40\t2\t39\t34\t38" + tags},
        // reverse-strand 3..39 of a 43-base record is forward 4..40
        {1, true, "q1\t43\t4\t40\t-\ts0\t40\t2\t39\t34\t38" + tags},
    };
    for (const Case& c : cases) {
        MA* ma = gapped_ma(c.chunk, c.reverse);
        EXPECT_EQ(print(kLayoutPaf, ma), c.expected) << "reverse " << c.reverse;
        free_MA(ma);
    }
}

// SAM: the subject record as reference, hard clips for the 3 and 4 query bases
// outside the MA (on its strand), SEQ of the aligned query strand in uppercase
// with U as T.
TEST_F(InterchangeFormats, SamOfBothStrands)
{
    const std::string rest = std::string("\t255\t3H") + kCigar + "4H\t*\t0\t0\t" +
                             "GATTACAACGTACNTACTTGACAGGTTAACCGATCA\t*\tNM:i:4\tAS:i:60\tZE:f:" +
                             printf_text("%.3g", evalue()) + "\tZB:f:" + printf_text("%.1f", bits()) + "\n";
    const std::string header = "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:s0\tLN:40\n@SQ\tSN:subject_one\tLN:32\n"
                               "@PG\tID:velk\tPN:velk\tVN:1.14\tCL:velk --format sam q.fa s.fa\n";
    struct Case {
        int32_t chunk;
        bool reverse;
        std::string expected;
    } cases[] = {
        {0, false, header + "q0\t0\ts0\t3" + rest},
        {1, true, header + "q1\t16\ts0\t3" + rest},
    };
    for (const Case& c : cases) {
        MA* ma = gapped_ma(c.chunk, c.reverse);
        EXPECT_EQ(print(kLayoutSam, ma), c.expected) << "reverse " << c.reverse;
        free_MA(ma);
    }
}

// MAF: the subject line first, then the query on its strand with its start on
// that strand; letters as stored.
TEST_F(InterchangeFormats, MafOfBothStrands)
{
    const std::string score = "a score=60 E=" + printf_text("%.2g", evalue()) + "\n";
    const std::string subject_line = "s s0 2 37 + 40 GAT-ACAACGTACNTACTTTGACCGGTTAACCGAATCA\n";
    struct Case {
        int32_t chunk;
        bool reverse;
        std::string expected;
    } cases[] = {
        {0, false, score + subject_line + "s q0 3 36 + 43 GATTACAAcGTACNTAC-TTGACAGGUTAACCG-ATCA\n\n"},
        {1, true, score + subject_line + "s q1 3 36 - 43 GATTACAAcGTACNTAC-TTGACAGGUTAACCG-ATCA\n\n"},
    };
    for (const Case& c : cases) {
        MA* ma = gapped_ma(c.chunk, c.reverse);
        EXPECT_EQ(print(kLayoutMaf, ma), "##maf version=1 scoring=velk\n\n" + c.expected) << "reverse " << c.reverse;
        free_MA(ma);
    }
}

// Names left-aligned, numbers right-aligned in columns shared by both lines.
TEST_F(InterchangeFormats, MafColumnsLineUp)
{
    MA* ma = tbtest::make_ma(0, 12, 20, 32, {{0, 12, 20}});
    ma->subject_chunk = 1;
    ma->score = 100;
    const std::string text = kQueryChunk.substr(0, 20);
    const std::string expected = "s subject_one 12 20 + 32 " + text + "\n" + "s q0           0 20 + 43 " + text + "\n\n";
    const std::string out = print(kLayoutMaf, ma);
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
    free_MA(ma);
}

TEST_F(InterchangeFormats, EmptyResultIsTheHeaderAlone)
{
    struct Case {
        int layout;
        std::string expected;
    } cases[] = {
        {kLayoutPaf, ""},
        {kLayoutSam, "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:s0\tLN:40\n@SQ\tSN:subject_one\tLN:32\n"
                     "@PG\tID:velk\tPN:velk\tVN:1.14\tCL:velk --format sam q.fa s.fa\n"},
        {kLayoutMaf, "##maf version=1 scoring=velk\n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(print(c.layout, nullptr), c.expected) << c.layout;
}

// m x n: the selected record's size, the whole first set's, or the sizes
// given by the search-space options.
TEST_F(InterchangeFormats, EvalueSearchSpace)
{
    struct Case {
        int32_t selected;
        int64_t query_space, subject_space;
        double m, n;
    } cases[] = {{0, 0, 0, 86, 72}, {1, 0, 0, 43, 72}, {0, 1000, 0, 1000, 72}, {2, 5000, 1, 5000, 1}};
    for (const Case& c : cases) {
        param_.selected_chunk = c.selected;
        param_.search_query_size = c.query_space;
        param_.search_subject_size = c.subject_space;
        MA* ma = gapped_ma(0, false);
        const std::string expected = "a score=60 E=" + printf_text("%.2g", kK * c.m * c.n * std::exp(-kLambda * 60));
        EXPECT_NE(print(kLayoutMaf, ma).find(expected + "\n"), std::string::npos) << c.m << " x " << c.n;
        free_MA(ma);
    }
}

TEST_F(InterchangeFormats, OutputLimitAndPrintableCommandLine)
{
    MA* first = gapped_ma(0, false);
    first->next = gapped_ma(1, true);
    param_.nb_output = 1;
    const std::string paf = print(kLayoutPaf, first);
    EXPECT_EQ(paf.find('\n'), paf.size() - 1) << paf;
    EXPECT_EQ(paf.substr(0, 3), "q0\t");

    param_.command_line = "velk\t-o a\nb.sam x.fa";
    const std::string sam = print(kLayoutSam, nullptr);
    EXPECT_NE(sam.find("\tCL:velk -o a b.sam x.fa\n"), std::string::npos) << sam;
    free_MA(first->next);
    free_MA(first);
}
