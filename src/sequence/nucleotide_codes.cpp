// The nucleotide code tables and the run's sequence sets.
#include "sequence/sequence_set.h"


const char code_letter[33] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

// Two-bit base of each code: R reads as A, Y as C, U as T, any other
// ambiguity as A.
const uint8_t code_base[32] = {
    0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};

// IUPAC complement; the lowercase bit is kept (u gives a).
const uint8_t code_complement[32] = {
    3, 2, 1, 0, 5, 4, 6, 0, 11, 9, 10, 8, 15, 14, 13, 12,
    19, 18, 17, 16, 21, 20, 22, 16, 27, 25, 26, 24, 31, 30, 29, 28};

// N and the two- and three-base ambiguity codes never take part in a seed.
uint8_t seed_excluded[32] = {
    0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {
constexpr std::array<uint8_t, 256> build_letter_codes()
{
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = 0xFF;
    constexpr char letters[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
    for (int code = 0; code < 32; ++code) table[static_cast<uint8_t>(letters[code])] = static_cast<uint8_t>(code);
    return table;
}
}  // namespace

constinit const std::array<uint8_t, 256> gv_letter_code = build_letter_codes();

SequenceSet gv_query_set;
SequenceSet gv_subject_storage;
const SequenceSet* gp_subject_set = &gv_query_set;
std::vector<uint8_t> gv_data_rev;
std::vector<int32_t> gv_dots;
int32_t gv_nb_files = 0;
