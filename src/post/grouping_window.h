// The grouping window: the records that hold the MAs of one pass, the
// partner tables that link producers to customers, the queues ordered by
// subject_end, and the height-balanced tree of entries keyed by dist.
//
// A tree entry holds the elements of the MAs whose end lies on one diagonal;
// the entries also form a doubly linked list in key order, which the link
// step walks outwards. Tree descents are iterative and limited to 255
// levels (far beyond any height-balanced tree that fits in memory).
//
// Links are always recorded on both sides: X is in Y's customer table
// exactly when Y is in X's producer table. release_element keeps that
// invariant when an element goes away, so no table refers to freed memory.
#pragma once

#include <cstdint>

struct MA;
struct Tuple;
struct ListMA;

struct TableMA {
    int32_t count = 0;
    int32_t score[4] = {0, 0, 0, 0};
    ListMA* element[4] = {nullptr, nullptr, nullptr, nullptr};
};

struct ListMA {
    MA* ma = nullptr;
    ListMA* next = nullptr;
    ListMA* prev = nullptr;
    ListMA* q_link = nullptr;  // the MA's element in the window queue (tree elements only)
    TableMA* customer = nullptr;
    TableMA* producer = nullptr;
    Tuple* last_anchor = nullptr;  // cached for the link test (tree elements only)
};

// Elements ordered by subject_end ascending; equal ends keep arrival order.
struct MAQueue {
    ListMA* first = nullptr;
    ListMA* last = nullptr;
};

struct WindowEntry {
    int32_t key = 0;
    MAQueue queue;
    WindowEntry* lower = nullptr;
    WindowEntry* higher = nullptr;
};

struct AvlNode {
    int8_t balance = 0;  // height of the right subtree minus that of the left
    AvlNode* child[2] = {nullptr, nullptr};
    WindowEntry* entry = nullptr;
};

constexpr int kMaxTreeDepth = 255;

struct WindowTree {
    AvlNode* root = nullptr;
    AvlNode* path[kMaxTreeDepth] = {};
    uint8_t direction[kMaxTreeDepth] = {};
    AvlNode* found = nullptr;  // the node of the last search for deletion
};

// The entry with this key, or nullptr.
WindowEntry* tree_find(WindowTree& tree, int32_t key);
// The entry with this key, else the one with the largest lower key, else the
// lowest entry, else nullptr.
WindowEntry* tree_floor(WindowTree& tree, int32_t key);
// Finds or inserts the entry with this key; a new entry has an empty queue
// and is not yet linked into the key-ordered list.
WindowEntry* tree_insert(WindowTree& tree, int32_t key, bool& created);
// Removes the node of this key from the tree (the entry itself is the
// caller's); returns false when the key is absent.
bool tree_remove(WindowTree& tree, int32_t key);
int tree_height(const AvlNode* node);

// Inserts x with score s, keeping the table sorted (equal scores keep their
// order); a full table evicts its lowest entry, which loses owner from its
// own opposite table. Fails when the table is full and s is not above the
// lowest score.
bool table_MA_insert(TableMA* table, ListMA* x, int32_t s, ListMA* owner);
void table_MA_delete(TableMA* table, ListMA* x);

ListMA* queue_push_and_sort_MA(MAQueue& queue, MA* ma, ListMA* link);
ListMA* queue_extract_MA(MAQueue& queue, MA* ma);
void queue_unlink(MAQueue& queue, ListMA* element);

// Removes x from the opposite table of each of its partners, then frees x
// and its tables.
void release_element(ListMA* x);
