// Work distribution: two chunk workers share the query chunks through a
// cursor; each runs one strand worker per searched strand of its chunk, merges
// the two strand lists and hands the chunk list to the global result list.
//
// To use: make the four Features (forward and reverse of worker 0, then of
// worker 1), set the chunks to process, then run_chunk_workers(), which
// returns when both chunk workers have been joined. Everything the workers
// read (parameters, matrix, seed table, sequence sets, tables) must be final
// before that call.
#pragma once

#include <cstdint>
#include <vector>

struct Feature;

// Features 2w (forward) and 2w + 1 (reverse) belong to chunk worker w.
extern Feature* gv_features[4];

// The first-set chunk indices to hand out, in order.
void set_chunk_cursor(std::vector<int32_t> chunks);

// Starts chunk worker 0, then 1, and waits for 0, then 1.
void run_chunk_workers();

// The chunk worker that took the first chunk handed out (the selected chunk
// with -S n), or -1 when no chunk was handed out.
int first_chunk_worker();

// The six progress messages, in lock order: grouping, its "finished",
// filtering, its "finished", sorting, its "finished".
enum ProgressStep { kGrouping, kGroupingDone, kFiltering, kFilteringDone, kSorting, kSortingDone, kProgressSteps };

// Written only with one selected chunk, and only by the last strand worker
// of that chunk to arrive (by the only one with a single strand).
void progress_step(ProgressStep step);
