// Work distribution: every searched strand of every query chunk is one work
// item on the thread pool (thread_pool.h); an item runs its scan, with the
// extension of its chains spread over the pool, then groups, filters and
// sorts its MAs. A chunk's two strand lists are merged and handed to the
// global result list once both are done, chunk after chunk in hand-out
// order, so the results never depend on which thread finished first.
//
// To use: make the four report Features (forward and reverse of chunk
// worker 0, then of worker 1), set the chunks to process, then
// run_chunk_workers(), which returns when every chunk has joined the global
// list. Everything the items read (parameters, matrix, seed table, sequence
// sets, tables) must be final before that call.
#pragma once

#include <cstdint>
#include <vector>

struct Feature;

// The counters and processor times of the run reports: the k-th chunk handed
// out counts for chunk worker k % 2, its forward strand in Feature
// 2 (k % 2), its reverse strand in Feature 2 (k % 2) + 1.
extern Feature* gv_features[4];

// The first-set chunk indices to hand out, in order.
void set_chunk_cursor(std::vector<int32_t> chunks);

// Runs the search on `threads` threads and waits for its end. With
// tiny_batches the batches of chains are cut into single chains (test hook).
void run_chunk_workers(int32_t threads, bool tiny_batches);

// The chunk worker whose block reports the first chunk handed out (the
// selected chunk with -S n): 0, or -1 when no chunk was handed out.
int first_chunk_worker();

// The six progress messages, in lock order: grouping, its "finished",
// filtering, its "finished", sorting, its "finished".
enum ProgressStep { kGrouping, kGroupingDone, kFiltering, kFilteringDone, kSorting, kSortingDone, kProgressSteps };

// Written only with one selected chunk, and only by the last strand worker
// of that chunk to arrive (by the only one with a single strand).
void progress_step(ProgressStep step);
