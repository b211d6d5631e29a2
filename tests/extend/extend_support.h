// Shared set-up of the extension tests: nucleotide encoding, the default
// scoring matrix built from the four costs, the chaining distances, and a
// Feature with its work buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"

namespace extend_test {

inline uint8_t code_of(char letter)
{
    static const char letters[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
    const char* at = strchr(letters, letter);
    return static_cast<uint8_t>(at - letters);
}

// Codes of the text, followed by one N, as the reader leaves them.
inline std::vector<uint8_t> encode(const std::string& text)
{
    std::vector<uint8_t> codes;
    for (char ch : text) codes.push_back(code_of(ch));
    codes.push_back(code_of('N'));
    return codes;
}

// The four-cost build with the default costs (match 5, transversion -4,
// transition -3, other -4) and the U rule.
inline void build_default_matrix()
{
    auto scored = [](int code) { return (code % 16) <= 5; };
    int32_t max_cost = 0;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            int32_t v = -4;
            if (scored(r) && scored(c)) v = (r % 16 == c % 16) ? 5 : (r % 2 == c % 2) ? -3 : -4;
            gv_matrix[r][c] = v;
            max_cost = std::max(max_cost, v < 0 ? -v : v);
        }
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const bool ur = r == 7 || r == 23;
            const bool uc = c == 7 || c == 23;
            if (ur && uc)
                gv_matrix[r][c] = gv_matrix[3][3];
            else if (uc)
                gv_matrix[r][c] = gv_matrix[r][3];
            else if (ur)
                gv_matrix[r][c] = gv_matrix[3][c];
        }
    gv_param.max_cost = max_cost;
}

inline void set_distances(int32_t rho, int32_t delta)
{
    gv_rho = rho;
    gv_delta = delta;
    gv_rho_delta = rho + delta + 1;
}

// Default parameters, matrix and distances (rho 135, delta 6).
inline void reset_globals()
{
    gv_param = ParameterSet{};
    build_default_matrix();
    set_distances(135, 6);
}

inline std::unique_ptr<Feature> make_feature(size_t cells = kBuffer01Cells)
{
    auto feature = std::make_unique<Feature>();
    feature->buffer01.assign(cells, 0);
    return feature;
}

// A deterministic pseudo-random ACGT text.
inline std::string random_bases(uint32_t& state, size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        s.push_back("ACGT"[(state >> 28) & 3]);
    }
    return s;
}

// The next number of a deterministic pseudo-random sequence (24 bits).
inline uint32_t next_random(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}


// Which codes random_sequence draws from.
enum class Letters { Acgt, WithN, UpperCase, AllCodes };

inline std::vector<uint8_t> random_sequence(uint32_t& state, size_t length, Letters letters)
{
    std::vector<uint8_t> codes(length);
    for (uint8_t& code : codes) {
        const uint32_t roll = next_random(state);
        switch (letters) {
        case Letters::Acgt: code = static_cast<uint8_t>(roll & 3); break;
        case Letters::WithN: code = static_cast<uint8_t>(roll % 10 == 0 ? code_of('N') : roll & 3); break;
        case Letters::UpperCase: code = static_cast<uint8_t>(roll & 15); break;  // codes up to B
        case Letters::AllCodes: code = static_cast<uint8_t>(roll & 31); break;
        }
    }
    return codes;
}

}  // namespace extend_test
