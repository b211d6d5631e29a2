// Seed index of one query strand: for a seed code c, the end positions of the
// indexed words with that code are listcompress[first[c]] .. listcompress[first[c + 1] - 1]
// (or the range of the sparse offsets below), ascending. Low-complexity codes
// are excluded and over-represented codes trimmed (-t); the trimmed count
// goes to feature.keys_removed.
//
// The index and the scan compute seed codes incrementally: SeedCodeWindow
// keeps the last `window` bases of a sequence packed two bits (and one
// parity bit) per base, and a SeedCodePlan turns that window into the code
// of each planned seed with a few shifts and masks per run of care positions.
// The codes are those of the seed-code rule; seeds longer than 32 bases fall
// back to reading the word base by base.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sequence/sequence_set.h"

struct Feature;
struct WorkPool;

// A seed's code offsets: the words of code c are first[c] .. first[c + 1] - 1
// of its list, in a table of 2^weight + 1 entries. A heavy seed over few
// bases leaves most of its codes without a word, and such a table would
// outweigh the list: its offsets are then sparse, `first` stays empty and
// the codes go 64 to a block, which holds a bit per occupied code, the
// number of occupied codes before it (its rank) and its first word. Each
// occupied code keeps only where its words end, counted from its block's
// first word, in as few bytes as the fullest block needs (1, 2 or 4): the
// words of a block's j-th occupied code run from the (j-1)-th one's end (the
// block's first word for j = 0) to its own. Both layouts list the same words
// in the same order.
struct CodeBlock {
    uint64_t occupied = 0;
    int32_t rank = 0;
    int32_t start = 0;
};

struct CodeOffsets {
    std::vector<int32_t> first;      // 2^weight + 1 entries, or none when sparse
    std::vector<CodeBlock> blocks;   // sparse: 2^weight / 64, at least one
    std::vector<uint8_t> code_ends;  // sparse: an end an occupied code, end_width bytes each
    int32_t end_width = 1;
};

// Seed index of one query strand (see the top of this file).
struct KeyList : CodeOffsets {
    std::vector<int32_t> listcompress;  // one entry per indexed word
};

// One seed's index over a batch of query records (each record's codes are
// its Feature's sequence and length): the words of code c end at
// ends[first[c]] .. ends[first[c + 1] - 1] (or the sparse offsets' range),
// each in record owner[...] (its place in the batch), ordered by record,
// then by end. Every record is trimmed against its own counts, as its own
// key list would be, and counts its trimmed codes in its own keys_removed.
struct BatchKeyList : CodeOffsets {
    std::vector<int32_t> ends;
    std::vector<int32_t> owner;
};

// kChosen: sparse where sparse_index says so; the others force a layout
// (for the tests and benchmarks that compare them).
enum class IndexLayout { kChosen, kDense, kSparse };

// Whether an index of `bases` query bases (a record batch's, or one
// strand's) gets sparse offsets for a seed, and about how many bytes that
// seed's index then holds, lists included. The sparse offsets cost a second
// dependent load at every subject position; a record batch, one of many
// small scans at once, takes them where the table would have two codes a
// base, a strand (whose scan reads its offsets more often than its lists
// with heavy seeds) only where it would have sixteen.
// Seeds heavier than kDenseWeightLimit always take the sparse offsets: a
// table of 2^27 or 2^28 offsets (0.5 or 1 GiB for each seed of each strand)
// would outweigh the lists of all but the longest records, and the strands
// of one record, holding it twice, would wait for one another.
constexpr int32_t kDenseWeightLimit = 26;
bool sparse_index(int seed, int64_t bases, bool batch);
int64_t index_bytes(int seed, int64_t bases, bool batch);

// With a pool, a dense index is built in `parts` slices of its codes side
// by side (the same index).
int CreateKeyList(const uint8_t* data, int32_t len, int seed, KeyList& keys, Feature& feature,
                  IndexLayout layout = IndexLayout::kChosen, const WorkPool* pool = nullptr, int32_t parts = 1);

void CreateBatchKeyList(Feature* const* records, int32_t count, int seed, BatchKeyList& keys,
                        IndexLayout layout = IndexLayout::kChosen);

// The i-th end of a sparse index's code_ends.
inline int32_t code_end_at(const uint8_t* code_ends, int32_t width, int32_t i)
{
    if (width == 1) return code_ends[i];
    if (width == 2) {
        uint16_t v;
        std::memcpy(&v, code_ends + 2 * static_cast<int64_t>(i), 2);
        return v;
    }
    int32_t v;
    std::memcpy(&v, code_ends + 4 * static_cast<int64_t>(i), 4);
    return v;
}

// The words [begin, finish) of `code` in a sparse index.
inline void sparse_code_range(const CodeBlock* blocks, const uint8_t* code_ends, int32_t width, uint32_t code,
                              int32_t& begin, int32_t& finish)
{
    const CodeBlock& block = blocks[code >> 6];
    const uint64_t bit = uint64_t{1} << (code & 63);
    if (!(block.occupied & bit)) {
        begin = finish = 0;
        return;
    }
    const int32_t j = std::popcount(block.occupied & (bit - 1));
    const int32_t k = block.rank + j;
    begin = block.start + (j == 0 ? 0 : code_end_at(code_ends, width, k - 1));
    finish = block.start + code_end_at(code_ends, width, k);
}

// The words [begin, finish) of `code` in either layout: the dense table
// `first`, or (null `first`) the sparse offsets.
inline void offsets_range(const int32_t* first, const CodeBlock* blocks, const uint8_t* code_ends, int32_t width,
                          uint32_t code, int32_t& begin, int32_t& finish)
{
    if (first) {
        begin = first[code];
        finish = first[code + 1];
    } else {
        sparse_code_range(blocks, code_ends, width, code, begin, finish);
    }
}

inline void code_range(const CodeOffsets& index, uint32_t code, int32_t& begin, int32_t& finish)
{
    offsets_range(index.first.empty() ? nullptr : index.first.data(), index.blocks.data(), index.code_ends.data(),
                  index.end_width, code, begin, finish);
}

// The last bases pushed, newest in the low bits.
struct SeedCodeWindow {
    uint64_t pairs = 0;     // two-bit base values
    uint64_t parity = 0;    // base value mod 2 (the "@" class)
    uint64_t excluded = 0;  // 1 for a base excluded from seeds
};

struct SeedCodeRun {
    uint64_t mask;  // 2 bits per "#", 1 bit per "@" of the run
    uint8_t source; // shift of the run's last base in the window
    uint8_t target; // shift of the run in the code
};

struct SeedCodeSeed {
    int32_t index = 0;  // entry of the seed table
    int32_t span = 0;
    uint64_t span_mask = 0;  // window bits of the word's bases
    std::vector<SeedCodeRun> pair_runs;
    std::vector<SeedCodeRun> parity_runs;
};

struct SeedCodePlan {
    int32_t window = 0;    // the longest planned span
    bool rolling = false;  // window <= 32: codes come from SeedCodeWindow
    std::vector<SeedCodeSeed> seeds;
};

// A plan for seeds first .. first + count - 1 of the seed table, in order.
SeedCodePlan make_seed_code_plan(int first, int count);

inline void push_base(SeedCodeWindow& window, uint8_t code)
{
    const uint64_t value = code_base[code & 31];
    window.pairs = (window.pairs << 2) | value;
    window.parity = (window.parity << 1) | (value & 1);
    window.excluded = (window.excluded << 1) | (seed_excluded[code & 31] ? 1 : 0);
}

// Code of the word that starts plan.window - 1 bases before the newest one.
inline bool window_seed_code(const SeedCodeSeed& seed, const SeedCodeWindow& window, uint32_t& code)
{
    if (window.excluded & seed.span_mask) return false;
    uint64_t c = 0;
    for (const SeedCodeRun& r : seed.pair_runs) c |= ((window.pairs >> r.source) & r.mask) << r.target;
    for (const SeedCodeRun& r : seed.parity_runs) c |= ((window.parity >> r.source) & r.mask) << r.target;
    code = static_cast<uint32_t>(c);
    return true;
}

