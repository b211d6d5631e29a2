#include "post/alignment_filters.h"

#include "core/records.h"
#include "traceback/alignment_measures.h"

bool AlignmentBounds::any() const
{
    return min_identity > 0.0 || min_length > 0 || min_query_cover > 0.0 || min_subject_cover > 0.0;
}

bool passes_bounds(const MA& ma, const AlignmentBounds& bounds, int64_t query_size, int64_t subject_size)
{
    // Compared as products of integers and the bound, so that a bound equal
    // to the exact ratio passes whatever the rounding of a division.
    const double columns = static_cast<double>(alignment_columns(ma));
    if (100.0 * static_cast<double>(identical_columns(ma)) < bounds.min_identity * columns) return false;
    if (alignment_columns(ma) < bounds.min_length) return false;
    const double query_bases = ma.query_end - ma.query_start;
    const double subject_bases = ma.subject_end - ma.subject_start;
    if (100.0 * query_bases < bounds.min_query_cover * static_cast<double>(query_size)) return false;
    if (100.0 * subject_bases < bounds.min_subject_cover * static_cast<double>(subject_size)) return false;
    return true;
}

MAList filter_alignments(MAList list, const AlignmentBounds& bounds, const std::vector<int32_t>& query_sizes,
                         const std::vector<int32_t>& subject_sizes)
{
    return retain_alignments(list, [&](const MA& ma, size_t) {
        return passes_bounds(ma, bounds, query_sizes[ma.query_chunk], subject_sizes[ma.subject_chunk]);
    });
}
