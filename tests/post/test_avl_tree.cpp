/*
 * Exercises the balanced tree of window entries through insertion, lookup, floor search and
 * removal. The large test feeds keys in several orders and, at intervals, walks the whole tree to
 * compare stored balances, key order and height with what an AVL tree allows. A small test pins
 * down floor lookups, and the last one hand-builds a chain too deep for any balanced tree to
 * provoke the fatal exit. That exit is turned into an exception by a hook, so the test can read
 * the status and message. Entries taken out of a tree are deleted by the tests themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/failure.h"
#include "post/grouping_window.h"

namespace {

// Height of a valid subtree, or -1 when a balance factor, the search order or
// the height bound is broken.
int checked_height(const AvlNode* n, int64_t low, int64_t high)
{
    if (!n) return 0;
    int32_t key = n->entry->key;
    // Both bounds are exclusive, so a duplicate key fails as well as a misplaced one. They are
    // 64-bit so that even the extreme int32_t keys lie strictly inside the starting range.
    if (key <= low || key >= high) return -1;
    int l = checked_height(n->child[0], low, key);
    int r = checked_height(n->child[1], key, high);
    // The balance is right height minus left height. A -1 from either side is passed up, so one
    // broken node fails the whole tree.
    if (l < 0 || r < 0 || r - l != n->balance || n->balance < -1 || n->balance > 1) return -1;
    return 1 + std::max(l, r);
}

// The classic worst-case height of an AVL tree with n keys, rounded down: 100000 keys give 23, and
// an empty tree gives 1, which its height of 0 meets.
int height_bound(size_t n) { return static_cast<int>(1.4405 * std::log2(static_cast<double>(n) + 2) - 0.3277); }

void expect_valid(const WindowTree& tree, size_t n, const char* when)
{
    int h = checked_height(tree.root, INT64_MIN, INT64_MAX);
    ASSERT_GE(h, 0) << when;
    ASSERT_LE(h, height_bound(n)) << when << " with " << n << " keys";
}

std::vector<int32_t> order_of(const std::string& name, int n)
{
    std::vector<int32_t> keys(static_cast<size_t>(n));
    // Starts at -n / 2 so that negative keys are covered: 100000 keys run from -50000 to 49999.
    // "ascending" matches no branch below and keeps this order.
    std::iota(keys.begin(), keys.end(), -n / 2);
    if (name == "descending") std::reverse(keys.begin(), keys.end());
    if (name == "outside-in") {  // lowest, highest, second lowest, ...
        std::vector<int32_t> out;
        for (int i = 0, j = n - 1; i <= j; ++i, --j) {
            out.push_back(keys[static_cast<size_t>(i)]);
            // With an odd n the two indices meet on the middle key, which must be added once only:
            // five keys give -2, 2, -1, 1, 0.
            if (i != j) out.push_back(keys[static_cast<size_t>(j)]);
        }
        keys = out;
    }
    if (name == "inside-out") {
        std::vector<int32_t> out;
        // Starts at the middle and alternates below and above; the loop runs until both sides are
        // used up, as they can differ in length. Four keys give 0, 1, -1, -2.
        for (int i = n / 2, j = n / 2 + 1; i >= 0 || j < n; --i, ++j) {
            if (i >= 0) out.push_back(keys[static_cast<size_t>(i)]);
            if (j < n) out.push_back(keys[static_cast<size_t>(j)]);
        }
        keys = out;
    }
    // The fixed seed repeats the same order on each call, so the shuffled case removes keys in the
    // order they went in.
    if (name == "shuffled") std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    return keys;
}

TEST(AvlTree, HundredThousandKeysKeepTheHeightBound)
{
    const int n = 100000;
    struct Case {
        const char* insert;
        const char* remove;
    } cases[] = {{"ascending", "ascending"}, {"descending", "outside-in"}, {"outside-in", "inside-out"},
                 {"inside-out", "descending"}, {"shuffled", "shuffled"}, {"ascending", "inside-out"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.insert) + " / " + c.remove);
        WindowTree tree;
        std::vector<int32_t> in = order_of(c.insert, n);
        for (size_t i = 0; i < in.size(); ++i) {
            bool created = false;
            WindowEntry* e = tree_insert(tree, in[i], created);
            ASSERT_TRUE(created);
            ASSERT_EQ(e->key, in[i]);
            // Validation visits every node, so it runs only after each 25000 keys instead of after
            // each one.
            if ((i + 1) % 25000 == 0) expect_valid(tree, i + 1, "inserting");
        }
        // Set to true beforehand so that the check below proves a duplicate insertion writes
        // false.
        bool created = true;
        WindowEntry* again = tree_insert(tree, in[0], created);
        EXPECT_FALSE(created);
        EXPECT_EQ(again, tree_find(tree, in[0]));
        std::vector<int32_t> out = order_of(c.remove, n);
        for (size_t i = 0; i < out.size(); ++i) {
            // Fetched before removal because tree_remove only unlinks the entry; the pointer is
            // needed to delete it afterwards.
            WindowEntry* e = tree_find(tree, out[i]);
            ASSERT_NE(e, nullptr);
            ASSERT_TRUE(tree_remove(tree, out[i]));
            delete e;
            ASSERT_EQ(tree_find(tree, out[i]), nullptr);
            if ((i + 1) % 25000 == 0) expect_valid(tree, out.size() - i - 1, "removing");
        }
        EXPECT_EQ(tree.root, nullptr);
        EXPECT_FALSE(tree_remove(tree, 0));
    }
}

TEST(AvlTree, FloorIsTheKeyElseTheNextLowerElseTheLowest)
{
    WindowTree tree;
    EXPECT_EQ(tree_floor(tree, 5), nullptr);
    for (int32_t k : {20, 10, 30}) {
        bool created;
        tree_insert(tree, k, created);
    }
    struct Case {
        // 5 and -1000 lie below all keys and fall back to the lowest, 10, while 29 gives 20
        // although 30 is nearer.
        int32_t key, floor;
    } cases[] = {{20, 20}, {25, 20}, {10, 10}, {5, 10}, {35, 30}, {-1000, 10}, {29, 20}};
    for (const Case& c : cases) {
        ASSERT_NE(tree_floor(tree, c.key), nullptr);
        EXPECT_EQ(tree_floor(tree, c.key)->key, c.floor) << c.key;
    }
    for (int32_t k : {20, 10, 30}) {
        WindowEntry* e = tree_find(tree, k);
        tree_remove(tree, k);
        delete e;
    }
}

struct Exited : std::runtime_error {
    int status;
    explicit Exited(int s) : std::runtime_error("exit"), status(s) {}
};

// Throwing unwinds out of the tree code back to the test, where a real exit would end the whole
// test program.
[[noreturn]] void throw_exit(int status) { throw Exited(status); }

// A right-leaning chain deeper than 255 levels, which no balanced tree
// reaches: search and insertion stop with their own message.
TEST(AvlTree, DescentsDeeperThan255LevelsStopTheRun)
{
    std::vector<AvlNode> nodes(300);
    std::vector<WindowEntry> entries(300);
    for (size_t i = 0; i < nodes.size(); ++i) {
        entries[i].key = static_cast<int32_t>(i);
        nodes[i].entry = &entries[i];
        // A nominal value: the real height difference at the first node is 299, which is why this
        // chain is built by hand and not by insertion.
        nodes[i].balance = 1;
        if (i + 1 < nodes.size()) nodes[i].child[1] = &nodes[i + 1];
    }
    nodes.back().balance = 0;
    WindowTree tree;
    tree.root = &nodes[0];
    set_exit_hook(throw_exit);
    struct Case {
        const char* what;
        int32_t key;
        bool insert;
        const char* message;
    } cases[] = {
        {"search", 299, false, "* Error : \"maximal avltree heigh exceeded, (try with -w 0 parameter)\" \n"},
        {"insertion", 1000, true, "* Error : \"maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n\" \n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // Differs from the expected 1, so a descent that returns normally is caught by the status
        // check.
        int status = -1;
        try {
            bool created;
            if (c.insert) tree_insert(tree, c.key, created);
            else tree_find(tree, c.key);
        } catch (const Exited& e) {
            status = e.status;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(status, 1) << c.what;
    }
    // Within the limit the same chain is still searched.
    EXPECT_EQ(tree_find(tree, 200), &entries[200]);
    // The hook outlives this test, so it is removed to keep later failures from throwing Exited.
    set_exit_hook(nullptr);
}

}  // namespace
