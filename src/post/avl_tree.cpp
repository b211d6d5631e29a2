// The height-balanced tree of the grouping window, without recursion: every
// descent records its nodes and directions in the tree's path, which the
// rebalancing then climbs.
#include <new>
#include <utility>

#include "core/failure.h"
#include "post/grouping_window.h"

namespace {

[[noreturn]] void search_too_deep() { computation_error("\"maximal avltree heigh exceeded, (try with -w 0 parameter)\""); }

[[noreturn]] void insertion_too_deep()
{
    computation_error("\"maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n\"");
}

// Allocates a node together with its own WindowEntry. When the node allocation fails, entry stays
// null as well, so the single test covers both failures.
AvlNode* new_avl_node(int32_t key)
{
    AvlNode* n = new (std::nothrow) AvlNode;
    WindowEntry* entry = n ? new (std::nothrow) WindowEntry : nullptr;
    if (!entry) allocation_error("n", "\"new_avl_node\"");
    entry->key = key;
    n->entry = entry;
    return n;
}

// Restores the balance of a node at +2 or -2; sets shorter when the subtree
// ends one level lower than before the rotation.
AvlNode* rebalance(AvlNode* a, bool& shorter)
{
    // d is the taller side, 1 (right) at +2 and 0 (left) at -2, so one body serves both mirror
    // images.
    int d = a->balance > 0 ? 1 : 0;
    int8_t sign = d ? 1 : -1;
    AvlNode* b = a->child[d];
    // A single rotation is enough unless b leans the opposite way to a. In that case b's taller
    // inner subtree would only move across and unbalance the other side, so its root c is raised
    // instead.
    if (b->balance != -sign) {
        a->child[d] = b->child[1 - d];
        b->child[1 - d] = a;
        // An even b occurs only after a removal. The subtree then keeps its height: from a at +2,
        // a ends at +1 and b at -1.
        if (b->balance == 0) {
            a->balance = sign;
            b->balance = static_cast<int8_t>(-sign);
            shorter = false;
        } else {
            a->balance = 0;
            b->balance = 0;
            shorter = true;
        }
        return b;
    }
    AvlNode* c = b->child[1 - d];
    b->child[1 - d] = c->child[d];
    c->child[d] = b;
    a->child[d] = c->child[1 - d];
    c->child[1 - d] = a;
    // a and b each take one of c's subtrees, and the one given the shorter subtree leans away from
    // it. With a at +2, b at -1 and c at +1, a ends at -1 and b at 0.
    a->balance = c->balance == sign ? static_cast<int8_t>(-sign) : 0;
    b->balance = c->balance == -sign ? sign : 0;
    c->balance = 0;
    shorter = true;
    return c;
}

// Hangs a subtree below the path node at `level`, on the side the last descent took; level -1
// means there is no parent and the subtree becomes the root.
void attach(WindowTree& tree, int level, AvlNode* node)
{
    if (level < 0) tree.root = node;
    else tree.path[level]->child[tree.direction[level]] = node;
}

}  // namespace

WindowEntry* tree_find(WindowTree& tree, int32_t key)
{
    int depth = 0;
    for (AvlNode* n = tree.root; n; n = n->child[key > n->entry->key]) {
        if (++depth > kMaxTreeDepth) search_too_deep();
        if (n->entry->key == key) return n->entry;
    }
    return nullptr;
}

// Returns the entry with the greatest key not above `key`, or the lowest entry when all keys are
// greater, or null for an empty tree. With keys 10 and 20, 15 gives 10, 25 gives 20 and 5 gives
// 10. The grouping calls it before inserting, to get a neighbour for the key-ordered list.
WindowEntry* tree_floor(WindowTree& tree, int32_t key)
{
    WindowEntry* below = nullptr;
    WindowEntry* above = nullptr;
    int depth = 0;
    for (AvlNode* n = tree.root; n;) {
        if (++depth > kMaxTreeDepth) search_too_deep();
        if (n->entry->key == key) return n->entry;
        if (key < n->entry->key) {
            above = n->entry;  // the last left turn ends at the lowest entry
            n = n->child[0];
        } else {
            below = n->entry;
            n = n->child[1];
        }
    }
    return below ? below : above;
}

WindowEntry* tree_insert(WindowTree& tree, int32_t key, bool& created)
{
    created = false;
    if (!tree.root) {
        tree.root = new_avl_node(key);
        created = true;
        return tree.root->entry;
    }
    int k = 0;
    AvlNode* p = tree.root;
    for (;;) {
        if (p->entry->key == key) return p->entry;
        if (k >= kMaxTreeDepth) insertion_too_deep();
        uint8_t dir = key > p->entry->key;
        tree.path[k] = p;
        tree.direction[k] = dir;
        ++k;
        if (!p->child[dir]) break;
        p = p->child[dir];
    }
    AvlNode* n = new_avl_node(key);
    p->child[tree.direction[k - 1]] = n;
    created = true;
    for (int i = k - 1; i >= 0; --i) {
        AvlNode* a = tree.path[i];
        a->balance = static_cast<int8_t>(a->balance + (tree.direction[i] ? 1 : -1));
        // Zero means the new node filled the shorter side, so the height is unchanged and no
        // ancestor is affected; +1 or -1 means the subtree grew and the climb goes on. At +2 or -2
        // one rotation brings back the height from before the insertion, hence the break after it.
        if (a->balance == 0) break;
        if (a->balance == 1 || a->balance == -1) continue;
        bool shorter = false;
        attach(tree, i - 1, rebalance(a, shorter));
        break;
    }
    return n->entry;
}

// Frees the node but not its WindowEntry, which the caller still holds and must delete. Returns
// false when the key is absent.
bool tree_remove(WindowTree& tree, int32_t key)
{
    int k = 0;
    AvlNode* p = tree.root;
    while (p && p->entry->key != key) {
        if (k >= kMaxTreeDepth) search_too_deep();
        uint8_t dir = key > p->entry->key;
        tree.path[k] = p;
        tree.direction[k] = dir;
        ++k;
        p = p->child[dir];
    }
    tree.found = p;
    if (!p) return false;
    if (p->child[0] && p->child[1]) {
        // Trade entries with the in-order successor, which has no left child.
        if (k >= kMaxTreeDepth) search_too_deep();
        // p goes on the path too, because the node that is really unlinked comes out of its right
        // subtree and p's balance must follow.
        tree.path[k] = p;
        tree.direction[k] = 1;
        ++k;
        AvlNode* s = p->child[1];
        while (s->child[0]) {
            if (k >= kMaxTreeDepth) search_too_deep();
            tree.path[k] = s;
            tree.direction[k] = 0;
            ++k;
            s = s->child[0];
        }
        // Swapping pointers keeps each WindowEntry at its address, on which its neighbours' lower
        // and higher links depend.
        std::swap(p->entry, s->entry);
        p = s;
    }
    attach(tree, k - 1, p->child[0] ? p->child[0] : p->child[1]);
    delete p;
    for (int i = k - 1; i >= 0; --i) {
        AvlNode* a = tree.path[i];
        a->balance = static_cast<int8_t>(a->balance - (tree.direction[i] ? 1 : -1));
        // The reverse of insertion: +1 or -1 means an even node lost one side and kept its height,
        // while 0 means the taller side shrank, so the parent must be adjusted as well.
        if (a->balance == 1 || a->balance == -1) break;
        if (a->balance == 0) continue;
        bool shorter = false;
        attach(tree, i - 1, rebalance(a, shorter));
        if (!shorter) break;
    }
    return true;
}

// Measures the height from the child links, not from the balance fields; an empty tree gives 0 and
// a single node 1.
int tree_height(const AvlNode* node)
{
    if (!node) return 0;
    int l = tree_height(node->child[0]);
    int r = tree_height(node->child[1]);
    return 1 + (l > r ? l : r);
}
