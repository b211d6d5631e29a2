// Chain resolution: turns one chain of tuples into zero or more MAs appended
// to the Feature's list, and leaves the chain without tuples.
#pragma once

#include <cstddef>
#include <cstdint>

struct Feature;
struct Tuple;
struct TupleList;

void tuple_list_to_MA(TupleList* chain, const uint8_t* query, int32_t query_length, const uint8_t* subject,
                      int32_t subject_length, Feature& feature);

// chains[0 .. count - 1] resolved exactly as tuple_list_to_MA on one after
// the other would (the same MAs in the same order, the same counts and
// threshold), the chains left without tuples. tuples[k] is at least the
// number of tuples of chains[k], which bounds its candidates: runs of chains
// that cannot raise the score threshold walk side by side, their middle
// regions scored together in the lanes; a chain that might raise it walks
// alone, after the chains before it.
void tuple_lists_to_MA(TupleList* const* chains, const int32_t* tuples, size_t count, const uint8_t* query,
                       int32_t query_length, const uint8_t* subject, int32_t subject_length, Feature& feature);

// How many more candidates the Feature may count before some bucket could
// pass nb_output and raise the threshold (buckets whose top is not above
// the threshold cannot raise it).
int64_t threshold_rise_margin(const Feature& feature);

// Makes two consecutive tuples of one alignment disjoint.
void RESOLVE_OVERLAPS(Tuple* a, Tuple* b, int32_t diag_offset);

// Entropy in bits of the k-letter words of sequence[start .. start + length - 1].
double Entropy(const uint8_t* sequence, int32_t start, int32_t length, int k);
