#include "post/self_copies.h"

#include <utility>

#include "core/records.h"
#include "post/alignment_filters.h"

namespace {

// The query range on the forward strand, [start, end).
std::pair<int64_t, int64_t> forward_query(const MA& ma, const std::vector<int32_t>& query_sizes)
{
    if (!ma.reverse) return {ma.query_start, ma.query_end};
    const int64_t size = query_sizes[static_cast<size_t>(ma.query_chunk)];
    return {size - ma.query_end, size - ma.query_start};
}

bool left_out(const MA& ma, const SelfCopyRules& rules, const std::vector<int32_t>& query_sizes)
{
    const bool same_record = ma.query_chunk == ma.subject_chunk;
    if (rules.no_trivial && same_record && !ma.reverse && ma.query_start == ma.subject_start &&
        ma.query_end == ma.subject_end)
        return true;
    if (!rules.no_mirror) return false;
    if (!same_record) return ma.query_chunk > ma.subject_chunk;
    const auto [start, end] = forward_query(ma, query_sizes);
    return start > ma.subject_start || (start == ma.subject_start && end > ma.subject_end);
}

}  // namespace

MAList drop_self_copies(MAList list, const SelfCopyRules& rules, const std::vector<int32_t>& query_sizes)
{
    return retain_alignments(list, [&](const MA& ma, size_t) { return !left_out(ma, rules, query_sizes); });
}
