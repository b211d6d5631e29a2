#include "extend/ma_records.h"

#include <cstdio>
#include <new>

#include "core/direct_table.h"
#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/records.h"

MA* CreateMA(int32_t query_start, int32_t subject_start, int32_t query_end, int32_t subject_end,
             TupleList* chain, Tuple* before, Tuple* first, Tuple* last, int32_t score, Feature& feature)
{
    MA* ma = new (std::nothrow) MA;
    if (!ma) allocation_error("ma", "CreateMA");
    ma->query_start = query_start;
    ma->subject_start = subject_start;
    ma->query_end = query_end;
    ma->subject_end = subject_end;
    ma->score = score;

    Tuple* after = last->next;
    if (before)
        before->next = after;
    else
        chain->first = after;
    // Ends the run at its last tuple; without this the diagonal loop below would run on into
    // tuples still owned by the chain.
    last->next = nullptr;
    ma->tuples = first;

    ma->reverse = static_cast<uint8_t>(feature.strand & 0xFF);
    ma->subject_chunk = feature.subject_chunk_index;
    ma->query_chunk = feature.chunk_index;

    // From here on diag is the plain subject end minus query end, so the offset must come off
    // exactly once per tuple.
    for (Tuple* t = first; t; t = t->next) t->diag -= feature.diag_offset;

    if (feature.ma_tail)
        feature.ma_tail->next = ma;
    else
        feature.ma_head = ma;
    feature.ma_tail = ma;
    ++feature.align_detected;
    return ma;
}

void tuple_run_delete(TupleList* chain, Tuple* before, Tuple* first, Tuple* last)
{
    // Taken before any delete, because it is both the new link and the loop's stop mark once last
    // is freed.
    Tuple* after = last->next;
    if (before)
        before->next = after;
    else
        chain->first = after;
    for (Tuple* t = first; t != after;) {
        Tuple* next = t->next;
        delete t;
        t = next;
    }
}

Feature* InitFeature()
{
    // Features live for the whole run; they are never released.
    Feature* feature = new (std::nothrow) Feature;
    if (!feature) allocation_error("feature", "InitFeature");
    feature->dots_printed = 1;
    try {
        feature->buffer01.resize(kBuffer01Cells);
    } catch (const std::bad_alloc&) {
        allocation_error("feature->buffer01", "initialise_aligment");
    }
    feature->MAcount.fill(0);
    feature->joint_tri_count = int_directtable(64, 64);
    return feature;
}

void free_feature(Feature* feature)
{
    free_directtable(feature->joint_tri_count);
    delete feature;
}

void MAcount_update(Feature& feature, int32_t estimate)
{
    int bucket = 0;
    for (int64_t v = estimate; v > 0; v >>= 1) ++bucket;
    const int64_t top = (int64_t{1} << bucket) - 1;
    ++feature.MAcount[bucket];
    if (feature.MAcount[bucket] > gv_param.nb_output && feature.score_threshold < top) {
        feature.score_threshold = static_cast<int32_t>(top);
        threshold_raised(feature.score_threshold);
    }
}

void display_tuple(const Tuple* tuple)
{
    const long end = tuple->end;
    const long diag = tuple->diag;
    const long size = tuple->size;
    // Standard output carries the results, so the diagnostic goes to standard error.
    fprintf(stderr, "\t tuple : [(%9ld,%9ld),(%9ld,%9ld)] \t diag : %9ld \t size : %9ld \n", end - diag - size,
            end - diag, end - size, end, diag, size);
}
