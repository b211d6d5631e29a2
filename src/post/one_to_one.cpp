#include "post/one_to_one.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

#include "core/records.h"
#include "traceback/alignment_measures.h"

namespace {

// One MA as the rule sees it: its weight and its range on either side.
struct Candidate {
    int64_t weight = 0;
    int32_t score = 0;
    int32_t query_record = 0;
    int64_t query_start = 0, query_end = 0;  // forward query record
    int32_t subject_record = 0;
    int64_t subject_start = 0, subject_end = 0;
    uint8_t reverse = 0;
};

// Heaviest first; the rest of the key only orders equal weights.
bool heavier(const Candidate& a, const Candidate& b)
{
    if (a.weight != b.weight) return a.weight > b.weight;
    if (a.score != b.score) return a.score > b.score;
    return std::tie(a.query_record, a.query_start, a.query_end, a.subject_record, a.subject_start, a.subject_end,
                    a.reverse) < std::tie(b.query_record, b.query_start, b.query_end, b.subject_record,
                                          b.subject_start, b.subject_end, b.reverse);
}

// The bases already taken on one record: disjoint ranges, start -> end.
using Taken = std::map<int64_t, int64_t>;

int64_t taken_within(const Taken& taken, int64_t start, int64_t end)
{
    int64_t total = 0;
    auto it = taken.upper_bound(start);
    if (it != taken.begin()) --it;
    for (; it != taken.end() && it->first < end; ++it) {
        const int64_t from = std::max(start, it->first), to = std::min(end, it->second);
        if (to > from) total += to - from;
    }
    return total;
}

void take(Taken& taken, int64_t start, int64_t end)
{
    auto it = taken.upper_bound(start);
    if (it != taken.begin() && std::prev(it)->second >= start) --it;
    while (it != taken.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        it = taken.erase(it);
    }
    taken.emplace(start, end);
}

// The rule on one side, over the candidates in weight order.
std::vector<bool> best_on_side(const std::vector<Candidate>& candidates, const std::vector<size_t>& order,
                               bool query_side, double overlap)
{
    std::vector<bool> kept(candidates.size(), false);
    std::map<int32_t, Taken> taken_by_record;
    for (size_t i : order) {
        const Candidate& c = candidates[i];
        const int32_t record = query_side ? c.query_record : c.subject_record;
        const int64_t start = query_side ? c.query_start : c.subject_start;
        const int64_t end = query_side ? c.query_end : c.subject_end;
        const int64_t bases = end - start;
        Taken& taken = taken_by_record[record];
        const int64_t already = taken_within(taken, start, end);
        if (already >= bases || 100.0 * static_cast<double>(already) > overlap * static_cast<double>(bases)) continue;
        kept[i] = true;
        take(taken, start, end);
    }
    return kept;
}

}  // namespace

std::vector<uint8_t> select_best(const std::vector<const MA*>& mas, KeepRule rule, double overlap,
                                 const std::vector<int32_t>& query_sizes)
{
    std::vector<uint8_t> marks(mas.size(), kMarkNone);
    if (rule == kKeepAll) return marks;
    std::vector<Candidate> candidates(mas.size());
    for (size_t i = 0; i < mas.size(); ++i) {
        const MA& ma = *mas[i];
        const int64_t size = query_sizes[ma.query_chunk];
        Candidate& c = candidates[i];
        c.weight = identical_columns(ma);
        c.score = ma.score;
        c.query_record = ma.query_chunk;
        c.query_start = forward_query_start(ma, size);
        c.query_end = forward_query_end(ma, size);
        c.subject_record = ma.subject_chunk;
        c.subject_start = ma.subject_start;
        c.subject_end = ma.subject_end;
        c.reverse = ma.reverse;
    }
    std::vector<size_t> order(mas.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable, so that two MAs equal in every field keep their list order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return heavier(candidates[a], candidates[b]); });

    std::vector<bool> kept(mas.size(), true);
    if (rule == kKeepQueryBest || rule == kKeepOneToOne) kept = best_on_side(candidates, order, true, overlap);
    if (rule == kKeepSubjectBest || rule == kKeepOneToOne) {
        const std::vector<bool> subject_kept = best_on_side(candidates, order, false, overlap);
        for (size_t i = 0; i < kept.size(); ++i) kept[i] = kept[i] && subject_kept[i];
    }
    std::vector<bool> has_primary(query_sizes.size(), false);
    for (size_t i : order) {
        if (!kept[i]) {
            marks[i] = kMarkSecondary;
        } else {
            const int32_t record = candidates[i].query_record;
            marks[i] = has_primary[record] ? kMarkSupplementary : kMarkPrimary;
            has_primary[record] = true;
        }
    }
    return marks;
}
