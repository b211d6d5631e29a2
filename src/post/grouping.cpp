#include "post/grouping.h"

#include <cstdlib>
#include <new>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "post/grouping_window.h"
#include "sequence/sequence_set.h"

namespace {

// Anchor coordinates: subject end = end, query end = end - diag.
int64_t q_end(const Tuple* t) { return int64_t{t->end} - t->diag; }
int64_t s_end(const Tuple* t) { return t->end; }
int64_t q_start(const Tuple* t) { return q_end(t) - t->size; }
int64_t s_start(const Tuple* t) { return int64_t{t->end} - t->size; }

// x ends at or after y's end in both sequences.
bool ends_after(const Tuple* x, const Tuple* y) { return q_end(x) >= q_end(y) && s_end(x) >= s_end(y); }

int32_t dist(const MA* ma) { return ma->query_end - ma->subject_end; }

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

int32_t to_score(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Estimated score of the gap from an MA ending at (qe, se) to one starting
// at (qs, ss): one opening, the overlap or shorter gap at the largest cost,
// and the diagonal shift at the extension cost.
int64_t gap_estimate(int64_t qg, int64_t sg)
{
    return int64_t{gv_param.gap_open} - std::llabs(min64(sg, qg) * gv_param.max_cost) +
           std::llabs(qg - sg) * gv_param.gap_extend;
}

TableMA* new_table(const char* variable, const char* routine)
{
    TableMA* t = new (std::nothrow) TableMA;
    if (!t) allocation_error(variable, routine);
    return t;
}

Tuple* last_tuple(Tuple* t)
{
    while (t && t->next) t = t->next;
    return t;
}

// One pass's window: T and Q of the Feature being grouped.
struct Window {
    Feature& feature;
    WindowTree tree;
    MAQueue queue;
};

struct Placed {
    ListMA* element;
    WindowEntry* entry;
};

// Fills a new entry with its first element and links it next to neighbour
// in the key-ordered list.
ListMA* new_data(WindowEntry* entry, WindowEntry* neighbour, ListMA* link)
{
    ListMA* first = new (std::nothrow) ListMA;
    if (!first) allocation_error("first", "\"new_data()\"");
    first->ma = nullptr;
    first->q_link = link;
    first->customer = new_table("first->customer", "\"new_data()\"");
    first->producer = new_table("first->producer", "\"new_data()\"");
    entry->queue.first = entry->queue.last = first;
    if (!neighbour) {
        entry->lower = entry->higher = nullptr;
    } else if (neighbour->key > entry->key) {
        entry->lower = neighbour->lower;
        entry->higher = neighbour;
        neighbour->lower = entry;
    } else {
        entry->lower = neighbour;
        entry->higher = neighbour->higher;
        if (neighbour->higher) neighbour->higher->lower = entry;
        neighbour->higher = entry;
    }
    return first;
}

// Puts an MA into T under its dist, with link q to its element in Q. The new
// element takes the given tables, or two empty ones.
Placed place_in_tree(Window& w, MA* ma, ListMA* q, TableMA* customer, TableMA* producer, Tuple* last = nullptr)
{
    int32_t key = dist(ma);
    WindowEntry* floor = tree_floor(w.tree, key);
    bool created = false;
    WindowEntry* entry = tree_insert(w.tree, key, created);
    ListMA* e;
    if (created) {
        e = new_data(entry, floor, q);
        e->ma = ma;
        if (customer) {
            delete e->customer;
            e->customer = customer;
        }
        if (producer) {
            delete e->producer;
            e->producer = producer;
        }
    } else {
        e = queue_push_and_sort_MA(entry->queue, ma, q);
        e->customer = customer ? customer : new_table("l->customer", "\"main_regroup\"");
        e->producer = producer ? producer : new_table("l->producer", "\"main_regroup\"");
    }
    e->last_anchor = last ? last : last_tuple(ma->tuples);
    return Placed{e, entry};
}

// Takes the MA's element out of its tree entry; an emptied entry leaves the
// key-ordered list and the tree.
ListMA* tree_q_delete(Window& w, MA* ma)
{
    WindowEntry* entry = tree_find(w.tree, dist(ma));
    if (!entry) {
        warning("tree_q_delete() searched element not found : data empty");
        return nullptr;
    }
    ListMA* e = queue_extract_MA(entry->queue, ma);
    if (!entry->queue.first) {
        if (entry->lower) entry->lower->higher = entry->higher;
        if (entry->higher) entry->higher->lower = entry->lower;
        tree_remove(w.tree, entry->key);
        delete entry;
    }
    return e;
}

// The three tests of a producer F (of MA P) for the new element E (of MA N).
void try_link(ListMA* e, ListMA* f)
{
    const MA* n = e->ma;
    const MA* p = f->ma;
    int64_t c = 2 * int64_t{gv_delta} + 1;
    int64_t sg = int64_t{n->subject_start} - p->subject_end;
    int64_t qg = int64_t{n->query_start} - p->query_end;
    if (std::llabs(sg) >= 131072 / c || std::llabs(qg) >= 131072 / c) return;
    const Tuple* a = f->last_anchor;
    const Tuple* b = n->tuples;
    if (!a || !b) return;
    // The band the two anchors would need; overlapping anchors always pass.
    int64_t qa = q_start(b) - q_end(a);
    int64_t sa = s_start(b) - s_end(a);
    if ((std::llabs(int64_t{b->diag} - a->diag) + c) * min64(qa, sa) > 131072) return;
    int64_t t = int64_t{p->score} + n->score + gap_estimate(qg, sg);
    if (t <= max64(p->score, n->score)) return;
    int32_t score = to_score(t);
    if (table_MA_insert(f->customer, e, score, f) && !table_MA_insert(e->producer, f, score, e))
        table_MA_delete(f->customer, e);
}

void visit_entry(Window& w, ListMA* e, WindowEntry* entry)
{
    for (ListMA* f = entry->queue.last; f; f = f->prev) {
        ++w.feature.grouping_tests;
        if (f->ma != e->ma) try_link(e, f);
    }
}

// Records the possible producers of a new tree element, visiting entries
// outwards from its own, nearest start key first.
void link_MA(Window& w, ListMA* e, WindowEntry* own)
{
    const MA* n = e->ma;
    // With a free gap extension any gap length is affordable.
    bool unbounded = gv_param.gap_extend == 0;
    int64_t a = unbounded ? 0 : int64_t{n->score} / (-gv_param.gap_extend) + gv_param.gap_open / gv_param.gap_extend;
    int64_t k = int64_t{n->query_start} - n->subject_start;
    auto low_ok = [&](const WindowEntry* x) { return x && (unbounded || x->key >= k - a - 1); };
    auto high_ok = [&](const WindowEntry* x) { return x && (unbounded || x->key <= k + a + 1); };
    visit_entry(w, e, own);
    WindowEntry* lo = low_ok(own->lower) ? own->lower : nullptr;
    WindowEntry* hi = high_ok(own->higher) ? own->higher : nullptr;
    while (lo || hi) {
        bool take_high = hi && (!lo || int64_t{hi->key} - k < k - lo->key);
        if (take_high) {
            visit_entry(w, e, hi);
            hi = high_ok(hi->higher) ? hi->higher : nullptr;
        } else {
            visit_entry(w, e, lo);
            lo = low_ok(lo->lower) ? lo->lower : nullptr;
        }
    }
}

struct AnchorPair {
    Tuple* d = nullptr;
    Tuple* e = nullptr;
};

// The anchors where producer N and customer F are joined. n_last is N's last
// anchor: anchor ends never decrease along an MA, so when it ends at or
// before E0 in both sequences every anchor does, and the walk from D0 would
// stop there (which keeps long merged MAs linear).
AnchorPair find_anchor_pair(const MA* n, const MA* f, Tuple* n_last)
{
    Tuple* d0 = n->tuples;
    Tuple* e0 = f->tuples;
    AnchorPair best;
    if (!d0 || !e0) return best;
    if (!ends_after(e0, d0)) {
        Tuple* e = e0;
        while (e && !ends_after(e, d0)) e = e->next;
        if (e) best = AnchorPair{d0, e};
        return best;
    }
    Tuple* d = d0;
    if (n_last && q_end(n_last) <= q_end(e0) && s_end(n_last) <= s_end(e0)) d = n_last;
    while (d->next && q_end(d->next) <= q_end(e0) && s_end(d->next) <= s_end(e0)) d = d->next;
    int64_t best_cost = 524288;
    Tuple* e = e0;
    for (Tuple* dp = d; dp; dp = dp->next) {
        while (e && !ends_after(e, dp)) e = e->next;
        if (!e) break;
        int64_t q = q_start(e) - q_end(dp);
        int64_t s = s_start(e) - s_end(dp);
        int64_t cost = (q <= 0 || s <= 0) ? 0 : q * s;
        if (cost < best_cost) {
            best_cost = cost;
            best = AnchorPair{dp, e};
        }
    }
    return best;
}

void free_tuples(Tuple* t, const Tuple* stop)
{
    while (t && t != stop) {
        Tuple* next = t->next;
        delete t;
        t = next;
    }
}

// Joins customer F (element c) to producer N (swept element s) at the anchor
// pair, and puts the merged MA back into the window with its links.
void merge_pair(Window& w, ListMA* s, ListMA* c, AnchorPair pair)
{
    MA* n = s->ma;
    MA* f = c->ma;
    Tuple* d = pair.d;
    Tuple* e = pair.e;
    while (e->size > 0 && !(q_start(e) >= q_end(d) && s_start(e) >= s_end(d))) --e->size;
    free_tuples(d->next, nullptr);
    free_tuples(f->tuples, e);
    d->next = e;
    f->tuples = nullptr;

    ++w.feature.align_linked;
    tree_q_delete(w, f);  // gives back c, F's only tree element
    ListMA* fq = c->q_link;
    if (fq) queue_unlink(w.queue, fq);
    else fq = queue_extract_MA(w.queue, f);
    if (fq) {
        if (fq->customer) warning("window_deleter : list_MA_pac->customer is not empty");
        if (fq->producer) warning("window_deleter : list_MA_pac->customer is not empty");
        delete fq;
    }

    int64_t qg = int64_t{f->query_start} - n->query_end;
    int64_t sg = int64_t{f->subject_start} - n->subject_end;
    n->score = to_score(int64_t{n->score} + f->score + gap_estimate(qg, sg));
    n->query_end = f->query_end;
    n->subject_end = f->subject_end;

    for (int i = 0; i < s->customer->count; ++i)
        if (s->customer->element[i] != c) table_MA_delete(s->customer->element[i]->producer, s);
    for (int i = 0; i < c->producer->count; ++i)
        if (c->producer->element[i] != s) table_MA_delete(c->producer->element[i]->customer, c);
    delete s->customer;
    delete c->producer;
    s->customer = c->producer = nullptr;

    // N's producers were linked to the MA before the merge; the links are
    // dropped on both sides and link_MA below finds them again under the
    // merged score and extent.
    TableMA* producers = s->producer;
    for (int i = 0; i < producers->count; ++i) table_MA_delete(producers->element[i]->customer, s);
    *producers = TableMA{};
    s->producer = nullptr;

    TableMA* customers = c->customer;
    c->customer = nullptr;
    ListMA* q2 = queue_push_and_sort_MA(w.queue, n, nullptr);
    Tuple* f_last = c->last_anchor;
    Placed n2 = place_in_tree(w, n, q2, customers, producers, f_last);
    ListMA* inherited[4];
    int count = customers->count;
    for (int i = 0; i < count; ++i) inherited[i] = customers->element[i];
    for (int i = 0; i < count; ++i) {
        ListMA* x = inherited[i];
        table_MA_delete(x->producer, c);
        if (!table_MA_insert(x->producer, n2.element, n->score, x)) table_MA_delete(customers, x);
    }
    link_MA(w, n2.element, n2.entry);
    delete s;
    delete c;
}

// Sweeps out of the window every MA whose subject_end is below limit,
// merging it with its best customer when each is the other's best partner.
void window_deleter(Window& w, int64_t limit)
{
    while (w.queue.first && w.queue.first->ma->subject_end < limit) {
        MA* n = w.queue.first->ma;
        ListMA* s = tree_q_delete(w, n);
        ListMA* q = w.queue.first;
        queue_unlink(w.queue, q);
        delete q;
        if (!s) {
            warning("window_deleter : missing list_MA_left in T ");
            continue;
        }
        bool merged = false;
        while (s->customer->count > 0) {
            ListMA* c = s->customer->element[0];
            if (c->producer->count == 0 || c->producer->element[0] != s) {
                for (int i = 0; i < s->customer->count; ++i) table_MA_delete(s->customer->element[i]->producer, s);
                s->customer->count = 0;
                break;
            }
            AnchorPair pair = find_anchor_pair(n, c->ma, s->last_anchor);
            if (!pair.d) {
                table_MA_delete(s->customer, c);
                table_MA_delete(c->producer, s);
                continue;
            }
            merge_pair(w, s, c, pair);
            merged = true;
            break;
        }
        // A producer still in the window must not keep the swept element.
        if (!merged) release_element(s);
    }
}

void clear_tree(Window& w)
{
    while (w.tree.root) {
        ListMA* first = w.tree.root->entry->queue.first;
        MA* ma = first->ma;
        if (first->q_link) {
            queue_unlink(w.queue, first->q_link);
            delete first->q_link;
            first->q_link = nullptr;
        } else {
            warning("clear_tree() : missing prod_and_cust in Q ");
        }
        ListMA* e = tree_q_delete(w, ma);
        if (e) release_element(e);
        else warning("clear_tree() : missing prod_and_cust in T ");
    }
    while (w.queue.first) {
        ListMA* q = w.queue.first;
        queue_unlink(w.queue, q);
        delete q;
    }
}

struct Block {
    MA* after;        // the first MA after the block
    MA* last_kept;    // the block's last MA
};

// One pass over the block of MAs that starts at *slot and shares its subject
// chunk. Emptied MAs are unlinked and freed, the first one included.
Block main_regroup(Window& w, MA** slot)
{
    Feature& feature = w.feature;
    feature.window_front = 0;
    int32_t chunk = (*slot)->subject_chunk;
    MA* m = *slot;
    for (; m && m->subject_chunk == chunk; m = m->next) {
        ListMA* q = queue_push_and_sort_MA(w.queue, m, nullptr);
        Placed placed = place_in_tree(w, m, q, nullptr, nullptr);
        link_MA(w, placed.element, placed.entry);
        int64_t d = int64_t{m->subject_start} - feature.window_size;
        if (d > feature.window_front) {
            feature.window_front = d;
            window_deleter(w, d);
        }
        ++feature.align_postpros;
    }
    // An MA ending at the very end of the data must be swept too.
    feature.window_front = gp_subject_set->size;
    window_deleter(w, gp_subject_set->size + 1);
    clear_tree(w);

    Block block{m, nullptr};
    MA** link = slot;
    while (*link != m) {
        MA* x = *link;
        if (!x->tuples) {
            *link = x->next;
            free_MA(x);
        } else {
            block.last_kept = x;
            link = &x->next;
        }
    }
    return block;
}

}  // namespace

void group_MA_list(Feature& feature)
{
    if (!(gv_param.window_coef > 1.0)) return;
    if (gv_param.window_min > gv_param.window_max || !feature.ma_head) return;
    Window w{feature, {}, {}};
    MA** slot = &feature.ma_head;
    MA* last = nullptr;
    while (*slot) {
        Block block{nullptr, nullptr};
        // 64-bit sizes: the passes end once the next size exceeds the maximum.
        for (int64_t size = gv_param.window_min; size <= gv_param.window_max;) {
            feature.window_size = size;
            block = main_regroup(w, slot);
            double grown = static_cast<double>(size) * gv_param.window_coef;
            if (grown >= static_cast<double>(gv_param.window_max)) break;
            size = static_cast<int64_t>(grown) + 1;
        }
        last = block.last_kept;
        slot = &last->next;
    }
    feature.ma_tail = last;
    last->next = nullptr;
}
