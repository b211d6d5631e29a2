/*
 * Runs the banded traceback on single regions and checks the columns it reports, from the start of
 * the region to its end. Small cases are compared with written-out rows; larger ones are rescored
 * by check_alignment and held against reference_score, an independent optimum over the same band.
 * Left regions follow a rule of their own, starting with a substitution, so they are checked for
 * consistency rather than for that optimum. The scoring matrix and gv_delta are globals, so
 * default_scoring has to run before anything is encoded or aligned.
 */
#include "traceback/banded_traceback.h"

#include <random>

#include "traceback_support.h"

using namespace tbtest;

namespace {

// Segment positions of a region over whole sequences: middle and right start
// at 0, left is given the positions after the segments.
std::vector<TracedColumn> whole(const std::vector<uint8_t>& q, const std::vector<uint8_t>& s, RegionKind kind)
{
    // The encoded vector is one element longer than the sequence, so the length is size() - 1.
    const int32_t m = static_cast<int32_t>(q.size()) - 1;
    const int32_t n = static_cast<int32_t>(s.size()) - 1;
    if (kind == RegionKind::left) return region_columns(q.data(), m, m, s.data(), n, n, kind);
    return region_columns(q.data(), 0, m, s.data(), 0, n, kind);
}

constexpr RegionKind kKinds[] = {RegionKind::middle, RegionKind::right, RegionKind::left};

}  // namespace

TEST(BandedTraceback, WorkedRegions)
{
    default_scoring();
    // The first three rows show how ties are settled. The extra T of the subject can face a gap
    // before or after the query's T at the same score: middle and right regions put the gap first
    // (ACG-T), left regions put it after (ACGT-).
    struct Case {
        const char* query;
        const char* subject;
        RegionKind kind;
        const char* top;
        const char* bottom;
    } cases[] = {
        {"ACGTACGTAC", "ACGTTACGTAC", RegionKind::middle, "ACG-TACGTAC", "ACGTTACGTAC"},
        {"ACGTACGTAC", "ACGTTACGTAC", RegionKind::right, "ACG-TACGTAC", "ACGTTACGTAC"},
        {"ACGTACGTAC", "ACGTTACGTAC", RegionKind::left, "ACGT-ACGTAC", "ACGTTACGTAC"},
        {"AAAACCCCGGGG", "AAAAGGGG", RegionKind::middle, "AAAACCCCGGGG", "AAAA----GGGG"},
        {"AAAACCCCGGGG", "AAAAGGGG", RegionKind::right, "AAAACCCCGGGG", "AAAA----GGGG"},
        {"AAAACCCCGGGG", "AAAAGGGG", RegionKind::left, "AAAACCCCGGGG", "AAAA----GGGG"},
        // A left region starts with a substitution even where a middle one does not.
        {"TACGTACGTAC", "GGACGTACGTAC", RegionKind::left, "TA-CGTACGTAC", "GGACGTACGTAC"},
        {"TACGTACGTAC", "GGACGTACGTAC", RegionKind::middle, "-TACGTACGTAC", "GGACGTACGTAC"},
        // At the end corner a subject gap column and a query gap column both
        // reach -20 from mt: the subject one (code 4) is tried first.
        {"TTGCTC", "ACTTTCT", RegionKind::middle, "TTGCTC-", "ACTTTCT"},
    };
    for (const Case& c : cases) {
        const auto q = encode(c.query);
        const auto s = encode(c.subject);
        const auto cols = whole(q, s, c.kind);
        const auto [top, bottom] = rows(cols, c.query, c.subject);
        EXPECT_EQ(top, c.top) << c.query << " " << static_cast<int>(c.kind);
        EXPECT_EQ(bottom, c.bottom) << c.query << " " << static_cast<int>(c.kind);
    }
}

TEST(BandedTraceback, GapOnlyAndEmptyMiddleRegions)
{
    default_scoring();
    const auto s = encode("ACG");
    // m = 0, n = 3: codes 6, 6, 4 from the end back, i.e. 4, 6, 6 in forward order.
    const auto cols = region_columns(s.data(), 0, 0, s.data() + 1, 0, 3, RegionKind::middle);
    ASSERT_EQ(cols.size(), 3u);
    // Code 4 marks the column next to the region's start and 6 the ones that prolong the gap,
    // although the traceback meets them in the opposite order.
    EXPECT_EQ(cols[0].code, 4);
    EXPECT_EQ(cols[1].code, 6);
    EXPECT_EQ(cols[2].code, 6);
    EXPECT_EQ(cols[2].subject_pos, 2);
    // With both lengths 0 there is nothing to trace, and no column may be reported.
    EXPECT_TRUE(region_columns(s.data(), 0, 0, s.data() + 1, 0, 0, RegionKind::middle).empty());
}

TEST(BandedTraceback, BandEdgesAndWideMiddleRegions)
{
    default_scoring(2);  // c = 3
    struct Case {
        const char* query;
        const char* subject;
        RegionKind kind;
    } cases[] = {
        // |n - m| = delta + 1: the end corner on the band's last diagonal.
        {"ACGTACGTAC", "ACGTTTTACGTAC", RegionKind::right},
        {"ACGTACGTAC", "ACGTTTTACGTAC", RegionKind::left},
        {"ACGTTTTACGTAC", "ACGTACGTAC", RegionKind::right},
        // A middle region whose lengths differ by more than delta + 1.
        {"ACGTACGTAC", "ACGTTTTTTTTTTTTACGTAC", RegionKind::middle},
        {"ACGTTTTTTTTTTTTACGTAC", "ACGTACGTAC", RegionKind::middle},
    };
    for (const Case& c : cases) {
        const auto q = encode(c.query);
        const auto s = encode(c.subject);
        const int32_t m = static_cast<int32_t>(q.size()) - 1;
        const int32_t n = static_cast<int32_t>(s.size()) - 1;
        const auto cols = whole(q, s, c.kind);
        const int32_t q0 = 0, s0 = 0;
        const long long got = check_alignment(cols, c.kind, q.data(), q0, m, s.data(), s0, n);
        const int c1 = gv_delta + 1;
        // Diagonals are subject minus query offset. Lengths 10 and 13 with c1 = 3 allow -3 to 3 in
        // a right region, which puts the end corner on the edge, while a middle region is widened
        // to -3 to 6. The reference must search the same band, or it could find a better path that
        // the traceback may not take.
        const int lo = c.kind == RegionKind::middle ? std::min(0, n - m) - c1 : -c1;
        const int hi = c.kind == RegionKind::middle ? std::max(0, n - m) + c1 : c1;
        if (c.kind == RegionKind::left) {
            // The reference does not know that a left region must start with a substitution and
            // could score higher, so here it is enough that the columns form a valid alignment;
            // the bound lies far below any real score of such short segments.
            EXPECT_GT(got, -1000000) << c.query;
        } else {
            EXPECT_EQ(got, reference_score(q.data(), 0, m, s.data(), 0, n, lo, hi, false)) << c.query;
        }
    }
}

TEST(BandedTraceback, SelfComparisonNeverPairsABaseWithItself)
{
    default_scoring();
    // Segments at query 0 .. 9 and subject 2 .. 11 of one stored sequence: the
    // diagonal that pairs each base with itself holds an exact match of 8.
    const auto seq = encode("GATCCAGTTACGGA");
    for (RegionKind kind : kKinds) {
        std::vector<TracedColumn> cols;
        // A left region is addressed by the positions just after its segments, here 10 and 12, and
        // reaches back 10 bases from there.
        if (kind == RegionKind::left) cols = region_columns(seq.data(), 10, 10, seq.data(), 12, 10, kind);
        else cols = region_columns(seq.data(), 0, 10, seq.data(), 2, 10, kind);
        for (const TracedColumn& c : cols) {
            // Codes up to 2 pair two bases; gap columns hold a single base and cannot break the
            // rule.
            if (c.code <= 2) {
                EXPECT_NE(c.query_pos, c.subject_pos) << static_cast<int>(kind);
            }
        }
        if (kind == RegionKind::left) continue;
        const long long got = check_alignment(cols, kind, seq.data(), 0, 10, seq.data(), 2, 10);
        // The last argument switches the ban on self-pairing on. Both calls use the same band, so
        // a difference between them comes from that rule alone.
        const long long self_ref = reference_score(seq.data(), 0, 10, seq.data(), 2, 10, -7, 7, true);
        const long long free_ref = reference_score(seq.data(), 0, 10, seq.data(), 2, 10, -7, 7, false);
        EXPECT_EQ(got, self_ref);
        EXPECT_LT(self_ref, free_ref);  // the rule does change this region
    }
}

namespace {
// The sink takes plain function pointers, which cannot capture anything, so the collected columns
// travel through its untyped state pointer and record casts it back. The Recorder has to outlive
// the traceback.
struct Recorder {
    std::vector<TracedColumn> cols;
};
void record(void* state, RegionKind, int code, int32_t q, int32_t s)
{
    static_cast<Recorder*>(state)->cols.push_back({code, q, s});
}
void no_anchor(void*, int32_t, int32_t, int32_t) {}
}  // namespace

TEST(BandedTraceback, RegionTheTracebackCannotFollowIsCompleted)
{
    default_scoring();
    // A traceback matrix one higher than the fill's: no substitution cell
    // matches its predecessors, so warning 1 fires at the first one met.
    int32_t shifted[32][32];
    // Adding 1 to each entry makes a cell that was filled as diagonal + score look like diagonal +
    // score + 1, so no substitution step can be confirmed.
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) shifted[r][c] = gv_matrix[r][c] + 1;
    struct Case {
        const char* query;
        const char* subject;
        RegionKind kind;
        const char* warning;
    } cases[] = {
        {"ACGTACGTAC", "ACGTTACGTAC", RegionKind::middle, "* Warning : \"mid() 1\" \n"},
        {"ACGTACGTACGG", "ACGTTACGTAC", RegionKind::right, "* Warning : \"right() 1\" \n"},
        {"AAAACCCCGGGG", "AAAAGGGG", RegionKind::middle, "* Warning : \"mid() 1\" \n"},
        {"ACGTACGTAC", "ACGTTACGTAC", RegionKind::left, "* Warning : \"left() 1\" \n"},
        {"AAAACCCCGGGGT", "AAAAGGGGT", RegionKind::left, "* Warning : \"left() 1\" \n"},
    };
    for (const Case& c : cases) {
        const auto q = encode(c.query);
        const auto s = encode(c.subject);
        const int32_t m = static_cast<int32_t>(q.size()) - 1;
        const int32_t n = static_cast<int32_t>(s.size()) - 1;
        Recorder rec;
        ColumnSink sink;
        sink.state = &rec;
        sink.column = record;
        sink.anchor = no_anchor;
        // These names end up in the warning text, as in "mid() 1", so their order has to match the
        // region kinds.
        sink.member[0] = "mid";
        sink.member[1] = "right";
        sink.member[2] = "left";
        const bool left = c.kind == RegionKind::left;
        testing::internal::CaptureStderr();
        // The fill uses gv_matrix and the way back uses the shifted copy. Stderr is captured
        // around this one call, and the exact comparison below also proves that the warning is
        // written once, not again for each later substitution.
        banded_traceback(q.data(), left ? m : 0, m, s.data(), left ? n : 0, n, c.kind, sink, gv_matrix, shifted);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.query;
        // Still one alignment of both whole segments, with consistent codes.
        EXPECT_GT(check_alignment(rec.cols, c.kind, q.data(), 0, m, s.data(), 0, n), -1000000) << c.query;
    }
}

// Seeded random related pairs: a random sequence and a copy with
// substitutions and short insertions and deletions.
TEST(BandedTraceback, RandomRelatedPairs)
{
    default_scoring();
    // The fixed seed repeats the same pairs on every run, and a failing pair is printed in full.
    std::mt19937 rng(20240611);
    const char* bases = "ACGT";
    for (int trial = 0; trial < 300; ++trial) {
        std::string a, b;
        const int len = 5 + static_cast<int>(rng() % 60);
        for (int i = 0; i < len; ++i) a += bases[rng() % 4];
        for (size_t i = 0; i < a.size(); ++i) {
            // Out of 100 draws, 0 to 9 redraw the base (possibly the same one), 10 to 13 delete
            // it, 14 to 17 insert one to three copies of a random base before it, and the rest
            // copy it.
            const unsigned r = rng() % 100;
            if (r < 10) b += bases[rng() % 4];
            else if (r < 14) continue;
            else if (r < 18) b += std::string(1 + rng() % 3, bases[rng() % 4]) + a[i];
            else b += a[i];
        }
        // Deletions can remove the whole copy; one base keeps n at 1 or more, so a left region has
        // a first column to inspect.
        if (b.empty()) b = "A";
        const auto q = encode(a);
        const auto s = encode(b);
        const int32_t m = static_cast<int32_t>(a.size());
        const int32_t n = static_cast<int32_t>(b.size());
        const int c1 = gv_delta + 1;
        for (RegionKind kind : kKinds) {
            // Right and left regions keep a band of c1 diagonals on either side, so a larger
            // length difference puts the end corner outside it. Middle regions widen their band
            // and take any pair.
            if (kind != RegionKind::middle && std::abs(n - m) > c1) continue;
            const auto cols = whole(q, s, kind);
            const long long got = check_alignment(cols, kind, q.data(), 0, m, s.data(), 0, n);
            ASSERT_GT(got, -1000000) << a << " / " << b << " kind " << static_cast<int>(kind);
            if (kind == RegionKind::left) {
                // The first column in forward order must pair two bases, because a left region may
                // not open with a gap.
                ASSERT_LE(cols.front().code, 2) << a << " / " << b;
                continue;
            }
            const int lo = kind == RegionKind::middle ? std::min(0, n - m) - c1 : -c1;
            const int hi = kind == RegionKind::middle ? std::max(0, n - m) + c1 : c1;
            ASSERT_EQ(got, reference_score(q.data(), 0, m, s.data(), 0, n, lo, hi, false))
                << a << " / " << b << " kind " << static_cast<int>(kind);
        }
    }
}
