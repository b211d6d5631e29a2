// The records that travel between the stages: tuples and their chains, MAs,
// and the per-strand work context (Feature).
//
// Ownership: a chain owns its tuples, a strand's chain list owns its chains,
// an MA owns its anchor tuples, and a list of MAs owns its MAs. Records move
// between lists by relinking `next`; they are never copied. Tuples, chains and
// MAs are allocated with new and released with delete; tuples and chains draw
// their memory from the record pool (record_pool.h) through their own
// operator new and delete, so any thread may delete what another made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "core/record_pool.h"

// The pooled operator new and delete of a record type.
#define VELK_POOLED_RECORD                                                                  \
    static void* operator new(size_t size)                                                  \
    {                                                                                       \
        if (void* p = record_cell_new(size)) return p;                                      \
        throw std::bad_alloc();                                                             \
    }                                                                                       \
    static void* operator new(size_t size, const std::nothrow_t&) noexcept                  \
    {                                                                                       \
        return record_cell_new(size);                                                       \
    }                                                                                       \
    static void operator delete(void* p) noexcept { record_cell_delete(p); }

// An ungapped segment: subject positions end - size .. end - 1, query
// positions end - diag - size .. end - diag - 1 (diag without scan offset).
struct Tuple {
    Tuple* next = nullptr;
    int32_t end = 0;
    int32_t diag = 0;
    int32_t size = 0;
    int32_t chain = 0;  // the scan's slot of the chain holding it, while the scan may extend it

    VELK_POOLED_RECORD  // memory from the record pool
};

// A chain of tuples; a strand's chain list starts with a dummy head.
struct TupleList {
    TupleList* next = nullptr;
    Tuple* first = nullptr;
    // Set by the scan when no later hit can extend the chain, with the
    // number of its tuples then: the hand-off's walk needs no tuple walk.
    int32_t tuples = 0;
    bool complete = false;

    VELK_POOLED_RECORD  // memory from the record pool
};

// One local alignment of a query chunk strand against a subject chunk.
struct MA {
    MA* next = nullptr;
    Tuple* tuples = nullptr;
    int32_t query_start = 0;
    int32_t subject_start = 0;
    int32_t query_end = 0;
    int32_t subject_end = 0;
    int32_t score = 0;
    float entropy = 0.0f;
    float mutual_information = 0.0f;
    int32_t triplet_mutations[3] = {0, 0, 0};
    int32_t transitions = 0;
    int32_t transversions = 0;
    int32_t gap_columns = 0;
    int32_t query_gap_bases = 0;
    int32_t subject_gap_bases = 0;
    int32_t query_gap_opens = 0;
    int32_t subject_gap_opens = 0;
    int32_t subject_triplet_mutations[3] = {0, 0, 0};
    int32_t query_chunk = 0;
    int32_t subject_chunk = 0;
    uint8_t reverse = 0;
    // Set just before printing by --keep with --mark (MAMark); 0 otherwise.
    uint8_t mark = 0;
};

// What --keep with --mark says of a printed MA, in SAM's terms: the query
// record's heaviest kept alignment, its other kept pieces, or one not kept.
enum MAMark : uint8_t { kMarkNone = 0, kMarkPrimary = 1, kMarkSupplementary = 2, kMarkSecondary = 3 };

constexpr int32_t kBuffer01Cells = 4194304 + 1;

// Leaves new cells unwritten, so that the pages of a work buffer become
// resident only where a band actually reaches: a buffer per thread then
// costs what the widest band used, not its full size.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using WorkBuffer = std::vector<int32_t, UninitialisedAllocator<int32_t>>;

// The work context of one strand of one query chunk. Filled by the driver,
// then owned by the strand's work item. A pool thread's own Feature serves
// as the work context of the chains it resolves.
//
// While the strand is scanned, two parties write it, each its own group of
// fields below: the scanning thread and the chain resolution (the extension
// worker of a hand-off, the queued resolving job, or the scan's own flush).
// Each reads the other's group only across a hand-over: the resolution's
// fields after the scan has joined the worker, the scan's before the worker
// starts (see seed/chain_handoff.h).
struct Feature {
    // Set up before the scan; read by both parties. subject_chunk_index
    // changes between subject chunks, while no resolution runs.
    const uint8_t* sequence = nullptr;  // first code of the query chunk on this strand
    int32_t length = 0;
    int32_t strand = 0;  // 0 forward, 1 reverse complement
    int32_t chunk_index = 0;
    int32_t diag_offset = 0;
    int32_t subject_chunk_index = 0;

    // Written by the scanning thread. The worker relinks the chains between
    // tl_head and the tail it was handed, never these two pointers.
    TupleList* tl_head = nullptr;
    TupleList* tl_tail = nullptr;
    int32_t dots_printed = 0;
    // Processor time in microseconds; counters summed over all chunks served.
    int64_t clock_stamp = 0;
    int64_t cpu_preproc = 0;
    int64_t cpu_chain = 0;
    int64_t cpu_align = 0;
    int64_t keys_removed = 0;
    int64_t single_hit = 0;
    int64_t single_hit_tests = 0;
    int64_t single_hit_ext = 0;
    int64_t chains_built = 0;

    // Written by the chain resolution.
    int32_t score_threshold = 0;
    std::array<int32_t, 32> MAcount{};
    MA* ma_head = nullptr;
    MA* ma_tail = nullptr;
    int64_t align_tested = 0;
    int64_t align_detected = 0;
    WorkBuffer buffer01;  // work arrays of the score-only banded routines
    // Trinucleotide tables of the MA being measured (alignment statistics).
    int32_t query_tri_count[64] = {};
    int32_t subject_tri_count[64] = {};
    int32_t match_tri_count[64] = {};
    int32_t** joint_tri_count = nullptr;  // 64 x 64, made by int_directtable

    // Written after the scan, by the strand's post-processing.
    int64_t cpu_postproc = 0;
    int64_t grouping_tests = 0;
    int64_t align_postpros = 0;
    int64_t align_linked = 0;
    // Grouping window of the current pass.
    int64_t window_size = 0;
    int64_t window_front = 0;
};

// Releases an MA together with its anchor tuples.
inline void free_MA(MA* ma)
{
    for (Tuple* t = ma->tuples; t;) {
        Tuple* next = t->next;
        delete t;
        t = next;
    }
    delete ma;
}
