// Self-comparison hygiene: the copies of alignments that comparing a file
// with itself makes, left out of a result list on request.
//
// runs on: the main thread, after the search or the merge; writes: the list
// it is given (MAs left out are released with their anchors).
//
// In a comparison of a file with itself every record also meets itself, and
// every alignment between two places shows up twice, once from each side
// (recA against recB and recB against recA; within one record, A against B
// and B against A). A trivial alignment is a record with itself on the
// forward strand along the main diagonal (same start and end on both sides).
// Of two mirror copies the one kept is the one whose query lies first:
// the lower record number, or within one record the lower forward start (then
// the lower forward end); an alignment that is its own mirror stays.
#pragma once

#include <cstdint>
#include <vector>

#include "post/sorting.h"

struct SelfCopyRules {
    bool no_trivial = false;
    bool no_mirror = false;
};

// `query_sizes`: the size of every record, to turn reverse-strand query
// positions into forward ones. Keeps the order of what stays.
MAList drop_self_copies(MAList list, const SelfCopyRules& rules, const std::vector<int32_t>& query_sizes);
