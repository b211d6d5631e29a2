// Chains walked side by side against the same chains walked one after the
// other: the same MAs in the same order (extents, scores, anchors), the same
// counts, threshold and -O warnings, over many random chains of a related
// pair (joins, overlaps, look-aheads, splits), with -O limits that never
// bind, that bind in the middle of the batch, and that bind at once.
#include "extend/chain_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extend/ma_records.h"
#include "extend_support.h"

using namespace extend_test;

namespace {

constexpr int32_t kOffset = 500;
constexpr int32_t kLength = 40000;

struct Anchor {
    int32_t qs, ss, size;
};

// Chains of 1 to 12 anchors along a path with small shifts of diagonal and
// gaps of -8 (overlaps) to 120 bases, some of them far from the path.
std::vector<std::vector<Anchor>> random_chains(uint32_t& state, int count)
{
    std::vector<std::vector<Anchor>> chains;
    for (int c = 0; c < count; ++c) {
        std::vector<Anchor> chain;
        int32_t q = 200 + static_cast<int32_t>(next_random(state) % (kLength - 3000));
        int32_t s = q + static_cast<int32_t>(next_random(state) % 7) - 3;
        const int anchors = 1 + static_cast<int>(next_random(state) % 12);
        for (int k = 0; k < anchors; ++k) {
            const int32_t size = 8 + static_cast<int32_t>(next_random(state) % 24);
            chain.push_back({q, s, size});
            const int32_t gap = static_cast<int32_t>(next_random(state) % 129) - 8;
            q += size + gap;
            s += size + gap + static_cast<int32_t>(next_random(state) % 5) - 2;
            if (next_random(state) % 9 == 0) s += static_cast<int32_t>(next_random(state) % 40);
        }
        chains.push_back(chain);
    }
    return chains;
}

TupleList* make_chain(const std::vector<Anchor>& anchors)
{
    auto* chain = new TupleList;
    Tuple** link = &chain->first;
    for (const Anchor& a : anchors) {
        auto* t = new Tuple;
        t->end = a.ss + a.size;
        t->diag = a.ss - a.qs + kOffset;
        t->size = a.size;
        *link = t;
        link = &t->next;
    }
    return chain;
}

struct Outcome {
    std::string mas;
    std::string err;
    std::array<int32_t, 32> counts;
    int64_t detected;
    int32_t threshold;
};

// Resolves the chains with `side_by_side` or one after the other and
// describes everything the resolution leaves.
Outcome resolve(const std::vector<std::vector<Anchor>>& anchors, const std::vector<uint8_t>& query,
                const std::vector<uint8_t>& subject, int32_t threshold, bool side_by_side)
{
    auto feature = make_feature();
    feature->diag_offset = kOffset;
    feature->score_threshold = threshold;
    feature->MAcount.fill(0);
    std::vector<TupleList*> chains;
    std::vector<int32_t> tuples;
    for (const auto& a : anchors) {
        chains.push_back(make_chain(a));
        tuples.push_back(static_cast<int32_t>(a.size()));
    }
    testing::internal::CaptureStderr();
    if (side_by_side) {
        tuple_lists_to_MA(chains.data(), tuples.data(), chains.size(), query.data(), kLength, subject.data(), kLength,
                          *feature);
    } else {
        for (TupleList* chain : chains) tuple_list_to_MA(chain, query.data(), kLength, subject.data(), kLength, *feature);
    }
    Outcome out;
    out.err = testing::internal::GetCapturedStderr();
    for (TupleList* chain : chains) {
        EXPECT_EQ(chain->first, nullptr);
        delete chain;
    }
    for (MA* ma = feature->ma_head; ma;) {
        out.mas += std::to_string(ma->query_start) + " " + std::to_string(ma->subject_start) + " " +
                   std::to_string(ma->query_end) + " " + std::to_string(ma->subject_end) + " " +
                   std::to_string(ma->score) + ":";
        for (const Tuple* t = ma->tuples; t; t = t->next)
            out.mas += " " + std::to_string(t->end) + "/" + std::to_string(t->diag) + "/" + std::to_string(t->size);
        out.mas += "\n";
        MA* next = ma->next;
        free_MA(ma);
        ma = next;
    }
    out.counts = feature->MAcount;
    out.detected = feature->align_detected;
    out.threshold = feature->score_threshold;
    return out;
}

TEST(ChainLanes, SideBySideGivesTheResolutionOneChainAfterTheOther)
{
    struct Case {
        const char* name;
        int32_t nb_output;
        int32_t threshold;
        uint32_t every;  // one substitution in `every` bases
        bool raises;     // the -O limit binds
        int64_t min_mas;
    } cases[] = {
        {"-O never binds", 1000000, 25, 6, false, 500},
        {"-O binds in the middle of the batch", 40, 25, 6, true, 100},
        {"-O binds at once", 1, 10, 4, true, 1},
        {"distant copies: few joins", 1000000, 20, 3, false, 100},
    };
    uint32_t state = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_globals();
        gv_param.nb_output = c.nb_output;
        std::vector<uint8_t> query = random_sequence(state, kLength + 1, Letters::Acgt);
        std::vector<uint8_t> subject = query;
        for (uint8_t& base : subject)
            if (next_random(state) % c.every == 0) base = static_cast<uint8_t>((base + 1 + next_random(state) % 3) & 3);
        const auto anchors = random_chains(state, 1500);
        const Outcome one = resolve(anchors, query, subject, c.threshold, false);
        const Outcome lanes = resolve(anchors, query, subject, c.threshold, true);
        EXPECT_GE(one.detected, c.min_mas);
        EXPECT_EQ(lanes.mas, one.mas);
        EXPECT_EQ(lanes.err, one.err);
        EXPECT_EQ(lanes.counts, one.counts);
        EXPECT_EQ(lanes.detected, one.detected);
        EXPECT_EQ(lanes.threshold, one.threshold);
        EXPECT_EQ(one.threshold != c.threshold, c.raises);
    }
}

}  // namespace
