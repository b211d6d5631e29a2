// The best alignments of a comparison, in the manner of MUMmer's
// delta-filter -q, -r and -1 as its manual describes them: each base of each
// query record goes to its best hit (query-best), each base of each subject
// record likewise (subject-best), and the one-to-one set is what both keep.
//
// The rule, for one side: alignments are taken from the heaviest down, the
// weight being length x identity, which is the count of identical columns.
// An alignment is kept when at least one of its bases on that side's record
// is not yet taken by a heavier kept alignment and the taken ones are at
// most `overlap` percent of its bases there (100, delta-filter's default -o,
// allows any overlap: an alignment is kept as soon as it is the best hit of
// one base); its bases are then taken. Both strands of the query map onto
// the forward record. Equal weights are ordered by score, then by the
// positions, strand and records, so that the result depends neither on the
// thread count nor on the order of equal alignments in the list.
//
// To use: select_best with the MAs in list order and the query record sizes;
// it returns, per MA, its MAMark (records.h) under the rule, or kMarkNone for
// every MA under kKeepAll.
//
// runs on: the main thread, after the search; writes: nothing it is handed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/parameter_set.h"
#include "core/records.h"

// Per MA, in the order given: kMarkPrimary for the heaviest kept alignment
// of its query record, kMarkSupplementary for the record's other kept ones,
// kMarkSecondary for those not kept.
std::vector<uint8_t> select_best(const std::vector<const MA*>& mas, KeepRule rule, double overlap,
                                 const std::vector<int32_t>& query_sizes);

// Whether a mark is that of a kept alignment.
inline bool is_kept(uint8_t mark) { return mark == kMarkPrimary || mark == kMarkSupplementary; }
