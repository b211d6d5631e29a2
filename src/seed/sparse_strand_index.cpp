#include "seed/sparse_strand_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <new>
#include <utility>

#include "core/failure.h"
#include "core/process_state.h"
#include "core/work_pool.h"
#include "seed/index_build.h"

namespace {

// The top code bits that choose a word's bucket.
constexpr int kBucketBits = 12;

// Sorts the n words at `words` by their code bits below `bits` (the code
// from bit 32 up), least significant digit first, through `other`: stable.
void sort_bucket(uint64_t* words, uint64_t* other, size_t n, int bits)
{
    constexpr int kDigit = 8;
    constexpr uint64_t kMask = (uint64_t{1} << kDigit) - 1;
    uint64_t* from = words;
    uint64_t* to = other;
    for (int shift = 32; shift < 32 + bits; shift += kDigit) {
        size_t slot[kMask + 1] = {};
        for (size_t i = 0; i < n; ++i) ++slot[(from[i] >> shift) & kMask];
        size_t sum = 0;
        for (size_t& count : slot) sum += std::exchange(count, sum);
        for (size_t i = 0; i < n; ++i) to[slot[(from[i] >> shift) & kMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != words) std::copy(from, from + n, words);
}

}  // namespace

// The words go into buckets of their top code bits (each part of the strand
// counts, then places, its own words, so that a bucket holds them in
// position order), each bucket is sorted on its own, and the trimming, the
// kept words and the occupied codes come bucket by bucket. A bucket covers
// whole code blocks, so no two buckets write one block.
void create_sparse_strand(const uint8_t* data, int32_t len, int seed, CodeOffsets& index, std::vector<int32_t>& ends,
                          int64_t& removed, const WorkPool& pool, int32_t parts)
{
    const int32_t weight = gv_motif_weight[seed];
    const int64_t codes = int64_t{1} << weight;
    const int shift = weight - kBucketBits;
    constexpr size_t kBuckets = size_t{1} << kBucketBits;
    const int32_t span = gv_motif_span[seed];
    const int32_t positions = std::max(0, len - span + 1);
    const SeedCodePlan plan = make_seed_code_plan(seed, 1);
    // Each part keeps a count for every bucket.
    constexpr int32_t kMostParts = 64;
    parts = std::clamp(parts, 1, kMostParts);
    auto part_start = [positions, parts](int32_t k) {
        return static_cast<int32_t>(int64_t{positions} * k / parts);
    };
    try {
        const MappedVector<uint64_t> excluded = excluded_codes(seed, codes);
        // visit(pos, code) for the words of part k that are not excluded
        auto for_part = [&](int32_t k, auto&& visit) {
            const int32_t lo = part_start(k), hi = part_start(k + 1);
            if (hi <= lo) return;
            for_each_seed_code(data + lo, hi - lo + span - 1, plan, [](uint32_t) {}, [&](int32_t pos, uint32_t code) {
                if (!((excluded[code >> 6] >> (code & 63)) & 1)) visit(lo + pos, code);
            });
        };
        // at[k * kBuckets + b]: where part k's next word of bucket b goes
        std::vector<int64_t> at(static_cast<size_t>(parts) * kBuckets, 0);
        run_parts(&pool, parts, [&](int32_t k) {
            int64_t* count = at.data() + static_cast<size_t>(k) * kBuckets;
            for_part(k, [count, shift](int32_t, uint32_t code) { ++count[code >> shift]; });
        });
        std::vector<int64_t> bucket_start(kBuckets + 1, 0);
        int64_t total = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            bucket_start[b] = total;
            for (int32_t k = 0; k < parts; ++k) total += std::exchange(at[k * kBuckets + b], total);
        }
        bucket_start[kBuckets] = total;
        MappedArray<uint64_t> words(static_cast<size_t>(total));  // code << 32 | pos
        run_parts(&pool, parts, [&](int32_t k) {
            int64_t* next = at.data() + static_cast<size_t>(k) * kBuckets;
            for_part(k, [&words, next, shift](int32_t pos, uint32_t code) {
                words[next[code >> shift]++] = uint64_t{code} << 32 | static_cast<uint32_t>(pos);
            });
        });

        // Buckets are handed out one at a time: repeats make some far fuller.
        auto each_bucket = [&](auto&& body) {
            std::atomic<size_t> next{0};
            run_parts(&pool, parts, [&](int32_t k) {
                for (size_t b = next++; b < kBuckets; b = next++) body(k, b);
            });
        };
        // Runs of one code in bucket b: visit(code, from, to).
        auto for_each_run = [&](size_t b, auto&& visit) {
            const size_t end = static_cast<size_t>(bucket_start[b + 1]);
            for (size_t i = static_cast<size_t>(bucket_start[b]); i < end;) {
                const uint32_t code = static_cast<uint32_t>(words[i] >> 32);
                size_t j = i + 1;
                while (j < end && static_cast<uint32_t>(words[j] >> 32) == code) ++j;
                visit(code, i, j);
                i = j;
            }
        };
        // Each bucket sorted on the code bits below its own, least
        // significant digit first: stable, so the words of one code keep
        // their position order. Its runs by class of length (class c: 2^c to
        // 2^(c+1) - 1 words), their codes and their words.
        std::vector<std::vector<uint64_t>> scratch(static_cast<size_t>(parts));
        std::vector<std::array<int64_t, 32>> runs(kBuckets), run_words(kBuckets);
        each_bucket([&](int32_t k, size_t b) {
            uint64_t* first = words.data + bucket_start[b];
            const size_t n = static_cast<size_t>(bucket_start[b + 1] - bucket_start[b]);
            std::vector<uint64_t>& other = scratch[k];
            if (other.size() < n) other.resize(n);
            sort_bucket(first, other.data(), n, shift);
            runs[b].fill(0);
            run_words[b].fill(0);
            for_each_run(b, [&](uint32_t, size_t from, size_t to) {
                const int c = std::bit_width(to - from) - 1;
                ++runs[b][c];
                run_words[b][c] += static_cast<int64_t>(to - from);
            });
        });
        scratch = {};
        int64_t hist[32] = {};
        for (const std::array<int64_t, 32>& r : runs)
            for (int c = 1; c < 32; ++c) hist[c] += r[c];
        const int64_t limit = record_trim_limit(hist, codes);

        // A trim limit is a class's top (2^(c+1) - 1) or none: a class is
        // kept or trimmed whole. Per bucket: kept words, occupied codes,
        // trimmed codes; then each bucket writes its kept ends and its codes'
        // first words in place.
        auto class_kept = [limit](int c) { return (int64_t{1} << (c + 1)) - 1 <= limit; };
        std::vector<int64_t> kept(kBuckets + 1, 0), occupied(kBuckets + 1, 0);
        for (size_t b = 0; b < kBuckets; ++b) {
            for (int c = 0; c < 32; ++c) {
                if (class_kept(c)) {
                    kept[b] += run_words[b][c];
                    occupied[b] += runs[b][c];
                } else {
                    removed += runs[b][c];
                }
            }
        }
        int64_t nb_kept = 0, nb_occupied = 0;
        for (size_t b = 0; b <= kBuckets; ++b) {
            nb_kept += std::exchange(kept[b], nb_kept);
            nb_occupied += std::exchange(occupied[b], nb_occupied);
        }
        ends.resize(static_cast<size_t>(kept[kBuckets]));
        index.blocks.assign(static_cast<size_t>(codes / 64), CodeBlock{});
        MappedArray<int32_t> offsets(static_cast<size_t>(occupied[kBuckets]) + 1);
        each_bucket([&](int32_t, size_t b) {
            int64_t word = kept[b], code_at = occupied[b];
            for_each_run(b, [&](uint32_t code, size_t from, size_t to) {
                if (!class_kept(std::bit_width(to - from) - 1)) return;
                index.blocks[code >> 6].occupied |= uint64_t{1} << (code & 63);
                offsets[static_cast<size_t>(code_at++)] = static_cast<int32_t>(word);
                for (size_t i = from; i < to; ++i)
                    ends[static_cast<size_t>(word++)] = static_cast<int32_t>(words[i] & 0xffffffffu) + span;
            });
        });
        offsets[static_cast<size_t>(occupied[kBuckets])] = static_cast<int32_t>(kept[kBuckets]);
        finish_blocks(index, offsets.data, &pool, parts);
    } catch (const std::bad_alloc&) {
        allocation_error("listcompress", "CreateKeyList");
    }
}

// A long strand only (a short one's build is over before the jobs would
// start), and codes enough that each bucket holds whole blocks.
bool sparse_on_pool(int seed, const WorkPool* pool, int32_t parts)
{
    return pool && parts > 1 && gv_motif_weight[seed] >= kBucketBits + 6 && gv_motif_span[seed] > 0;
}

