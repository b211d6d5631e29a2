#include "core/record_pool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELK_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_POOL_PASS_THROUGH 1
#endif
#endif

#ifdef VELK_POOL_PASS_THROUGH

void* record_cell_new(size_t size) noexcept
{
    return size > kRecordCellBytes ? nullptr : ::operator new(kRecordCellBytes, std::nothrow);
}

void record_cell_delete(void* cell) noexcept { ::operator delete(cell); }

#else

namespace {

constexpr size_t kBatch = 512;          // cells moved to or from the depot at once
constexpr size_t kSlabBatches = 256;    // a slab holds this many batch-sized runs

struct Batch {
    Batch* next = nullptr;
    size_t count = 0;
    void* cells[kBatch];
};

// Shared by every thread, under its lock. Never destroyed: cells may be freed
// by threads that end after static destruction has begun.
struct Depot {
    std::mutex lock;
    Batch* full = nullptr;   // batches of free cells
    Batch* spare = nullptr;  // empty batch records for reuse
    char* slab = nullptr;    // uncarved rest of the newest slab
    char* slab_end = nullptr;
};

Depot& depot()
{
    static Depot* d = new Depot;
    return *d;
}

Batch* spare_batch(Depot& d)
{
    if (Batch* b = d.spare) {
        d.spare = b->next;
        b->next = nullptr;
        b->count = 0;
        return b;
    }
    return new (std::nothrow) Batch;
}

// Hands cells[0 .. count) to the depot. Returns false when no batch record
// could be had (the cells then stay where they are).
bool give_to_depot(void* const* cells, size_t count)
{
    Depot& d = depot();
    std::lock_guard<std::mutex> guard(d.lock);
    Batch* b = spare_batch(d);
    if (!b) return false;
    std::memcpy(b->cells, cells, count * sizeof(void*));
    b->count = count;
    b->next = d.full;
    d.full = b;
    return true;
}

struct Cache {
    size_t count = 0;
    void* cells[2 * kBatch];
    char* run = nullptr;  // cells of a fresh run not handed out yet
    char* run_end = nullptr;
    bool finished = false;  // the thread's cache is gone (thread exit)

    // Refills from the depot: a batch of freed cells, else a fresh run.
    bool refill()
    {
        Depot& d = depot();
        std::lock_guard<std::mutex> guard(d.lock);
        if (Batch* b = d.full) {
            d.full = b->next;
            std::memcpy(cells, b->cells, b->count * sizeof(void*));
            count = b->count;
            b->next = d.spare;
            d.spare = b;
            return true;
        }
        constexpr size_t run_bytes = kBatch * kRecordCellBytes;
        if (d.slab == d.slab_end) {
            char* slab = static_cast<char*>(std::aligned_alloc(64, run_bytes * kSlabBatches));
            if (!slab) return false;
            d.slab = slab;
            d.slab_end = slab + run_bytes * kSlabBatches;
        }
        run = d.slab;
        run_end = run + run_bytes;
        d.slab = run_end;
        return true;
    }

    ~Cache()
    {
        while (run != run_end && count < 2 * kBatch) {
            cells[count++] = run;
            run += kRecordCellBytes;
        }
        for (size_t at = 0; at < count; at += kBatch)
            give_to_depot(cells + at, count - at < kBatch ? count - at : kBatch);
        count = 0;
        run = run_end = nullptr;
        finished = true;
    }
};

thread_local Cache t_cache;

}  // namespace

void* record_cell_new(size_t size) noexcept
{
    if (size > kRecordCellBytes) return nullptr;
    Cache& c = t_cache;
    if (c.finished) return ::operator new(kRecordCellBytes, std::nothrow);
    for (;;) {
        if (c.count > 0) return c.cells[--c.count];
        if (c.run != c.run_end) {
            void* p = c.run;
            c.run += kRecordCellBytes;
            return p;
        }
        if (!c.refill()) return nullptr;
    }
}

void record_cell_delete(void* cell) noexcept
{
    if (!cell) return;
    Cache& c = t_cache;
    if (c.finished) {
        give_to_depot(&cell, 1);
        return;
    }
    if (c.count == 2 * kBatch && give_to_depot(c.cells + kBatch, kBatch)) c.count = kBatch;
    if (c.count < 2 * kBatch) c.cells[c.count++] = cell;
    // else: no memory even for a batch record; the cell is given up.
}

#endif
