#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "driver/thread_pool.h"
#include "seed/chain_tables.h"
#include "seed/seed_test_support.h"

namespace {

using namespace seedtest;

// Clock cells under hit criterion 2 only, and only while a sweep of the
// whole table stays cheap beside the subject positions it covers.
TEST(ChainTables, ClockCellsForCriterionTwoAndTablesOfAtMostTwoTo24Cells)
{
    GlobalsGuard guard;
    set_seeds({"###-#@-##@##", "###--#-#--#-###"});
    set_distances(135, 6);
    // The largest axis whose table has 2^24 cells (its reach 2^24 - 2), then
    // one more position.
    const int64_t largest = ChainTables::kMaxClockCells - 2 - diagonal_reach(0);
    ASSERT_EQ(int64_t{diagonal_table_mask(largest)} + 1, ChainTables::kMaxClockCells);
    ASSERT_EQ(int64_t{diagonal_table_mask(largest + 1)} + 1, 2 * ChainTables::kMaxClockCells);
    struct Case {
        int32_t criterion;
        int64_t extent;
        bool clock;
    } cases[] = {
        {2, 1000, true}, {2, 5700000, true}, {2, largest, true}, {2, largest + 1, false},
        {2, 100000000, false}, {1, 1000, false}, {1, largest + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChainTables::clock_applies(c.criterion, c.extent), c.clock) << c.criterion << " " << c.extent;
}

// Clock cells against a 32-bit shadow driven the way the scan drives its
// table: ends at most the longest span past the position, tuple flags set
// and cleared, hand-offs every period (sweeps when due), subject chunks of
// every length, from one position to several clock turns, each started with
// the reset of the diagonals it recorded (or of all, past 65534). Every
// probe must read a cell's true end while a later hit could still pass on
// it, an end that no hit passes on otherwise, and the true flag.
TEST(ChainTables, ClockCellsReadAsTheirEndWhileAProbeCanPassOnIt)
{
    GlobalsGuard guard;
    set_seeds({"###-#@-##@##", "###--#-#--#-###"});
    struct Case {
        int32_t rho, period, extent;
    } cases[] = {{135, 16384, 3000}, {135, 1, 200}, {2040, 5000, 1000}, {12000, 16384, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rho " << c.rho << " period " << c.period);
        set_distances(c.rho, 6);
        ASSERT_TRUE(ChainTables::clock_applies(2, c.extent));
        ChainTables tables;
        tables.allocate(c.extent, true);
        tables.allocate_record();
        const int32_t cells = tables.mask + 1;
        std::vector<int32_t> end(cells, -1);
        std::vector<int32_t> flag(cells, 0);
        std::mt19937 rng(static_cast<unsigned>(c.rho + c.period));
        const int32_t lengths[] = {1, 40, 70000, 17, 16384, 120000, 3, 33000, 5000, 250000, 9};
        int64_t checked_live = 0, checked_dead = 0;
        for (int32_t length : lengths) {
            for (int32_t pos = 0; pos < length; ++pos) {
                const int32_t top = pos + gv_motif_span[1];
                const int32_t passable = pos + gv_motif_min_span - gv_rho;
                for (int k = 0; k < 3; ++k) {
                    // one cell anywhere, two among the recent writes
                    const int32_t cell = k == 0 ? static_cast<int32_t>(rng() % cells)
                                                : (pos + static_cast<int32_t>(rng() % (c.extent + 1))) & tables.mask;
                    const int32_t read = tables.clock_end(cell, top);
                    if (end[cell] >= 0 && end[cell] >= passable) {
                        ASSERT_EQ(read, end[cell]) << "cell " << cell << " at " << pos;
                        ++checked_live;
                    } else {
                        ASSERT_LT(read, passable) << "cell " << cell << " at " << pos;
                        ++checked_dead;
                    }
                    ASSERT_EQ(tables.has_tuple(cell), end[cell] >= 0 && flag[cell]);
                }
                // Writes cluster near recent ones, as hits on nearby diagonals do.
                const int writes = static_cast<int>(rng() % 3);
                for (int k = 0; k < writes; ++k) {
                    const int32_t d = static_cast<int32_t>(rng() % (c.extent + 1)) + pos;
                    const int32_t cell = d & tables.mask;
                    const int32_t e = pos + gv_motif_span[rng() % 2];
                    const int32_t f = static_cast<int32_t>(rng() % 2);
                    tables.clock_cells[cell] = tables.clock_cell(e, f);
                    end[cell] = e;
                    flag[cell] = f;
                    tables.record<Variant::kAssemble>(d);
                    if (rng() % 8 == 0) {
                        tables.clear_tuple(cell);
                        flag[cell] = 0;
                    }
                }
                if (pos % c.period == 0) tables.sweep_if_due(pos);
            }
            tables.reset(length);
            std::fill(end.begin(), end.end(), -1);
            std::fill(flag.begin(), flag.end(), 0);
        }
        EXPECT_GT(checked_live, 1000);
        EXPECT_GT(checked_dead, 1000);
    }
}

// Clock cells on a large table only while their sweeps stay cheap beside
// the hits: the sweep step with these seeds and rho 135 is 32767 - 16384 -
// (135 + 3) = 16245 positions, so a table of 2^23 cells sweeps about 516
// cells a position and 2^27 cells about 8262.
TEST(ChainTables, ClockCellsOnLargeTablesOnlyWhereTheHitsOutweighTheSweeps)
{
    GlobalsGuard guard;
    set_seeds({"###-#@-##@##", "###--#-#--#-###"});
    set_distances(135, 6);
    struct Case {
        int32_t log_cells;
        double hits;
        bool pays;
    } cases[] = {
        {15, 0.0, true},       // a small table, whatever the hits
        {22, 0.001, true},     // the largest small one
        {23, 78.0, true},      // a Klebsiella strand with the default seeds
        {23, 16.2, true},      // 516 cells a position against 32 a hit, just
        {23, 16.0, false},     // ... and not
        {25, 3.6, false},      // 30 Mbp with 24-bit seeds
        {27, 760.0, true},     // 100 Mbp with the default seeds
        {27, 12.0, false},     // 100 Mbp with 24-bit seeds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "2^" << c.log_cells << " cells, " << c.hits << " hits");
        EXPECT_EQ(ChainTables::clock_pays((1 << c.log_cells) - 1, c.hits), c.pays);
    }
}

// words / 2^weight summed over the seeds (weights 18 and 18, then the
// genome preset's 24 and 24).
TEST(ChainTables, HitsAPositionFollowTheWordsAndTheWeights)
{
    GlobalsGuard guard;
    set_seeds({"###-#@-##@##", "###--#-#--#-###"});
    EXPECT_DOUBLE_EQ(ChainTables::hits_per_position({262144, 524288}), 3.0);
    EXPECT_DOUBLE_EQ(ChainTables::hits_per_position({0, 0}), 0.0);
    set_seeds({"####-#@-##@####", "####--#-#--#-#####"});
    EXPECT_DOUBLE_EQ(ChainTables::hits_per_position({1 << 24, 1 << 25}), 3.0);
}

// Tables written in slices on the pool hold the empty cell everywhere, as
// those written on one thread: both widths of cells, the references
// zeroed, for axes whose tables make one slice, a few, and an uneven split.
TEST(ChainTables, TablesWrittenOnThePoolAreEmptyInEveryCell)
{
    GlobalsGuard guard;
    set_seeds({"###-#@-##@##"});
    set_distances(135, 6);
    ThreadPool running;
    start_pool(running, 4, false);
    struct Case {
        int64_t extent;
        bool clock;
    } cases[] = {{1000, false}, {1000, true}, {(int64_t{24} << 20) - 20000, false},
                 {(int64_t{24} << 20) - 20000, true}, {(int64_t{12} << 20) + 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extent << (c.clock ? " clock cells" : " 32-bit cells"));
        ChainTables alone, pooled;
        alone.allocate(c.extent, c.clock);
        pooled.allocate(c.extent, c.clock, &running.view);
        ASSERT_EQ(pooled.mask, alone.mask);
        const size_t n = size_t{1} + static_cast<size_t>(pooled.mask);
        size_t wrong = 0;
        for (size_t i = 0; i < n; ++i) {
            if (c.clock)
                wrong += pooled.clock_cells[i] != alone.clock_cells[i];
            else
                wrong += pooled.last_pos[i] != -1 || alone.last_pos[i] != -1;
            wrong += pooled.last_ref[i] != RecordRef<Tuple>{};
        }
        EXPECT_EQ(wrong, 0u);
    }
    stop_pool(running);
}

}  // namespace
