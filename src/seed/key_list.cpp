#include "seed/key_list.h"
#include "seed/seed_patterns.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include <sys/mman.h>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"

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

// Calls visit(pos, code) for every word of data[0 .. len - 1] under the
// plan's one seed that has a code, in increasing pos; fetch(code) a little
// before each visit.
template <typename Fetch, typename Visit>
void for_each_seed_code(const uint8_t* data, int32_t len, const SeedCodePlan& plan, Fetch&& fetch, Visit&& visit)
{
    const int seed = plan.seeds[0].index;
    const SeedCodeSeed& s = plan.seeds[0];
    const int32_t span = s.span;
    if (len < span) return;
    uint32_t code = 0;
    if (!plan.rolling) {
        for (int32_t pos = 0; pos <= len - span; ++pos)
            if (seed_code(data + pos, seed, code)) visit(pos, code);
        return;
    }
    if (span == 0) {
        for (int32_t pos = 0; pos <= len; ++pos) visit(pos, 0u);
        return;
    }
    SeedCodeWindow window;
    for (int32_t j = 0; j < span - 1; ++j) push_base(window, data[j]);
    // The visits read tables at random by code: the codes of a block come
    // first, so that `fetch` can bring each code's entries in before them.
    constexpr int32_t kCodeBlock = 256;
    int32_t positions[kCodeBlock];
    uint32_t codes[kCodeBlock];
    for (int32_t start = 0; start <= len - span; start += kCodeBlock) {
        const int32_t end = std::min(len - span + 1, start + kCodeBlock);
        int32_t n = 0;
        for (int32_t pos = start; pos < end; ++pos) {
            push_base(window, data[pos + span - 1]);
            if (!window_seed_code(s, window, code)) continue;
            fetch(code);
            positions[n] = pos;
            codes[n++] = code;
        }
        for (int32_t i = 0; i < n; ++i) visit(positions[i], codes[i]);
    }
}

// Marks the four homopolymer codes (weight > 11) and every two-base word
// (weight > 15) as excluded; returns the number of codes newly marked.
int64_t exclude_low_complexity(int seed, std::vector<int32_t>& first)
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
        if (first[code] != -2) {
            first[code] = -2;
            ++marked;
        }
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
    warn_heavy_exclusion(seed, exclude_low_complexity(seed, first), codes);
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

int CreateKeyList(const uint8_t* data, int32_t len, int seed, KeyList& keys, Feature& feature)
{
    const int64_t codes = start_index(seed, keys.first);
    std::vector<int32_t>& first = keys.first;

    const SeedCodePlan plan = make_seed_code_plan(seed, 1);
    int64_t total = 0;
    auto fetch_first = [&](uint32_t code) { __builtin_prefetch(&first[code], 1); };
    for_each_seed_code(data, len, plan, fetch_first, [&](int32_t, uint32_t code) {
        if (first[code] < 0) return;
        ++first[code];
        ++total;
    });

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
    const int32_t span = gv_motif_span[seed];
    for_each_seed_code(data, len, plan, fetch_first, [&](int32_t pos, uint32_t code) {
        if (first[code] >= 0) keys.listcompress[first[code]++] = pos + span;
    });
    close_offsets(first, codes);
    return 0;
}

void CreateBatchKeyList(Feature* const* records, int32_t nb_records, int seed, BatchKeyList& keys)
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
        int64_t above = 0;
        for (int k = 1; k < 32; ++k) above += hist[k];
        hist[0] = codes - above;
        const int64_t limit = trim_limit(hist, codes);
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
