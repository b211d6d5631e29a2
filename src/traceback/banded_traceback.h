// Banded dynamic programme with traceback. The columns of an MA are not
// stored; its consumers (statistics, PSL blocks, alignment text) rebuild them
// region by region: the anchors give their columns directly, the gapped
// regions around and between them are re-aligned in a band of half-width
// delta + 1 by one programme, which hands every column to a consumer.
//
// To use: fill a ColumnSink with the consumer's state and callbacks, then call
// ma_walk for a whole MA, or banded_traceback for one region. Scores come from
// gv_matrix (query code as row), gaps from gv_param, the band from gv_delta.
//
// A region that the traceback cannot follow (warnings 1 and 2, which guard the
// consistency of fill and traceback) keeps the columns traced so far and is
// completed soundly from the failing cell towards the programme's origin:
// from a substitution cell, substitution columns on the diagonal and then the
// length difference as one gap run at the origin; from a gap cell, one gap run
// (the length difference, or one base of each side when the two are equal)
// and then substitution columns. Every code handed on still names the table
// of its predecessor, so the consumers see a consistent alignment that ends
// at the region's end positions.
#pragma once

#include <cstdint>
#include <vector>

struct MA;

// Traceback codes of a column: 1, 2 substitution (predecessor in mt, in);
// 3 query base against a gap opening its run, 4 subject base against a gap
// opening its run; 5, 6 the same extending a run. In a left region the
// predecessor is the neighbour towards the anchor, so 3 and 4 fall on the last
// column of a run in forward order.
enum class RegionKind { middle, right, left };

// A consumer of columns. Positions are counted from the chunk starts; for a
// gap column the absent side's position is that of its next base in forward
// order. Columns arrive in forward order.
struct ColumnSink {
    void* state = nullptr;
    void (*column)(void* state, RegionKind kind, int code, int32_t query_pos, int32_t subject_pos) = nullptr;
    // The size substitution columns of one anchor (called for every anchor,
    // also when size <= 0).
    void (*anchor)(void* state, int32_t query_pos, int32_t subject_pos, int32_t size) = nullptr;
    // Routine names, by RegionKind, in warnings and in the bk allocation message.
    const char* member[3] = {"", "", ""};
    const char* bk_routine[3] = {"", "", ""};
};

// One region. Middle and right: positions of the segments' first bases; left:
// positions just after the segments' last bases (the first anchor's start),
// the segments being the m and n bases before them. Self-comparison is
// recognised by query == subject.
void banded_traceback(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                      int32_t subject_pos, int32_t n, RegionKind kind, const ColumnSink& sink);

// The same with the matrix of the fill and the matrix of the traceback given
// apart (both gv_matrix above); two different matrices exercise the recovery
// of a region that the traceback cannot follow.
void banded_traceback(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                      int32_t subject_pos, int32_t n, RegionKind kind, const ColumnSink& sink,
                      const int32_t (*fill_matrix)[32], const int32_t (*trace_matrix)[32]);

// The walk over an MA's regions shared by the three flavours: left region
// (when both lengths are positive), each anchor followed by the middle region
// to the next anchor (always processed), right region (when both lengths are
// positive). query and subject are the first bases of the MA's query chunk on
// its strand and of its subject chunk.
void ma_walk(const uint8_t* query, const uint8_t* subject, const MA& ma, const ColumnSink& sink);

// One column as a list element, for tools and checks.
struct TracedColumn {
    int code;
    int32_t query_pos;
    int32_t subject_pos;
};

// The columns of one region, as banded_traceback hands them on.
std::vector<TracedColumn> region_columns(const uint8_t* query, int32_t query_pos, int32_t m,
                                         const uint8_t* subject, int32_t subject_pos, int32_t n,
                                         RegionKind kind);
