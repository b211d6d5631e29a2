// The probes of 2 delta + 1 clock cells at a time, against their one-lane
// definition: lane k passes when its cell holds an end whose age on the
// clock (now - end, modulo the clock's turn) is at most
// limit - max(0, k - delta); cells the bands mark as holding no end never pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "seed/diagonal_tables.h"

namespace {

template <int kClockBits>
void check_clock_lanes()
{
    constexpr int32_t kTurn = 1 << kClockBits;
    constexpr int kShift = 16 - kClockBits;
    struct Case {
        int32_t delta, limit, now;
    } cases[] = {
        {0, 135, 5000},   {1, 135, 0},      {6, 138, 20},  {7, 138, kTurn - 1}, {8, 141, 100},
        {17, 960, 13000}, {25, 2046, 1},    {31, 12000, kTurn / 2}, {6, 0, 777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kClockBits << "-bit clock, delta " << c.delta << " limit " << c.limit
                                        << " now " << c.now);
        const ClockProbeLanes lanes(c.delta);
        ASSERT_TRUE(lanes.fit_mask());
        std::mt19937 rng(static_cast<unsigned>(c.delta * 7919 + c.limit + kClockBits));
        std::vector<uint16_t> cells(static_cast<size_t>(lanes.cells()));
        std::vector<bool> no_end(cells.size());
        const uint16_t now = static_cast<uint16_t>(c.now);
        int passing = 0, failing = 0, unset = 0;
        for (int trial = 0; trial < 2000; ++trial) {
            for (size_t k = 0; k < cells.size(); ++k) {
                // ages around the lanes' bounds, beyond them, and wrapped
                const int32_t age = trial % 4 == 0 ? static_cast<int32_t>(rng() % kTurn)
                                                   : c.limit - c.delta - 2 + static_cast<int32_t>(rng() % (2 * c.delta + 5));
                cells[k] = static_cast<uint16_t>(((c.now - age) & (kTurn - 1)) << kShift | (rng() & 1));
                no_end[k] = kClockBits == 14 && rng() % 8 == 0;
                if (no_end[k]) cells[k] |= 2;
            }
            uint64_t expected = 0;
            for (int32_t k = 0; k < 2 * c.delta + 1; ++k) {
                const int32_t age = (c.now - (cells[k] >> kShift)) & (kTurn - 1);
                if (no_end[k]) ++unset;
                if (!no_end[k] && age <= c.limit - std::max(0, k - c.delta)) expected |= uint64_t{1} << k;
            }
            const uint64_t got = passing_clock_lanes<kClockBits>(cells.data(), now, c.limit, lanes);
            ASSERT_EQ(got, expected) << "trial " << trial;
            ASSERT_EQ((passing_clock_lanes<kClockBits, true>(cells.data(), now, c.limit, lanes) != 0), expected != 0)
                << "trial " << trial;
            if constexpr (kClockBits == 15) {
                ASSERT_EQ(any_clock_lane(cells.data(), now, c.limit, lanes), expected != 0);
            }
            passing += __builtin_popcountll(expected);
            failing += 2 * c.delta + 1 - __builtin_popcountll(expected);
        }
        EXPECT_GT(passing, 100);
        EXPECT_GT(failing, 100);
        if (kClockBits == 14) {
            EXPECT_GT(unset, 100);
        }
    }
}

TEST(DiagonalTables, ClockLanesPassExactlyTheCellsYoungEnoughForTheirLane)
{
    check_clock_lanes<15>();
    check_clock_lanes<14>();
}

}  // namespace
