// Constructors of tuples and chains, and the removal of a chain from a
// strand's chain list.
//
// While a strand is scanned, its extension worker reads the `next` and `end`
// fields of tuples (and `first` of chains) that the scan may be writing; both
// sides go through the relaxed atomic accessors below for those fields.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/records.h"

TupleList* CreateTupleList();
Tuple* CreateTuple(int32_t end, int32_t diag, int32_t size);
// A chain made by the scan around its first tuple.
TupleList* CreateChain(Tuple* first);

// Frees `current` and its tuples; previous.next skips it; a tail that refers
// to current moves to previous; current advances to previous.next.
void tuple_list_delete(TupleList*& current, TupleList* previous, TupleList*& tail);

inline Tuple* load_next(Tuple* t) { return std::atomic_ref<Tuple*>(t->next).load(std::memory_order_relaxed); }
inline void store_next(Tuple* t, Tuple* next)
{
    std::atomic_ref<Tuple*>(t->next).store(next, std::memory_order_relaxed);
}
inline int32_t load_end(Tuple* t) { return std::atomic_ref<int32_t>(t->end).load(std::memory_order_relaxed); }
inline void store_end(Tuple* t, int32_t end)
{
    std::atomic_ref<int32_t>(t->end).store(end, std::memory_order_relaxed);
}
inline Tuple* load_first(TupleList* chain)
{
    return std::atomic_ref<Tuple*>(chain->first).load(std::memory_order_relaxed);
}
