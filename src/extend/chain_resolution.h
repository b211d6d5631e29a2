// Chain resolution: turns one chain of tuples into zero or more MAs appended
// to the Feature's list, and leaves the chain without tuples.
#pragma once

#include <cstdint>

struct Feature;
struct Tuple;
struct TupleList;

void tuple_list_to_MA(TupleList* chain, const uint8_t* query, int32_t query_length, const uint8_t* subject,
                      int32_t subject_length, Feature& feature);

// Makes two consecutive tuples of one alignment disjoint.
void RESOLVE_OVERLAPS(Tuple* a, Tuple* b, int32_t diag_offset);

// Entropy in bits of the k-letter words of sequence[start .. start + length - 1].
double Entropy(const uint8_t* sequence, int32_t start, int32_t length, int k);
