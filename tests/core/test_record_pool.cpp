// The record pool: cells never overlap while live, each is named by its
// 32-bit number in any thread, they survive being freed by a thread other
// than their maker, and come back for reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "core/record_pool.h"
#include "core/records.h"

namespace {

// Live cells are disjoint: sorted by address, each starts at least a cell
// past the one before.
void expect_disjoint(std::vector<uintptr_t> addresses)
{
    std::sort(addresses.begin(), addresses.end());
    for (size_t i = 1; i < addresses.size(); ++i)
        ASSERT_GE(addresses[i] - addresses[i - 1], kRecordCellBytes) << "cells " << i - 1 << " and " << i;
}

TEST(RecordPool, CellsAreDisjointAlignedAndHoldTheirRecords)
{
    struct Case {
        const char* name;
        int count;  // spans several batches and runs when large
    } cases[] = {{"one", 1}, {"within a batch", 300}, {"several slabs", 300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tuple*> tuples;
        std::vector<TupleList*> chains;
        std::vector<uintptr_t> addresses;
        for (int i = 0; i < c.count; ++i) {
            tuples.push_back(new Tuple{nullptr, i, -i, 3 * i});
            chains.push_back(new TupleList{nullptr, tuples.back()});
            addresses.push_back(reinterpret_cast<uintptr_t>(tuples.back()));
            addresses.push_back(reinterpret_cast<uintptr_t>(chains.back()));
        }
        for (uintptr_t a : addresses) ASSERT_EQ(a % alignof(Tuple), 0u);
        expect_disjoint(addresses);
        std::set<RecordRef<Tuple>> refs;
        for (Tuple* t : tuples) {
            ASSERT_EQ(record_at<Tuple>(record_ref(t)), t);
            refs.insert(record_ref(t));
        }
        EXPECT_EQ(refs.size(), tuples.size());
        for (int i = 0; i < c.count; ++i) {
            ASSERT_EQ(tuples[i]->end, i);
            ASSERT_EQ(tuples[i]->diag, -i);
            ASSERT_EQ(tuples[i]->size, 3 * i);
            ASSERT_EQ(chains[i]->first, tuples[i]);
        }
        for (int i = 0; i < c.count; ++i) {
            delete chains[i];
            delete tuples[i];
        }
    }
}

TEST(RecordPool, ThreadsFreeWhatOthersMadeAndTheCellsAreReused)
{
    // A maker thread hands each round's tuples to a freeing thread, as the
    // scan hands chains to its extension workers.
    constexpr int kRound = 20000;
    std::set<uintptr_t> seen;
    for (int round = 0; round < 4; ++round) {
        std::vector<Tuple*> made;
        std::vector<RecordRef<Tuple>> refs;
        std::thread maker([&] {
            for (int i = 0; i < kRound; ++i) {
                made.push_back(new Tuple{nullptr, round, i, 7});
                refs.push_back(record_ref(made.back()));
            }
        });
        maker.join();
        std::vector<uintptr_t> addresses;
        for (int i = 0; i < kRound; ++i) {
            ASSERT_EQ(record_at<Tuple>(refs[i]), made[i]);
            ASSERT_EQ(made[i]->end, round);
            ASSERT_EQ(made[i]->diag, i);
            addresses.push_back(reinterpret_cast<uintptr_t>(made[i]));
        }
        expect_disjoint(addresses);
        int reused = 0;
        for (uintptr_t a : addresses) reused += seen.count(a) > 0 ? 1 : 0;
        seen.insert(addresses.begin(), addresses.end());
#ifndef __SANITIZE_ADDRESS__
        // Cells freed by the last round's ending thread come back.
        if (round > 0) {
            EXPECT_GT(reused, kRound / 2) << "round " << round;
        }
#endif
        std::thread freer([&] {
            for (Tuple* t : made) delete t;
        });
        freer.join();
    }
}

TEST(RecordPool, RefusesCellsLargerThanItsSize)
{
    EXPECT_EQ(record_cell_new(kRecordCellBytes + 1), nullptr);
    void* p = record_cell_new(kRecordCellBytes);
    ASSERT_NE(p, nullptr);
    record_cell_delete(p);
    record_cell_delete(nullptr);
}

}  // namespace
