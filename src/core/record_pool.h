// Cells for the small records made by the million (tuples and chains).
//
// A search makes and frees one chain and a few tuples per pair of nearby
// random hits, the scan making them and an extension worker (another
// thread) freeing them. The general allocator pays a cold free-list walk
// and cross-thread bookkeeping for each; these cells come instead from a
// per-thread array of free cells, refilled from and drained to a shared
// depot in batches, and from slabs carved in batch-sized runs. Any thread
// may free a cell made by any other. Memory given to the pool stays with it
// until the process ends.
//
// Under AddressSanitizer the cells come from the general allocator, so that
// a use after free stays visible.
#pragma once

#include <cstddef>

constexpr size_t kRecordCellBytes = 32;

// A cell of at least `size` bytes (size <= kRecordCellBytes); nullptr when
// memory is exhausted.
void* record_cell_new(size_t size) noexcept;

// Gives back a cell from record_cell_new (nullptr is ignored).
void record_cell_delete(void* cell) noexcept;
