// MA records and the per-strand work storage: creating an MA from a run of a
// chain's tuples, freeing runs of tuples, the Features, and the -O histogram
// that raises a strand's score threshold when too many candidates turn up.
#pragma once

#include <cstdint>

struct Feature;
struct MA;
struct Tuple;
struct TupleList;

// Detaches first .. last from the chain (before = the tuple before first, or
// nullptr), removes the scan's diagonal offset, appends the MA to the
// Feature's list and counts it in align_detected.
MA* CreateMA(int32_t query_start, int32_t subject_start, int32_t query_end, int32_t subject_end,
             TupleList* chain, Tuple* before, Tuple* first, Tuple* last, int32_t score, Feature& feature);

// Unlinks first .. last from the chain and frees them.
void tuple_run_delete(TupleList* chain, Tuple* before, Tuple* first, Tuple* last);

Feature* InitFeature();

// Releases a Feature made by InitFeature whose MAs have moved elsewhere.
void free_feature(Feature* feature);

void MAcount_update(Feature& feature, int32_t estimate);

// "\t tuple : [(q0,q1),(s0,s1)] \t diag : d \t size : s \n" on standard error.
void display_tuple(const Tuple* tuple);
