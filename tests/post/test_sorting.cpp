/*
 * Checks how MAs are ordered for output, from the integer key of a single MA up to the merged list
 * of several query chunks. Keys are unsigned and larger ones sort first, so quantities where less
 * is better are turned round before comparison. The full path sorts each strand, merges the two
 * strands, sorts chunk runs for some modes, merges the chunk into gv_results and, for some modes,
 * sorts runs once more. The steps share gv_param and gv_results, so a test sets the modes before
 * calling them and empties gv_results before reusing it. Lists are linked through the MAs' own
 * next pointers, so sorting relinks them and the tests free them afterwards.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "post/sorting.h"
#include "post_support.h"

namespace {

class Sorting : public PostTest {};

TEST_F(Sorting, KeysOfEveryUnitsDigit)
{
    // Digit 4 measures from the end of the query chunk, so the lengths decide the expected keys:
    // ending at 20 gives 100 - 20 = 80 in chunk 0 but 50 - 20 = 30 in chunk 1.
    gv_query_set.chunksize = {100, 50};
    struct Case {
        const char* what;
        int units;
        MA ma;
        uint32_t key;
    };
    // Builds an MA in place, so a row sets just the fields its key depends on.
    auto with = [](auto fill) {
        MA m;
        fill(m);
        return m;
    };
    // Mutual information is scaled by 1000 and shifted by 2^30 to fit an unsigned key: -1.5 gives
    // 2^30 - 1500, while -2.0e6 would fall below zero and is clamped to 0. The subject position is
    // subtracted from 2147483647, so a start of 10 gives 2147483637 and earlier starts sort first.
    // On the reverse strand the query key equals query_start: 70 in a chunk of 100 is a forward
    // end of 30, and 100 - 30 = 70.
    Case cases[] = {
        {"score", 0, with([](MA& m) { m.score = 1234; }), 1234},
        {"entropy x 1000", 1, with([](MA& m) { m.entropy = 2.5f; }), 2500},
        {"mutual information shifted by 2^30", 2, with([](MA& m) { m.mutual_information = -1.5f; }), 1073741824u - 1500},
        {"mutual information 0 is the largest", 2, with([](MA& m) { m.mutual_information = 0.0f; }), 1073741824u},
        {"mutual information NaN", 2,
         with([](MA& m) { m.mutual_information = std::numeric_limits<float>::quiet_NaN(); }), 0},
        {"mutual information clamped at 0", 2, with([](MA& m) { m.mutual_information = -2.0e6f; }), 0},
        {"score x entropy", 3, with([](MA& m) { m.score = 100; m.entropy = 1.5f; }), 150},
        {"forward MA ending at 20 of 100", 4, with([](MA& m) { m.query_end = 20; }), 80},
        {"forward MA ending at 50 of 100", 4, with([](MA& m) { m.query_end = 50; }), 50},
        {"forward MA of the 50-base chunk", 4, with([](MA& m) { m.query_chunk = 1; m.query_end = 20; }), 30},
        {"reverse MA whose forward range ends at 30", 4,
         with([](MA& m) { m.reverse = 1; m.query_start = 70; m.query_end = 90; }), 70},
        {"subject position", 5, with([](MA& m) { m.subject_start = 10; }), 2147483637u},
        {"alignment identity 927", 6, with([](MA& m) {
             // Three differences over 40 subject bases plus 1 query gap base make 3 / 41, or 73
             // per thousand once truncated, and 1000 - 73 = 927.
             m.transitions = 1; m.transversions = 1; m.gap_columns = 1;
             m.subject_start = 0; m.subject_end = 40; m.query_gap_bases = 1; }), 927},
        {"query identity", 7, with([](MA& m) {
             // Two transitions and three gap bases over the 50 query bases from 10 to 60 are 100
             // per thousand, leaving 900.
             m.transitions = 2; m.query_gap_bases = 3; m.query_start = 10; m.query_end = 60; }), 900},
        {"subject identity truncates the quotient", 8, with([](MA& m) {
             // One difference in 3 bases is 333.3 per thousand; the quotient is cut to 333 before
             // the subtraction, so the key is 667 and not 666.
             m.transversions = 1; m.subject_gap_bases = 0; m.subject_start = 0; m.subject_end = 3; }), 1000 - 333},
    };
    for (const Case& c : cases) EXPECT_EQ(sort_key_of_digit(c.units)(&c.ma), c.key) << c.what;
}

TEST_F(Sorting, ChunkKeysOfEveryTensDigit)
{
    // The two chunk numbers differ, so a key that reads the wrong one gives a wrong value. For
    // digit 8 the pair is combined as 1 * 2 + 2 = 4.
    MA ma;
    ma.query_chunk = 2;
    ma.subject_chunk = 1;
    struct Case {
        int tens;
        bool none;
        uint32_t key;
    } cases[] = {{0, true, 0}, {3, true, 0}, {4, false, 2}, {6, false, 2}, {5, false, 1}, {7, false, 1}, {8, false, 1 * 2 + 2}};
    for (const Case& c : cases) {
        MAKeyFunction key = chunk_key_of_digit(c.tens);
        // A null function is the expected answer for digits 0 and 3, which have no chunk key, so
        // it must be tested before the call below.
        EXPECT_EQ(key == nullptr, c.none) << c.tens;
        if (key) {
            EXPECT_EQ(key(&ma), c.key) << c.tens;
        }
    }
}

// Differential check against a stable sort by descending key.
TEST_F(Sorting, RadixSortIsStableAndDescending)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<MA*> mas;
        // At least one MA is made, because expected.back() below needs a non-empty vector.
        int n = 1 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            MA* ma = make_scored(0, i, 0);
            // Few distinct values force ties; some keys use the top bits.
            ma->score = (round % 2) ? static_cast<int32_t>(rng() % 5) : static_cast<int32_t>(rng() & 0x7fffffff);
            mas.push_back(ma);
        }
        // Copied as pointers before linking: the radix sort changes the next pointers, but this
        // vector keeps the input order for the reference sort.
        std::vector<MA*> expected = mas;
        // Comparing signed scores matches the unsigned key order because both ways of drawing them
        // give non-negative values.
        std::stable_sort(expected.begin(), expected.end(), [](MA* a, MA* b) { return a->score > b->score; });
        MAList sorted = radix_sort_MA(link_list(mas), kSortStartBit);
        // Comparing pointers rather than scores is what reveals a swap between two MAs with equal
        // keys.
        EXPECT_EQ(to_vector(sorted.head), expected);
        EXPECT_EQ(sorted.tail, expected.back());
        EXPECT_EQ(sorted.tail->next, nullptr);
        free_list(sorted.head);
    }
}

TEST_F(Sorting, ListsOfAtMostOneMAComeBackAtOnce)
{
    // An empty list has neither head nor tail, so the sort must return without following a
    // pointer.
    EXPECT_EQ(radix_sort_MA(MAList{}, kSortStartBit).head, nullptr);
    MA* one = make_scored(5, 0, 0);
    MAList sorted = radix_sort_MA_runs(MAList{one, one}, kSortStartBit);
    EXPECT_EQ(sorted.head, one);
    EXPECT_EQ(sorted.tail, one);
    free_MA(one);
}

TEST_F(Sorting, StrandSortKeepsSubjectChunkRunsInPlace)
{
    // With tens digit 2, only neighbours of the same subject chunk are sorted among themselves.
    // The run of chunk 2 stays ahead of the run of chunk 0 although the latter holds the highest
    // score, 50.
    gv_param.sort_mode = 20;
    Feature f;
    MA* a = make_scored(10, 0, 2);
    MA* b = make_scored(30, 0, 2);
    MA* c = make_scored(5, 0, 0);
    MA* d = make_scored(50, 0, 0);
    set_list(f, {a, b, c, d});
    sort_strand_MA(f);
    EXPECT_EQ(to_vector(f.ma_head), (std::vector<MA*>{b, a, d, c}));
    EXPECT_EQ(f.ma_tail, c);
    // With tens digit 0 the chunks no longer matter, and the list left by the first sort is
    // reordered by score alone: 50, 30, 10, 5.
    gv_param.sort_mode = 0;
    sort_strand_MA(f);
    EXPECT_EQ(to_vector(f.ma_head), (std::vector<MA*>{d, b, a, c}));
    EXPECT_EQ(f.ma_tail, c);
    free_list(f.ma_head);
}

TEST_F(Sorting, StrandMergePutsTheReverseMAFirstOnTies)
{
    struct Case {
        int sort_mode;
        std::vector<int> forward, reverse;  // score * 10 + subject chunk
        std::vector<std::string> order;
    } cases[] = {
        {0, {90, 50}, {90, 70, 50}, {"r90", "f90", "r70", "r50", "f50"}},
        {0, {100}, {}, {"f100"}},
        {20, {51, 11}, {90, 61, 31}, {"r90", "r61", "f51", "r31", "f11"}},
    };
    // In the last row the subject chunk goes before the score: r90 is score 9 in chunk 0 and comes
    // first, then chunk 1 follows with scores 6, 5, 3, 1 taken alternately from the two strands.
    for (const Case& c : cases) {
        gv_param.sort_mode = c.sort_mode;
        // Maps each MA back to its strand and value, since equal scores on the two strands could
        // not be told apart otherwise.
        std::map<MA*, std::string> name;
        auto build = [&](const std::vector<int>& v, const char* tag) {
            std::vector<MA*> mas;
            for (int x : v) {
                MA* ma = make_scored(x / 10, 0, x % 10);
                name[ma] = tag + std::to_string(x);
                mas.push_back(ma);
            }
            return mas;
        };
        Feature fw, rv;
        set_list(fw, build(c.forward, "f"));
        set_list(rv, build(c.reverse, "r"));
        MAList merged = merge_strands_MA(fw, rv);
        std::vector<std::string> got;
        for (MA* ma : to_vector(merged.head)) got.push_back(name[ma]);
        EXPECT_EQ(got, c.order) << c.sort_mode;
        EXPECT_EQ(merged.tail, to_vector(merged.head).back());
        // The merged list holds the MAs of both strands, so this one call frees them; freeing fw
        // or rv as well would release them twice.
        free_list(merged.head);
    }
}

// Runs of the chunk pair are told apart by the pair: with 2 subject and 3
// query chunks, (1, 0) and (0, 2) share the combined key 2.
TEST_F(Sorting, ChunkPairRunsDoNotFuseOnKeyCollisions)
{
    // The mode and the key function are set together, since both describe tens digit 8.
    gv_param.sort_chunk_mode = 8;
    gv_param.chunk_key = chunk_key_of_digit(8);
    MA* x1 = make_scored(50, 0, 1);
    MA* x2 = make_scored(40, 0, 1);
    MA* y1 = make_scored(90, 2, 0);
    MAList sorted = radix_sort_MA_runs(link_list({x1, x2, y1}), kSortStartBit);
    // The pair (0, 2) leads with 90 and moves ahead of the pair (1, 0), which leads with 50. Taken
    // as one run because of the equal key, the three would have kept their input order.
    EXPECT_EQ(to_vector(sorted.head), (std::vector<MA*>{y1, x1, x2}));
    EXPECT_EQ(sorted.tail, x2);
    free_list(sorted.head);
}

TEST_F(Sorting, KeyMergeBreaksTiesByQueryChunk)
{
    struct Case {
        int sort_mode;
        int first_chunk;  // query chunk inserted first
    } cases[] = {{0, 0}, {0, 1}, {20, 0}, {20, 1}};
    for (const Case& c : cases) {
        gv_param.sort_mode = c.sort_mode;
        gv_param.sort_chunk_mode = c.sort_mode / 10;
        std::vector<MA*> chunk0 = {make_scored(80, 0, 0), make_scored(60, 0, 0)};
        std::vector<MA*> chunk1 = {make_scored(80, 1, 0), make_scored(70, 1, 0)};
        // The two 80s tie and query chunk 0 goes first, then 70 and 60 follow by score. The list
        // must be the same whichever chunk is inserted first.
        std::vector<MA*> expected = {chunk0[0], chunk1[0], chunk1[1], chunk0[1]};
        if (c.first_chunk == 0) {
            MergeSort_MALists(link_list(chunk0));
            MergeSort_MALists(link_list(chunk1));
        } else {
            MergeSort_MALists(link_list(chunk1));
            MergeSort_MALists(link_list(chunk0));
        }
        EXPECT_EQ(to_vector(gv_results.head), expected) << c.sort_mode << " " << c.first_chunk;
        EXPECT_EQ(gv_results.tail, chunk0[1]);
        free_list(gv_results.head);
        // The list was just freed, so both ends are cleared before the next case merges into it.
        gv_results = MAList{};
    }
}

TEST_F(Sorting, BlockInsertionWarnsAboutACorruptedChunkList)
{
    // Digit 1 keeps query chunks as blocks, so a new chunk's list is inserted whole and its tail
    // is expected to end it.
    gv_param.sort_chunk_mode = 1;
    MA* g = make_scored(10, 0, 0);
    MergeSort_MALists(MAList{g, g});
    MA* a = make_scored(10, 1, 0);
    MA* stray = make_scored(1, 1, 0);
    // The list passed below names a as its tail while a->next still leads to another MA, which is
    // the inconsistency the warning reports.
    a->next = stray;
    testing::internal::CaptureStderr();
    MergeSort_MALists(MAList{a, a});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "* Warning : \"MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted\" \n");
    // The insertion still goes on after the warning: a follows g and becomes the tail.
    EXPECT_EQ(g->next, a);
    EXPECT_EQ(gv_results.tail, a);
    // Detaches the extra MA before it is freed, so gv_results does not lead to released memory.
    a->next = nullptr;
    free_MA(stray);
}

// Three query chunks against two subject chunks, every tens digit; the
// expected orders follow the "printed order" of each digit with the score as
// key. Each row runs twice, with the chunks finishing in two different
// orders, and must give the same list.
TEST_F(Sorting, PrintedOrderOfEveryTensDigit)
{
    struct Made {
        char name;
        int query_chunk, subject_chunk, reverse, score;
    };
    // Within each query chunk and strand, subject chunks are listed in ascending order. The strand
    // sort leaves subject chunk runs where they stand for some digits, so new entries must keep
    // this order.
    const Made made[] = {
        {'a', 0, 0, 0, 50}, {'c', 0, 1, 0, 90}, {'b', 0, 0, 1, 70}, {'d', 0, 1, 1, 20}, {'e', 1, 0, 0, 40},
        {'g', 1, 1, 0, 60}, {'f', 1, 1, 1, 95}, {'j', 2, 0, 0, 10}, {'i', 2, 1, 0, 30}, {'h', 2, 0, 1, 80},
    };
    struct Row {
        int tens;
        std::string order;
    } rows[] = {
        {0, "fchbgaeidj"},  // by key
        {1, "cbadfgehij"},  // query chunk, then key
        {2, "hbaejfcgid"},  // subject chunk, then key
        {3, "bacdefghji"},  // query chunk, subject chunk, key
        {4, "hjibacdefg"},  // query-chunk blocks by first key (80, 70, 40)
        {5, "hjfcgeidba"},  // subject-chunk merge of c d b a / f g e / h j i
        {6, "hjibacdefg"},  // as tens 4
        {7, "cdbafgehji"},  // query chunk; subject-chunk runs by first key
        {8, "fgcdhjbaei"},  // (subject, query) runs by first key
    };
    // The second order inserts the last chunk first, so a later chunk must also find its place
    // before or between those already merged.
    const int arrivals[2][3] = {{0, 1, 2}, {2, 0, 1}};
    for (const Row& row : rows) {
        for (const auto& arrival : arrivals) {
            // The units digit is left at 0, so the key is the score, matching sort_key below.
            gv_param.sort_mode = row.tens * 10;
            gv_param.sort_chunk_mode = row.tens;
            gv_param.sort_key = sort_key_of_digit(0);
            gv_param.chunk_key = chunk_key_of_digit(row.tens);
            gv_results = MAList{};
            std::map<MA*, char> name;
            for (int qc : arrival) {
                std::vector<MA*> strand[2];
                for (const Made& s : made)
                    if (s.query_chunk == qc) {
                        MA* ma = make_scored(s.score, qc, s.subject_chunk, s.reverse);
                        name[ma] = s.name;
                        strand[s.reverse].push_back(ma);
                    }
                Feature fw, rv;
                set_list(fw, strand[0]);
                set_list(rv, strand[1]);
                sort_strand_MA(fw);
                sort_strand_MA(rv);
                MAList chunk = merge_strands_MA(fw, rv);
                // Digits 5 to 8 order the runs inside one query chunk by their first key, which
                // has to happen before the chunk is merged. In chunk 0 under digit 7, c d leads
                // with 90 and goes before b a with 70.
                if (gv_param.sort_chunk_mode > 4) chunk = radix_sort_MA_runs(chunk, kSortStartBit);
                MergeSort_MALists(chunk);
            }
            int t = gv_param.sort_chunk_mode;
            // Digits 4, 6 and 8 order runs across query chunks, so this waits until the last chunk
            // has arrived. Under digit 4 the blocks lead with 80, 70 and 40, giving chunks 2, 0,
            // 1.
            if (t == 4 || t == 6 || t == 8) gv_results = radix_sort_MA_runs(gv_results, kSortStartBit);
            std::string got;
            for (MA* ma : to_vector(gv_results.head)) got += name[ma];
            EXPECT_EQ(got, row.order) << "tens " << row.tens << " first chunk " << arrival[0];
            // Stops the test here on a null tail, which is dereferenced below.
            ASSERT_NE(gv_results.tail, nullptr);
            EXPECT_EQ(name[gv_results.tail], row.order.back()) << "tens " << row.tens;
            EXPECT_EQ(gv_results.tail->next, nullptr);
            free_list(gv_results.head);
            gv_results = MAList{};
        }
    }
}

}  // namespace
