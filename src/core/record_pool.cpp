#include "core/record_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <sys/resource.h>

#ifdef VELK_POOL_PASS_THROUGH

void* record_cell_new(size_t size) noexcept
{
    return size > kRecordCellBytes ? nullptr : ::operator new(kRecordCellBytes, std::nothrow);
}

void record_cell_delete(void* cell) noexcept { ::operator delete(cell); }

#else

char* g_record_base = nullptr;

namespace {

constexpr size_t kBatch = 512;          // cells moved to or from the depot at once
constexpr size_t kCellAhead = 4;        // free cells ahead fetched at each allocation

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
    char* fresh = nullptr;      // the address range's part not carved yet
    char* committed = nullptr;  // the end of its part made usable
    char* range_end = nullptr;
};

constexpr size_t kCommitBytes = size_t{4} << 20;  // the range is made usable this much at a time

// The cells come from one range of addresses, so that a cell's number fits
// in 32 bits (record_ref): the largest range the system grants, from all
// that 32-bit numbers can name down to 4 MiB, and at most an eighth of the
// address space the process may have. The range is reserved inaccessible,
// which commits no memory, and made usable a few MiB at a time as cells are
// carved.
void reserve_range(Depot& d)
{
    size_t most = size_t{1} << 37;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        most = std::min<size_t>(most, limit.rlim_cur / 8);
    for (size_t bytes = most; bytes >= (size_t{1} << 22) && !g_record_base; bytes /= 2) {
        void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) continue;
        g_record_base = static_cast<char*>(p);
        d.fresh = d.committed = g_record_base;
        d.range_end = g_record_base + bytes;
    }
}

Depot& depot()
{
    static Depot* d = [] {
        Depot* made = new Depot;
        reserve_range(*made);
        return made;
    }();
    return *d;
}

// Fresh cells from the range, under the lock; nullptr once it is used up.
char* carve(Depot& d, size_t bytes)
{
    if (static_cast<size_t>(d.range_end - d.fresh) < bytes) return nullptr;
    while (static_cast<size_t>(d.committed - d.fresh) < bytes) {
        const size_t more = std::min<size_t>(kCommitBytes, static_cast<size_t>(d.range_end - d.committed));
        if (mprotect(d.committed, more, PROT_READ | PROT_WRITE) != 0) return nullptr;
        d.committed += more;
    }
    char* cells = d.fresh;
    d.fresh += bytes;
    return cells;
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
        run = carve(d, run_bytes);
        if (!run) return false;
        run_end = run + run_bytes;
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

// One cell for a thread whose cache is gone: a freed one, else a fresh one.
void* lone_cell()
{
    Depot& d = depot();
    std::lock_guard<std::mutex> guard(d.lock);
    if (Batch* b = d.full; b && b->count > 0) {
        void* cell = b->cells[--b->count];
        if (b->count == 0) {
            d.full = b->next;
            b->next = d.spare;
            d.spare = b;
        }
        return cell;
    }
    return carve(d, kRecordCellBytes);
}

}  // namespace

void* record_cell_new(size_t size) noexcept
{
    if (size > kRecordCellBytes) return nullptr;
    Cache& c = t_cache;
    if (c.finished) return lone_cell();
    for (;;) {
        if (c.count > 0) {
            // A freed cell is cold: fetch the one handed out a few
            // allocations from now, which will be written at once.
            if (c.count > kCellAhead) __builtin_prefetch(c.cells[c.count - 1 - kCellAhead], 1);
            return c.cells[--c.count];
        }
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
