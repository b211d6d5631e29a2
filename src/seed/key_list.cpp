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

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"

namespace {

uint64_t low_bits(int n) { return n >= 64 ? ~0ULL : (1ULL << n) - 1; }

// Calls visit(pos, code) for every word of data[0 .. len - 1] under `seed`
// that has a code, in increasing pos.
template <typename Visit>
void for_each_seed_code(const uint8_t* data, int32_t len, int seed, Visit&& visit)
{
    const SeedCodePlan plan = make_seed_code_plan(seed, 1);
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
    for (int32_t pos = 0; pos <= len - span; ++pos) {
        push_base(window, data[pos + span - 1]);
        if (window_seed_code(s, window, code)) visit(pos, code);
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
    const int32_t weight = gv_motif_weight[seed];
    if (weight < 0 || weight > 30) allocation_error("first", "CreateKeyList");
    const int64_t codes = int64_t{1} << weight;

    std::vector<int32_t> count;
    try {
        keys.first.assign(codes + 1, -1);
    } catch (const std::bad_alloc&) {
        allocation_error("first", "CreateKeyList");
    }
    try {
        count.assign(codes, 0);
    } catch (const std::bad_alloc&) {
        allocation_error("count", "CreateKeyList");
    }
    std::vector<int32_t>& first = keys.first;

    warn_heavy_exclusion(seed, exclude_low_complexity(seed, first), codes);

    int64_t total = 0;
    for_each_seed_code(data, len, seed, [&](int32_t, uint32_t code) {
        if (first[code] == -2) return;
        ++count[code];
        ++total;
    });

    // Trim class: the codes of the classes above it are fewer than trim * sqrt(N).
    int64_t hist[32] = {};
    for (int64_t c = 0; c < codes; ++c) {
        const uint32_t n = static_cast<uint32_t>(count[c]);
        hist[n <= 1 ? 0 : std::bit_width(n) - 1]++;
    }
    const long double n_codes = static_cast<long double>(codes);
    const long double bound = n_codes * (1.0L - (static_cast<long double>(gv_param.trim) + 1e-32L) / sqrtl(n_codes));
    int64_t limit = INT64_MAX;
    long double running = 0;
    for (int k = 0; k < 32; ++k) {
        running += hist[k];
        if (running > bound) {
            limit = (int64_t{1} << (k + 1)) - 1;
            break;
        }
    }

    // Offsets of the kept codes; excluded and trimmed codes get an empty range.
    int32_t written = 0;
    for (int64_t c = 0; c < codes; ++c) {
        if (count[c] > limit) {
            total -= count[c];
            ++feature.keys_removed;
            count[c] = 0;
        }
        first[c] = written;
        written += count[c];
        count[c] = first[c];  // from here on: the next free slot of code c
    }
    first[codes] = written;

    try {
        keys.listcompress.assign(static_cast<size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        allocation_error("listcompress", "CreateKeyList");
    }
    const int32_t span = gv_motif_span[seed];
    for_each_seed_code(data, len, seed, [&](int32_t pos, uint32_t code) {
        if (count[code] < first[code + 1]) keys.listcompress[count[code]++] = pos + span;
    });
    return 0;
}
