// The reverse strand of the query set and the progress-dot budget.
#include <new>

#include "core/failure.h"
#include "sequence/sequence_set.h"

std::vector<uint8_t> CreateDataReverseComplement(const SequenceSet& set)
{
    std::vector<uint8_t> data_rev;
    try {
        data_rev.assign(static_cast<size_t>(set.size) + 1, kCodeN);
    } catch (const std::bad_alloc&) {
        allocation_error("data_rev", "CreateDataReverseComplement");
    }
    // Each chunk is reversed in its own index range, so the chunk table of
    // the set describes the reverse strand too.
    for (int32_t j = 0; j < set.nbchunks; ++j) {
        const int64_t size = set.chunksize[j];
        if (size <= 0) continue;
        const uint8_t* forward = set.data.data() + set.chunkstart[j];
        uint8_t* reverse = data_rev.data() + set.chunkstart[j];
        for (int64_t k = 0; k < size; ++k) reverse[k] = code_complement[forward[size - 1 - k] & 31];
    }
    data_rev[set.size] = kCodeN;
    return data_rev;
}

std::vector<int32_t> ComputeDotsTable(const SequenceSet& set, int32_t budget)
{
    std::vector<int32_t> dots;
    try {
        dots.assign(static_cast<size_t>(set.nbchunks), 0);
    } catch (const std::bad_alloc&) {
        allocation_error("dots", "ComputeDotsTable");
    }
    int64_t total = 0;
    for (int32_t j = 0; j < set.nbchunks; ++j) total += set.chunksize[j];
    if (total <= 0) return dots;
    // After chunk j, ceil(budget * C_j / total) dots are handed out; the
    // products stay exact in 128 bits whatever the set's size.
    int64_t handed = 0;
    int64_t cumulated = 0;
    for (int32_t j = 0; j < set.nbchunks; ++j) {
        cumulated += set.chunksize[j];
        const __int128 product = static_cast<__int128>(budget) * cumulated;
        const int64_t after = static_cast<int64_t>((product + total - 1) / total);
        dots[j] = static_cast<int32_t>(after - handed);
        handed = after;
    }
    return dots;
}
