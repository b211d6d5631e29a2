#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/thread_pool.h"
#include "seed/key_list.h"
#include "seed/scan.h"
#include "seed/seed_patterns.h"
#include "reference_scan.h"
#include "seed_test_support.h"

using namespace seedtest;

namespace {

constexpr int32_t kRho = 40;
constexpr int32_t kDelta = 2;

// A copy of query[query_start, query_start + length) at subject_start, with
// the listed subject positions changed to another base.
struct Window {
    int32_t subject_start;
    int32_t query_start;
    int32_t length;
    std::vector<int32_t> mutate = {};
};

std::string subject_with(size_t length, const std::string& query, const std::vector<Window>& windows)
{
    std::string s(length, 'N');
    for (const Window& w : windows) {
        s.replace(w.subject_start, w.length, query.substr(w.query_start, w.length));
        for (int32_t p : w.mutate) s[p] = "CGTA"[std::string("ACGT").find(s[p])];
    }
    return s;
}

class ScanTest : public testing::Test {
protected:
    GlobalsGuard guard;
    std::string query;  // NNNNN + 200 bases with distinct rich 10-words + NNNNN

    void SetUp() override
    {
        set_seeds({"##########"});
        set_distances(kRho, kDelta);
        gv_param.hitcriterion = 2;
        gv_param.selected_chunk = 0;
        gv_param.tandem_distance = 16;
        gv_param.trim = 0.001;
        // The first generator seed whose words qualify; fixed once found.
        std::string core;
        for (unsigned seed = 11; !distinct_rich_words(core = random_bases(200, seed), 10); ++seed) {
        }
        query = "NNNNN" + core + "NNNNN";
    }
};

TEST(DeltaShift, NearestDiagonalsFirstLowerFirst)
{
    struct Case {
        int32_t delta;
        std::vector<int32_t> shift;
    } cases[] = {{0, {0}}, {1, {0, -1, 1}}, {3, {0, -1, 1, -2, 2, -3, 3}}};
    for (const Case& c : cases) {
        GlobalsGuard guard;
        gv_delta = c.delta;
        gv_delta_shift.clear();
        initialise_deltashift();
        EXPECT_EQ(gv_delta_shift, c.shift) << "delta " << c.delta;
    }
}

// Diagonals carry the query length (210) as offset: a copy at the same
// coordinates lies on diagonal 210.
TEST_F(ScanTest, HitsJoinMergeOrStayAlone)
{
    struct Case {
        const char* name;
        std::vector<std::string> seeds;
        std::vector<Window> windows;
        std::vector<std::vector<TupleValue>> chains;
        int64_t single_hit;
    } cases[] = {
        {"lone hit", {"##########"}, {{50, 50, 10}}, {}, 1},
        {"two tuples", {"##########"}, {{50, 50, 10}, {70, 70, 10}}, {{{60, 210, 10}, {80, 210, 10}}}, 2},
        // 71 - 60 = 11 = span + 1: the second hit extends the first tuple.
        {"merge", {"##########"}, {{50, 50, 10}, {61, 61, 10}}, {{{71, 210, 21}}}, 2},
        {"neighbour exactly rho before", {"##########"}, {{50, 50, 10}, {90, 90, 10}},
         {{{60, 210, 10}, {100, 210, 10}}}, 2},
        {"neighbour beyond rho", {"##########"}, {{50, 50, 10}, {91, 91, 10}}, {}, 2},
        {"overlapping hits grow one tuple", {"##########"}, {{50, 50, 14}}, {{{64, 210, 14}}}, 5},
        // Second copy two diagonals up: found at shift -2, a tuple of its own.
        {"neighbour diagonal within delta", {"##########"}, {{50, 50, 10}, {70, 68, 10}},
         {{{60, 210, 10}, {80, 212, 10}}}, 2},
        {"neighbour diagonal beyond delta", {"##########"}, {{50, 50, 10}, {70, 67, 10}}, {}, 2},
        // Two hits of the span-11 seed alone (the changed base lies under its
        // joker): the reconstructed first tuple takes the shortest span, 10,
        // the appended one the seed's own span, 11.
        {"reconstructed neighbour has the shortest span", {"##########", "#####-#####"},
         {{50, 50, 11, {55}}, {80, 80, 11, {85}}}, {{{61, 210, 10}, {91, 210, 11}}}, 2},
        // Span-12 hit ends at 62; the span-10 hit at the next position ends at
        // 61 < 62 and changes nothing.
        {"hit ending before its tuple", {"##########", "##########--"}, {{50, 50, 12, {61}}},
         {{{62, 210, 12}}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_seeds(c.seeds);
        const ScanResult r = run_assemble(query, {subject_with(210, query, c.windows)});
        std::vector<std::vector<TupleValue>> chains;
        for (const ChainRecord& chain : r.chains) {
            chains.push_back(chain.tuples);
            EXPECT_EQ(chain.origin.handoff, -1);  // one hand-off at 0, then the flush
        }
        EXPECT_EQ(chains, c.chains);
        EXPECT_EQ(r.single_hit, c.single_hit);
        EXPECT_EQ(r.chains_built, static_cast<int64_t>(c.chains.size()));
        EXPECT_EQ(r.align_tested, static_cast<int64_t>(c.chains.size()));
        EXPECT_EQ(r.handoffs, std::vector<int32_t>{0});
    }
}

// A neighbour counts when its diagonal lies within delta of the hit's and its
// end lies within rho of the hit's end on both axes. Delta 6 spreads the
// probes over several groups of cells; the first copy ends at subject 60,
// query 60 (diagonal 210), the second is placed around it.
TEST_F(ScanTest, NeighbourWithinDeltaDiagonalsAndRhoOnBothAxes)
{
    set_distances(kRho, 6);
    struct Case {
        const char* name;
        int32_t subject_start;  // of the second copy
        int32_t query_start;
        bool joins;
    } cases[] = {
        {"same diagonal", 70, 70, true},
        {"diagonal +1", 70, 69, true},
        {"diagonal -1", 70, 71, true},
        {"diagonal +5", 70, 65, true},
        {"diagonal -5", 70, 75, true},
        {"diagonal +6 (delta)", 70, 64, true},
        {"diagonal -6 (delta)", 70, 76, true},
        {"diagonal +7", 70, 63, false},
        {"diagonal -7", 70, 77, false},
        // Subject end 100 is rho after 60; the query end decides.
        {"query gap rho - 1", 90, 89, true},
        {"query gap rho + 1", 90, 91, false},
        {"subject gap rho - 1", 89, 90, true},
        {"subject gap rho + 1", 91, 90, false},
        {"both gaps rho + 1", 91, 91, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult r =
            run_assemble(query, {subject_with(210, query, {{50, 50, 10}, {c.subject_start, c.query_start, 10}})});
        std::vector<std::vector<TupleValue>> chains;
        for (const ChainRecord& chain : r.chains) chains.push_back(chain.tuples);
        std::vector<std::vector<TupleValue>> expected;
        if (c.joins)
            expected = {{{60, 210, 10}, {c.subject_start + 10, 210 + c.subject_start - c.query_start, 10}}};
        EXPECT_EQ(chains, expected);
        EXPECT_EQ(r.single_hit, 2);
    }
}

TEST_F(ScanTest, CriterionOneChainsALoneHitScoringAboveTheThreshold)
{
    // Match +1, anything else -1: the lone exact 10-base hit scores 10
    // backwards and nothing forwards.
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b)
            gv_matrix[a][b] = (a == b && a < 4) ? 1 : -1;
    gv_param.hitcriterion = 1;
    gv_param.xdrop = 25;
    struct Case {
        int32_t threshold;
        std::vector<std::vector<TupleValue>> chains;
    } cases[] = {{10, {}}, {9, {{{60, 210, 10}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        const ScanResult r = run_assemble(query, {subject_with(210, query, {{50, 50, 10}})}, c.threshold);
        std::vector<std::vector<TupleValue>> chains;
        for (const ChainRecord& chain : r.chains) chains.push_back(chain.tuples);
        EXPECT_EQ(chains, c.chains);
        EXPECT_EQ(r.single_hit_tests, 1);
        EXPECT_EQ(r.single_hit_ext, static_cast<int64_t>(c.chains.size()));
    }
}

TEST_F(ScanTest, HandOffsEvery16384PositionsResolveCompleteChains)
{
    struct Case {
        int32_t subject_length;
        std::vector<int32_t> handoffs;
    } cases[] = {{16384, {0}}, {16385, {0, 16384}}, {40000, {0, 16384, 32768}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject_length);
        const ScanResult r = run_assemble(query, {std::string(c.subject_length, 'N')});
        EXPECT_EQ(r.handoffs, c.handoffs);
    }
    // Chains ending near 80, 180, 20030 and 33020. A worker resolves the
    // complete chains (every end before p0 - 43) up to, not including, the
    // tail it was handed: the one at 16384 takes the first chain, the one at
    // 32768 the second; the third was the tail then, so the flush takes it
    // and the fourth.
    const std::vector<Window> windows = {{50, 50, 10},    {70, 70, 10},    {150, 150, 10},   {170, 170, 10},
                                         {20000, 100, 10}, {20020, 120, 10}, {32990, 150, 10}, {33010, 170, 10}};
    const ScanResult r = run_assemble(query, {subject_with(40000, query, windows)});
    std::vector<int32_t> origins;
    for (const ChainRecord& chain : r.chains) origins.push_back(chain.origin.handoff);
    EXPECT_EQ(origins, (std::vector<int32_t>{16384, 32768, -1, -1}));
    ASSERT_EQ(r.chains.size(), 4u);
    EXPECT_EQ(r.chains[2].tuples, (std::vector<TupleValue>{{20010, 20110, 10}, {20030, 20110, 10}}));
}

TEST_F(ScanTest, ChainsAreResolvedPerSubjectChunk)
{
    const std::string a = subject_with(300, query, {{50, 50, 10}, {70, 70, 10}});
    const std::string b = subject_with(100, query, {{10, 100, 10}, {30, 120, 10}});
    const ScanResult r = run_assemble(query, {a, b});
    ASSERT_EQ(r.chains.size(), 2u);
    EXPECT_EQ(r.chains[0].origin.subject_chunk, 0);
    EXPECT_EQ(r.chains[1].origin.subject_chunk, 1);
    // Ends count from the start of each chunk.
    EXPECT_EQ(r.chains[1].tuples, (std::vector<TupleValue>{{20, 120, 10}, {40, 120, 10}}));
    EXPECT_EQ(r.handoffs, (std::vector<int32_t>{0, 0}));
}

TEST_F(ScanTest, ChunkWithTooManyRecordedDiagonalsResetsEverything)
{
    // Chunk 0 copies 66000 bases of a long query (one recorded diagonal per
    // position, past the 65535 that are kept), then a copy on the diagonal
    // that chunk 1's only copy uses. Nothing of chunk 0 may reach chunk 1.
    struct Case {
        int32_t copied;
    } cases[] = {{66000}, {30000}};
    const std::string long_query = random_bases(70000, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied);
        std::string chunk0 = long_query.substr(0, c.copied) + long_query.substr(68000, 100);
        const std::string chunk1 = long_query.substr(2000, 30);
        const ScanResult r = run_assemble(long_query, {chunk0, chunk1});
        bool seen = false;
        for (const ChainRecord& chain : r.chains) {
            if (chain.origin.subject_chunk != 1) continue;
            for (const auto& [end, diag, size] : chain.tuples) {
                EXPECT_LE(end, 30);
                EXPECT_GE(end - size, 0);
            }
            seen = seen || chain.tuples == std::vector<TupleValue>{{30, 70000 - 2000, 30}};
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(ScanTest, ForwardSelfSkipsTheTandemDiagonals)
{
    // X X with X of `period` bases: the copy lies on diagonal `period`.
    struct Case {
        int32_t period;
        std::vector<std::vector<TupleValue>> chains;
    } cases[] = {
        {16, {}},
        // Words of the second copy end at 32 .. 39 (query ends 15 .. 22).
        {17, {{{39, 17, 17}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        const std::string x = query.substr(5, c.period);
        const std::vector<uint8_t> seq = encode("NNNNN" + x + x + "NNNNN");
        Feature feature;
        ScanResult r;
        AssembleForwardSelf(seq.data(), static_cast<int32_t>(seq.size()), feature, recording_options(r));
        std::vector<std::vector<TupleValue>> chains;
        for (const ChainRecord& chain : r.chains) chains.push_back(chain.tuples);
        EXPECT_EQ(chains, c.chains);
        // Only the upper copy of each repeat is looked at.
        EXPECT_EQ(feature.single_hit, c.period == 16 ? 0 : 8);
    }
}

TEST_F(ScanTest, ReverseSelfTakesOneOfTheTwoSymmetricCopies)
{
    // X, 20 other bases, then the reverse complement of X: X on the forward
    // strand meets X of the reverse complement at the same coordinates; the
    // other copy pair lies past the middle and is not processed.
    const std::string x = query.substr(5, 30);
    const std::string forward = "NNNNN" + x + query.substr(60, 20) + reverse_complement(x) + "NNNNN";
    const std::vector<uint8_t> f = encode(forward);
    const std::vector<uint8_t> rc = encode(reverse_complement(forward));
    Feature feature;
    ScanResult r;
    AssembleReverseSelf(rc.data(), f.data(), static_cast<int32_t>(f.size()), feature, recording_options(r));
    ASSERT_EQ(r.chains.size(), 1u);
    EXPECT_EQ(r.chains[0].tuples, (std::vector<TupleValue>{{35, 90, 30}}));
    EXPECT_EQ(feature.single_hit, 21);
}

void slow_worker(const ChainOrigin& origin)
{
    if (origin.handoff >= 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
}

TEST_F(ScanTest, SameChainsWhateverTheWorkerTiming)
{
    // Default seeds and distances over a diverged copy in several chunks.
    set_seeds({"###-#@-##@##", "###--#-#--#-###"});
    set_distances(135, 6);
    const std::string q = random_bases(30000, 21);
    std::string copy;
    std::mt19937 rng(4);
    for (char ch : q) {
        const unsigned roll = rng() % 100;
        if (roll < 4) continue;                               // deletion
        if (roll < 8) copy += "ACGT"[rng() & 3];              // insertion
        copy += roll < 25 ? "ACGT"[rng() & 3] : ch;           // substitution
    }
    const std::vector<std::string> chunks = {copy.substr(0, 17000) + random_bases(20000, 8), random_bases(3000, 9),
                                             copy.substr(17000)};
    const ScanResult fast = run_assemble(q, chunks);
    const ScanResult slow = run_assemble(q, chunks, 0, slow_worker);
    ASSERT_GT(fast.chains.size(), 50u);
    bool resolved_by_worker = false;
    for (const ChainRecord& chain : fast.chains) resolved_by_worker |= chain.origin.handoff > 0;
    EXPECT_TRUE(resolved_by_worker);
    EXPECT_TRUE(fast.chains == slow.chains);
    EXPECT_EQ(fast.handoffs, slow.handoffs);
    EXPECT_EQ(fast.single_hit, slow.single_hit);
    EXPECT_EQ(fast.chains_built, slow.chains_built);
    EXPECT_EQ(fast.align_tested, slow.align_tested);
}

TEST_F(ScanTest, SameChainsAsThePlainRules)
{
    set_plain_scoring();
    const RepeatedQuery fixture = repeated_query();
    const std::string& q = fixture.query;
    const std::vector<std::string>& chunks = fixture.chunks;
    struct Case {
        int32_t rho, delta, criterion, threshold, period;
    } cases[] = {{135, 6, 2, 0, 16384}, {40, 2, 2, 0, 16384}, {135, 6, 1, 60, 16384}, {20, 1, 1, 40, 16384},
                 // rho below the spans: a hit can merge into a tuple on its own
                 // diagonal that it reached through another chain, whose
                 // references then outlive the chain's hits
                 {10, 2, 2, 0, 16384}, {8, 3, 1, 40, 16384},
                 // hand-offs close together retire chains all the time
                 {135, 6, 2, 0, 64}, {10, 2, 2, 0, 50}, {8, 3, 1, 40, 7}, {40, 2, 2, 0, 1},
                 // the presets' deltas: more probe lanes than 32 bits hold
                 {953, 17, 2, 0, 16384}, {2040, 25, 1, 60, 16384}};
    // The search split over bands of query ends, some narrower than the
    // chaining distance, in rounds shorter and longer than it (where the
    // bands do not apply, rho below twice the spans or criterion 1, the
    // scan runs whole).
    struct RunningPool {
        ThreadPool pool;
        RunningPool() { start_pool(pool, 4, false); }
        ~RunningPool() { stop_pool(pool); }
    } running;
    const WorkPool* pool = &running.pool.view;
    const SplitSettings splits[] = {{}, {pool, 3, 37}, {pool, 16, 1000}, {pool, 200, 16384}, {pool, 5, 65536}};
    for (const Case& c : cases)
        for (const SplitSettings& split : splits) {
            SCOPED_TRACE(testing::Message() << "rho " << c.rho << " delta " << c.delta << " criterion " << c.criterion
                                            << " period " << c.period << " bands " << split.bands << " round "
                                            << split.round);
            set_seeds({"###-#@-##@##", "###--#-#--#-###"});
            set_distances(c.rho, c.delta);
            gv_param.hitcriterion = c.criterion;
            const ScanResult got = run_assemble(q, chunks, c.threshold, nullptr, c.period, split);
            ReferenceScan reference(encode(q), c.threshold, c.period);
            for (size_t i = 0; i < chunks.size(); ++i) reference.chunk(encode(chunks[i]), static_cast<int32_t>(i));
            const ScanResult& want = reference.result;
            ASSERT_GT(want.chains.size(), 100u);
            EXPECT_EQ(got.handoffs, want.handoffs);
            EXPECT_EQ(got.single_hit, want.single_hit);
            EXPECT_EQ(got.single_hit_tests, want.single_hit_tests);
            EXPECT_EQ(got.single_hit_ext, want.single_hit_ext);
            EXPECT_EQ(got.chains_built, want.chains_built);
            EXPECT_EQ(got.align_tested, want.align_tested);
            ASSERT_EQ(got.chains.size(), want.chains.size());
            for (size_t i = 0; i < got.chains.size(); ++i) ASSERT_TRUE(got.chains[i] == want.chains[i]) << "chain " << i;
        }
}

}  // namespace
