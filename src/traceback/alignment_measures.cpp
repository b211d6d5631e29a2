#include "traceback/alignment_measures.h"

#include "core/records.h"

int64_t alignment_columns(const MA& ma)
{
    const int64_t qlen = ma.query_end - ma.query_start;
    const int64_t slen = ma.subject_end - ma.subject_start;
    return (qlen + slen + ma.gap_columns) / 2;
}

int64_t identical_columns(const MA& ma)
{
    const int64_t qlen = ma.query_end - ma.query_start;
    const int64_t slen = ma.subject_end - ma.subject_start;
    const int64_t substitutions = (qlen + slen - ma.gap_columns) / 2;
    return substitutions - ma.transitions - ma.transversions;
}

double identity_percent(const MA& ma)
{
    const int64_t columns = alignment_columns(ma);
    return columns > 0 ? 100.0 * static_cast<double>(identical_columns(ma)) / static_cast<double>(columns) : 0.0;
}

int64_t forward_query_start(const MA& ma, int64_t query_size)
{
    return ma.reverse ? query_size - ma.query_end : ma.query_start;
}

int64_t forward_query_end(const MA& ma, int64_t query_size)
{
    return ma.reverse ? query_size - ma.query_start : ma.query_end;
}
