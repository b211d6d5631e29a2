// Partner tables and window queues of the grouping.
#include <new>

#include "core/failure.h"
#include "core/records.h"
#include "post/grouping_window.h"

// Keeps up to four partners in descending score order. Into 90, 70, 50, 40 a score of 60 evicts 40
// and gives 90, 70, 60, 50; a score of 40 is refused with false. `owner` is the element that holds
// this table.
bool table_MA_insert(TableMA* table, ListMA* x, int32_t s, ListMA* owner)
{
    int pos;
    if (table->count < 4) {
        pos = table->count++;
    } else {
        if (s <= table->score[3]) return false;
        ListMA* evicted = table->element[3];
        // Links are two-sided, so the evicted partner must also drop owner from its opposite
        // table, or a stale link would remain there.
        if (table == owner->producer) table_MA_delete(evicted->customer, owner);
        else if (table == owner->customer) table_MA_delete(evicted->producer, owner);
        else warning("table_MA_insert() : missing l in concurrent list");
        pos = 3;
    }
    // The strict comparison places a newcomer after partners of equal score, so the earlier one
    // stays preferred.
    for (; pos > 0 && table->score[pos - 1] < s; --pos) {
        table->score[pos] = table->score[pos - 1];
        table->element[pos] = table->element[pos - 1];
    }
    table->score[pos] = s;
    table->element[pos] = x;
    return true;
}

void table_MA_delete(TableMA* table, ListMA* x)
{
    int i = 0;
    while (i < table->count && table->element[i] != x) ++i;
    if (i == table->count) {
        warning("table_MA_delete() element not found");
        return;
    }
    for (; i + 1 < table->count; ++i) {
        table->score[i] = table->score[i + 1];
        table->element[i] = table->element[i + 1];
    }
    --table->count;
    table->score[table->count] = 0;
    table->element[table->count] = nullptr;
}

// Keeps the queue in ascending subject_end, a new MA going after those with an equal end. The
// sweep depends on this order, as it looks only at the front. Partner tables are left for the
// caller to set.
ListMA* queue_push_and_sort_MA(MAQueue& queue, MA* ma, ListMA* link)
{
    ListMA* e = new (std::nothrow) ListMA;
    if (!e) allocation_error("new_list_MA", "\"queue_push_and_sort_MA\"");
    e->ma = ma;
    e->q_link = link;
    // MAs arrive nearly in subject order: search from the back.
    ListMA* before = queue.last;
    while (before && before->ma->subject_end > ma->subject_end) before = before->prev;
    e->prev = before;
    e->next = before ? before->next : queue.first;
    if (e->next) e->next->prev = e;
    else queue.last = e;
    if (before) before->next = e;
    else queue.first = e;
    return e;
}

// Detaches the element without freeing it; the caller then owns it.
void queue_unlink(MAQueue& queue, ListMA* element)
{
    if (element->prev) element->prev->next = element->next;
    else queue.first = element->next;
    if (element->next) element->next->prev = element->prev;
    else queue.last = element->prev;
    element->next = element->prev = nullptr;
}

ListMA* queue_extract_MA(MAQueue& queue, MA* ma)
{
    ListMA* e = queue.last;
    while (e && e->ma != ma) e = e->prev;
    if (!e) {
        warning("queue_extract_MA() : missing MA in the queue");
        return nullptr;
    }
    queue_unlink(queue, e);
    return e;
}

// Removes x from the tables of its partners before freeing it, so that none keeps a pointer to it.
// The loops can run over x's own tables because only the partners' tables shrink.
void release_element(ListMA* x)
{
    if (x->customer) {
        for (int i = 0; i < x->customer->count; ++i) table_MA_delete(x->customer->element[i]->producer, x);
        delete x->customer;
    }
    if (x->producer) {
        for (int i = 0; i < x->producer->count; ++i) table_MA_delete(x->producer->element[i]->customer, x);
        delete x->producer;
    }
    delete x;
}
