// What the builds of the seed indexes share (key_list.cpp, and the sparse
// index of a long strand built on the pool in sparse_strand_index.cpp): the
// large buffers straight from the system, the walk over a sequence's seed
// codes, the excluded codes, the trim limit and the sparse offsets' blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "seed/key_list.h"
#include "seed/seed_patterns.h"

struct WorkPool;

// The sparse build's large buffers come straight from the system: freed,
// they go back at once. From the allocator's arenas, a dozen record-batch
// builds at the start of a search would leave their peak resident for the
// whole run.
template <typename T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template <typename U>
    MappedAllocator(const MappedAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        void* p = mmap(nullptr, std::max<size_t>(n, 1) * sizeof(T), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) { munmap(p, std::max<size_t>(n, 1) * sizeof(T)); }
    bool operator==(const MappedAllocator&) const { return true; }
};

template <typename T>
using MappedVector = std::vector<T, MappedAllocator<T>>;

// Fresh pages straight from the system, not written: the parallel build's
// threads touch their own parts first, so that the kernel clears the pages
// on every thread rather than on one (a vector would write every entry
// before any thread starts).
template <typename T>
struct MappedArray {
    T* data = nullptr;
    size_t size = 0;
    explicit MappedArray(size_t n) : data(MappedAllocator<T>().allocate(n)), size(n)
    {
#ifdef MADV_HUGEPAGE
        // Fewer faults for the threads that touch it first, fewer TLB misses.
        constexpr uintptr_t kHuge = uintptr_t{2} << 20;
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(data + n) & ~(kHuge - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    }
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    ~MappedArray() { MappedAllocator<T>().deallocate(data, size); }
    T& operator[](size_t i) { return data[i]; }
};

// Calls visit(pos, code) for every word of data[0 .. len - 1] under the
// plan's one seed that has a code, in increasing pos; fetch(code) a little
// before each visit.
template <typename Fetch, typename Visit>
void for_each_seed_code(const uint8_t* data, int32_t len, const SeedCodePlan& plan, Fetch&& fetch, Visit&& visit)
{
    const int seed = plan.seeds[0].index;
    const SeedCodeSeed& s = plan.seeds[0];
    const int32_t span = s.span;
    if (len < span) return;
    uint32_t code = 0;
    if (!plan.rolling) {
        for (int32_t pos = 0; pos <= len - span; ++pos)
            if (seed_code(data + pos, seed, code)) visit(pos, code);
        return;
    }
    if (span == 0) {
        for (int32_t pos = 0; pos <= len; ++pos) visit(pos, 0u);
        return;
    }
    SeedCodeWindow window;
    for (int32_t j = 0; j < span - 1; ++j) push_base(window, data[j]);
    // The visits read tables at random by code: the codes of a block come
    // first, so that `fetch` can bring each code's entries in before them.
    constexpr int32_t kCodeBlock = 256;
    int32_t positions[kCodeBlock];
    uint32_t codes[kCodeBlock];
    for (int32_t start = 0; start <= len - span; start += kCodeBlock) {
        const int32_t end = std::min(len - span + 1, start + kCodeBlock);
        int32_t n = 0;
        for (int32_t pos = start; pos < end; ++pos) {
            push_base(window, data[pos + span - 1]);
            if (!window_seed_code(s, window, code)) continue;
            fetch(code);
            positions[n] = pos;
            codes[n++] = code;
        }
        for (int32_t i = 0; i < n; ++i) visit(positions[i], codes[i]);
    }
}

// The codes the low-complexity rule excludes, a bit each (a warning when
// the rule takes most of them).
MappedVector<uint64_t> excluded_codes(int seed, int64_t codes);

// The trim limit of one record from its counts of the codes it has more
// than once (hist[k]: codes of 2^k .. 2^(k+1) - 1 words, k >= 1); hist[0]
// is set here. The limit is the top of a class (2^(k+1) - 1) or INT64_MAX.
int64_t record_trim_limit(int64_t hist[32], int64_t codes);

// A sparse index's blocks from the first word of each occupied code
// (offsets, one entry past the last), their code ends written in `parts`
// slices, on the pool when there is one.
void finish_blocks(CodeOffsets& index, const int32_t* offsets, const WorkPool* pool, int32_t parts);
