// The probes of 2 delta + 1 clock cells at a time, against their one-lane
// definition: lane k passes when its cell's end, read back on the clock
// (age = (now - end) mod 2^15), is at most limit - max(0, k - delta) old.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "seed/diagonal_tables.h"

namespace {

TEST(DiagonalTables, ClockLanesPassExactlyTheCellsYoungEnoughForTheirLane)
{
    struct Case {
        int32_t delta, limit;
        uint16_t now;
    } cases[] = {
        {0, 135, 5000},  {1, 135, 0},      {6, 138, 20},     {7, 138, 0x7fff}, {8, 141, 100},
        {17, 960, 31000}, {25, 2046, 1}, {31, 12000, 0x4000}, {6, 0, 777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << " limit " << c.limit << " now " << c.now);
        const ClockProbeLanes lanes(c.delta);
        ASSERT_TRUE(lanes.fit_mask());
        std::mt19937 rng(static_cast<unsigned>(c.delta * 7919 + c.limit));
        std::vector<uint16_t> cells(static_cast<size_t>(lanes.cells()));
        int passing = 0, failing = 0;
        for (int trial = 0; trial < 2000; ++trial) {
            for (uint16_t& cell : cells) {
                // ages around the lanes' bounds, beyond them, and wrapped
                const int32_t age = trial % 4 == 0 ? static_cast<int32_t>(rng() % 0x8000)
                                                   : c.limit - c.delta - 2 + static_cast<int32_t>(rng() % (2 * c.delta + 5));
                cell = static_cast<uint16_t>(((c.now - age) & 0x7fff) << 1 | (rng() & 1));
            }
            uint64_t expected = 0;
            for (int32_t k = 0; k < 2 * c.delta + 1; ++k) {
                const int32_t age = (c.now - (cells[k] >> 1)) & 0x7fff;
                if (age <= c.limit - std::max(0, k - c.delta)) expected |= uint64_t{1} << k;
            }
            const uint64_t got = passing_clock_lanes(cells.data(), c.now, c.limit, lanes);
            ASSERT_EQ(got, expected) << "trial " << trial;
            ASSERT_EQ(any_clock_lane(cells.data(), c.now, c.limit, lanes), expected != 0) << "trial " << trial;
            passing += __builtin_popcountll(expected);
            failing += 2 * c.delta + 1 - __builtin_popcountll(expected);
        }
        EXPECT_GT(passing, 100);
        EXPECT_GT(failing, 100);
    }
}

}  // namespace
