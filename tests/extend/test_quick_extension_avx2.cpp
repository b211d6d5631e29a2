// The AVX2 walk of the quick extensions against the pair-by-pair walk, its
// reference: the best and both positions, on unrelated and related
// sequence, N and the codes above 7, an asymmetric matrix, walks that reach
// the subject chunk's edges, the self-comparison, small and large X-drops
// and a caller's best that the walk must beat (or that lies below the
// floor).
#include "extend/banded_score.h"

#include <gtest/gtest.h>

#include <vector>

#include "extend_support.h"

using namespace extend_test;

namespace {

#if VELK_BANDED_AVX2

uint32_t next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

struct Case {
    const char* name;
    int32_t delta;
    int32_t related_percent;  // pairs copied from the query
    uint32_t code_mask;       // 3: A, C, G, T; 31: every code
    bool asymmetric;
    bool self;
    int32_t xdrop;
    int32_t best_in;
    int32_t subject_length;  // the chunk; 0: the whole sequence
};

TEST(QuickExtensionAvx2, GivesThePairWalksResults)
{
    if (!banded_score_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    const Case cases[] = {
        {"unrelated", 6, 0, 3, false, false, 25, 0, 0},
        {"related", 6, 95, 3, false, false, 25, 0, 0},
        {"half related, large x-drop", 6, 60, 3, false, false, 200, 0, 0},
        {"related, all codes", 6, 90, 31, false, false, 25, 0, 0},
        {"related, asymmetric matrix", 4, 90, 31, true, false, 40, 0, 0},
        {"related, delta 0", 0, 90, 3, false, false, 25, 0, 0},
        {"related, caller's best 60", 6, 95, 3, false, false, 25, 60, 0},
        // The pair that falls below the floor never becomes the best.
        {"unrelated, caller's best below the floor", 6, 20, 3, false, false, 25, -1000, 0},
        {"related, small chunk: hops leave it", 6, 95, 3, false, false, 25, 0, 300},
        {"self", 3, 100, 3, false, true, 25, 0, 0},
        {"self, all codes", 6, 100, 31, false, true, 60, 0, 0},
    };
    uint32_t state = 99;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        set_distances(135, c.delta);
        if (c.asymmetric)
            for (auto& row : gv_matrix)
                for (int32_t& entry : row) entry = static_cast<int32_t>(next(state) % 19) - 9;
        const int32_t length = 2000;
        std::vector<uint8_t> query(length);
        for (uint8_t& code : query) code = static_cast<uint8_t>(next(state) & c.code_mask);
        std::vector<uint8_t> subject(length);
        for (int32_t k = 0; k < length; ++k)
            subject[k] = static_cast<int32_t>(next(state) % 100) < c.related_percent
                             ? query[k]
                             : static_cast<uint8_t>(next(state) & c.code_mask);
        const uint8_t* sp = c.self ? query.data() : subject.data();
        const int32_t chunk = c.subject_length ? c.subject_length : length;
        const int32_t room = gv_rho_delta;
        for (int trial = 0; trial < 500; ++trial) {
            const int32_t p = room + static_cast<int32_t>(next(state) % (length - 2 * room));
            // Anchors on the copy's diagonal, one a few diagonals off, or at random.
            const int32_t shift = trial % 3 == 0 ? 0 : trial % 3 == 1 ? static_cast<int32_t>(next(state) % 9) - 4
                                                                      : static_cast<int32_t>(next(state) % 400) - 200;
            const int32_t q = std::clamp(p + shift, 1, chunk - 1);
            for (bool left : {true, false}) {
                int32_t expected[3] = {c.best_in, -1, -1};
                int32_t got[3] = {c.best_in, -1, -1};
                if (left) {
                    left_quick_extension_scalar(query.data(), p, room, sp, q, room, chunk, c.xdrop, expected[0],
                                                expected[1], expected[2]);
                    left_quick_extension(query.data(), p, room, sp, q, room, chunk, c.xdrop, got[0], got[1], got[2]);
                } else {
                    right_quick_extension_scalar(query.data(), p, room, sp, q, room, chunk, c.xdrop, expected[0],
                                                 expected[1], expected[2]);
                    right_quick_extension(query.data(), p, room, sp, q, room, chunk, c.xdrop, got[0], got[1], got[2]);
                }
                ASSERT_EQ(got[0], expected[0]) << (left ? "left" : "right") << " trial " << trial;
                ASSERT_EQ(got[1], expected[1]) << (left ? "left" : "right") << " trial " << trial;
                ASSERT_EQ(got[2], expected[2]) << (left ? "left" : "right") << " trial " << trial;
            }
        }
    }
}

#endif

}  // namespace
