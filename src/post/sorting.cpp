#include "post/sorting.h"

#include <cmath>

#include "core/failure.h"
#include "core/records.h"
#include "sequence/sequence_set.h"

MAList gv_results;
std::mutex gv_result_lock;

namespace {

constexpr double kMaxKey = 2147483647.0;

// Keys are non-negative 31-bit values; NaN and negatives become 0.
uint32_t clamp_key(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= kMaxKey) return 2147483647u;
    return static_cast<uint32_t>(v);
}

uint32_t clamp_key(int64_t v)
{
    if (v <= 0) return 0;
    if (v >= 2147483647) return 2147483647u;
    return static_cast<uint32_t>(v);
}

uint32_t key_score(const MA* ma) { return clamp_key(int64_t{ma->score}); }

// entropy and score x entropy are single-precision products, as the fields are.
uint32_t key_entropy(const MA* ma) { return clamp_key(double{std::trunc(ma->entropy * 1000.0f)}); }

// Every mutual-information term is at most 0: the key is shifted by 2^30 so
// that its order survives the non-negative key range.
uint32_t key_mutual_information(const MA* ma)
{
    float scaled = ma->mutual_information * 1000.0f;
    if (std::isnan(scaled)) return 0;
    return clamp_key(1073741824.0 + std::trunc(double{scaled}));
}

uint32_t key_score_entropy(const MA* ma)
{
    return clamp_key(double{std::trunc(static_cast<float>(ma->score) * ma->entropy)});
}

// Larger keys mean an earlier end on the forward query chunk.
uint32_t key_query_position(const MA* ma)
{
    if (ma->reverse) return clamp_key(int64_t{ma->query_start});
    int64_t qsize = gv_query_set.chunksize[static_cast<size_t>(ma->query_chunk)];
    return clamp_key(qsize - ma->query_end);
}

uint32_t key_subject_position(const MA* ma) { return clamp_key(int64_t{2147483647} - ma->subject_start); }

uint32_t per_mille_identity(int64_t differences, int64_t length)
{
    if (length <= 0) return 0;
    return clamp_key(int64_t{1000} - (1000 * differences) / length);
}

uint32_t key_alignment_identity(const MA* ma)
{
    int64_t mismatches = int64_t{ma->transitions} + ma->transversions;
    int64_t slen = int64_t{ma->subject_end} - ma->subject_start;
    return per_mille_identity(mismatches + ma->gap_columns, slen + ma->query_gap_bases);
}

uint32_t key_query_identity(const MA* ma)
{
    int64_t mismatches = int64_t{ma->transitions} + ma->transversions;
    return per_mille_identity(mismatches + ma->query_gap_bases, int64_t{ma->query_end} - ma->query_start);
}

uint32_t key_subject_identity(const MA* ma)
{
    int64_t mismatches = int64_t{ma->transitions} + ma->transversions;
    return per_mille_identity(mismatches + ma->subject_gap_bases, int64_t{ma->subject_end} - ma->subject_start);
}

uint32_t key_query_chunk(const MA* ma) { return clamp_key(int64_t{ma->query_chunk}); }
uint32_t key_subject_chunk(const MA* ma) { return clamp_key(int64_t{ma->subject_chunk}); }

uint32_t key_chunk_pair(const MA* ma)
{
    return clamp_key(int64_t{ma->subject_chunk} * gp_subject_set->nbchunks + ma->query_chunk);
}

// Runs of the pair key are told apart by the pair itself: the combined key
// collides when there are more query chunks than subject chunks.
bool same_run(const MA* a, const MA* b)
{
    MAKeyFunction chunk_key = gv_param.chunk_key;
    if (chunk_key == key_chunk_pair) return a->subject_chunk == b->subject_chunk && a->query_chunk == b->query_chunk;
    if (!chunk_key) return false;
    return chunk_key(a) == chunk_key(b);
}

void append(MAList& list, MA* first, MA* last)
{
    if (list.tail) list.tail->next = first;
    else list.head = first;
    list.tail = last;
}

MAList concat(MAList front, MAList back)
{
    if (!front.head) return back;
    if (!back.head) return front;
    front.tail->next = back.head;
    front.tail = back.tail;
    return front;
}

template <bool kRuns>
MAList radix_sort(MAList list, uint32_t bit)
{
    if (!list.head || list.head == list.tail) return list;
    MAKeyFunction key = gv_param.sort_key;
    MAList high, low;
    int runs = 0;
    for (MA* first = list.head; first; ++runs) {
        MA* last = first;
        if constexpr (kRuns)
            while (last->next && same_run(last->next, first)) last = last->next;
        MA* after = last->next;
        append((key(first) & bit) ? high : low, first, last);
        first = after;
    }
    if (high.tail) high.tail->next = nullptr;
    if (low.tail) low.tail->next = nullptr;
    if (runs == 1) return concat(high, low);  // one run: nothing to order
    if (bit > 1) {
        low = radix_sort<kRuns>(low, bit / 2);
        high = radix_sort<kRuns>(high, bit / 2);
    }
    return concat(high, low);
}

// Takes the first MA off a list and appends it to out.
void move_first(MAList& from, MAList& out)
{
    MA* ma = from.head;
    from.head = ma->next;
    if (!from.head) from.tail = nullptr;
    ma->next = nullptr;
    append(out, ma, ma);
}

// Stable two-way merge: takes b's first MA when b_first(a, b) says so.
template <typename Before>
MAList merge_lists(MAList a, MAList b, Before b_first)
{
    MAList out;
    while (a.head && b.head) move_first(b_first(a.head, b.head) ? b : a, out);
    return concat(concat(out, a), b);
}

// Splits the MAs for which keep(ma) holds out of list (both parts keep their order).
template <typename Pred>
MAList extract(MAList& list, Pred keep)
{
    MAList taken, rest;
    for (MA* ma = list.head; ma;) {
        MA* next = ma->next;
        ma->next = nullptr;
        append(keep(ma) ? taken : rest, ma, ma);
        ma = next;
    }
    list = rest;
    return taken;
}

MAList merge_by_key(MAList global, MAList chunk)
{
    MAKeyFunction key = gv_param.sort_key;
    // Ties go to the lower query chunk, as if chunks had arrived in file order.
    return merge_lists(global, chunk, [key](const MA* g, const MA* c) {
        uint32_t kc = key(c), kg = key(g);
        return kc > kg || (kc == kg && c->query_chunk < g->query_chunk);
    });
}

MAList merge_by_subject_chunk(MAList global, MAList chunk, bool query_chunk_ties)
{
    MAKeyFunction key = gv_param.sort_key;
    return merge_lists(global, chunk, [key, query_chunk_ties](const MA* g, const MA* c) {
        if (c->subject_chunk != g->subject_chunk) return c->subject_chunk < g->subject_chunk;
        uint32_t kc = key(c), kg = key(g);
        return kc > kg || (query_chunk_ties && kc == kg && c->query_chunk < g->query_chunk);
    });
}

// The chunk lists of tens 5 are not ordered by the merge order, so the result
// depends on the order of insertion: rebuild the merges of the chunks that
// arrived early, in query-chunk order, behind this one.
MAList merge_in_file_order(MAList global, MAList chunk)
{
    int32_t c = chunk.head->query_chunk;
    MAList later = global;
    MAList result = extract(later, [c](const MA* ma) { return ma->query_chunk < c; });
    result = merge_by_subject_chunk(result, chunk, false);
    while (later.head) {
        int32_t next_chunk = later.head->query_chunk;
        for (MA* ma = later.head; ma; ma = ma->next)
            if (ma->query_chunk < next_chunk) next_chunk = ma->query_chunk;
        MAList block = extract(later, [next_chunk](const MA* ma) { return ma->query_chunk == next_chunk; });
        result = merge_by_subject_chunk(result, block, false);
    }
    return result;
}

// Keeps the global list grouped by query chunk in ascending order.
MAList insert_block(MAList global, MAList chunk)
{
    if (chunk.tail->next)
        warning("MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted");
    int32_t head_chunk = chunk.head->query_chunk;
    if (global.tail->query_chunk < head_chunk) {
        global.tail->next = chunk.head;
        global.tail = chunk.tail;
        return global;
    }
    if (global.head->query_chunk > chunk.tail->query_chunk || global.head->query_chunk >= head_chunk) {
        chunk.tail->next = global.head;
        return MAList{chunk.head, global.tail};
    }
    MA* after = global.head;
    while (after->next && after->next->query_chunk < head_chunk) after = after->next;
    chunk.tail->next = after->next;
    after->next = chunk.head;
    if (!chunk.tail->next) global.tail = chunk.tail;
    return global;
}

}  // namespace

MAKeyFunction sort_key_of_digit(int units)
{
    static constexpr MAKeyFunction keys[9] = {
        key_score,           key_entropy,        key_mutual_information,
        key_score_entropy,   key_query_position, key_subject_position,
        key_alignment_identity, key_query_identity, key_subject_identity};
    if (units < 0 || units > 8) return nullptr;
    return keys[units];
}

MAKeyFunction chunk_key_of_digit(int tens)
{
    switch (tens) {
    case 4:
    case 6: return key_query_chunk;
    case 5:
    case 7: return key_subject_chunk;
    case 8: return key_chunk_pair;
    default: return nullptr;
    }
}

MAList radix_sort_MA(MAList list, uint32_t bit) { return radix_sort<false>(list, bit); }

MAList radix_sort_MA_runs(MAList list, uint32_t bit) { return radix_sort<true>(list, bit); }

void sort_strand_MA(Feature& feature)
{
    MAList list{feature.ma_head, feature.ma_tail};
    if (!list.head) return;
    if (gv_param.sort_mode < 20) {
        list = radix_sort_MA(list, kSortStartBit);
    } else {
        MAList sorted;
        for (MA* first = list.head; first;) {
            MA* last = first;
            while (last->next && last->next->subject_chunk == first->subject_chunk) last = last->next;
            MA* after = last->next;
            last->next = nullptr;
            sorted = concat(sorted, radix_sort_MA(MAList{first, last}, kSortStartBit));
            first = after;
        }
        list = sorted;
    }
    feature.ma_head = list.head;
    feature.ma_tail = list.tail;
}

MAList merge_strands_MA(Feature& forward, Feature& reverse)
{
    MAList f{forward.ma_head, forward.ma_tail};
    MAList r{reverse.ma_head, reverse.ma_tail};
    // The Features keep their list fields until the next chunk clears them.
    if (!f.head) return r;
    if (!r.head) return f;
    MAKeyFunction key = gv_param.sort_key;
    if (gv_param.sort_mode < 20)
        return merge_lists(r, f, [key](const MA* rv, const MA* fw) { return key(fw) > key(rv); });
    return merge_lists(r, f, [key](const MA* rv, const MA* fw) {
        return fw->subject_chunk < rv->subject_chunk || (fw->subject_chunk == rv->subject_chunk && key(fw) > key(rv));
    });
}

void MergeSort_MALists(MAList chunk)
{
    std::lock_guard<std::mutex> hold(gv_result_lock);
    if (!chunk.head) return;
    if (!gv_results.head) {
        gv_results = chunk;
        return;
    }
    switch (gv_param.sort_chunk_mode) {
    case 0: gv_results = merge_by_key(gv_results, chunk); break;
    case 2: gv_results = merge_by_subject_chunk(gv_results, chunk, true); break;
    case 5: gv_results = merge_in_file_order(gv_results, chunk); break;
    default: gv_results = insert_block(gv_results, chunk); break;
    }
}
