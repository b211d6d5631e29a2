#include "post/one_to_one.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records.h"

namespace {

// An ungapped alignment: query record and range on its strand, subject
// record and range (of the same length), mismatches, strand. Its weight is
// its identical columns: length - mismatches.
struct Shape {
    int32_t qrec, qs, qe, srec, ss, mismatches;
    int reverse = 0;
    int32_t score = 100;
};

MA make(const Shape& s)
{
    MA ma;
    ma.query_chunk = s.qrec;
    ma.query_start = s.qs;
    ma.query_end = s.qe;
    ma.subject_chunk = s.srec;
    ma.subject_start = s.ss;
    ma.subject_end = s.ss + (s.qe - s.qs);
    ma.transitions = s.mismatches;
    ma.reverse = static_cast<uint8_t>(s.reverse);
    ma.score = s.score;
    return ma;
}

// P primary, U supplementary, S secondary, - none: one letter per MA.
std::string letters(const std::vector<uint8_t>& marks)
{
    std::string text;
    for (uint8_t m : marks) text += m == kMarkPrimary ? 'P' : m == kMarkSupplementary ? 'U' : m == kMarkSecondary ? 'S' : '-';
    return text;
}

struct Case {
    const char* name;
    std::vector<Shape> mas;
    KeepRule rule;
    double overlap;
    const char* expected;
};

// Query records of 1000 bases each.
const std::vector<int32_t> kSizes = {1000, 1000};

const Case kCases[] = {
    // B lies inside A on the query: every base of B is taken by A, the
    // heavier; on the subject B stands alone.
    {"contained, query-best", {{0, 0, 500, 0, 0, 0}, {0, 100, 200, 0, 600, 0}}, kKeepQueryBest, 100, "PS"},
    {"contained, subject-best", {{0, 0, 500, 0, 0, 0}, {0, 100, 200, 0, 600, 0}}, kKeepSubjectBest, 100, "PU"},
    {"contained, one-to-one", {{0, 0, 500, 0, 0, 0}, {0, 100, 200, 0, 600, 0}}, kKeepOneToOne, 100, "PS"},
    // B (weight 490) shares 50 of its 500 query bases (10%) with A.
    {"overlap within the tolerance", {{0, 0, 500, 0, 0, 0}, {0, 450, 950, 0, 1000, 10}}, kKeepQueryBest, 20, "PU"},
    {"overlap beyond the tolerance", {{0, 0, 500, 0, 0, 0}, {0, 450, 950, 0, 1000, 10}}, kKeepQueryBest, 5, "PS"},
    {"any overlap at the default", {{0, 0, 500, 0, 0, 0}, {0, 450, 950, 0, 1000, 10}}, kKeepOneToOne, 100, "PU"},
    // 20 of B's 100 bases are taken: 20% is within a tolerance of 20, not 19.9.
    {"overlap at the tolerance", {{0, 0, 100, 0, 0, 0}, {0, 80, 180, 0, 500, 10}}, kKeepQueryBest, 20, "PU"},
    {"overlap just past it", {{0, 0, 100, 0, 0, 0}, {0, 80, 180, 0, 500, 10}}, kKeepQueryBest, 19.9, "PS"},
    // A refused alignment takes no bases: B (half taken) is refused at 40%,
    // so C meets only A's bases, none of its own.
    {"refused bases stay free",
     {{0, 0, 200, 0, 0, 0}, {0, 100, 300, 0, 300, 10}, {0, 250, 350, 0, 600, 0}},
     kKeepQueryBest, 40, "PSU"},
    // Equal weights and scores: the lower subject start comes first, in
    // either list order.
    {"equal weights", {{0, 0, 300, 0, 0, 0}, {0, 0, 300, 0, 500, 0}}, kKeepQueryBest, 100, "PS"},
    {"equal weights, other order", {{0, 0, 300, 0, 500, 0}, {0, 0, 300, 0, 0, 0}}, kKeepQueryBest, 100, "SP"},
    // Equal weights, the higher score first.
    {"equal weights, score decides", {{0, 0, 300, 0, 0, 0, 0, 100}, {0, 0, 300, 0, 500, 0, 0, 101}}, kKeepQueryBest,
     100, "SP"},
    // The reverse-strand B spans 100..300 of the reverse complement, forward
    // bases 700..900: the very bases of A.
    {"both strands", {{0, 700, 900, 0, 0, 0}, {0, 100, 300, 0, 500, 5, 1}}, kKeepQueryBest, 100, "PS"},
    {"both strands, apart", {{0, 100, 300, 0, 0, 0}, {0, 100, 300, 0, 500, 5, 1}}, kKeepQueryBest, 100, "PU"},
    // Query records are apart, the subject range is shared.
    {"across records, query-best", {{0, 0, 500, 0, 0, 0}, {1, 0, 500, 0, 0, 3}}, kKeepQueryBest, 100, "PP"},
    {"across records, one-to-one", {{0, 0, 500, 0, 0, 0}, {1, 0, 500, 0, 0, 3}}, kKeepOneToOne, 100, "PS"},
    // Two subject records: the same subject range of another record is free.
    {"across subject records", {{0, 0, 500, 0, 0, 0}, {0, 500, 1000, 1, 0, 3}}, kKeepSubjectBest, 100, "PU"},
    {"keep all marks nothing", {{0, 0, 500, 0, 0, 0}, {0, 100, 200, 0, 600, 0}}, kKeepAll, 100, "--"},
};

TEST(OneToOne, TableOfCases)
{
    for (const Case& c : kCases) {
        std::vector<MA> storage;
        for (const Shape& s : c.mas) storage.push_back(make(s));
        std::vector<const MA*> mas;
        for (const MA& ma : storage) mas.push_back(&ma);
        EXPECT_EQ(letters(select_best(mas, c.rule, c.overlap, kSizes)), c.expected) << c.name;
    }
}

// The weight is identical columns, not length: a longer alignment with more
// mismatches loses to a shorter one with more identical columns, and then
// has 300 of its 400 bases taken, beyond a tolerance of 50%.
TEST(OneToOne, WeightIsIdenticalColumns)
{
    const MA longer = make({0, 0, 400, 0, 0, 120});   // 280 identical
    const MA shorter = make({0, 50, 350, 0, 800, 0});  // 300 identical
    const std::vector<const MA*> mas = {&longer, &shorter};
    EXPECT_EQ(letters(select_best(mas, kKeepQueryBest, 50, kSizes)), "SP");
}

}  // namespace
