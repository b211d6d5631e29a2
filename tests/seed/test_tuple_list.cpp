/*
 * Checks how chains of tuples hang on a dummy head and what deleting one does to the links, the
 * cursor and the tail. List builds three chains and keeps their addresses, so the tests can tell
 * by pointer which ones are left. tuple_list_delete is given the chain directly before the victim;
 * it moves current to the follower, and the tail back to that predecessor when the last chain
 * goes. The destructor of List depends on the same behaviour to empty the list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/records.h"
#include "seed/tuple_list.h"

namespace {

// head -> c[0] -> c[1] -> c[2], each chain with two tuples.
struct List {
    TupleList* head = CreateTupleList();
    TupleList* tail = head;
    // Addresses for comparison only: an entry dangles once its chain is deleted.
    std::vector<TupleList*> chains;
    List()
    {
        for (int i = 0; i < 3; ++i) {
            Tuple* t = CreateTuple(100 * i + 10, 5, 12);
            t->next = CreateTuple(100 * i + 40, 6, 15);
            TupleList* c = CreateChain(t);
            tail->next = c;
            tail = c;
            chains.push_back(c);
        }
    }
    ~List()
    {
        TupleList* previous = head;
        // The loop needs no step of its own: the call advances c, and since the victim is the
        // first chain each time, previous stays the dummy head.
        for (TupleList* c = head->next; c;) tuple_list_delete(c, previous, tail);
        delete head;
    }
    std::vector<TupleList*> walk() const
    {
        std::vector<TupleList*> v;
        for (TupleList* c = head->next; c; c = c->next) v.push_back(c);
        return v;
    }
};

TEST(TupleList, CreatedRecordsStartEmpty)
{
    TupleList* tl = CreateTupleList();
    EXPECT_EQ(tl->next, nullptr);
    EXPECT_EQ(tl->first, nullptr);
    delete tl;
    Tuple* t = CreateTuple(1000, 40, 20);
    EXPECT_EQ(t->next, nullptr);
    EXPECT_EQ(t->end, 1000);
    EXPECT_EQ(t->diag, 40);
    EXPECT_EQ(t->size, 20);
    delete t;
}

TEST(TupleList, DeleteUnlinksAdvancesAndKeepsTheTail)
{
    struct Case {
        int victim;                 // index of the chain deleted
        int tail_after;             // index of the tail afterwards
        std::vector<int> remaining; // chains left, in order
    } cases[] = {
        {0, 2, {1, 2}},
        {1, 2, {0, 2}},
        {2, 1, {0, 1}},  // deleting the tail moves it back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.victim);
        List list;
        TupleList* previous = c.victim == 0 ? list.head : list.chains[c.victim - 1];
        TupleList* current = list.chains[c.victim];
        TupleList* follower = c.victim < 2 ? list.chains[c.victim + 1] : nullptr;
        tuple_list_delete(current, previous, list.tail);
        EXPECT_EQ(current, follower);
        EXPECT_EQ(list.tail, list.chains[c.tail_after]);
        std::vector<TupleList*> want;
        for (int i : c.remaining) want.push_back(list.chains[i]);
        EXPECT_EQ(list.walk(), want);
    }
}

TEST(TupleList, DeletingTheOnlyChainLeavesTheDummyHeadAsTail)
{
    TupleList* head = CreateTupleList();
    TupleList* chain = CreateChain(CreateTuple(10, 1, 12));
    head->next = chain;
    TupleList* tail = chain;
    TupleList* current = chain;
    tuple_list_delete(current, head, tail);
    // Falling back to the head keeps tail usable for appending through tail->next.
    EXPECT_EQ(tail, head);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(head->next, nullptr);
    delete head;
}

}  // namespace
