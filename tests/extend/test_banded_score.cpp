#include "extend/banded_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "extend_support.h"

using namespace extend_test;

namespace {

class BandedScore : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_globals();
        feature = make_feature();
    }
    std::unique_ptr<Feature> feature;
};

constexpr int64_t kMinusInf = INT64_MIN / 4;

// Plain global alignment with affine gaps and one gap state, over the whole
// (m + 1) x (n + 1) table, or only over diagonals band_lo .. band_hi. With
// `self`, the pair of a base with itself is impossible.
std::optional<int64_t> reference_global(const std::vector<uint8_t>& qs, int32_t p, int32_t m,
                                        const std::vector<uint8_t>& ss, int32_t q, int32_t n, bool self,
                                        std::optional<std::pair<int32_t, int32_t>> band)
{
    const int64_t go = gv_param.gap_open;
    const int64_t ge = gv_param.gap_extend;
    std::vector<std::vector<int64_t>> mt(m + 1, std::vector<int64_t>(n + 1, kMinusInf));
    auto in = mt;
    auto inside = [&](int x, int y) { return !band || (y - x >= band->first && y - x <= band->second); };
    for (int x = 0; x <= m; ++x)
        for (int y = 0; y <= n; ++y) {
            if (!inside(x, y)) continue;
            if (x == 0 && y == 0) {
                mt[0][0] = 0;
                continue;
            }
            if (x == 0 || y == 0) {
                in[x][y] = go + (x + y - 1) * ge;
                continue;
            }
            const bool same = self && p + x - 1 == q + y - 1;
            if (!same && inside(x - 1, y - 1))
                mt[x][y] = gv_matrix[qs[p + x - 1]][ss[q + y - 1]] + std::max(mt[x - 1][y - 1], in[x - 1][y - 1]);
            int64_t v = kMinusInf;
            if (inside(x - 1, y)) v = std::max({v, ge + in[x - 1][y], go + mt[x - 1][y]});
            if (inside(x, y - 1)) v = std::max({v, ge + in[x][y - 1], go + mt[x][y - 1]});
            in[x][y] = v;
        }
    const int64_t result = std::max(mt[m][n], in[m][n]);
    if (result < kMinusInf / 2) return std::nullopt;
    return result;
}

TEST_F(BandedScore, MiddleRegionEdgeCases)
{
    struct Case {
        const char* name;
        const char* query;
        const char* subject;
        int32_t cut;
        int32_t expected;
    } cases[] = {
        {"both empty", "", "", 100, 0},
        {"query empty: one gap run of 3", "", "ACG", 100, -16 + 2 * -4},
        {"subject empty: one gap run of 3", "ACG", "", 100, -16 + 2 * -4},
        {"one matching base", "A", "A", 100, 5},
        {"one transition", "A", "G", 100, -3},
        // Band edges beyond the segments stop the cut.
        {"four matches, narrow floor", "ACGT", "ACGT", 5, 20},
        {"twelve matches, wide floor", "ACGTACGTACGT", "ACGTACGTACGT", 1000, 60},
        // Every side diagonal starts below -5 inside the segments: the band
        // dies in layer 1.
        {"band dies: minus cut", "ACGTACGTACGT", "ACGTACGTACGT", 5, -5},
    };
    // Cells a layer does not compute keep older values; none may matter.
    for (int32_t stale : {0, -1000000, 1000000}) {
        std::fill(feature->buffer01.begin(), feature->buffer01.end(), stale);
        for (const Case& c : cases) {
            const auto qs = encode(c.query);
            const auto ss = encode(c.subject);
            const int32_t m = static_cast<int32_t>(strlen(c.query));
            const int32_t n = static_cast<int32_t>(strlen(c.subject));
            EXPECT_EQ(alignment_SG_score_Border(qs.data(), 0, m, ss.data(), 0, n, c.cut, *feature), c.expected)
                << c.name << ", stale cells " << stale;
        }
    }
}

// Random small regions against the plain global alignment, kept only when
// the best path stays within the band (banded and unbanded references agree).
TEST_F(BandedScore, MiddleRegionMatchesUnbandedReference)
{
    uint32_t state = 12345;
    int compared = 0;
    int with_gaps = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        set_distances(135, static_cast<int32_t>(trial % 4));
        const int32_t c = gv_delta + 1;
        const int32_t m = static_cast<int32_t>((state = state * 69069u + 1u) >> 28);
        const int32_t n = static_cast<int32_t>((state = state * 69069u + 1u) >> 28);
        const bool self = trial % 5 == 0;
        const std::string qtext = random_bases(state, 40);
        const std::string stext = self ? qtext : random_bases(state, 40);
        // Related pairs most of the time, so that gapped paths win.
        std::string related = stext;
        if (!self && trial % 2 == 0) related = qtext.substr(0, 20) + stext.substr(20);
        const auto qs = encode(qtext);
        const auto ss = self ? qs : encode(related);
        const int32_t p = 2 + static_cast<int32_t>(trial % 7);
        const int32_t q = 2 + static_cast<int32_t>((trial / 7) % 7);
        const int32_t lo = std::min(0, n - m) - c;
        const int32_t hi = std::max(0, n - m) + c;
        // A self diagonal on the band's edge is cut away by design; keep it inside.
        if (self && (p - q <= lo || p - q >= hi)) continue;
        const auto full = reference_global(qs, p, m, ss, q, n, self, std::nullopt);
        const auto banded = reference_global(qs, p, m, ss, q, n, self, std::make_pair(lo, hi));
        if (!full || full != banded) continue;
        const uint8_t* sp = self ? qs.data() : ss.data();
        EXPECT_EQ(alignment_SG_score_Border(qs.data(), p, m, sp, q, n, 1000000, *feature), *full)
            << "trial " << trial << " m " << m << " n " << n << " delta " << gv_delta;
        ++compared;
        if (m != n) ++with_gaps;
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(with_gaps, 500);
}

// The AVX2 build of the middle region against the baseline build, its
// reference: regions up to rho on each side, cuts low enough for edges to be
// cut and bands to die, self-comparisons, and N codes in the sequences.
TEST_F(BandedScore, MiddleRegionAvx2BuildGivesTheBaselineScores)
{
#if VELK_BANDED_AVX2
    if (!banded_score_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    struct Case {
        const char* name;
        int32_t delta;
        int32_t cut;
        bool self;
    } cases[] = {{"delta 0, wide cut", 0, 1000000, false}, {"delta 6, seed-sized cut", 6, 85, false},
                 {"delta 6, small cut", 6, 10, false},      {"delta 3, self", 3, 85, true},
                 {"delta 9, self, small cut", 9, 20, true}};
    uint32_t state = 777;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_distances(135, c.delta);
        std::string qtext = random_bases(state, 400);
        std::string stext = c.self ? qtext : random_bases(state, 400);
        for (int k = 0; k < 8; ++k) qtext[(state = state * 69069u + 1u) % 400] = 'N';
        if (!c.self) stext.replace(100, 150, qtext.substr(120, 150));  // a related stretch
        const auto qs = encode(qtext);
        const auto ss = c.self ? qs : encode(stext);
        int died = 0;
        for (int trial = 0; trial < 300; ++trial) {
            const int32_t m = static_cast<int32_t>((state = state * 69069u + 1u) >> 8) % 136;
            const int32_t n = std::clamp(m + static_cast<int32_t>((state = state * 69069u + 1u) >> 8) % 21 - 10, 0, 135);
            const int32_t p = static_cast<int32_t>((state = state * 69069u + 1u) >> 8) % (400 - 136);
            const int32_t q = static_cast<int32_t>((state = state * 69069u + 1u) >> 8) % (400 - 136);
            const int32_t expected = alignment_SG_score_Border_scalar(qs.data(), p, m, ss.data(), q, n, c.cut, *feature);
            ASSERT_EQ(alignment_SG_score_Border_avx2(qs.data(), p, m, ss.data(), q, n, c.cut, *feature), expected)
                << "trial " << trial << " p " << p << " m " << m << " q " << q << " n " << n;
            died += expected == -c.cut ? 1 : 0;
        }
        if (c.cut < 100) {
            EXPECT_GT(died, 0);  // some bands die, so the cut path is covered
        }
    }
#else
    GTEST_SKIP() << "no AVX2 build on this target";
#endif
}

TEST_F(BandedScore, MiddleRegionWiderThanTheBufferIsAJoinThatDoesNotPay)
{
    // Room for the band of m = n only: one more diagonal does not fit.
    const int32_t width = 2 * gv_delta + 3;
    auto small = make_feature(4 * width);
    const auto qs = encode("ACGTACGT");
    const auto ss = encode("ACGTACGTA");
    EXPECT_EQ(alignment_SG_score_Border(qs.data(), 0, 8, ss.data(), 0, 8, 100, *small), 40);
    EXPECT_EQ(alignment_SG_score_Border(qs.data(), 0, 8, ss.data(), 0, 9, 100, *small), -100);
    EXPECT_EQ(small->buffer01.size(), static_cast<size_t>(4 * width));
}

TEST_F(BandedScore, ScoreOrderOfEachRoutine)
{
    // An asymmetric entry tells the two lookup orders apart.
    gv_matrix[code_of('A')][code_of('C')] = 7;   // query A, subject C for the gapped routines
    gv_matrix[code_of('C')][code_of('A')] = -9;  // subject C, query A for the ungapped score
    const auto qs = encode("AA");
    const auto ss = encode("CC");
    EXPECT_EQ(ungapped_score(qs.data(), 0, ss.data(), 0, 2), -18);
    EXPECT_EQ(ungapped_score(qs.data(), 0, ss.data(), 0, 0), 0);
    EXPECT_EQ(alignment_SG_score_Border(qs.data(), 0, 2, ss.data(), 0, 2, 100, *feature), 14);
    int32_t best = 0, qe = -1, se = -1;
    right_alignment_SG_score_Border(qs.data(), 0, 2, ss.data(), 0, 2, 25, best, qe, se, *feature);
    EXPECT_EQ(best, 14);
}

struct ExtensionCase {
    const char* name;
    bool left;
    int32_t m, n;
    int32_t best, query_out, subject_out;
};

TEST_F(BandedScore, BandedExtensions)
{
    // Identical copies of a sequence, anchor at 30 / 30.
    uint32_t state = 7;
    const std::string text = random_bases(state, 80);
    const auto qs = encode(text);
    const auto ss = encode(text);
    const ExtensionCase cases[] = {
        {"left, room 5", true, 5, 5, 25, 25, 25},
        {"right, room 5", false, 5, 5, 25, 35, 35},
        {"left, query room 0", true, 0, 5, 0, -1, -1},
        {"right, subject room 0", false, 5, 0, 0, -1, -1},
        {"left, rooms 3 and 9: the shorter room bounds it", true, 3, 9, 15, 27, 27},
    };
    for (const auto& c : cases) {
        int32_t best = 0, qo = -1, so = -1;
        if (c.left)
            left_alignment_SG_score_Border(qs.data(), 30, c.m, ss.data(), 30, c.n, 25, best, qo, so, *feature);
        else
            right_alignment_SG_score_Border(qs.data(), 30, c.m, ss.data(), 30, c.n, 25, best, qo, so, *feature);
        EXPECT_EQ(best, c.best) << c.name;
        EXPECT_EQ(qo, c.query_out) << c.name;
        EXPECT_EQ(so, c.subject_out) << c.name;
    }
}

TEST_F(BandedScore, ExtensionFloorIsAbsoluteAndBestOnlyStrictlyImproves)
{
    // Every pair scores -4 (A against C): nothing beats the anchor's 0.
    const auto qs = encode(std::string(60, 'A'));
    const auto ss = encode(std::string(60, 'C'));
    int32_t best = 0, qo = -1, so = -1;
    right_alignment_SG_score_Border(qs.data(), 10, 40, ss.data(), 10, 40, 25, best, qo, so, *feature);
    EXPECT_EQ(best, 0);
    EXPECT_EQ(qo, -1);
    left_alignment_SG_score_Border(qs.data(), 50, 40, ss.data(), 50, 40, 25, best, qo, so, *feature);
    EXPECT_EQ(best, 0);
    EXPECT_EQ(so, -1);
    // A caller's best that no cell beats keeps the caller's outputs.
    const auto same = encode(std::string(60, 'A'));
    best = 25;
    right_alignment_SG_score_Border(same.data(), 10, 5, qs.data(), 10, 5, 25, best, qo, so, *feature);
    EXPECT_EQ(best, 25);
    EXPECT_EQ(qo, -1);
}

// A poly-A run compared with itself (one stored sequence): the diagonal of
// each base with itself is impossible, so the best cells are one gap off it,
// (19, 20) and (20, 19) with 19 matches after one gap (-16 + 95 = 79). The
// arm of the sequence with less room is visited first and keeps the tie.
TEST_F(BandedScore, SelfComparisonNeverPairsABaseWithItselfAndTiesGoToTheFirstArm)
{
    std::string text(120, 'A');
    text[70] = 'C';  // makes (20, 21) a mismatch when the subject room is 21
    const auto seq = encode(text);
    struct Case {
        const char* name;
        int32_t m, n;
        int32_t query_end, subject_end;
    } cases[] = {
        {"equal rooms: subject arm first", 20, 20, 69, 70},
        {"query room smaller: query arm first", 20, 21, 70, 69},
    };
    for (const Case& c : cases) {
        int32_t best = 0, qe = -1, se = -1;
        right_alignment_SG_score_Border(seq.data(), 50, c.m, seq.data(), 50, c.n, 25, best, qe, se, *feature);
        EXPECT_EQ(best, 79) << c.name;
        EXPECT_EQ(qe, c.query_end) << c.name;
        EXPECT_EQ(se, c.subject_end) << c.name;
    }
    // The same text in two stored copies aligns straight down the diagonal.
    const auto copy = encode(text);
    int32_t best = 0, qe = -1, se = -1;
    right_alignment_SG_score_Border(seq.data(), 50, 20, copy.data(), 50, 20, 25, best, qe, se, *feature);
    EXPECT_EQ(best, 100);
    EXPECT_EQ(qe, 70);
    // Left side, self: starts one gap off the diagonal as well.
    best = 0;
    int32_t qs = -1, ss = -1;
    left_alignment_SG_score_Border(seq.data(), 50, 20, seq.data(), 50, 20, 25, best, qs, ss, *feature);
    EXPECT_EQ(best, 79);
    EXPECT_NE(qs, ss);
}

TEST_F(BandedScore, ExtensionWiderThanTheBufferDoesNothing)
{
    auto small = make_feature(4 * (2 * gv_delta + 3) - 1);
    const auto qs = encode(std::string(40, 'A'));
    int32_t best = 0, qe = -1, se = -1;
    const auto ss = encode(std::string(40, 'A'));
    right_alignment_SG_score_Border(qs.data(), 0, 20, ss.data(), 0, 20, 25, best, qe, se, *small);
    EXPECT_EQ(best, 0);
    EXPECT_EQ(qe, -1);
}

class QuickExtension : public BandedScore {};

TEST_F(QuickExtension, WindowLimitsAndNothingWithinDelta)
{
    set_distances(20, 3);  // W0 = 24
    uint32_t state = 99;
    const std::string text = random_bases(state, 200);
    const auto qs = encode(text);
    const auto ss = encode(text);
    const int32_t w0 = gv_rho_delta;
    struct Case {
        const char* name;
        bool left;
        int32_t room;
        int32_t best, query_out, subject_out;
    } cases[] = {
        // Right: at most rho + 1 pairs; left: at most rho.
        {"right, full window", false, w0, 5 * (gv_rho + 1), 100 + gv_rho + 1, 100 + gv_rho + 1},
        {"left, full window", true, w0, 5 * gv_rho, 100 - gv_rho, 100 - gv_rho},
        {"right, room delta", false, gv_delta, 0, -1, -1},
        {"left, room delta", true, gv_delta, 0, -1, -1},
        {"left, room delta + 1: no pair", true, gv_delta + 1, 0, -1, -1},
        {"right, room delta + 1: one pair", false, gv_delta + 1, 5, 101, 101},
    };
    for (const auto& c : cases) {
        int32_t best = 0, qo = -1, so = -1;
        if (c.left)
            left_quick_extension(qs.data(), 100, c.room, ss.data(), 100, c.room, 200, 25, best, qo, so);
        else
            right_quick_extension(qs.data(), 100, c.room, ss.data(), 100, c.room, 200, 25, best, qo, so);
        EXPECT_EQ(best, c.best) << c.name;
        EXPECT_EQ(qo, c.query_out) << c.name;
        EXPECT_EQ(so, c.subject_out) << c.name;
    }
}

TEST_F(QuickExtension, HopsToTheNeighbouringDiagonal)
{
    set_distances(20, 3);
    // Subject = T + query: diagonal 0 pairs ACGT against TACG (all
    // transversions) and drops below -25 after 7 pairs; hop +1 pairs every
    // query base with itself, restarting at 0 with 0 - 16 - 4 = -20.
    std::string query;
    for (int i = 0; i < 20; ++i) query += "ACGT";
    const auto qs = encode(query);
    const auto ss = encode("T" + query);
    const int32_t limit = gv_rho_delta - gv_delta;  // 21 pairs on the right
    int32_t best = 0, qe = -1, se = -1;
    right_quick_extension(qs.data(), 0, gv_rho_delta, ss.data(), 0, gv_rho_delta, 81, 25, best, qe, se);
    EXPECT_EQ(best, -20 + 5 * limit);
    EXPECT_EQ(qe, limit);
    EXPECT_EQ(se, limit + 1);
    // All mismatches on every diagonal: nothing.
    const auto cs = encode(std::string(81, 'C'));
    const auto as = encode(std::string(81, 'A'));
    best = 0;
    qe = se = -1;
    right_quick_extension(as.data(), 0, gv_rho_delta, cs.data(), 0, gv_rho_delta, 81, 25, best, qe, se);
    EXPECT_EQ(best, 0);
    EXPECT_EQ(qe, -1);
}

TEST_F(QuickExtension, HopsNeverReadOutsideTheSubjectChunk)
{
    set_distances(20, 3);
    // Y = ACGT...: the query is A + Y and the subject chunk Y. Hop 0 matches
    // its first pair (best 5) and then meets only transversions; hop +1
    // never climbs back; hop -1 restarts at pair 0, whose subject base lies
    // just outside the chunk, and would then match every base.
    std::string y;
    for (int i = 0; i < 10; ++i) y += "ACGT";
    const auto qs = encode("A" + y);
    const auto buffer = encode("A" + y);  // the base before the chunk is an A
    const uint8_t* chunk = buffer.data() + 1;
    int32_t best = 0, qe = -1, se = -1;
    right_quick_extension(qs.data(), 0, gv_rho_delta, chunk, 0, gv_rho_delta, 40, 25, best, qe, se);
    EXPECT_EQ(best, 5);
    EXPECT_EQ(qe, 1);
    EXPECT_EQ(se, 1);
    // The mirror image on the left: the subject base past the chunk's end.
    const std::string ry(y.rbegin(), y.rend());
    const auto rq = encode(ry + "A");
    const auto rs = encode(ry + "A");  // the base after the chunk is an A
    best = 0;
    int32_t qstart = -1, sstart = -1;
    left_quick_extension(rq.data(), 41, gv_rho_delta, rs.data(), 40, gv_rho_delta, 40, 25, best, qstart, sstart);
    EXPECT_EQ(best, 5);
    EXPECT_EQ(qstart, 40);
    EXPECT_EQ(sstart, 39);
}

TEST_F(QuickExtension, SelfComparisonStopsAtTheBaseItself)
{
    set_distances(20, 3);
    const auto seq = encode(std::string(100, 'A'));
    int32_t best = 0, qe = -1, se = -1;
    // Diagonal 0 stops at once; hop +1 restarts from -20 and gains 5 a pair.
    right_quick_extension(seq.data(), 40, gv_rho_delta, seq.data(), 40, gv_rho_delta, 100, 25, best, qe, se);
    EXPECT_EQ(best, -20 + 5 * (gv_rho_delta - gv_delta));
    EXPECT_NE(qe, se);
}

}  // namespace
