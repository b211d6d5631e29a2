// Generated sequences shared by the benchmarks: random codes over A, C, G, T
// and a diverged copy (25% substitutions, 4% deletions, 4% insertions).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

inline std::vector<uint8_t> random_codes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& c : v) c = static_cast<uint8_t>(rng() & 3);
    return v;
}

// The copy is cut to at most `length` codes.
inline std::vector<uint8_t> diverged_copy(const std::vector<uint8_t>& s, unsigned seed, size_t length)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(s.size() + s.size() / 10);
    for (uint8_t c : s) {
        const unsigned roll = rng() % 100;
        if (roll < 4) continue;                                       // deletion
        if (roll < 8) out.push_back(static_cast<uint8_t>(rng() & 3));  // insertion
        out.push_back(rng() % 100 < 25 ? static_cast<uint8_t>((c + 1 + rng() % 3) & 3) : c);
    }
    out.resize(std::min<size_t>(out.size(), length));
    return out;
}

}  // namespace bench
