// Sorting and merging of MA lists: a stable descending radix sort over list
// links by the -s key, the merge of a chunk's two strands, and the insertion
// of a chunk's list into the global result list.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/parameter_set.h"

struct Feature;
struct MA;

struct MAList {
    MA* head = nullptr;
    MA* tail = nullptr;
};

// Key of a units digit 0..8 and chunk key of a tens digit (nullptr for 0..3).
MAKeyFunction sort_key_of_digit(int units);
MAKeyFunction chunk_key_of_digit(int tens);

constexpr uint32_t kSortStartBit = 1u << 30;

MAList radix_sort_MA(MAList list, uint32_t bit);
MAList radix_sort_MA_runs(MAList list, uint32_t bit);
void sort_strand_MA(Feature& feature);
MAList merge_strands_MA(Feature& forward, Feature& reverse);
void MergeSort_MALists(MAList chunk);

// The global result list, changed only under gv_result_lock.
extern MAList gv_results;
extern std::mutex gv_result_lock;
