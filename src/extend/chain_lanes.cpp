// Many chain walks side by side (see chain_walk.h), their middle regions
// scored in the lanes. A walk stops at each region it needs; the lanes take
// the waiting regions in turn and, as each is scored, resume its walk to the
// next stop. New walks start when no region waits.
//
// The walks of one run are independent: none can raise the score threshold
// (the run is cut before a chain that might), so each reads the threshold
// the run started with, as it would have one after the other; the counts
// they add commute. What depends on the order, the MA list, is kept apart:
// each walk appends to its own list (swapped into the Feature while it
// runs), and the lists join the Feature's in chain order at the end.
//
// runs on: the caller's thread; writes: the chains, the Feature's MA list,
// counts and buffer01.
#include <algorithm>
#include <deque>
#include <vector>

#include "core/debug_dump.h"
#include "core/parameter_set.h"
#include "core/records.h"
#include "extend/chain_resolution.h"
#include "extend/chain_walk.h"
#include "extend/middle_region_batch.h"

namespace {
struct MAList {
    MA* head = nullptr;
    MA* tail = nullptr;
};

void append(MAList& to, const MAList& from)
{
    if (!from.head) return;
    if (to.tail)
        to.tail->next = from.head;
    else
        to.head = from.head;
    to.tail = from.tail;
}

class WalksInLanes {
public:
    // The run takes chains in order while their tuples fit `margin`.
    WalksInLanes(TupleList* const* chains, const int32_t* tuples, size_t count, int64_t margin, const uint8_t* query,
                 int32_t query_length, const uint8_t* subject, int32_t subject_length, Feature& feature)
        : chains_(chains), tuples_(tuples), count_(count), margin_(margin), query_(query), query_length_(query_length),
          subject_(subject), subject_length_(subject_length), feature_(feature)
    {
    }

    // Returns how many chains the run took.
    size_t run()
    {
        const MAList before{feature_.ma_head, feature_.ma_tail};
        prefetch_start();
        const MiddleRegionFeed feed{
            [](void* state, MiddleRegion& region, uint32_t& token) {
                return static_cast<WalksInLanes*>(state)->next(region, token);
            },
            [](void* state, uint32_t token, int32_t score) { static_cast<WalksInLanes*>(state)->done(token, score); },
            this};
        middle_regions_in_lanes(feed, feature_);
        MAList all = before;
        for (const MAList& list : lists_) append(all, list);
        feature_.ma_head = all.head;
        feature_.ma_tail = all.tail;
        return started_;
    }

private:
    // Runs walk k to its next stop with its own MA list in the Feature.
    void advance(size_t k)
    {
        feature_.ma_head = lists_[k].head;
        feature_.ma_tail = lists_[k].tail;
        const bool finished = walks_[k].resume();
        lists_[k] = {feature_.ma_head, feature_.ma_tail};
        if (finished)
            walks_[k] = ChainWalk();
        else
            waiting_.push_back(k);
    }

    // (Inlined: a call to a function that only prefetches counts as pure and
    // is dropped.) The chains were made up to a hand-off period earlier and are cold,
    // and walks start in quick succession while the lanes fill, so the
    // fetches run ahead in three waves: the records of the next kRecords
    // chains (all of them at the run's start), as chain k starts the first
    // tuple of chain k + kTuples, and the bases around the first tuple of
    // chain k + kBases.
    static constexpr size_t kRecords = 32, kTuples = 8, kBases = 4;

    [[gnu::always_inline]] void prefetch_start() const
    {
        for (size_t k = 0; k < std::min(count_, kRecords); ++k) __builtin_prefetch(chains_[k]);
        for (size_t k = 0; k < std::min(count_, kTuples); ++k) __builtin_prefetch(chains_[k]->first);
    }

    [[gnu::always_inline]] void prefetch_ahead(size_t k) const
    {
        if (k + kRecords < count_) __builtin_prefetch(chains_[k + kRecords]);
        if (k + kTuples < count_) __builtin_prefetch(chains_[k + kTuples]->first);
        if (k + kBases >= count_) return;
        const Tuple* first = chains_[k + kBases]->first;
        if (!first) return;
        const int32_t subject_end = first->end;
        const int32_t query_end = subject_end - (first->diag - feature_.diag_offset);
        for (int32_t d = -128; d <= 128; d += 64) {
            const int32_t sp = subject_end + d, qp = query_end + d;
            if (sp >= 0 && sp < subject_length_) __builtin_prefetch(subject_ + sp);
            if (qp >= 0 && qp < query_length_) __builtin_prefetch(query_ + qp);
        }
    }

    bool next(MiddleRegion& region, uint32_t& token)
    {
        while (waiting_.empty() && started_ < count_) {
            const int64_t tuples = tuples_[started_];
            if (counted_ + tuples > margin_) {
                count_ = started_;
                break;
            }
            counted_ += tuples;
            const size_t k = started_++;
            prefetch_ahead(k);
            walks_.emplace_back(walk_chain(chains_[k], query_, query_length_, subject_, subject_length_, feature_));
            lists_.emplace_back();
            advance(k);
        }
        if (waiting_.empty()) return false;
        const size_t k = waiting_.front();
        waiting_.pop_front();
        region = walks_[k].request();
        token = static_cast<uint32_t>(k);
        return true;
    }

    void done(uint32_t token, int32_t score)
    {
        walks_[token].answer(score);
        advance(token);
    }

    TupleList* const* chains_;
    const int32_t* tuples_;
    size_t count_;
    int64_t margin_;
    int64_t counted_ = 0;
    const uint8_t* query_;
    int32_t query_length_;
    const uint8_t* subject_;
    int32_t subject_length_;
    Feature& feature_;
    std::vector<ChainWalk> walks_;
    std::vector<MAList> lists_;
    std::deque<size_t> waiting_;
    size_t started_ = 0;
};

}  // namespace

int64_t threshold_rise_margin(const Feature& f)
{
    int64_t margin = INT64_MAX;
    for (int b = 0; b < 32; ++b) {
        const int64_t top = (int64_t{1} << b) - 1;
        if (top > f.score_threshold) margin = std::min<int64_t>(margin, int64_t{gv_param.nb_output} - f.MAcount[b]);
    }
    return margin;
}

void tuple_lists_to_MA(TupleList* const* chains, const int32_t* tuples, size_t count, const uint8_t* query,
                       int32_t query_length, const uint8_t* subject, int32_t subject_length, Feature& feature)
{
    // Candidates' debug lines come out as they are judged: in chain order
    // only one chain after the other.
    const bool side_by_side = middle_region_lanes_available() && !gv_debug_dump.file;
    for (size_t i = 0; i < count;) {
        if (side_by_side) {
            i += WalksInLanes(chains + i, tuples + i, count - i, threshold_rise_margin(feature), query, query_length,
                              subject, subject_length, feature)
                     .run();
            if (i == count) break;
        }
        // A chain whose candidates might raise the threshold, alone.
        tuple_list_to_MA(chains[i], query, query_length, subject, subject_length, feature);
        ++i;
    }
}
