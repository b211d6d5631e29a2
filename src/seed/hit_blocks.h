// The hit path's first stages, shared by the strand scan, the bands and the
// record batches: seed codes of a block of subject positions, the key-list
// ranges those codes select, and the hits in processing order.
//
// Positions go in blocks, in three stages a block apart: the seed codes of
// one block, the key-list ranges of the block before it, and the hits of the
// block before that, so that the code tables, the lists and the diagonal
// cells are fetched ahead of the (order-dependent) chaining. These stages
// depend on the sequences alone.
//
// Threads: run by whichever thread scans (the strand's scanning thread, or a
// band's job); it writes only the BlockStages it is given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/parameter_set.h"
#include "seed/key_list.h"
#include "seed/seed_patterns.h"

// Which of the three searches runs: a query against a subject set, a
// sequence's reverse complement against itself, or a sequence against itself.
enum class Variant { kAssemble, kReverseSelf, kForwardSelf };

constexpr int32_t kBlock = 32;      // subject positions whose hits are gathered at once
constexpr int kPrefetchAhead = 32;  // hits ahead whose diagonal cells are fetched
constexpr int kRefAhead = 16;       // ... whose tuple reference is fetched
constexpr int kTupleAhead = 6;      // ... whose tuple is fetched

// One seed's index as the stages read it: for code c, the ends
// list[first[c]] .. list[first[c + 1] - 1]; or, with no `first`, a sparse
// index (`blocks`, `code_ends` and `end_width`, see CodeOffsets).
struct SeedIndex {
    const int32_t* first = nullptr;
    const int32_t* list = nullptr;
    int32_t span = 0;
    const CodeBlock* blocks = nullptr;
    const uint8_t* code_ends = nullptr;
    int32_t end_width = 1;
};

inline SeedIndex seed_index(const CodeOffsets& offsets, const int32_t* list, int32_t span)
{
    return {offsets.first.empty() ? nullptr : offsets.first.data(), list, span, offsets.blocks.data(),
            offsets.code_ends.data(), offsets.end_width};
}

struct BlockCode {
    uint32_t code;
    int32_t seed;
    int32_t pos;
};

// The query ends [begin, finish) of seed `seed` at subject position `pos`,
// whose words end at subject position e.
struct HitRange {
    const int32_t* begin;
    const int32_t* finish;
    int32_t e;
    int32_t span;
    int32_t pos;
    int32_t seed;
};

// A hit, as the chaining takes it.
struct PendingHit {
    int32_t e1;
    int32_t e;
    int32_t span;
    int32_t pos;
    bool lone = false;  // known to find no neighbour (see the bands)
};

// The same, of one record of a record batch.
struct RecordHit : PendingHit {
    int32_t record = 0;
};

// What the stages hold between blocks (and, for a band, between rounds).
struct BlockStages {
    std::vector<BlockCode> codes_next;   // seed codes of the block after the current one
    std::vector<BlockCode> codes_after;  // and of the block after that
    std::vector<HitRange> ranges;        // key-list ranges of the current block
    SeedCodeWindow window;
};

// A window ready for the codes of position `first` of a chunk onwards.
inline SeedCodeWindow chunk_window(const SeedCodePlan& plan, const uint8_t* subject, int32_t chunk_length,
                                   int32_t first = 0)
{
    SeedCodeWindow window;
    if (plan.rolling)
        for (int32_t j = first; j < first + plan.window - 1; ++j) push_base(window, j < chunk_length ? subject[j] : 0);
    return window;
}

// Whether a hit with query end e1 at subject end e, and every later one of
// its range, lies beyond what the self-comparisons look at: one of each pair
// of symmetric copies (the reverse strand: below the middle), and no tandem
// diagonal.
template <Variant V>
inline bool beyond_variant(int32_t e1, int32_t e, int32_t query_length)
{
    if constexpr (V == Variant::kReverseSelf) return e1 >= query_length - e;
    if constexpr (V == Variant::kForwardSelf) return e1 >= e - gv_param.tandem_distance;
    return false;
}

// The seed codes of subject positions start .. end - 1 of a chunk, in
// processing order (the window is pushed the bases up to them); the
// key-list offsets they will read are fetched meanwhile.
inline void gather_codes(const std::vector<SeedIndex>& seeds, const SeedCodePlan& plan, const uint8_t* subject,
                         int32_t chunk_length, int32_t start, int32_t end, SeedCodeWindow& window,
                         std::vector<BlockCode>& out)
{
    out.clear();
    const int nb_seeds = static_cast<int>(seeds.size());
    for (int32_t pos = start; pos < end; ++pos) {
        if (plan.rolling && plan.window > 0)
            push_base(window, pos + plan.window - 1 < chunk_length ? subject[pos + plan.window - 1] : 0);
        for (int i = 0; i < nb_seeds; ++i) {
            const SeedIndex& seed = seeds[i];
            if (pos > chunk_length - seed.span) continue;
            uint32_t code = 0;
            const bool usable =
                plan.rolling ? window_seed_code(plan.seeds[i], window, code) : seed_code(subject + pos, i, code);
            if (!usable) continue;
            if (seed.first)
                __builtin_prefetch(seed.first + code);
            else
                __builtin_prefetch(seed.blocks + (code >> 6));
            out.push_back({code, i, pos});
        }
    }
}

// The key-list ranges of a block's codes; the lists are fetched meanwhile.
inline void gather_ranges(const std::vector<SeedIndex>& seeds, const std::vector<BlockCode>& codes,
                          std::vector<HitRange>& out)
{
    out.clear();
    for (const BlockCode& c : codes) {
        const SeedIndex& seed = seeds[c.seed];
        int32_t begin, finish;
        offsets_range(seed.first, seed.blocks, seed.code_ends, seed.end_width, c.code, begin, finish);
        if (begin == finish) continue;
        // The bands search the lists: fetch all their lines (up to eight).
        const int32_t* last_line = seed.list + std::min(finish - 1, begin + 8 * 16 - 1);
        for (const int32_t* line = seed.list + begin; line <= last_line; line += 16) __builtin_prefetch(line);
        __builtin_prefetch(last_line);
        __builtin_prefetch(seed.list + finish - 1);
        out.push_back({seed.list + begin, seed.list + finish, c.pos + seed.span, seed.span, c.pos, c.seed});
    }
}

// The hits of a block's ranges, in processing order, each given to
// emit(end, range) as a pointer into its list.
template <Variant V, typename Emit>
inline void collect_hits(const std::vector<HitRange>& ranges, int32_t query_length, Emit&& emit)
{
    for (const HitRange& range : ranges)
        for (const int32_t* k = range.begin; k < range.finish && !beyond_variant<V>(*k, range.e, query_length); ++k)
            emit(k, range);
}

// Positions first .. last - 1 of a chunk through the three stages.
// block_end(start) says where the block that starts at `start` ends (at most
// `last`); collect(ranges) takes the current block's hits, and run(end)
// processes them once the next block's ranges are on their way.
template <typename BlockEnd, typename Collect, typename Run>
void run_blocks(BlockStages& st, const std::vector<SeedIndex>& seeds, const SeedCodePlan& plan,
                const uint8_t* subject, int32_t chunk_length, int32_t first, int32_t last, BlockEnd&& block_end,
                Collect&& collect, Run&& run)
{
    auto codes = [&](int32_t from, int32_t to, std::vector<BlockCode>& into) {
        gather_codes(seeds, plan, subject, chunk_length, from, to, st.window, into);
    };
    // Stage starts: hits of `start`, ranges of `next`, codes of `after`.
    int32_t start = first;
    int32_t next = start < last ? block_end(start) : last;
    int32_t after = next < last ? block_end(next) : last;
    codes(start, next, st.codes_next);
    gather_ranges(seeds, st.codes_next, st.ranges);
    codes(next, after, st.codes_next);
    while (start < last) {
        const int32_t end = next;
        const int32_t following = after < last ? block_end(after) : last;
        codes(after, following, st.codes_after);
        collect(st.ranges);
        gather_ranges(seeds, st.codes_next, st.ranges);
        std::swap(st.codes_next, st.codes_after);
        run(end);
        start = end;
        next = after;
        after = following;
    }
}
