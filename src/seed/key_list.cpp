#include "seed/key_list.h"
#include "seed/index_build.h"
#include "seed/seed_patterns.h"
#include "seed/sparse_strand_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <sys/mman.h>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "core/work_pool.h"

namespace {

// The scan reads the lists at random: back the large ones with huge pages
// where the system offers them on request, so that those reads miss the TLB
// less. Called before the first write, while no page is mapped yet.
void advise_huge_pages(std::vector<int32_t>& v, size_t n)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    v.reserve(n);
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(v.data() + n)) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)v;
    (void)n;
#endif
}

uint64_t low_bits(int n) { return n >= 64 ? ~0ULL : (1ULL << n) - 1; }

// Marks the four homopolymer codes (weight > 11) and every two-base word
// (weight > 15) as excluded: mark(code) marks one and says whether it was
// new. Returns the number of codes newly marked.
template <typename Mark>
int64_t exclude_low_complexity(int seed, Mark&& mark_code)
{
    const std::string& pattern = gp_motif[seed];
    const int32_t weight = gv_motif_weight[seed];
    // contribution of base b at care position p, first care position most significant
    std::vector<std::array<uint32_t, 4>> contribution;
    int shift = weight;
    for (char ch : pattern) {
        if (ch != '#' && ch != '@') continue;
        const int bits = ch == '#' ? 2 : 1;
        shift -= bits;
        std::array<uint32_t, 4> c{};
        for (uint32_t b = 0; b < 4; ++b) c[b] = (bits == 2 ? b : (b & 1)) << shift;
        contribution.push_back(c);
    }
    int64_t marked = 0;
    auto mark = [&](uint32_t code) {
        if (mark_code(code)) ++marked;
    };
    const size_t care = contribution.size();
    if (weight > 11) {
        for (int b = 0; b < 4; ++b) {
            uint32_t code = 0;
            for (const auto& c : contribution) code |= c[b];
            mark(code);
        }
    }
    if (weight > 15) {
        static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
        std::vector<uint32_t> diff(care);
        for (const auto& pair : kPairs) {
            uint32_t code = 0;
            for (size_t p = 0; p < care; ++p) {
                code |= contribution[p][pair[0]];
                diff[p] = contribution[p][pair[0]] ^ contribution[p][pair[1]];
            }
            mark(code);
            // Gray-code order: each step gives one care position the other base.
            const uint64_t ways = 1ULL << care;
            for (uint64_t g = 1; g < ways; ++g) {
                code ^= diff[std::countr_zero(g)];
                mark(code);
            }
        }
    }
    return marked;
}

void warn_heavy_exclusion(int seed, int64_t removed, int64_t codes)
{
    // The exclusion depends on the seed alone: say it once per seed.
    static std::atomic<uint32_t> warned{0};
    if (2 * removed <= codes) return;
    const uint32_t bit = 1u << seed;
    if (warned.fetch_or(bit) & bit) return;
    char text[256];
    snprintf(text, sizeof text, "seed %s loses %lld of its %lld codes to the low-complexity exclusion",
             gp_motif[seed].c_str(), static_cast<long long>(removed), static_cast<long long>(codes));
    warning(text);
}

// The largest count a code may have and stay indexed: the codes of the
// classes above the trim class are fewer than trim * sqrt(N).
int64_t trim_limit(const int64_t hist[32], int64_t codes)
{
    const long double n_codes = static_cast<long double>(codes);
    const long double bound = n_codes * (1.0L - (static_cast<long double>(gv_param.trim) + 1e-32L) / sqrtl(n_codes));
    long double running = 0;
    for (int k = 0; k < 32; ++k) {
        running += hist[k];
        if (running > bound) return (int64_t{1} << (k + 1)) - 1;
    }
    return INT64_MAX;
}

// The first array of a seed, zero, with its low-complexity codes marked -2,
// as the build of either index starts.
int64_t start_index(int seed, std::vector<int32_t>& first)
{
    const int32_t weight = gv_motif_weight[seed];
    if (weight < 0 || weight > 30) allocation_error("first", "CreateKeyList");
    const int64_t codes = int64_t{1} << weight;
    try {
        advise_huge_pages(first, static_cast<size_t>(codes) + 1);
        first.assign(codes + 1, 0);
    } catch (const std::bad_alloc&) {
        allocation_error("first", "CreateKeyList");
    }
    auto mark = [&first](uint32_t code) {
        if (first[code] == -2) return false;
        first[code] = -2;
        return true;
    };
    warn_heavy_exclusion(seed, exclude_low_complexity(seed, mark), codes);
    return codes;
}

// One table of 2^weight + 1 entries does it all (a heavy seed's tables
// dominate the set-up): first counts each code's words (negative: an
// excluded code), then holds the next free slot of each kept code, and ends
// as the offsets. place_codes turns the counts into slots, trimming the codes
// of more than `limit` words (their words come off `total`); an excluded or
// trimmed code gets ~slot, which the fill passes by. Returns the codes trimmed.
int64_t place_codes(std::vector<int32_t>& first, int64_t codes, int64_t limit, int64_t& total)
{
    int64_t trimmed = 0;
    int32_t written = 0;
    for (int64_t c = 0; c < codes; ++c) {
        const int32_t n = first[c];
        if (n < 0 || n > limit) {
            if (n > 0) {
                total -= n;
                ++trimmed;
            }
            first[c] = ~written;
            continue;
        }
        first[c] = written;
        written += n;
    }
    return trimmed;
}

// After the fill each kept code's slot stands at its end, the start of the
// next code: shift them into the offsets.
void close_offsets(std::vector<int32_t>& first, int64_t codes)
{
    for (int64_t c = codes; c > 0; --c) first[c] = first[c - 1] < 0 ? ~first[c - 1] : first[c - 1];
    first[0] = 0;
}

}  // namespace

SeedCodePlan make_seed_code_plan(int first, int count)
{
    SeedCodePlan plan;
    for (int i = first; i < first + count; ++i) plan.window = std::max(plan.window, gv_motif_span[i]);
    plan.rolling = plan.window <= 32;
    for (int i = first; i < first + count; ++i) {
        SeedCodeSeed s;
        s.index = i;
        s.span = gv_motif_span[i];
        if (plan.rolling) {
            const std::string& pattern = gp_motif[i];
            const int w = plan.window;
            s.span_mask = low_bits(s.span) << (w - s.span);
            int target = 0;  // bits of the care positions after the run
            for (int end = s.span; end > 0;) {
                const char kind = pattern[end - 1];
                int start = end - 1;
                while (start > 0 && pattern[start - 1] == kind) --start;
                const int length = end - start;
                if (kind == '#') {
                    s.pair_runs.push_back({low_bits(2 * length), static_cast<uint8_t>(2 * (w - end)),
                                           static_cast<uint8_t>(target)});
                    target += 2 * length;
                } else if (kind == '@') {
                    s.parity_runs.push_back(
                        {low_bits(length), static_cast<uint8_t>(w - end), static_cast<uint8_t>(target)});
                    target += length;
                }
                end = start;
            }
        }
        plan.seeds.push_back(std::move(s));
    }
    return plan;
}

namespace {

// The dense index of one record: a table of every code (see place_codes).
// With several parts, each part counts and fills the codes of its own slice
// of the table, passing over the codes of every word of the record: the
// slices' entries and lists are disjoint, and each list is filled in
// position order, as one pass would fill it.
void create_dense_keys(const uint8_t* data, int32_t len, int seed, KeyList& keys, Feature& feature,
                       const WorkPool* pool, int32_t parts)
{
    const int64_t codes = start_index(seed, keys.first);
    std::vector<int32_t>& first = keys.first;
    parts = static_cast<int32_t>(std::clamp<int64_t>(parts, 1, codes));

    const SeedCodePlan plan = make_seed_code_plan(seed, 1);
    const int32_t span = gv_motif_span[seed];
    // With several slices the codes are computed once, in parts of the
    // record side by side, and every slice reads them (every slice computing
    // every code cost a 20 Mbp pair with 24-bit seeds a tenth of its
    // processor time).
    constexpr uint32_t kNoCode = UINT32_MAX;
    const int32_t positions = std::max(0, len - span + 1);
    std::unique_ptr<MappedArray<uint32_t>> computed;
    if (parts > 1 && span > 0 && positions > 0) {
        computed = std::make_unique<MappedArray<uint32_t>>(static_cast<size_t>(positions));
        uint32_t* at = computed->data;
        run_parts(pool, parts, [&](int32_t k) {
            const int32_t lo = static_cast<int32_t>(int64_t{positions} * k / parts);
            const int32_t hi = static_cast<int32_t>(int64_t{positions} * (k + 1) / parts);
            if (hi <= lo) return;
            std::fill(at + lo, at + hi, kNoCode);
            for_each_seed_code(data + lo, hi - lo + span - 1, plan, [](uint32_t) {},
                               [at, lo](int32_t pos, uint32_t code) { at[lo + pos] = code; });
        });
    }
    // The codes in position order, as for_each_seed_code gives them.
    auto for_each_code = [&](auto&& fetch, auto&& visit) {
        if (!computed) {
            for_each_seed_code(data, len, plan, fetch, visit);
            return;
        }
        constexpr int32_t kAhead = 16;
        const uint32_t* at = computed->data;
        for (int32_t pos = 0; pos < positions; ++pos) {
            if (pos + kAhead < positions) fetch(at[pos + kAhead]);
            if (at[pos] != kNoCode) visit(pos, at[pos]);
        }
    };
    auto slice_start = [codes, parts](int32_t k) { return static_cast<uint32_t>(codes * k / parts); };
    std::vector<int64_t> counted(static_cast<size_t>(parts), 0);
    run_parts(pool, parts, [&](int32_t k) {
        const uint32_t lo = slice_start(k), width = slice_start(k + 1) - lo;
        int64_t total = 0;
        auto fetch_first = [&](uint32_t code) {
            if (code - lo < width) __builtin_prefetch(&first[code], 1);
        };
        for_each_code(fetch_first, [&](int32_t, uint32_t code) {
            if (code - lo >= width || first[code] < 0) return;
            ++first[code];
            ++total;
        });
        counted[k] = total;
    });
    int64_t total = 0;
    for (int64_t n : counted) total += n;

    // Trim class: the codes of the classes above it are fewer than trim * sqrt(N).
    int64_t hist[32] = {};
    for (int64_t c = 0; c < codes; ++c) {
        const uint32_t n = static_cast<uint32_t>(std::max(first[c], 0));
        hist[n <= 1 ? 0 : std::bit_width(n) - 1]++;
    }
    feature.keys_removed += place_codes(first, codes, trim_limit(hist, codes), total);

    try {
        advise_huge_pages(keys.listcompress, static_cast<size_t>(total));
        keys.listcompress.assign(static_cast<size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        allocation_error("listcompress", "CreateKeyList");
    }
    run_parts(pool, parts, [&](int32_t k) {
        const uint32_t lo = slice_start(k), width = slice_start(k + 1) - lo;
        auto fetch_first = [&](uint32_t code) {
            if (code - lo < width) __builtin_prefetch(&first[code], 1);
        };
        for_each_code(fetch_first, [&](int32_t pos, uint32_t code) {
            if (code - lo < width && first[code] >= 0) keys.listcompress[first[code]++] = pos + span;
        });
    });
    close_offsets(first, codes);
}

}  // namespace

// The trim limit of one record of a batch from its counts of the codes it
// has more than once (hist[k]: codes of 2^k .. 2^(k+1) - 1 words, k >= 1).
int64_t record_trim_limit(int64_t hist[32], int64_t codes)
{
    int64_t above = 0;
    for (int k = 1; k < 32; ++k) above += hist[k];
    hist[0] = codes - above;
    return trim_limit(hist, codes);
}

namespace {


void create_dense_batch(Feature* const* records, int32_t nb_records, int seed, BatchKeyList& keys)
{
    const int64_t codes = start_index(seed, keys.first);
    std::vector<int32_t>& first = keys.first;
    const SeedCodePlan plan = make_seed_code_plan(seed, 1);

    // first: the batch's counts, as in CreateKeyList. own: the counts of the
    // record at hand, over the codes it touched; a code it trims is listed
    // and kept out of the batch counts.
    std::vector<int32_t> own;
    advise_huge_pages(own, static_cast<size_t>(codes));
    own.assign(static_cast<size_t>(codes), 0);
    std::vector<uint32_t> touched;
    std::vector<uint32_t> trimmed;
    std::vector<size_t> trimmed_from(static_cast<size_t>(nb_records) + 1, 0);
    int64_t total = 0;
    for (int32_t r = 0; r < nb_records; ++r) {
        Feature& f = *records[r];
        auto fetch_own = [&](uint32_t code) {
            __builtin_prefetch(&first[code]);
            __builtin_prefetch(&own[code], 1);
        };
        for_each_seed_code(f.sequence, f.length, plan, fetch_own, [&](int32_t, uint32_t code) {
            if (first[code] < 0) return;
            if (own[code]++ == 0) touched.push_back(code);
        });
        int64_t hist[32] = {};
        for (uint32_t code : touched)
            if (own[code] > 1) hist[std::bit_width(static_cast<uint32_t>(own[code])) - 1]++;
        const int64_t limit = record_trim_limit(hist, codes);
        for (uint32_t code : touched) {
            if (own[code] > limit) {
                ++f.keys_removed;
                trimmed.push_back(code);
            } else {
                first[code] += own[code];
                total += own[code];
            }
            own[code] = 0;
        }
        touched.clear();
        trimmed_from[r + 1] = trimmed.size();
    }

    place_codes(first, codes, INT64_MAX, total);

    try {
        keys.ends.assign(static_cast<size_t>(total), 0);
        keys.owner.assign(static_cast<size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        allocation_error("listcompress", "CreateKeyList");
    }
    // own now marks, with r + 1, the codes that record r trims.
    const int32_t span = gv_motif_span[seed];
    for (int32_t r = 0; r < nb_records; ++r) {
        for (size_t k = trimmed_from[r]; k < trimmed_from[r + 1]; ++k) own[trimmed[k]] = r + 1;
        const Feature& f = *records[r];
        auto fetch_slot = [&](uint32_t code) {
            __builtin_prefetch(&own[code]);
            __builtin_prefetch(&first[code], 1);
        };
        for_each_seed_code(f.sequence, f.length, plan, fetch_slot, [&](int32_t pos, uint32_t code) {
            if (own[code] == r + 1 || first[code] < 0) return;
            keys.ends[first[code]] = pos + span;
            keys.owner[first[code]++] = r;
        });
    }
    close_offsets(first, codes);
}

// Sorts words (a code in the bits from 32 up, `bits` of them, over a place
// below) by code, least significant digit first: stable, so that the words
// of one code keep their order of places.
void sort_by_code(MappedVector<uint64_t>& words, int bits)
{
    constexpr int kDigit = 11;
    constexpr uint64_t kMask = (uint64_t{1} << kDigit) - 1;
    MappedVector<uint64_t> other(words.size());
    std::vector<size_t> slot(size_t{1} << kDigit);
    for (int shift = 32; shift < 32 + bits; shift += kDigit) {
        std::fill(slot.begin(), slot.end(), 0);
        for (uint64_t w : words) ++slot[(w >> shift) & kMask];
        size_t sum = 0;
        for (size_t& n : slot) sum += std::exchange(n, sum);
        for (uint64_t w : words) other[slot[(w >> shift) & kMask]++] = w;
        words.swap(other);
    }
}

}  // namespace

// The codes the low-complexity rule excludes, a bit each.
MappedVector<uint64_t> excluded_codes(int seed, int64_t codes)
{
    MappedVector<uint64_t> excluded(static_cast<size_t>((codes + 63) / 64), 0);
    auto mark = [&excluded](uint32_t code) {
        uint64_t& bits = excluded[code >> 6];
        const uint64_t bit = uint64_t{1} << (code & 63);
        if (bits & bit) return false;
        bits |= bit;
        return true;
    };
    warn_heavy_exclusion(seed, exclude_low_complexity(seed, mark), codes);
    return excluded;
}

namespace {


// A sparse index over pieces of sequence put end to end (one record, or
// the records of a batch): their words sorted by code instead of counted in
// a table of every code. A piece's words of one code lie side by side, so
// its counts come from the runs; the runs a piece trims leave the list.
// Writes each kept word's end into `ends` and, when asked for, its piece
// into `owner`; removed[p] counts the codes piece p trims.
struct IndexPiece {
    const uint8_t* data;
    int32_t length;
};

void create_sparse(const std::vector<IndexPiece>& pieces, int seed, CodeOffsets& index, std::vector<int32_t>& ends,
                   std::vector<int32_t>* owner, int64_t* removed)
{
    const int32_t weight = gv_motif_weight[seed];
    if (weight < 0 || weight > 30) allocation_error("first", "CreateKeyList");
    const int64_t codes = int64_t{1} << weight;
    const size_t nb_pieces = pieces.size();
    std::vector<int64_t> start(nb_pieces + 1, 0);
    for (size_t r = 0; r < nb_pieces; ++r) start[r + 1] = start[r] + pieces[r].length;
    if (start.back() > INT32_MAX) allocation_error("listcompress", "CreateKeyList");
    std::vector<int32_t> one_piece;
    std::vector<int32_t>& who = owner ? *owner : one_piece;  // left empty without `owner` (one piece)

    MappedVector<uint64_t> words;  // code << 32 | place, pieces end to end
    try {
        const MappedVector<uint64_t> excluded = excluded_codes(seed, codes);
        words.reserve(static_cast<size_t>(start.back()));
        const SeedCodePlan plan = make_seed_code_plan(seed, 1);
        for (size_t r = 0; r < nb_pieces; ++r) {
            const uint64_t base = static_cast<uint64_t>(start[r]);
            auto add = [&](int32_t pos, uint32_t code) {
                if ((excluded[code >> 6] >> (code & 63)) & 1) return;
                words.push_back(uint64_t{code} << 32 | (base + static_cast<uint64_t>(pos)));
            };
            for_each_seed_code(pieces[r].data, pieces[r].length, plan, [](uint32_t) {}, add);
        }
        sort_by_code(words, weight);
        ends.resize(words.size());
        if (owner) who.resize(words.size());
        index.blocks.assign(static_cast<size_t>(std::max<int64_t>(1, codes / 64)), CodeBlock{});
    } catch (const std::bad_alloc&) {
        allocation_error("listcompress", "CreateKeyList");
    }

    // Each word's piece and end; within a code the pieces ascend.
    const int32_t span = gv_motif_span[seed];
    const size_t n = words.size();
    auto code_of = [&words](size_t i) { return static_cast<uint32_t>(words[i] >> 32); };
    auto piece_of = [&](size_t i) { return owner ? who[i] : 0; };
    for (size_t i = 0, r = 0; i < n; ++i) {
        if (i == 0 || code_of(i) != code_of(i - 1)) r = 0;
        const int64_t place = static_cast<int64_t>(words[i] & 0xffffffffu);
        if (start[r + 1] <= place)
            r = static_cast<size_t>(std::upper_bound(start.begin() + r + 1, start.end(), place) - start.begin()) - 1;
        if (owner) who[i] = static_cast<int32_t>(r);
        ends[i] = static_cast<int32_t>(place - start[r]) + span;
    }
    // Runs of one code and one piece, in order: visit(code, from, to, piece).
    auto for_each_run = [&](auto&& visit) {
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && code_of(j) == code_of(i) && piece_of(j) == piece_of(i)) ++j;
            visit(code_of(i), i, j, piece_of(i));
            i = j;
        }
    };
    std::vector<std::array<int64_t, 32>> hist(nb_pieces, std::array<int64_t, 32>{});
    for_each_run([&](uint32_t, size_t from, size_t to, int32_t r) {
        if (to - from > 1) hist[r][std::bit_width(to - from) - 1]++;
    });
    std::vector<int64_t> limit(nb_pieces);
    for (size_t r = 0; r < nb_pieces; ++r) limit[r] = record_trim_limit(hist[r].data(), codes);

    // Kept runs move down in place; each occupied code gets its bit, and its
    // start in `offsets` for now.
    MappedVector<int32_t> offsets;
    size_t kept = 0;
    uint32_t open = 0;  // the code whose words are being kept
    bool any = false;
    for_each_run([&](uint32_t code, size_t from, size_t to, int32_t r) {
        if (static_cast<int64_t>(to - from) > limit[r]) {
            ++removed[r];
            return;
        }
        if (!any || code != open) {
            index.blocks[code >> 6].occupied |= uint64_t{1} << (code & 63);
            offsets.push_back(static_cast<int32_t>(kept));
            open = code;
            any = true;
        }
        for (size_t i = from; i < to; ++i, ++kept) {
            ends[kept] = ends[i];
            if (owner) who[kept] = who[i];
        }
    });
    offsets.push_back(static_cast<int32_t>(kept));
    ends.resize(kept);
    if (owner) who.resize(kept);
    words = {};
    finish_blocks(index, offsets.data(), nullptr, 1);
}

}  // namespace

// Each block's rank and first word (offsets[k]: the first word of the k-th
// occupied code, one entry past the last), then its codes' ends from that
// word, in the bytes its fullest block needs; the ends are written in
// `parts` slices of the blocks, on the pool when there is one.
void finish_blocks(CodeOffsets& index, const int32_t* offsets, const WorkPool* pool, int32_t parts)
{
    int32_t rank = 0, widest = 0;
    for (CodeBlock& block : index.blocks) {
        block.rank = rank;
        block.start = offsets[rank];
        rank += std::popcount(block.occupied);
        widest = std::max(widest, offsets[rank] - block.start);
    }
    const int32_t width = widest <= UINT8_MAX ? 1 : widest <= UINT16_MAX ? 2 : 4;
    index.end_width = width;
    index.code_ends.assign(static_cast<size_t>(rank) * width, 0);
    const size_t nb_blocks = index.blocks.size();
    run_parts(pool, parts, [&](int32_t part) {
        const size_t from = nb_blocks * part / parts, to = nb_blocks * (part + 1) / parts;
        for (size_t b = from; b < to; ++b) {
            const CodeBlock& block = index.blocks[b];
            const int32_t count = std::popcount(block.occupied);
            for (int32_t k = block.rank; k < block.rank + count; ++k) {
                const int32_t end = offsets[k + 1] - block.start;
                uint8_t* at = index.code_ends.data() + static_cast<size_t>(k) * width;
                if (width == 1) {
                    *at = static_cast<uint8_t>(end);
                } else if (width == 2) {
                    const uint16_t v = static_cast<uint16_t>(end);
                    std::memcpy(at, &v, 2);
                } else {
                    std::memcpy(at, &end, 4);
                }
            }
        }
    });
    index.first.clear();
}

namespace {

bool sparse_layout(IndexLayout layout, int seed, int64_t bases, bool batch)
{
    return layout == IndexLayout::kChosen ? sparse_index(seed, bases, batch) : layout == IndexLayout::kSparse;
}

}  // namespace

bool sparse_index(int seed, int64_t bases, bool batch)
{
    const int32_t weight = gv_motif_weight[seed];
    if (weight > kDenseWeightLimit && weight <= 30) return true;
    return weight >= 12 && weight <= 30 && (int64_t{1} << weight) >= (batch ? 2 : 16) * bases;
}

int64_t index_bytes(int seed, int64_t bases, bool batch)
{
    const int64_t codes = int64_t{1} << gv_motif_weight[seed];
    return 8 * bases + (sparse_index(seed, bases, batch) ? codes / 4 + bases : 4 * codes);
}

void CreateBatchKeyList(Feature* const* records, int32_t count, int seed, BatchKeyList& keys, IndexLayout layout)
{
    int64_t bases = 0;
    for (int32_t r = 0; r < count; ++r) bases += records[r]->length;
    if (!sparse_layout(layout, seed, bases, true)) {
        create_dense_batch(records, count, seed, keys);
        return;
    }
    std::vector<IndexPiece> pieces;
    for (int32_t r = 0; r < count; ++r) pieces.push_back({records[r]->sequence, records[r]->length});
    std::vector<int64_t> removed(static_cast<size_t>(count), 0);
    create_sparse(pieces, seed, keys, keys.ends, &keys.owner, removed.data());
    for (int32_t r = 0; r < count; ++r) records[r]->keys_removed += removed[r];
}

int CreateKeyList(const uint8_t* data, int32_t len, int seed, KeyList& keys, Feature& feature, IndexLayout layout,
                  const WorkPool* pool, int32_t parts)
{
    if (!sparse_layout(layout, seed, len, false)) {
        create_dense_keys(data, len, seed, keys, feature, pool, parts);
        return 0;
    }
    int64_t removed = 0;
    if (sparse_on_pool(seed, pool, parts))
        create_sparse_strand(data, len, seed, keys, keys.listcompress, removed, *pool, parts);
    else
        create_sparse({{data, len}}, seed, keys, keys.listcompress, nullptr, &removed);
    feature.keys_removed += removed;
    return 0;
}
