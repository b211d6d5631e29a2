// Seed index of one query strand: for a seed code c, the end positions of the
// indexed words with that code are listcompress[first[c]] .. listcompress[first[c + 1] - 1],
// ascending. Low-complexity codes are excluded and over-represented codes
// trimmed (-t); the trimmed count goes to feature.keys_removed.
#pragma once

#include <cstdint>
#include <vector>

struct Feature;

struct KeyList {
    std::vector<int32_t> first;         // 2^weight + 1 entries
    std::vector<int32_t> listcompress;  // one entry per indexed word
};

int CreateKeyList(const uint8_t* data, int32_t len, int seed, KeyList& keys, Feature& feature);
