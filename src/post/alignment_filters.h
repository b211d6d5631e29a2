// Filters of the printed alignments by identity, length and cover, with
// blastn's and lastz's meanings: identity is identical columns over
// alignment columns, length counts alignment columns, and a cover is the
// bases an alignment spans on one record over that record's length.
//
// To use: once the final list is sorted, hand it to filter_alignments with
// the bounds (0 lets everything through) and the record sizes of the two
// sets; the MAs that fail are unlinked and released, the others keep their
// order.
//
// runs on: the main thread, after the search; writes: the list it is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/records.h"
#include "post/sorting.h"

struct AlignmentBounds {
    double min_identity = 0.0;  // percent
    int64_t min_length = 0;     // alignment columns
    double min_query_cover = 0.0;
    double min_subject_cover = 0.0;  // percent of the record

    bool any() const;
};

// Whether one MA meets every bound; sizes are its two records' sizes.
bool passes_bounds(const MA& ma, const AlignmentBounds& bounds, int64_t query_size, int64_t subject_size);

// Unlinks and releases every MA for which keep(ma, index in the list) is
// false; the others keep their order.
template <typename Keep>
MAList retain_alignments(MAList list, Keep keep)
{
    MAList kept;
    size_t index = 0;
    for (MA* ma = list.head; ma; ++index) {
        MA* next = ma->next;
        ma->next = nullptr;
        if (keep(*ma, index)) {
            if (kept.tail) kept.tail->next = ma;
            else kept.head = ma;
            kept.tail = ma;
        } else {
            free_MA(ma);
        }
        ma = next;
    }
    return kept;
}

MAList filter_alignments(MAList list, const AlignmentBounds& bounds, const std::vector<int32_t>& query_sizes,
                         const std::vector<int32_t>& subject_sizes);
