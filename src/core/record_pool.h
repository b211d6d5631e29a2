// Cells for the small records made by the million (tuples and chains).
//
// A search makes and frees one chain and a few tuples per pair of nearby
// random hits, the scan making them and an extension worker (another
// thread) freeing them. The general allocator pays a cold free-list walk
// and cross-thread bookkeeping for each; these cells come instead from a
// per-thread array of free cells, refilled from and drained to a shared
// depot in batches, and from batch-sized runs carved from one reserved range
// of addresses (so that 32 bits can name a cell, see record_ref). Any thread
// may free a cell made by any other. Memory given to the pool stays with it
// until the process ends.
//
// Under AddressSanitizer the cells come from the general allocator, so that
// a use after free stays visible.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define VELK_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_POOL_PASS_THROUGH 1
#endif
#endif

constexpr size_t kRecordCellBytes = 32;

// A cell of at least `size` bytes (size <= kRecordCellBytes); nullptr when
// memory is exhausted.
void* record_cell_new(size_t size) noexcept;

// Gives back a cell from record_cell_new (nullptr is ignored).
void record_cell_delete(void* cell) noexcept;

// A cell's number: its place in the pool's one address range, so that 32
// bits name any cell (the scan's diagonal tables hold them instead of
// 8-byte pointers). Only for cells from record_cell_new, and not under
// AddressSanitizer (no pool there: RecordRef is then the pointer itself).
#ifdef VELK_POOL_PASS_THROUGH
template <typename T>
using RecordRef = T*;
template <typename T>
inline RecordRef<T> record_ref(T* cell) { return cell; }
template <typename T>
inline T* record_at(RecordRef<T> ref) { return ref; }
#else
extern char* g_record_base;  // the start of the pool's address range, set before the first cell
template <typename T>
using RecordRef = uint32_t;
template <typename T>
inline RecordRef<T> record_ref(T* cell)
{
    return static_cast<uint32_t>((reinterpret_cast<char*>(cell) - g_record_base) / kRecordCellBytes);
}
template <typename T>
inline T* record_at(RecordRef<T> ref)
{
    return reinterpret_cast<T*>(g_record_base + size_t{ref} * kRecordCellBytes);
}
#endif
