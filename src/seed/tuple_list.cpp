/*
 * Allocates tuples and chains, reporting a failed allocation through allocation_error, and unlinks
 * and frees chains of a singly linked list.
 */
#include "seed/tuple_list.h"

#include <new>

#include "core/failure.h"

TupleList* CreateTupleList()
{
    TupleList* tl = new (std::nothrow) TupleList;
    if (!tl) allocation_error("tl", "CreateTupleList");
    return tl;
}

Tuple* CreateTuple(int32_t end, int32_t diag, int32_t size)
{
    Tuple* t = new (std::nothrow) Tuple;
    if (!t) allocation_error("_tuple_tmp", "CreateTuple");
    t->end = end;
    t->diag = diag;
    t->size = size;
    return t;
}

// The chain takes over `first`: tuple_list_delete frees it and every tuple linked after it.
TupleList* CreateChain(Tuple* first)
{
    TupleList* tl = new (std::nothrow) TupleList;
    if (!tl) allocation_error("_tl_tmp", "CreateTupleList");
    tl->first = first;
    return tl;
}

// `previous` must be non-null and directly precede `current`, so even the first chain removed
// needs a node before it.
void tuple_list_delete(TupleList*& current, TupleList* previous, TupleList*& tail)
{
    if (tail == current) tail = previous;
    for (Tuple* t = current->first; t;) {
        // Read before the delete, which ends the life of t->next.
        Tuple* next = t->next;
        delete t;
        t = next;
    }
    previous->next = current->next;
    delete current;
    current = previous->next;
}
