// The resolution side of the hand-offs: the queue of chain batches, and a
// batch resolved on the pool against its chains resolved one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/scoring.h"
#include "driver/thread_pool.h"
#include "extend/chain_resolution.h"
#include "seed/chain_handoff.h"
#include "seed/tuple_list.h"
#include "seed_test_support.h"

using namespace seedtest;

namespace {

struct RunningPool {
    ThreadPool pool;
    explicit RunningPool(bool tiny) { start_pool(pool, 4, tiny); }
    ~RunningPool() { stop_pool(pool); }
};

TupleList* chain_of(const std::vector<TupleValue>& tuples)
{
    Tuple* first = nullptr;
    Tuple* last = nullptr;
    for (const auto& [end, diag, size] : tuples) {
        Tuple* t = CreateTuple(end, diag, size);
        (last ? last->next : first) = t;
        last = t;
    }
    return CreateChain(first);
}

// Batches pushed faster than a slow sink resolves them: the pushes wait so
// that one batch at most waits, and the chains come out in push order.
TEST(ResolveQueue, AtMostOneBatchWaitsAndBatchesResolveInPushOrder)
{
    GlobalsGuard guard;
    RunningPool running(false);
    Feature feature;
    std::vector<int32_t> seen;  // 10 * hand-off + chain
    const ChainSink sink = [&seen](TupleList* chain, const uint8_t*, int32_t, const uint8_t*, int32_t, Feature&,
                                   const ChainOrigin& origin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seen.push_back(10 * origin.handoff + chain->first->end);
    };
    ResolveQueue queue;
    std::vector<int32_t> expected;
    for (int32_t p0 = 1; p0 <= 6; ++p0) {
        ChainBatch batch;
        for (int32_t k = 0; k < 3; ++k) {
            batch.chains.push_back(chain_of({{k, 0, 1}}));
            batch.tuples.push_back(1);
            expected.push_back(10 * p0 + k);
        }
        HandOff h;
        h.feature = &feature;
        h.p0 = p0;
        h.sink = &sink;
        h.pool = &running.pool.view;
        queue.push(std::move(batch), h);
    }
    queue.drain();
    EXPECT_EQ(queue.most_waiting(), 1u);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(feature.align_tested, 18);
}

struct MAValue {
    int32_t qs, ss, qe, se, score;
    bool operator==(const MAValue&) const = default;
};

struct Resolved {
    std::vector<MAValue> mas;
    std::array<int32_t, 32> counts{};
    int32_t threshold = 0;
    int64_t tested = 0, detected = 0;
    bool operator==(const Resolved&) const = default;
};

Resolved take(Feature& f)
{
    Resolved r;
    for (MA* ma = f.ma_head; ma;) {
        r.mas.push_back({ma->query_start, ma->subject_start, ma->query_end, ma->subject_end, ma->score});
        MA* next = ma->next;
        free_MA(ma);
        ma = next;
    }
    f.ma_head = f.ma_tail = nullptr;
    r.counts = f.MAcount;
    r.threshold = f.score_threshold;
    r.tested = f.align_tested;
    r.detected = f.align_detected;
    return r;
}

// The chains of a scan resolved as one batch on a pool that spreads every
// run it can, against the same chains resolved one by one: with -O loose
// (every run goes to the pool) and tight (the threshold rises inside the
// batch, so runs must stop before each possible rise).
TEST(ChainBatch, ResolvedOnThePoolAsChainByChain)
{
    GlobalsGuard guard;
    set_seeds({"###-#@-##@##", "###--#-#--#-###"});
    set_distances(135, 6);
    gv_param.selected_chunk = 0;
    build_cost_matrix();
    const std::string q = random_bases(20000, 3);
    std::string s = random_bases(30000, 4);
    for (size_t at = 0; at + 400 < s.size(); at += 700) {
        std::string piece = q.substr((at * 7) % 19000, 400);
        for (size_t i = at % 5; i < piece.size(); i += 4 + at % 3) piece[i] = piece[i] == 'A' ? 'C' : 'A';
        s.replace(at, piece.size(), piece);
    }
    const std::vector<uint8_t> query = encode(q + "N"), subject = encode(s + "N");
    const int32_t ql = static_cast<int32_t>(q.size()), sl = static_cast<int32_t>(s.size());

    // The chains of the scan, as values.
    std::vector<std::vector<TupleValue>> chains;
    {
        ScanOptions options;
        options.sink = [&chains](TupleList* chain, const uint8_t*, int32_t, const uint8_t*, int32_t, Feature&,
                                 const ChainOrigin&) {
            chains.emplace_back();
            for (Tuple* t = chain->first; t; t = t->next) chains.back().emplace_back(t->end, t->diag, t->size);
        };
        Feature f;
        Assemble(query.data(), ql, make_set({s}), f, options);
    }
    ASSERT_GT(chains.size(), 100u);

    RunningPool running(true);
    const int32_t start_threshold = 20;
    auto fresh = [&](Feature& f) {
        f.diag_offset = ql;
        f.score_threshold = start_threshold;
        f.buffer01.assign(kBuffer01Cells, 0);
    };
    for (const int32_t nb_output : {1000000, 12}) {
        SCOPED_TRACE(testing::Message() << "-O " << nb_output);
        gv_param.nb_output = nb_output;
        Feature one;
        fresh(one);
        for (const auto& values : chains) {
            TupleList* chain = chain_of(values);
            ++one.align_tested;
            tuple_list_to_MA(chain, query.data(), ql, subject.data(), sl, one);
            for (Tuple* t = chain->first; t;) {
                Tuple* next = t->next;
                delete t;
                t = next;
            }
            delete chain;
        }
        const Resolved want = take(one);

        Feature pooled;
        fresh(pooled);
        ChainBatch batch;
        for (const auto& values : chains) {
            batch.chains.push_back(chain_of(values));
            batch.tuples.push_back(static_cast<int32_t>(values.size()));
        }
        const ChainSink none;
        HandOff h;
        h.feature = &pooled;
        h.p0 = -1;
        h.query = query.data();
        h.query_length = ql;
        h.subject = subject.data();
        h.subject_length = sl;
        h.sink = &none;
        h.pool = &running.pool.view;
        resolve_chain_batch(batch, h, -1);
        const Resolved got = take(pooled);

        EXPECT_GT(want.mas.size(), 5u);
        if (nb_output < 100) {
            EXPECT_GT(want.threshold, start_threshold);
        }
        EXPECT_TRUE(got == want) << got.mas.size() << " vs " << want.mas.size() << " MAs, threshold "
                                 << got.threshold << " vs " << want.threshold;
    }
}

}  // namespace

namespace {

// The two walks of a hand-off over the same list, chains reached through the
// links or through the list-order vector: the same chains leave in the same
// order (the complete ones before the fifth active chain), and the chains
// that stay are linked in the same order and are what the vector holds.
TEST(ChainWalk, ListedWalkTakesWhatTheLinkedWalkTakes)
{
    struct Case {
        const char* name;
        const char* kinds;  // per chain: c complete, a active, e emptied
    } cases[] = {
        {"all complete", "ccccccc"},
        {"fifth active chain ends the walk", "cacacacacacc"},
        {"emptied chains are neither taken nor counted", "eacaeaeacaacc"},
        {"active chains only", "aaaaaaaa"},
        {"one chain: the tail", "c"},
        {"more than the fetch distance", "cccccccccccccccccccccacccccccccccccccc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> taken[2], kept[2];  // places in the list
        for (int form = 0; form < 2; ++form) {
            TupleList* head = CreateTupleList();
            TupleList* tail = head;
            std::vector<TupleList*> made;
            for (int k = 0; c.kinds[k]; ++k) {
                TupleList* chain = chain_of({{k, 0, 1}});
                chain->complete = c.kinds[k] != 'a';
                if (c.kinds[k] == 'e') {
                    delete chain->first;
                    chain->first = nullptr;
                }
                tail->next = chain;
                tail = chain;
                made.push_back(chain);
            }
            const auto place = [&made](TupleList* chain) {
                return static_cast<size_t>(std::find(made.begin(), made.end(), chain) - made.begin());
            };
            std::vector<TupleList*> listed = made;
            HandOff h;
            h.head = head;
            h.tail = tail;
            const ChainBatch batch = form == 0 ? take_complete_chains(h) : take_complete_listed(head, listed);
            for (TupleList* chain : batch.chains) taken[form].push_back(place(chain));
            std::vector<TupleList*> linked;
            for (TupleList* chain = head->next; chain; chain = chain->next) linked.push_back(chain);
            for (TupleList* chain : linked) kept[form].push_back(place(chain));
            ASSERT_EQ(linked.back(), tail);
            if (form == 1) {
                EXPECT_EQ(listed, linked);
            }
            for (TupleList* chain : made) {
                delete chain->first;
                delete chain;
            }
            delete head;
        }
        EXPECT_EQ(taken[1], taken[0]);
        EXPECT_EQ(kept[1], kept[0]);
    }
}

}  // namespace
