// The AVX-512 and AVX2 quick extensions against the reference form, call for call:
// best, and both positions (written or left alone), on unrelated sides (hops
// that die at once), related sides with substitutions and indels (hops that
// win), every delta the lanes hold and one beyond, anchors at and near the
// subject chunk's two edges, X-drops from 0 to past every score, a best
// already above what the side can reach, ties along a repeat, all 32 codes
// with an asymmetric matrix, and the self-comparison around its diagonal.
#include "extend/quick_extension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extend_support.h"

using namespace extend_test;

namespace {

#if VELK_QUICK_AVX512

enum class Sides { Unrelated, Related, Repeat };
// RareWide: ACGT with about one code in 64 from 8 to 31, so that calls
// switch between the lookups of codes below 8 or 16 and of every code.
enum class Letters { Acgt, AllCodes, RareWide };

struct Case {
    const char* name;
    int32_t delta;
    Sides sides;
    Letters letters;
    bool asymmetric;
    bool self;
    int32_t xdrop_lo, xdrop_hi;
    int32_t scale = 1;  // of every score, the gap costs and the X-drop
};

uint8_t random_code(uint32_t& state, Letters letters)
{
    const uint32_t roll = next_random(state);
    if (letters == Letters::RareWide) return static_cast<uint8_t>(roll % 64 == 0 ? 8 + (roll >> 6) % 24 : roll & 3);
    return static_cast<uint8_t>(letters == Letters::Acgt ? roll & 3 : roll & 31);
}

std::vector<uint8_t> random_codes(uint32_t& state, size_t length, Letters letters)
{
    std::vector<uint8_t> codes(length);
    for (uint8_t& code : codes) code = random_code(state, letters);
    return codes;
}

// A copy with about one substitution in six and an indel of 1 to 4 bases
// about every 40 bases, so that hops to the neighbouring diagonals win.
std::vector<uint8_t> diverged_copy(uint32_t& state, const std::vector<uint8_t>& source, Letters letters)
{
    std::vector<uint8_t> copy;
    for (size_t k = 0; k < source.size() && copy.size() < source.size();) {
        const uint32_t roll = next_random(state) % 240;
        if (roll < 3) {
            k += 1 + next_random(state) % 4;  // deletion
        } else if (roll < 6) {
            for (uint32_t n = 1 + next_random(state) % 4; n > 0; --n) copy.push_back(random_code(state, letters));
        } else {
            copy.push_back(roll < 46 ? random_code(state, letters) : source[k]);
            ++k;
        }
    }
    while (copy.size() < source.size()) copy.push_back(random_code(state, letters));
    return copy;
}

// A tandem repeat of a short unit: many pairs tie with the best.
std::vector<uint8_t> repeat_codes(uint32_t& state, size_t length)
{
    const size_t unit = 2 + next_random(state) % 5;
    std::vector<uint8_t> codes(length);
    for (size_t k = 0; k < length; ++k) codes[k] = static_cast<uint8_t>(k < unit ? next_random(state) & 3 : 0);
    for (size_t k = unit; k < length; ++k) codes[k] = codes[k - unit];
    return codes;
}

struct Outputs {
    int32_t best, query_out, subject_out;
    bool operator==(const Outputs&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outputs& o)
{
    return os << "best " << o.best << " at " << o.query_out << ", " << o.subject_out;
}

enum class Kind { Reference, Avx512, Avx2 };

const char* kind_name(Kind kind) { return kind == Kind::Avx512 ? "avx512" : kind == Kind::Avx2 ? "avx2" : "reference"; }

// The vector forms this processor runs.
std::vector<Kind> vector_kinds()
{
    std::vector<Kind> kinds;
    if (quick_extension_avx512()) kinds.push_back(Kind::Avx512);
    if (quick_extension_avx2()) kinds.push_back(Kind::Avx2);
    return kinds;
}

// One side's call in the given form, from `start`.
Outputs extend(bool left, Kind kind, const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
               int32_t n, int32_t sl, int32_t xdrop, Outputs start)
{
    using Form = void (*)(const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                          int32_t&, int32_t&, int32_t&);
    const Form lefts[] = {left_quick_extension_reference, left_quick_extension_avx512, left_quick_extension_avx2};
    const Form rights[] = {right_quick_extension_reference, right_quick_extension_avx512,
                           right_quick_extension_avx2};
    const Form form = (left ? lefts : rights)[static_cast<int>(kind)];
    form(query, p, m, subject, q, n, sl, xdrop, start.best, start.query_out, start.subject_out);
    return start;
}

TEST(QuickExtensionLanes, GivesTheReferenceOutputsOnEveryCall)
{
    if (vector_kinds().empty()) GTEST_SKIP() << "neither AVX-512 nor AVX2 on this processor";
    const Case cases[] = {
        {"delta 6, unrelated", 6, Sides::Unrelated, Letters::Acgt, false, false, 25, 25},
        {"delta 6, related", 6, Sides::Related, Letters::Acgt, false, false, 25, 25},
        {"delta 6, related, xdrop 0 to 60", 6, Sides::Related, Letters::Acgt, false, false, 0, 60},
        {"delta 6, repeat: ties", 6, Sides::Repeat, Letters::Acgt, false, false, 10, 40},
        {"delta 0: one lane", 0, Sides::Related, Letters::Acgt, false, false, 25, 25},
        {"delta 1", 1, Sides::Related, Letters::Acgt, false, false, 25, 25},
        {"delta 7: fifteen lanes", 7, Sides::Related, Letters::Acgt, false, false, 20, 30},
        {"delta 8: beyond the lanes", 8, Sides::Related, Letters::Acgt, false, false, 25, 25},
        {"delta 5, all codes, asymmetric", 5, Sides::Related, Letters::AllCodes, true, false, 25, 25},
        {"delta 6, all codes, unrelated", 6, Sides::Unrelated, Letters::AllCodes, false, false, 25, 25},
        {"delta 6, rare codes from 8, asymmetric", 6, Sides::Related, Letters::RareWide, true, false, 25, 25},
        {"delta 6, xdrop past every score", 6, Sides::Related, Letters::Acgt, false, false, 100000, 100000},
        {"delta 6, self", 6, Sides::Related, Letters::Acgt, false, true, 25, 25},
        {"delta 3, self, repeat", 3, Sides::Repeat, Letters::Acgt, false, true, 25, 25},
        // Sums of up to 136 pairs of 5 << 20 come within a factor 3 of the
        // 32-bit range, where a narrower lane or a saturating one would part.
        {"delta 6, related, scores near the 32-bit range", 6, Sides::Related, Letters::Acgt, false, false, 25, 25,
         1 << 20},
    };
    uint32_t state = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        set_distances(c.delta < 6 ? 60 : 135, c.delta);
        if (c.asymmetric)
            for (auto& row : gv_matrix)
                for (int32_t& entry : row) entry = static_cast<int32_t>(next_random(state) % 23) - 13;
        for (auto& row : gv_matrix)
            for (int32_t& entry : row) entry *= c.scale;
        gv_param.gap_open *= c.scale;
        gv_param.gap_extend *= c.scale;
        const int32_t w0 = gv_rho_delta;
        const size_t length = 8 * static_cast<size_t>(w0);
        const std::vector<uint8_t> query =
            c.sides == Sides::Repeat ? repeat_codes(state, length) : random_codes(state, length, c.letters);
        const std::vector<uint8_t> subject = c.sides == Sides::Related ? diverged_copy(state, query, c.letters)
                                             : c.sides == Sides::Repeat ? query
                                                                        : random_codes(state, length, c.letters);
        const uint8_t* sp = c.self ? query.data() : subject.data();
        const int32_t sl = static_cast<int32_t>(length);
        int improved = 0;
        for (int trial = 0; trial < 3000; ++trial) {
            const bool left = trial % 2 == 1;
            const int32_t p = w0 + static_cast<int32_t>(next_random(state) % (length - 2 * w0));
            // Anchors on the query's diagonal (give or take a few), at or
            // within a window of either edge of the subject chunk, or
            // anywhere.
            int32_t q;
            switch (trial % 5) {
            case 0: q = static_cast<int32_t>(next_random(state) % (2 * w0)); break;
            case 1: q = sl - static_cast<int32_t>(next_random(state) % (2 * w0)); break;
            case 2: q = static_cast<int32_t>(next_random(state) % sl); break;
            default: q = std::clamp(p + static_cast<int32_t>(next_random(state) % 9) - 4, 0, sl); break;
            }
            const int32_t room = static_cast<int32_t>(next_random(state) % 4) == 0
                                     ? static_cast<int32_t>(next_random(state) % (w0 + 1))
                                     : w0;
            const int32_t m = room;
            const int32_t n = left ? std::min(room, q) : std::min(room, sl - q);
            const int32_t xdrop =
                c.scale * (c.xdrop_lo + static_cast<int32_t>(next_random(state) % (c.xdrop_hi - c.xdrop_lo + 1)));
            // Mostly from 0, as the chain resolution calls them; sometimes
            // from a best the side may not beat.
            const int32_t best_in = trial % 7 == 0 ? c.scale * static_cast<int32_t>(next_random(state) % 60) : 0;
            const Outputs start{best_in, -7, -9};
            const Outputs expected = extend(left, Kind::Reference, query.data(), p, m, sp, q, n, sl, xdrop, start);
            for (const Kind kind : vector_kinds()) {
                const Outputs got = extend(left, kind, query.data(), p, m, sp, q, n, sl, xdrop, start);
                ASSERT_EQ(got, expected) << kind_name(kind) << " trial " << trial << (left ? " left" : " right")
                                         << " p " << p << " q " << q << " m " << m << " n " << n << " xdrop "
                                         << xdrop << " best in " << best_in;
            }
            improved += expected.best > best_in;
        }
        // The cases must exercise the walks, not only calls that do nothing.
        EXPECT_GT(improved, 100);
    }
}

// Hops that win one after the other: each later hop restarts from the best
// of the one before, which the lanes must then be judged from.
TEST(QuickExtensionLanes, FollowsHopsThatWinInTurn)
{
    if (vector_kinds().empty()) GTEST_SKIP() << "neither AVX-512 nor AVX2 on this processor";
    reset_globals();
    set_distances(135, 6);
    uint32_t state = 5;
    // The subject drops one query base every 12 bases, moving the path one
    // diagonal at a time (hop -1, then -2, ...), then gains two.
    std::vector<uint8_t> query = random_codes(state, 600, Letters::Acgt);
    std::vector<uint8_t> subject;
    for (size_t k = 0; k < query.size(); ++k) {
        if (k > 200 && k < 260 && k % 12 == 0) continue;
        if (k >= 260 && k < 300 && k % 20 == 0) subject.push_back(random_code(state, Letters::Acgt));
        subject.push_back(query[k]);
    }
    const int32_t sl = static_cast<int32_t>(subject.size());
    for (int32_t p = 150; p < 320; ++p) {
        for (const bool left : {false, true}) {
            SCOPED_TRACE(testing::Message() << "p " << p << (left ? " left" : " right"));
            const int32_t q = p - (p > 200 ? std::min(5, (p - 200) / 12) : 0);
            const int32_t w0 = gv_rho_delta;
            const Outputs start{0, -1, -1};
            const Outputs expected =
                extend(left, Kind::Reference, query.data(), p, w0, subject.data(), q, w0, sl, 25, start);
            for (const Kind kind : vector_kinds())
                ASSERT_EQ(extend(left, kind, query.data(), p, w0, subject.data(), q, w0, sl, 25, start), expected)
                    << kind_name(kind);
            // The path leaves diagonal 0: the best lies off the anchor's.
            if (!left && p > 180 && p < 200) {
                EXPECT_NE(expected.subject_out - expected.query_out, q - p);
            }
        }
    }
}

// Edges with the outputs reasoned from the rule (default scores: match 5,
// A against C -4, gap open -16, extend -4; rho 135, delta 6, so a full side
// is 142 bases and walks at most 136 pairs on the right, 135 on the left).
TEST(QuickExtensionLanes, EdgesGiveWhatTheRuleSays)
{
    if (vector_kinds().empty()) GTEST_SKIP() << "neither AVX-512 nor AVX2 on this processor";
    reset_globals();
    const int32_t w0 = gv_rho_delta, delta = gv_delta;
    ASSERT_EQ(w0, 142);
    uint32_t state = 17;
    // Two buffers: one buffer on both sides would be a self-comparison.
    const std::vector<uint8_t> random = random_codes(state, 600, Letters::Acgt), copy = random;
    const std::vector<uint8_t> all_a(600, 0), all_c(600, 1);
    // Hop +1 takes over: 10 shared bases, then the subject holds one base
    // more (a copy of the query's tenth) and both go on alike; from the
    // query's tenth base on they alternate A and C, so that hop 0 loses 4 a
    // pair after its best of 50 and falls below -25 at its 29th pair.
    std::vector<uint8_t> shift_query(600), shift_subject;
    for (size_t k = 0; k < 600; ++k) shift_query[k] = k < 209 ? random[k] : static_cast<uint8_t>(k % 2);
    shift_query[209] = 0;
    for (size_t k = 0; k < 599; ++k) {
        if (k == 210) shift_subject.push_back(shift_query[209]);
        shift_subject.push_back(shift_query[k]);
    }
    // From a best of 50 already found, hop 0 (all A against C) falls at its
    // 7th pair; hop +1 restarts from 50 - 16 - 4 = 30, loses 4 a pair up to
    // pair 5, then meets A A A A C C C C C over and over, so that it wanders
    // between 6 and 26 up to the limit: it neither falls nor beats the best
    // (nothing does). In the second, the subject base hop +1 meets last (the
    // furthest any lane reads) is code 20, which scores 40 against A while
    // code 4 scores -100: 21 + 40 beats the best there, at query 335 and
    // subject 336, where a lookup that took code 20 for a lower one would
    // see hop +1 fall instead.
    gv_matrix[0][20] = 40;
    gv_matrix[0][4] = -100;
    std::vector<uint8_t> wander_subject(600, 1);
    for (size_t k = 0; 207 + k < 600; ++k) wander_subject[207 + k] = k % 9 < 4 ? 0 : 1;
    std::vector<uint8_t> far_code_subject = wander_subject;
    far_code_subject[336] = 20;
    struct Edge {
        const char* name;
        bool left;
        const std::vector<uint8_t>* query;
        const std::vector<uint8_t>* subject;
        int32_t room;
        Outputs expected;
        int32_t best_in = 0;
    } edges[] = {
        // Rooms of delta (right) and delta + 1 (left) leave no pair to walk.
        {"right, no pair", false, &random, &copy, delta, {0, -1, -1}},
        {"left, no pair", true, &random, &copy, delta + 1, {0, -1, -1}},
        {"right, one pair", false, &random, &copy, delta + 1, {5, 201, 201}},
        {"left, one pair", true, &random, &copy, delta + 2, {5, 199, 199}},
        // Hop 0 runs to the limit, which ends the routine.
        {"right, limit reached", false, &random, &copy, w0, {5 * 136, 200 + 136, 200 + 136}},
        {"left, limit reached", true, &random, &copy, w0, {5 * 135, 200 - 135, 200 - 135}},
        // Every pair of every hop loses 4: hop 0 falls below -25 at its 7th
        // pair, the others start from -20 and lower; nothing beats 0.
        {"right, mismatch from the first pair", false, &all_a, &all_c, w0, {0, -1, -1}},
        {"left, mismatch from the first pair", true, &all_a, &all_c, w0, {0, -1, -1}},
        // Hop +1 restarts at pair 9 from 50 - 16 - 4 and matches up to the
        // limit: 30 + 127 * 5, its last pair query 335, subject 336.
        {"right, a neighbour reaches the limit", false, &shift_query, &shift_subject, w0, {665, 336, 337}},
        {"right, a neighbour reaches the limit below the best", false, &all_a, &wander_subject, w0, {50, -1, -1}, 50},
        {"right, the furthest base a lane reads decides", false, &all_a, &far_code_subject, w0, {61, 336, 337}, 50},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.name);
        const int32_t sl = static_cast<int32_t>(e.subject->size());
        const Outputs start{e.best_in, -1, -1};
        const Outputs reference =
            extend(e.left, Kind::Reference, e.query->data(), 200, e.room, e.subject->data(), 200, e.room, sl, 25, start);
        EXPECT_EQ(reference, e.expected) << "reference";
        for (const Kind kind : vector_kinds())
            EXPECT_EQ(extend(e.left, kind, e.query->data(), 200, e.room, e.subject->data(), 200, e.room, sl, 25, start),
                      e.expected)
                << kind_name(kind);
    }
}

#endif

}  // namespace
