// Constructors of tuples and chains, and the removal of a chain from a
// strand's chain list.
#pragma once

#include <cstdint>

struct Tuple;
struct TupleList;

TupleList* CreateTupleList();
Tuple* CreateTuple(int32_t end, int32_t diag, int32_t size);

// Frees `current` and its tuples; previous.next skips it; a tail that refers
// to current moves to previous; current advances to previous.next.
void tuple_list_delete(TupleList*& current, TupleList* previous, TupleList*& tail);
