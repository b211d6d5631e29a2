#include "seed/scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/record_pool.h"
#include "core/records.h"
#include "core/work_pool.h"
#include "extend/chain_resolution.h"
#include "seed/key_list.h"
#include "seed/seed_patterns.h"
#include "seed/tuple_list.h"
#include "sequence/sequence_set.h"

// How the scan and its extension worker share the chain list without a lock.
//
// - At each hand-off the scan waits for the previous worker, then starts the
//   new one with a private HandOff: p0 (the scan position) and a copy of the
//   tail. The worker is a job on the pool, or, with one thread, runs in the
//   scan's thread before the scan goes on, which gives the same chains. The
//   job's queueing and the wait order everything the two sides exchange
//   through plain fields (chains appended before the hand-off, the MA list,
//   the worker's counters, score_threshold).
// - While the worker runs, the scan may still extend chains before the tail
//   copy: it moves a tuple's `end` and appends through a tuple's `next`
//   (relaxed std::atomic_ref accesses on both sides). The worker tells
//   active from complete by the chain's `complete` flag, which the scan sets
//   when it retires the chain (below), before the worker starts, and never
//   changes while a worker runs.
// - The worker resolves (and frees) only chains whose every tuple ends before
//   p0 - (rho + delta + 1). The scan keeps each chain it may still extend in
//   a slot of its own (the latest tuple end it gave the chain; each tuple
//   names its chain's slot), and logs every reference it sets. At a
//   hand-off, before the new worker starts, every chain whose latest end
//   lies before the limit is retired: the diagonal cells that still refer to
//   one of its tuples drop the reference, as if it were none, its log
//   entries go, the chain is marked complete (with its tuple count), and
//   the slot is free again. The slot's end is the largest end of the
//   chain's tuples, so a chain is marked exactly when no tuple of it ends at
//   or after the limit. So the
//   scan never follows a reference into a chain that a worker may resolve or
//   free, the decision comes from the scan's own tables alone (not from
//   timing), and a retired chain is never extended again, so the worker's
//   view of it is final.
// - The single-hit test compares with score_threshold as of the latest
//   hand-off (read right after the wait), not with the value a running
//   worker may be raising.
// - On the pool, the worker first takes its complete chains out of the list
//   and then resolves them as a batch (resolve_batch): in parallel where no
//   -O rise can fall inside, else one chain after the other.

namespace {

constexpr int32_t kHandoffPeriod = 16384;  // the diagonal tables are sized for it
constexpr int32_t kMaxRecorded = 65535;
constexpr int kPrefetchAhead = 32;  // hits ahead whose diagonal cells are fetched
constexpr int kRefAhead = 16;       // ... whose tuple reference is fetched
constexpr int kTupleAhead = 6;      // ... whose tuple is fetched
constexpr int32_t kBlock = 32;  // subject positions whose hits are gathered at once

enum class Variant { kAssemble, kReverseSelf, kForwardSelf };

// What one extension worker is given when it starts.
struct HandOff {
    Feature* feature = nullptr;
    TupleList* head = nullptr;
    TupleList* tail = nullptr;
    int32_t p0 = 0;
    const uint8_t* query = nullptr;
    int32_t query_length = 0;
    const uint8_t* subject = nullptr;
    int32_t subject_length = 0;
    int32_t subject_chunk = 0;
    const ChainSink* sink = nullptr;
    const WorkPool* pool = nullptr;  // set when the chains of a batch go to the pool
};

void resolve_chain(TupleList* chain, const HandOff& h, int32_t origin)
{
    if (*h.sink)
        (*h.sink)(chain, h.query, h.query_length, h.subject, h.subject_length, *h.feature,
                  ChainOrigin{origin, h.subject_chunk});
    else
        tuple_list_to_MA(chain, h.query, h.query_length, h.subject, h.subject_length, *h.feature);
}

// The chains a worker meets were made up to a hand-off period earlier and
// are cold. While one chain is resolved, fetch the chain two ahead, the
// first tuple of the next one and the bases around that tuple. Only what
// the scan no longer writes is read for it plainly (`next` of a chain before
// the tail copy, a tuple's diagonal, set before the tuple is linked); a
// chain's first tuple and a tuple's end go through the relaxed accesses.
void prefetch_bases(Tuple* first, const HandOff& h, int32_t diag_offset)
{
    const int32_t subject_end = load_end(first);
    const int32_t query_end = subject_end - (first->diag - diag_offset);
    for (int32_t k = -128; k <= 128; k += 64) {
        const int32_t sp = subject_end + k;
        const int32_t qp = query_end + k;
        if (sp >= 0 && sp < h.subject_length) __builtin_prefetch(h.subject + sp);
        if (qp >= 0 && qp < h.query_length) __builtin_prefetch(h.query + qp);
    }
}

void prefetch_ahead(const TupleList* current, const TupleList* tail, const HandOff& h)
{
    TupleList* next = current->next;
    if (!next) return;
    if (next != tail) __builtin_prefetch(next->next);
    Tuple* first = load_first(next);
    if (!first) return;
    __builtin_prefetch(first);
    prefetch_bases(first, h, h.feature->diag_offset);
}

// The complete chains of one hand-off (or of a flush), taken out of the
// chain list in walk order, with the number of tuples of each.
struct Batch {
    std::vector<TupleList*> chains;
    std::vector<int32_t> tuples;
};

// The same for the loops over a batch, which know the chains to come and
// fetch them further ahead: while chain k is resolved, the record of chain
// k + 4, the first tuple of chain k + 2 and the bases of chain k + 1.
void prefetch_batch(const Batch& batch, size_t k, size_t last, const HandOff& h, int32_t diag_offset)
{
    if (k + 4 < last) __builtin_prefetch(batch.chains[k + 4]);
    if (k + 2 < last) __builtin_prefetch(batch.chains[k + 2]->first);
    if (k + 1 < last) prefetch_bases(batch.chains[k + 1]->first, h, diag_offset);
}

void delete_chain(TupleList* chain)
{
    for (Tuple* t = chain->first; t;) {
        Tuple* next = t->next;
        delete t;
        t = next;
    }
    delete chain;
}

// How many more candidates the batch may count before some bucket could
// pass nb_output and raise the threshold (buckets whose top is not above
// the threshold cannot raise it).
int64_t rise_margin(const Feature& f)
{
    int64_t margin = INT64_MAX;
    for (int b = 0; b < 32; ++b) {
        const int64_t top = (int64_t{1} << b) - 1;
        if (top > f.score_threshold) margin = std::min<int64_t>(margin, int64_t{gv_param.nb_output} - f.MAcount[b]);
    }
    return margin;
}

// Chains first .. last - 1 of the batch, spread over the pool. The caller
// has made sure their candidates cannot raise the threshold: each chain then
// resolves the same whatever ran before it. The chains go in runs of `grain`,
// each run into the executing thread's work Feature one chain after the
// other, so that its MAs come out in chain order; the runs' MAs and counts
// join the strand's after the loop, in run order. Nothing of the strand's
// Feature is touched inside the loop, so no thread pulls its cache lines
// from the others.
void resolve_in_parallel(const Batch& batch, size_t first, size_t last, const HandOff& h)
{
    Feature& f = *h.feature;
    struct Start {
        int32_t strand, chunk_index, subject_chunk_index, diag_offset, score_threshold;
    };
    const Start start{f.strand, f.chunk_index, f.subject_chunk_index, f.diag_offset, f.score_threshold};
    struct Found {
        MA* head;
        MA* tail;
        int64_t detected;
        std::array<int32_t, 32> counts;
    };
    const size_t n = last - first;
    const size_t run = std::max<size_t>(1, h.pool->grain);
    std::vector<Found> found((n + run - 1) / run);
    h.pool->for_each(found.size(), [&](size_t r, Feature& work) {
        work.strand = start.strand;
        work.chunk_index = start.chunk_index;
        work.subject_chunk_index = start.subject_chunk_index;
        work.diag_offset = start.diag_offset;
        work.score_threshold = start.score_threshold;
        work.MAcount.fill(0);
        work.ma_head = work.ma_tail = nullptr;
        work.align_detected = 0;
        // Another thread may be resolving (and freeing) the next run: fetch
        // ahead within this one only.
        const size_t begin = first + r * run, end = std::min(last, begin + run);
        for (size_t k = begin; k < std::min(end, begin + 4); ++k) __builtin_prefetch(batch.chains[k]);
        for (size_t k = begin; k < end; ++k) {
            prefetch_batch(batch, k, end, h, start.diag_offset);
            tuple_list_to_MA(batch.chains[k], h.query, h.query_length, h.subject, h.subject_length, work);
            delete_chain(batch.chains[k]);
        }
        found[r] = {work.ma_head, work.ma_tail, work.align_detected, work.MAcount};
    });
    f.align_tested += static_cast<int64_t>(n);
    for (const Found& r : found) {
        f.align_detected += r.detected;
        for (int b = 0; b < 32; ++b) f.MAcount[b] += r.counts[b];
        if (!r.head) continue;
        if (f.ma_tail)
            f.ma_tail->next = r.head;
        else
            f.ma_head = r.head;
        f.ma_tail = r.tail;
    }
}

// Resolves a batch exactly as one chain after the other would: the longest
// run of chains whose tuples (a bound on their candidates) fit the margin
// before a threshold rise goes to the pool; a chain that might raise the
// threshold is resolved alone, in order, with the strand's own counters.
void resolve_batch(const Batch& batch, const HandOff& h, int32_t origin)
{
    Feature& f = *h.feature;
    const size_t n = batch.chains.size();
    for (size_t i = 0; i < n;) {
        const int64_t margin = rise_margin(f);
        size_t j = i;
        for (int64_t sum = 0; j < n && sum + batch.tuples[j] <= margin; ++j) sum += batch.tuples[j];
        if (j - i >= h.pool->min_parallel) {
            resolve_in_parallel(batch, i, j, h);
            i = j;
            continue;
        }
        for (const size_t end = std::max(j, i + 1); i < end; ++i) {
            ++f.align_tested;
            prefetch_batch(batch, i, n, h, f.diag_offset);
            resolve_chain(batch.chains[i], h, origin);
            delete_chain(batch.chains[i]);
        }
    }
}

// The walk of a hand-off: the complete chains before the fifth active one
// (and before the tail copy) leave the list, in order.
Batch complete_chains(const HandOff& h)
{
    Batch batch;
    TupleList* previous = h.head;
    TupleList* current = h.head;
    int budget = 5;
    while (current != h.tail) {
        // The walk reads cold chains: fetch the chain two ahead.
        if (TupleList* next = current->next; next != h.tail) __builtin_prefetch(next->next);
        Tuple* first = load_first(current);
        const bool active = first && !current->complete;
        if (!first || active) {
            if (active && --budget == 0) break;
            previous = current;
            current = current->next;
            continue;
        }
        batch.chains.push_back(current);
        batch.tuples.push_back(current->tuples);
        current = current->next;
        previous->next = current;
    }
    return batch;
}

void extension_worker(HandOff h)
{
    try {
        if (h.pool) {
            resolve_batch(complete_chains(h), h, h.p0);
            return;
        }
        Feature& feature = *h.feature;
        TupleList* previous = h.head;
        TupleList* current = h.head;
        TupleList* tail = h.tail;
        int budget = 5;
        while (current != tail) {
            Tuple* first = load_first(current);
            const bool active = first && !current->complete;
            if (!first || active) {
                if (active && --budget == 0) return;
                previous = current;
                current = current->next;
                continue;
            }
            ++feature.align_tested;
            prefetch_ahead(current, tail, h);
            resolve_chain(current, h, h.p0);
            tuple_list_delete(current, previous, tail);
        }
    } catch (const std::bad_alloc&) {
        allocation_error("MA", "extension_worker");
    } catch (...) {
        computation_error("extension worker failed");
    }
}

template <typename T>
struct FreeDelete {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using CArray = std::unique_ptr<T[], FreeDelete<T>>;

// Diagonal tables are large and probed at random: back them with huge pages
// where the system offers them on request, so the probes miss the TLB less.
// Tables under one huge page stay on the ordinary ones.
template <typename T>
CArray<T> diagonal_array(size_t n, const char* variable, const char* routine)
{
    constexpr size_t kHuge = size_t{2} << 20;
    const bool huge = n * sizeof(T) >= kHuge;
    const size_t align = huge ? kHuge : 64;
    const size_t bytes = (n * sizeof(T) + align - 1) / align * align;
    T* p = static_cast<T*>(std::aligned_alloc(align, bytes));
    if (!p) allocation_error(variable, routine);
#ifdef MADV_HUGEPAGE
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    std::memset(static_cast<void*>(p), 0, bytes);
    return CArray<T>(p);
}

struct HitRange {
    const int32_t* begin;
    const int32_t* finish;
    int32_t e;
    int32_t span;
    int32_t pos;
    int32_t seed;
};

struct BlockCode {
    uint32_t code;
    int32_t seed;
    int32_t pos;
};

struct PendingHit {
    int32_t e1;
    int32_t e;
    int32_t span;
    int32_t pos;
    bool lone = false;  // known to find no neighbour (see the bands)
};

// A chain the scan may still extend: the latest tuple end the scan gave it
// (kFreeSlot: none).
struct OpenChain {
    int32_t end;        // the largest end of its tuples
    int32_t tuples;
    TupleList* list;
};
constexpr int32_t kFreeSlot = INT32_MAX;

// A diagonal cell was given a reference to `tuple`, of the chain in `slot`.
struct RefSet {
    Tuple* tuple;
    int32_t cell;
    int32_t slot;
};

// Ends and diagonals within a chunk pair stay below 2^31 with room for the
// packed diagonal cell.
static_assert(2 * kMaxChunkSize + 1 <= INT32_MAX, "a packed diagonal cell must fit in 32 bits");

// The neighbour search's probes of diagonals d - delta .. d + delta, read
// four cells at a time: lane k + delta holds max(0, k), the extra rise of
// the subject floor on diagonal d + k (see Scan::hit), and whether the lane
// is a probe at all.
struct ProbeLanes {
    int32_t groups = 0;
    std::vector<int32_t> rise;
    std::vector<int32_t> valid;

    explicit ProbeLanes(int32_t delta)
    {
        const int32_t lanes = 2 * delta + 1;
        groups = (lanes + 3) / 4;
        rise.assign(4 * static_cast<size_t>(groups), 0);
        valid.assign(4 * static_cast<size_t>(groups), 0);
        for (int32_t i = 0; i < lanes; ++i) {
            rise[i] = std::max(0, i - delta);
            valid[i] = -1;
        }
    }
};

// Whether some cell of cells[0 .. 2 delta] holds an end l >= 0 with
// l >= floor + rise: false proves that no probe of the hit finds a neighbour.
inline bool some_neighbour(const int32_t* cells, int32_t floor, const ProbeLanes& lanes)
{
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi32(floor - 1);
    const __m128i minus_one = _mm_set1_epi32(-1);
    __m128i any = _mm_setzero_si128();
    for (int32_t g = 0; g < lanes.groups; ++g) {
        const __m128i l = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 4 * g)), 1);
        const __m128i rise = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.rise.data() + 4 * g));
        const __m128i valid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.valid.data() + 4 * g));
        const __m128i ok = _mm_and_si128(_mm_cmpgt_epi32(l, _mm_add_epi32(below, rise)), _mm_cmpgt_epi32(l, minus_one));
        any = _mm_or_si128(any, _mm_and_si128(ok, valid));
    }
    return _mm_movemask_epi8(any) != 0;
#else
    for (int32_t g = 0; g < 4 * lanes.groups; ++g) {
        const int32_t l = cells[g] >> 1;
        if (lanes.valid[g] && l >= 0 && l >= floor + lanes.rise[g]) return true;
    }
    return false;
#endif
}

struct SeedIndex {
    const int32_t* first = nullptr;
    const int32_t* list = nullptr;
    int32_t span = 0;
};

// The seed codes of subject positions start .. end - 1 of a chunk, in
// processing order (the window is pushed the bases up to them); the
// key-list offsets they will read are fetched meanwhile.
void gather_codes(const std::vector<SeedIndex>& seeds, const SeedCodePlan& plan, const uint8_t* subject,
                  int32_t chunk_length, int32_t start, int32_t end, SeedCodeWindow& window, std::vector<BlockCode>& out)
{
    out.clear();
    const int nb_seeds = static_cast<int>(seeds.size());
    for (int32_t pos = start; pos < end; ++pos) {
        if (plan.rolling && plan.window > 0)
            push_base(window, pos + plan.window - 1 < chunk_length ? subject[pos + plan.window - 1] : 0);
        for (int i = 0; i < nb_seeds; ++i) {
            const SeedIndex& seed = seeds[i];
            if (pos > chunk_length - seed.span) continue;
            uint32_t code = 0;
            const bool usable =
                plan.rolling ? window_seed_code(plan.seeds[i], window, code) : seed_code(subject + pos, i, code);
            if (!usable) continue;
            __builtin_prefetch(seed.first + code);
            out.push_back({code, i, pos});
        }
    }
}

// The key-list ranges of a block's codes; the lists are fetched meanwhile.
void gather_ranges(const std::vector<SeedIndex>& seeds, const std::vector<BlockCode>& codes, std::vector<HitRange>& out)
{
    out.clear();
    for (const BlockCode& c : codes) {
        const SeedIndex& seed = seeds[c.seed];
        const int32_t begin = seed.first[c.code];
        const int32_t finish = seed.first[c.code + 1];
        if (begin == finish) continue;
        // The bands search the lists: fetch all their lines (up to eight).
        const int32_t* last_line = seed.list + std::min(finish - 1, begin + 8 * 16 - 1);
        for (const int32_t* line = seed.list + begin; line <= last_line; line += 16) __builtin_prefetch(line);
        __builtin_prefetch(last_line);
        __builtin_prefetch(seed.list + finish - 1);
        out.push_back({seed.list + begin, seed.list + finish, c.pos + seed.span, seed.span, c.pos, c.seed});
    }
}

// The search of one strand split over bands of query ends.
//
// Whether a hit finds a neighbour depends only on the latest ends of nearby
// diagonals. Take for each diagonal instead the largest end any hit on it has
// had (its "top"): the scan's own table never holds more, so a hit that finds
// no neighbour against the tops finds none in the scan either, and the tops
// need no chains. The bands answer that question in parallel. A band owns
// the hits of a range of query ends and also reads the hits of margins on
// either side: the inner margin's hits are judged as exactly as its own
// (their neighbours all lie within the outer one), the outer margin's only
// raise the tops. A band keeps, of its own hits in the order the scan meets
// them, those that find a neighbour, and the lone ones that a later hit's
// probe could find with the lone hit's own end, whatever came after it on its
// diagonal (a larger end may have been a covered hit that the scan never
// wrote). The scan proper then takes the kept hits of all bands in its own
// order, with the same hand-offs; a dropped hit would only have written a
// cell that no later probe passes on, and is only counted.
//
// A band cell holds its top, the seed of the hit that set it, and whether
// that hit is an own lone one not yet kept. Such a hit is kept when a probe
// passes on the cell, and when a larger end replaces it while a later hit
// could still reach it (a superset of the lone hits the scan needs: keeping
// more changes nothing).
//
// One more thing a dropped lone hit does in the scan is to mark its cell as
// holding no tuple. Only a hit that merges into an older tuple of that
// diagonal could see the mark without passing a probe on the cell first, and
// once rho is at least twice the longest span less the shortest, plus one,
// that hit would have found the lone hit: bands are used only then (see
// bands_apply).

// No end (the top reads as -1) and no lone hit.
constexpr int32_t kEmptyBandCell = -2;

// One of a band's own hits, until no later hit can find it.
struct BandEntry {
    int32_t pos;
    int32_t seed;
    int32_t e1;
    bool keep;
    bool lone;
};

// A hit of a band's block, in the order the scan meets it.
struct BandPending {
    int32_t e1;
    int32_t e;
    int32_t pos;
    int32_t seed;
};

// A kept hit, as the scan will take it.
struct BandHit {
    int32_t pos;
    int32_t seed;
    int32_t e1;
    bool lone;
};

struct Band {
    int32_t own_lo = 0, own_hi = 0;      // query ends owned
    int32_t inner_lo = 0, inner_hi = 0;  // ... judged here
    int32_t read_lo = 0, read_hi = 0;    // ... read here
    int32_t mask = 0;
    CArray<int32_t> cells;  // by diagonal: top << shift | seed << 1 | lone flag; kEmptyBandCell
    std::vector<BandEntry> waiting;  // own hits not yet final, from `head` on
    size_t head = 0;
    std::vector<BlockCode> codes_next, codes_after;
    std::vector<HitRange> ranges;
    std::vector<BandPending> hits;
    SeedCodeWindow window;
    int64_t owned = 0;  // own hits of the chunk
    std::vector<BandHit> kept[3];  // kept hits of the latest three rounds
    std::shared_ptr<PoolJob> job;
};

// What all bands of a scan read.
struct BandShared {
    const uint8_t* subject = nullptr;
    int32_t chunk_length = 0;
    int32_t query_length = 0;
    int32_t offset = 0;
    int32_t rho = 0;
    int32_t delta = 0;
    int32_t reach = 0;      // rho + the spread of the spans: how far back a later hit's end can meet
    int32_t final_lag = 0;  // a hit at pos is final once positions up to pos + final_lag are done
    int32_t shift = 0;      // of the top in a cell
    const int32_t* delta_shift = nullptr;
    const int32_t* spans = nullptr;
    const std::vector<SeedIndex>* seeds = nullptr;
    const SeedCodePlan* plan = nullptr;
    const ProbeLanes* lanes = nullptr;
};

// The lanes of cells[0 .. 2 delta] whose top l passes l >= 0 and l >= floor + rise.
inline uint32_t passing_lanes(const int32_t* cells, int32_t shift, int32_t floor, const ProbeLanes& lanes)
{
    uint32_t found = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi32(floor - 1);
    const __m128i minus_one = _mm_set1_epi32(-1);
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int32_t g = 0; g < lanes.groups; ++g) {
        const __m128i l = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 4 * g)), count);
        const __m128i rise = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.rise.data() + 4 * g));
        const __m128i valid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.valid.data() + 4 * g));
        const __m128i ok = _mm_and_si128(_mm_cmpgt_epi32(l, _mm_add_epi32(below, rise)), _mm_cmpgt_epi32(l, minus_one));
        found |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(ok, valid)))) << (4 * g);
    }
#else
    for (int32_t g = 0; g < 4 * lanes.groups; ++g) {
        const int32_t l = cells[g] >> shift;
        if (lanes.valid[g] && l >= 0 && l >= floor + lanes.rise[g]) found |= uint32_t{1} << g;
    }
#endif
    return found;
}

// The hits of a band that no later hit can find any more leave `waiting`:
// the kept ones into `out`.
void band_release(Band& band, int32_t last_pos, std::vector<BandHit>& out)
{
    while (band.head < band.waiting.size() && band.waiting[band.head].pos <= last_pos) {
        const BandEntry& w = band.waiting[band.head++];
        if (w.keep) out.push_back({w.pos, w.seed, w.e1, w.lone});
    }
    if (band.head >= 1024 && 2 * band.head >= band.waiting.size()) {
        band.waiting.erase(band.waiting.begin(), band.waiting.begin() + static_cast<std::ptrdiff_t>(band.head));
        band.head = 0;
    }
}

// The own lone hit that set `cell` of diagonal d is kept.
void band_keep(Band& band, const BandShared& s, int32_t& cell, int32_t d)
{
    const int32_t seed = (cell >> 1) & ((1 << (s.shift - 1)) - 1);
    const int32_t e = cell >> s.shift;
    const BandEntry key{e - s.spans[seed], seed, e - d + s.offset, false, false};
    auto before = [](const BandEntry& x, const BandEntry& y) {
        return x.pos != y.pos ? x.pos < y.pos : x.seed != y.seed ? x.seed < y.seed : x.e1 < y.e1;
    };
    const auto from = band.waiting.begin() + static_cast<std::ptrdiff_t>(band.head);
    const auto at = std::lower_bound(from, band.waiting.end(), key, before);
    if (at == band.waiting.end() || before(key, *at)) computation_error("a band lost one of its hits");
    at->keep = true;
    cell &= ~1;
}

// The cell of diagonal d takes the larger end e (as `value`); an own lone
// hit it held is kept if a later hit could still reach it.
inline void band_raise(Band& band, const BandShared& s, int32_t& cell, int32_t d, int32_t e, int32_t value)
{
    if ((cell >> s.shift) >= e) return;
    if ((cell & 1) && (cell >> s.shift) >= e - s.reach) band_keep(band, s, cell, d);
    cell = value;
}

template <Variant V>
inline void band_hit(Band& band, const BandShared& s, int32_t e1, int32_t e, int32_t pos, int32_t seed)
{
    const int32_t d = e - e1 + s.offset;
    int32_t& cell = band.cells[d & band.mask];
    if (e1 < band.inner_lo || e1 >= band.inner_hi) {
        band_raise(band, s, cell, d, e, e << s.shift);
        return;
    }
    const bool owned = e1 >= band.own_lo && e1 < band.own_hi;
    band.owned += owned;
    const int32_t low = V == Variant::kForwardSelf ? 0 : e + s.offset - s.query_length;
    const int32_t high = V == Variant::kForwardSelf ? pos : pos + s.offset;
    const int32_t floor = e - s.rho;
    const int32_t query_floor = e - d - s.rho;
    bool found = false;
    auto probe = [&](int32_t dj) {
        int32_t& c = band.cells[dj & band.mask];
        const int32_t l = c >> s.shift;
        if (!(l >= 0 && l >= floor && l - dj >= query_floor)) return;
        found = true;
        if (c & 1) band_keep(band, s, c, dj);
    };
    const int32_t first_probe = d - s.delta;
    const int32_t first_cell = first_probe & band.mask;
    if (first_probe > low && d + s.delta <= high && first_cell + 4 * s.lanes->groups <= band.mask + 1) {
        for (uint32_t lanes = passing_lanes(&band.cells[first_cell], s.shift, floor, *s.lanes); lanes; lanes &= lanes - 1)
            probe(first_probe + __builtin_ctz(lanes));
    } else {
        for (int32_t j = 0; j < 2 * s.delta + 1; ++j) {
            int32_t dj = d;
            if (j > 0) {
                const int32_t m = std::min(d + s.delta_shift[j], high);
                dj = m <= low ? low : m;
            }
            probe(dj);
        }
    }
    const int32_t value = e << s.shift | (found ? 0 : (seed << 1 | (owned ? 1 : 0)));
    band_raise(band, s, cell, d, e, value);
    if (owned) band.waiting.push_back({pos, seed, e1, found, !found});
}

// Positions first .. last - 1 of the chunk through one band, in the blocks
// and stages of Scan::scan_chunk so that key lists and cells are fetched
// ahead; its kept hits that became final go to out (all of them after the
// chunk's last position).
template <Variant V>
void band_round(Band& band, const BandShared& s, int32_t first, int32_t last, std::vector<BandHit>& out)
{
    out.clear();
    const SeedCodePlan& plan = *s.plan;
    const int32_t length = s.chunk_length;
    auto codes = [&](int32_t from, int32_t to, std::vector<BlockCode>& into) {
        gather_codes(*s.seeds, plan, s.subject, length, from, to, band.window, into);
    };
    auto block_end = [last](int32_t from) { return std::min(last, from + kBlock); };
    try {
        int32_t start = first;
        int32_t next = start < last ? block_end(start) : last;
        int32_t after = next < last ? block_end(next) : last;
        codes(start, next, band.codes_next);
        gather_ranges(*s.seeds, band.codes_next, band.ranges);
        codes(next, after, band.codes_next);
        while (start < last) {
            const int32_t end = next;
            const int32_t following = after < last ? block_end(after) : last;
            codes(after, following, band.codes_after);
            band.hits.clear();
            for (const HitRange& range : band.ranges) {
                const int32_t e = range.e;
                const int32_t* k = std::lower_bound(range.begin, range.finish, band.read_lo);
                for (; k < range.finish && *k < band.read_hi; ++k) {
                    if constexpr (V == Variant::kReverseSelf) {
                        if (*k >= s.query_length - e) break;
                    } else if constexpr (V == Variant::kForwardSelf) {
                        if (*k >= e - gv_param.tandem_distance) break;
                    }
                    band.hits.push_back({*k, e, range.pos, range.seed});
                }
            }
            gather_ranges(*s.seeds, band.codes_next, band.ranges);
            std::swap(band.codes_next, band.codes_after);
            const size_t nb_hits = band.hits.size();
            for (size_t h = 0; h < nb_hits; ++h) {
                if (h + kPrefetchAhead < nb_hits) {
                    const BandPending& ahead = band.hits[h + kPrefetchAhead];
                    const int32_t first_cell = ahead.e - ahead.e1 + s.offset - s.delta;
                    __builtin_prefetch(&band.cells[first_cell & band.mask], 1);
                    __builtin_prefetch(&band.cells[(first_cell + 4 * s.lanes->groups - 1) & band.mask], 1);
                }
                const BandPending& hit = band.hits[h];
                band_hit<V>(band, s, hit.e1, hit.e, hit.pos, hit.seed);
            }
            band_release(band, end - 1 - s.final_lag, out);
            start = end;
            next = after;
            after = following;
        }
        if (last == length) band_release(band, INT32_MAX, out);
    } catch (const std::bad_alloc&) {
        allocation_error("_tuple_tmp", "CreateTuple");
    }
}

// The kept hits of all bands for one round, in the scan's order: by
// position, then seed, then query end; for one position and seed the bands'
// runs follow band after band, as their query ends do.
void merge_bands(std::vector<Band>& bands, int which, const std::vector<SeedIndex>& seeds, std::vector<PendingHit>& out)
{
    struct Cursor {
        const BandHit* at;
        const BandHit* end;
    };
    std::vector<Cursor> cursors;
    size_t total = 0;
    for (const Band& band : bands) {
        const std::vector<BandHit>& kept = band.kept[which];
        if (kept.empty()) continue;
        cursors.push_back({kept.data(), kept.data() + kept.size()});
        total += kept.size();
    }
    out.clear();
    out.reserve(total);
    const int32_t nb_seeds = static_cast<int32_t>(seeds.size());
    for (;;) {
        int32_t pos = INT32_MAX;
        for (const Cursor& c : cursors)
            if (c.at != c.end) pos = std::min(pos, c.at->pos);
        if (pos == INT32_MAX) return;
        for (int32_t seed = 0; seed < nb_seeds; ++seed) {
            const int32_t span = seeds[seed].span;
            for (Cursor& c : cursors)
                for (; c.at != c.end && c.at->pos == pos && c.at->seed == seed; ++c.at)
                    out.push_back({c.at->e1, pos + span, span, pos, c.at->lone});
        }
    }
}

struct Scan {
    Feature* feature;
    const ScanOptions& options;
    const uint8_t* query;
    int32_t query_length;
    int32_t offset;
    int32_t mask = 0;

    std::vector<KeyList> keys;
    SeedCodePlan plan;
    std::vector<SeedIndex> seeds;
    std::vector<BlockCode> codes_next;   // seed codes of the block after the current one
    std::vector<BlockCode> codes_after;  // and of the block after that
    std::vector<HitRange> ranges;        // key-list ranges of the next block
    std::vector<PendingHit> pending;  // the block's hits, in processing order

    // Diagonal tables, indexed by D & mask.
    // last_tuple_pos_with_diag and whether last_tuple_ptr_with_diag holds a
    // tuple, packed as 2 * end + has_tuple (-1 when empty): the probes and
    // the lone hits touch this table only.
    CArray<int32_t> last_pos;
    CArray<RecordRef<Tuple>> last_ref;  // last_tuple_ptr_with_diag, valid where last_pos has the flag
    std::vector<OpenChain> open;        // by slot (Tuple::chain)
    std::vector<int32_t> free_slots;
    std::vector<RefSet> ref_log;        // references into the open chains, oldest first
    // The chain list's chains in list order, kept when the scan itself takes
    // the complete chains out at its hand-offs (queues_batches): its walk can
    // then fetch the chains far ahead instead of following the links.
    std::vector<TupleList*> listed;
    bool keep_listed = false;
    std::vector<int32_t> recorded;  // last_chunk_diag_used
    int32_t nb_recorded = 0;

    // Subject chunk being scanned.
    const uint8_t* subject = nullptr;
    int32_t chunk_length = 0;
    int32_t subject_chunk = 0;
    int32_t scan_pos = 0;

    // Read-only settings, copied so that table stores cannot make them reload.
    int32_t rho = gv_rho;
    int32_t delta = gv_delta;
    int32_t probes = 2 * gv_delta + 1;
    const int32_t* shift = gv_delta_shift.data();
    int32_t criterion = gv_param.hitcriterion;
    int32_t period;  // hand-off every `period` positions
    ProbeLanes lanes{gv_delta};

    std::vector<Band> bands;  // the split of the search, once a chunk uses it
    BandShared band_shared;
    std::vector<int32_t> band_spans;
    std::vector<PendingHit> merged[2];  // the bands' kept hits of the latest two rounds, in order
    std::shared_ptr<PoolJob> merge_job;

    int32_t stale_limit = INT32_MIN;  // p0 - (rho + delta + 1) of the latest worker
    int32_t threshold = 0;            // score_threshold as of the latest hand-off
    std::shared_ptr<PoolJob> worker;  // the running extension worker, if any

    Scan(Feature* f, const ScanOptions& o, const uint8_t* q, int32_t ql, int32_t off)
        : feature(f),
          options(o),
          query(q),
          query_length(ql),
          offset(off),
          period(std::clamp(o.handoff_period, 1, kHandoffPeriod))
    {
    }

    void account(int64_t& phase)
    {
        const int64_t now = process_clock();
        phase += now - feature->clock_stamp;
        feature->clock_stamp = now;
    }

    void set_up(bool with_record)
    {
        feature->tl_head = feature->tl_tail = CreateTupleList();
        feature->diag_offset = offset;
        mask = mask_for(query_length);
        feature->clock_stamp = process_clock();
        keys.resize(gv_nb_motifs);
        for (int i = 0; i < gv_nb_motifs; ++i) CreateKeyList(query, query_length, i, keys[i], *feature);
        plan = make_seed_code_plan(0, gv_nb_motifs);
        for (int i = 0; i < gv_nb_motifs; ++i)
            seeds.push_back({keys[i].first.data(), keys[i].listcompress.data(), gv_motif_span[i]});
        allocate_tables();
        account(feature->cpu_preproc);
        if (with_record) allocate_record();
        threshold = feature->score_threshold;
        keep_listed = queues_batches();
    }

    void allocate_tables()
    {
        last_pos = diagonal_array<int32_t>(mask + size_t{1}, "last_tuple_pos_with_diag", "errmessage");
        std::fill(last_pos.get(), last_pos.get() + mask + 1, -1);
        last_ref = diagonal_array<RecordRef<Tuple>>(mask + size_t{1}, "last_tuple_ptr_with_diag", "errmessage");
    }

    void allocate_record()
    {
        try {
            recorded.assign(kMaxRecorded, 0);
        } catch (const std::bad_alloc&) {
            allocation_error("last_chunk_diag_used", "\"Assemble\"");
        }
    }

    // The smallest 2^b - 1 above extent + rho + delta + 16388: diagonals
    // that far apart never meet in a probe that passes the distance test.
    static int32_t mask_for(int64_t extent)
    {
        const int64_t needed = extent + gv_rho + gv_delta + 16388;
        int64_t size = 1;
        while (size - 1 <= needed) size <<= 1;
        return static_cast<int32_t>(size - 1);
    }

    void tear_down()
    {
        delete feature->tl_head;
        feature->tl_head = feature->tl_tail = nullptr;
    }

    // Tables back to empty for the next subject chunk.
    void reset_tables()
    {
        if (nb_recorded < kMaxRecorded) {
            for (int32_t k = nb_recorded - 1; k >= 0; --k) last_pos[recorded[k] & mask] = -1;
        } else {
            std::fill(last_pos.get(), last_pos.get() + mask + 1, -1);
        }
        nb_recorded = 0;
        open.clear();
        free_slots.clear();
        ref_log.clear();
        stale_limit = INT32_MIN;
    }

    template <Variant V>
    void record(int32_t d)
    {
        if constexpr (V == Variant::kAssemble) {
            if (nb_recorded < kMaxRecorded) recorded[nb_recorded++] = d;
        }
    }

    void new_chain(Tuple* first, int32_t end)
    {
        TupleList* chain = CreateChain(first);
        feature->tl_tail->next = chain;
        feature->tl_tail = chain;
        if (keep_listed) {
            try {
                listed.push_back(chain);
            } catch (const std::bad_alloc&) {
                allocation_error("_tl_tmp", "CreateTupleList");
            }
        }
        if (free_slots.empty()) {
            try {
                open.push_back({end, 1, chain});
            } catch (const std::bad_alloc&) {
                allocation_error("_tl_tmp", "CreateTupleList");
            }
            first->chain = static_cast<int32_t>(open.size() - 1);
        } else {
            first->chain = free_slots.back();
            free_slots.pop_back();
            open[first->chain] = {end, 1, chain};
        }
    }

    // Diagonal cell c refers to t from now on.
    void set_ref(int32_t c, Tuple* t)
    {
        last_ref[c] = record_ref(t);
        try {
            ref_log.push_back({t, c, t->chain});
        } catch (const std::bad_alloc&) {
            allocation_error("last_tuple_ptr_with_diag", "errmessage");
        }
    }

    // Retires every chain whose latest end lies before stale_limit. No
    // worker runs: nobody else reads the cells.
    void retire_stale_chains()
    {
        size_t kept = 0;
        for (const RefSet& r : ref_log) {
            if (open[r.slot].end >= stale_limit) {
                ref_log[kept++] = r;
            } else if (last_pos[r.cell] >= 0 && (last_pos[r.cell] & 1) && record_at<Tuple>(last_ref[r.cell]) == r.tuple) {
                last_pos[r.cell] &= ~1;
            }
        }
        ref_log.resize(kept);
        const int32_t nb_slots = static_cast<int32_t>(open.size());
        for (int32_t slot = 0; slot < nb_slots; ++slot) {
            if (open[slot].end >= stale_limit) continue;  // open, or free (kFreeSlot)
            open[slot].list->tuples = open[slot].tuples;
            open[slot].list->complete = true;
            open[slot].end = kFreeSlot;
            free_slots.push_back(slot);
        }
    }

    HandOff hand_off_record(int32_t p0) const
    {
        return HandOff{feature, feature->tl_head, feature->tl_tail, p0,           query, query_length,
                       subject,  chunk_length,    subject_chunk,   &options.sink, batch_pool()};
    }

    // The pool that takes the chains of a batch, when there is more than
    // one thread and the chains are resolved (a sink sees them one by one).
    const WorkPool* batch_pool() const
    {
        return options.pool && options.pool->threads > 1 && !options.sink ? options.pool : nullptr;
    }

    // The wait orders everything the finished worker wrote before our reads.
    void join_worker()
    {
        if (worker) {
            wait_job(*worker);
            worker.reset();
        }
        drain_resolver();
    }

    // With criterion 2 on the pool the scan reads nothing that the chain
    // resolution writes (the threshold matters to the single-hit test only),
    // so it need not wait for a hand-off's chains: it takes them out of the
    // list itself, at the hand-off, and queues them; one job at a time
    // resolves the queued batches in order, as the workers would have, one
    // after the other.
    bool queues_batches() const { return batch_pool() && criterion == 2; }

    struct QueuedBatch {
        Batch batch;
        HandOff h;
    };
    std::mutex queue_lock;
    std::deque<QueuedBatch> queued;
    std::shared_ptr<PoolJob> resolver;  // the job resolving the queue, while it runs

    // At most one batch waits while another is resolved: a scan that runs
    // ahead of the resolution waits for it, so that the chains it holds stay
    // those of about two hand-offs.
    void queue_batch(Batch&& batch, const HandOff& h)
    {
        for (;;) {
            std::shared_ptr<PoolJob> job;
            {
                std::lock_guard<std::mutex> hold(queue_lock);
                if (queued.empty()) {
                    queued.push_back({std::move(batch), h});
                    if (!resolver) {
                        resolver = std::make_shared<PoolJob>();
                        resolver->body = [this] { resolve_queue(); };
                        h.pool->start(resolver);
                    }
                    return;
                }
                job = resolver;
            }
            wait_job(*job);
        }
    }

    void resolve_queue()
    {
        try {
            for (;;) {
                QueuedBatch next;
                {
                    std::lock_guard<std::mutex> hold(queue_lock);
                    if (queued.empty()) {
                        resolver.reset();
                        return;
                    }
                    next = std::move(queued.front());
                    queued.pop_front();
                }
                resolve_batch(next.batch, next.h, next.h.p0);
            }
        } catch (const std::bad_alloc&) {
            allocation_error("MA", "extension_worker");
        }
    }

    // Returns once every queued batch is resolved.
    void drain_resolver()
    {
        for (;;) {
            std::shared_ptr<PoolJob> job;
            {
                std::lock_guard<std::mutex> hold(queue_lock);
                job = resolver;
            }
            if (!job) return;
            wait_job(*job);
        }
    }

    void hand_off(int64_t progress_pos, int64_t progress_total)
    {
        display_progress(progress_pos, progress_total, *feature);
        account(feature->cpu_chain);
        const bool queue = queues_batches();
        if (!queue) {
            join_worker();
            threshold = feature->score_threshold;
        }
        feature->scan_pos = scan_pos;
        if (options.on_handoff) options.on_handoff(scan_pos);
        stale_limit = scan_pos - gv_rho_delta;
        retire_stale_chains();
        // Every tuple ends at or after 0: with a limit not above 0 every chain
        // is active and the worker would resolve nothing.
        if (stale_limit > 0 && feature->tl_head != feature->tl_tail) {
            const HandOff h = hand_off_record(scan_pos);
            if (queue) {
                Batch batch = take_complete_listed();
                if (!batch.chains.empty()) queue_batch(std::move(batch), h);
            } else if (h.pool) {
                worker = std::make_shared<PoolJob>();
                worker->body = [h] { extension_worker(h); };
                h.pool->start(worker);
            } else {
                // One thread: the worker's chains are resolved right here,
                // which gives what a worker running beside the scan gives.
                extension_worker(h);
            }
        }
        account(feature->cpu_align);
    }

    void end_of_chunk(int64_t progress_pos, int64_t progress_total)
    {
        display_progress(progress_pos, progress_total, *feature);
        account(feature->cpu_chain);
        join_worker();
        flush_chains();
        account(feature->cpu_align);
    }

    // The end-of-chunk walk: every chain left in the list is resolved and deleted.
    void flush_chains()
    {
        feature->scan_pos = scan_pos;
        const HandOff h = hand_off_record(-1);
        if (h.pool) {
            flush_to_pool(h);
        } else {
            TupleList* previous = feature->tl_head;
            TupleList* current = previous->next;
            while (current) {
                if (!current->first) {
                    previous = current;
                    current = current->next;
                    continue;
                }
                ++feature->align_tested;
                prefetch_ahead(current, feature->tl_tail, h);
                resolve_chain(current, h, -1);
                tuple_list_delete(current, previous, feature->tl_tail);
            }
        }
        threshold = feature->score_threshold;
    }

    // complete_chains (the same chains, in the same order) over `listed`:
    // the complete chains before the fifth active one, and before the tail,
    // leave the list; the chains that stay are linked up again.
    Batch take_complete_listed()
    {
        Batch batch;
        constexpr size_t kAhead = 16;
        const size_t n = listed.size();
        TupleList* previous = feature->tl_head;
        size_t kept = 0, i = 0;
        int budget = 5;
        for (; i + 1 < n; ++i) {  // listed[n - 1] is the tail
            if (i + kAhead < n) __builtin_prefetch(listed[i + kAhead]);
            TupleList* chain = listed[i];
            if (!chain->first || !chain->complete) {
                if (chain->first && --budget == 0) break;
                previous->next = chain;
                previous = chain;
                listed[kept++] = chain;
                continue;
            }
            batch.chains.push_back(chain);
            batch.tuples.push_back(chain->tuples);
        }
        if (i < n) previous->next = listed[i];
        listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(kept), listed.begin() + static_cast<std::ptrdiff_t>(i));
        return batch;
    }

    // The flush as one batch: every chain with tuples leaves the list.
    void flush_to_pool(const HandOff& h)
    {
        Batch batch;
        TupleList* previous = feature->tl_head;
        for (TupleList* current = previous->next; current;) {
            TupleList* next = current->next;
            if (current->first) {
                int32_t tuples = 0;
                for (Tuple* t = current->first; t; t = t->next) ++tuples;
                batch.chains.push_back(current);
                batch.tuples.push_back(tuples);
                previous->next = next;
            } else {
                previous = current;
            }
            current = next;
        }
        feature->tl_tail = previous;
        listed.clear();
        resolve_batch(batch, h, -1);
    }

    // Step 6: the hit (E, D) of a seed of span `span` joins the chain of its
    // neighbour on diagonal dj, whose latest hit ended at l.
    template <Variant V>
    void join(int32_t e, int32_t d, int32_t span, int32_t dj, int32_t l)
    {
        const int32_t cj = dj & mask;
        Tuple* t = (last_pos[cj] & 1) ? record_at<Tuple>(last_ref[cj]) : nullptr;
        if (!t) {
            ++feature->chains_built;
            t = CreateTuple(l, dj, gv_motif_min_span);
            new_chain(t, l);
            set_ref(cj, t);
            last_pos[cj] |= 1;
        }
        OpenChain& chain = open[t->chain];
        const int32_t cd = d & mask;
        Tuple* u = t;
        for (;;) {
            const int32_t gap = e - load_end(u);
            if (u->diag == d && gap <= span + 1) {
                if (gap < 0) return;
                u->size += gap;
                store_end(u, e);
                const int32_t cell = last_pos[cd];
                last_pos[cd] = 2 * e | (cell < 0 ? 0 : cell & 1);
                record<V>(d);
                chain.end = std::max(chain.end, e);
                return;
            }
            Tuple* next = load_next(u);
            if (!next) break;
            u = next;
        }
        Tuple* added = CreateTuple(e, d, span);
        added->chain = t->chain;
        ++chain.tuples;
        store_next(u, added);
        set_ref(cd, added);
        last_pos[cd] = 2 * e | 1;
        record<V>(d);
        chain.end = std::max(chain.end, e);
    }

    // Step 7 with criterion 1: the ungapped X-drop extension of a lone hit.
    // Returns true when it made a chain.
    template <Variant V>
    bool single_hit_chain(int32_t e1, int32_t e, int32_t d)
    {
        const int32_t xdrop = gv_param.xdrop;
        int32_t best = 0, end = e, s = 0;
        for (int32_t k = 0; e + k < chunk_length && e1 + k < query_length; ++k) {
            s += gv_matrix[query[e1 + k]][subject[e + k]];
            if (s > best) {
                best = s;
                end = e + k + 1;
            } else if (s < -xdrop - best) {
                break;
            }
        }
        int32_t best_back = 0, start = e;
        s = 0;
        for (int32_t k = 1; e1 - k >= 0 && e - k >= 0; ++k) {
            s += gv_matrix[query[e1 - k]][subject[e - k]];
            if (s > best_back) {
                best_back = s;
                start = e - k;
            } else if (s < -xdrop - best_back) {
                break;
            }
        }
        ++feature->single_hit_tests;
        if (best + best_back <= threshold) return false;
        ++feature->single_hit_ext;
        ++feature->chains_built;
        Tuple* t = CreateTuple(end, d, end - start);
        const int32_t cd = d & mask;
        new_chain(t, end);
        set_ref(cd, t);
        last_pos[cd] = 2 * end | 1;
        record<V>(d);
        return true;
    }

    // A hit known to find no neighbour, with criterion 2: what hit() does then.
    template <Variant V>
    void lone_hit(int32_t e1, int32_t e)
    {
        ++feature->single_hit;
        const int32_t d = e - e1 + offset;
        last_pos[d & mask] = 2 * e;
        record<V>(d);
    }

    template <Variant V>
    void hit(int32_t e1, int32_t e, int32_t span)
    {
        ++feature->single_hit;
        const int32_t d = e - e1 + offset;
        // The clamps are the diagonals of query ends query_length and span;
        // offset - query_length is 0 but in a batch (see BatchScan).
        const int32_t low = V == Variant::kForwardSelf ? 0 : e + offset - query_length;
        const int32_t high = V == Variant::kForwardSelf ? scan_pos : scan_pos + offset;
        const int32_t subject_floor = e - rho;
        const int32_t query_floor = e - d - rho;
        // Away from the clamps probe j reads diagonal dj = d + k, and its test
        // l >= 0, l >= e - rho, l - dj >= e - d - rho is l >= 0 and
        // l >= e - rho + max(0, k): when no cell passes it, the probes in
        // order would find nothing either, and the hit is a lone one.
        const int32_t first_probe = d - delta;
        const int32_t first_cell = first_probe & mask;
        const bool interior = first_probe > low && d + delta <= high &&
                              first_cell + 4 * lanes.groups <= mask + 1;
        if (!interior || some_neighbour(&last_pos[first_cell], subject_floor, lanes)) {
            for (int32_t j = 0; j < probes; ++j) {
                int32_t dj = d;
                if (j > 0) {
                    const int32_t m = std::min(d + shift[j], high);
                    dj = m <= low ? low : m;
                }
                const int32_t l = last_pos[dj & mask] >> 1;
                if (l >= 0 && l >= subject_floor && l - dj >= query_floor) {
                    join<V>(e, d, span, dj, l);
                    return;
                }
            }
        }
        const int32_t cd = d & mask;
        if (criterion == 1) {
            const int32_t l = last_pos[cd] >> 1;
            const int32_t latest = V == Variant::kAssemble ? e - rho : scan_pos - rho;
            if (!(l >= 0 && l >= latest) && single_hit_chain<V>(e1, e, d)) return;
        }
        last_pos[cd] = 2 * e;
        record<V>(d);
    }

    // Where the block that starts at `start` ends: after kBlock positions,
    // at the chunk end, or right after a position that hands off.
    int32_t block_end(int32_t start) const
    {
        const int32_t next_handoff = (start + period - 1) / period * period;
        return std::min({chunk_length, start + kBlock, next_handoff + 1});
    }

    void block_codes(int32_t start, int32_t end, SeedCodeWindow& window, std::vector<BlockCode>& out)
    {
        gather_codes(seeds, plan, subject, chunk_length, start, end, window, out);
    }

    void block_ranges(const std::vector<BlockCode>& codes, std::vector<HitRange>& out)
    {
        gather_ranges(seeds, codes, out);
    }

    // The hits in `pending`, in order, their cells, references and tuples
    // fetched ahead. With next_handoff, the hand-offs at that position and
    // every period after it come before the first hit beyond them.
    template <Variant V>
    void run_pending(int32_t* next_handoff, int64_t progress_base, int64_t progress_total)
    {
        const int32_t cells_read = 4 * lanes.groups;
        const size_t nb_hits = pending.size();
        for (size_t h = 0; h < nb_hits; ++h) {
            if (h + kPrefetchAhead < nb_hits) {
                // the probes read cells d - delta onwards, often on two lines
                const PendingHit& ahead = pending[h + kPrefetchAhead];
                const int32_t first_cell = ahead.e - ahead.e1 + offset - delta;
                __builtin_prefetch(&last_pos[first_cell & mask], 1);
                __builtin_prefetch(&last_pos[(first_cell + cells_read - 1) & mask], 1);
            }
            // A hit whose own diagonal holds a chained hit will likely
            // follow its reference: fetch the reference, then the tuple.
            if (h + kRefAhead < nb_hits) {
                const PendingHit& ahead = pending[h + kRefAhead];
                const int32_t c = (ahead.e - ahead.e1 + offset) & mask;
                if (last_pos[c] >= 0 && (last_pos[c] & 1)) __builtin_prefetch(&last_ref[c]);
            }
            if (h + kTupleAhead < nb_hits) {
                const PendingHit& ahead = pending[h + kTupleAhead];
                const int32_t c = (ahead.e - ahead.e1 + offset) & mask;
                if (last_pos[c] >= 0 && (last_pos[c] & 1)) __builtin_prefetch(record_at<Tuple>(last_ref[c]));
            }
            const PendingHit& hit_ref = pending[h];
            for (; next_handoff && *next_handoff < hit_ref.pos; *next_handoff += period) {
                scan_pos = *next_handoff;
                hand_off(progress_base + scan_pos, progress_total);
            }
            scan_pos = hit_ref.pos;
            if (hit_ref.lone)
                lone_hit<V>(hit_ref.e1, hit_ref.e);
            else
                hit<V>(hit_ref.e1, hit_ref.e, hit_ref.span);
        }
    }

    // Whether this chunk's search is split over bands; sets the bands up
    // the first time.
    bool bands_apply()
    {
        const WorkPool* pool = options.pool;
        if (options.bands <= 1 || !pool || pool->threads <= 1 || criterion != 2) return false;
        if (chunk_length < options.min_band_length || query_length < options.min_band_length) return false;
        int32_t min_span = INT32_MAX, max_span = 0;
        for (const SeedIndex& seed : seeds) {
            min_span = std::min(min_span, seed.span);
            max_span = std::max(max_span, seed.span);
        }
        if (seeds.empty() || rho < 2 * max_span - min_span + 1) return false;
        // A band cell packs an end with the seed's number.
        int32_t cell_shift = 1;
        while ((int64_t{1} << (cell_shift - 1)) < static_cast<int64_t>(seeds.size())) ++cell_shift;
        if (((int64_t{chunk_length} + max_span + 1) << cell_shift) > INT32_MAX) return false;
        if (bands.empty() || band_shared.shift != cell_shift) set_up_bands(min_span, max_span, cell_shift);
        return true;
    }

    void set_up_bands(int32_t min_span, int32_t max_span, int32_t cell_shift)
    {
        const int64_t ends = int64_t{query_length} + 1;
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(options.bands, ends));
        const int32_t margin = rho + delta + (max_span - min_span) + 1;
        int64_t widest = 0;
        bands.resize(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            Band& band = bands[k];
            band.own_lo = static_cast<int32_t>(ends * k / count);
            band.own_hi = static_cast<int32_t>(ends * (k + 1) / count);
            band.inner_lo = band.own_lo - margin;
            band.inner_hi = band.own_hi + margin;
            band.read_lo = std::max(0, band.own_lo - 2 * margin);
            band.read_hi = static_cast<int32_t>(std::min<int64_t>(ends, int64_t{band.own_hi} + 2 * margin));
            widest = std::max<int64_t>(widest, band.read_hi - band.read_lo);
        }
        // Cells of diagonals this far apart never both hold an end that a
        // later hit could reach.
        const int64_t needed = widest + 2 * int64_t{delta} + rho + 2 * int64_t{max_span} + 2;
        int64_t size = 1;
        while (size <= needed) size <<= 1;
        for (Band& band : bands) {
            band.mask = static_cast<int32_t>(size - 1);
            band.cells = diagonal_array<int32_t>(static_cast<size_t>(size), "last_tuple_pos_with_diag", "errmessage");
        }
        band_spans.clear();
        for (const SeedIndex& seed : seeds) band_spans.push_back(seed.span);
        band_shared.query_length = query_length;
        band_shared.offset = offset;
        band_shared.rho = rho;
        band_shared.delta = delta;
        band_shared.reach = rho + (max_span - min_span);
        band_shared.final_lag = rho + 2 * (max_span - min_span) + 1;
        band_shared.shift = cell_shift;
        band_shared.delta_shift = shift;
        band_shared.spans = band_spans.data();
        band_shared.seeds = &seeds;
        band_shared.plan = &plan;
        band_shared.lanes = &lanes;
    }

    // Every band back to empty for a new subject chunk.
    void start_bands()
    {
        band_shared.subject = subject;
        band_shared.chunk_length = chunk_length;
        for (Band& band : bands) {
            const size_t cells = static_cast<size_t>(band.mask) + 1;
            std::fill(band.cells.get(), band.cells.get() + cells, kEmptyBandCell);
            band.waiting.clear();
            band.head = 0;
            band.owned = 0;
            band.window = SeedCodeWindow{};
            if (plan.rolling)
                for (int32_t j = 0; j < plan.window - 1; ++j)
                    push_base(band.window, j < chunk_length ? subject[j] : 0);
        }
    }

    // Steps 4 to 9 over one subject chunk with the bands, in a pipeline of
    // three stages a round apart: the bands run round r + 2 and a job merges
    // their kept hits of round r + 1 while the scan takes those of round r.
    // A hand-off is made once every hit up to its position is in.
    template <Variant V>
    void scan_chunk_banded(int64_t progress_base, int64_t progress_total)
    {
        start_bands();
        const int32_t length = chunk_length;
        // Short rounds (the tests' hook) stay few enough per chunk (at most
        // 1024) that the jobs they start cost less than their work.
        const int32_t round = static_cast<int32_t>(
            std::clamp<int64_t>(std::max<int64_t>(options.band_round, (int64_t{length} + 1023) / 1024), 1, kHandoffPeriod));
        const int32_t rounds = (length + round - 1) / round;
        auto launch_bands = [this, round, length](int32_t r) {
            const int32_t first = r * round;
            const int32_t last = static_cast<int32_t>(std::min<int64_t>(length, int64_t{first} + round));
            for (Band& band : bands) {
                std::vector<BandHit>& out = band.kept[r % 3];
                band.job = std::make_shared<PoolJob>();
                band.job->body = [this, &band, &out, first, last] { band_round<V>(band, band_shared, first, last, out); };
                options.pool->start(band.job);
            }
        };
        auto wait_bands = [this] {
            for (Band& band : bands) wait_job(*band.job);
        };
        auto launch_merge = [this](int32_t r) {
            merge_job = std::make_shared<PoolJob>();
            merge_job->body = [this, r] { merge_bands(bands, r % 3, seeds, merged[r & 1]); };
            options.pool->start(merge_job);
        };
        int32_t next_handoff = 0;
        int64_t kept = 0;
        if (rounds > 0) {
            launch_bands(0);
            wait_bands();
            if (rounds > 1) launch_bands(1);
            launch_merge(0);
        }
        for (int32_t r = 0; r < rounds; ++r) {
            wait_job(*merge_job);
            if (r + 1 < rounds) {
                wait_bands();
                if (r + 2 < rounds) launch_bands(r + 2);
                launch_merge(r + 1);
            }
            std::swap(pending, merged[r & 1]);
            kept += static_cast<int64_t>(pending.size());
            run_pending<V>(&next_handoff, progress_base, progress_total);
            std::swap(pending, merged[r & 1]);
            const int64_t last = std::min<int64_t>(length, int64_t{r + 1} * round);
            const int64_t settled = r + 1 == rounds ? length - 1 : last - 1 - band_shared.final_lag;
            for (; next_handoff <= settled; next_handoff += period) {
                scan_pos = next_handoff;
                hand_off(progress_base + scan_pos, progress_total);
            }
        }
        int64_t owned = 0;
        for (const Band& band : bands) owned += band.owned;
        feature->single_hit += owned - kept;
        scan_pos = length;
        end_of_chunk(progress_base + scan_pos, progress_total);
    }

    template <Variant V>
    void scan_any(int64_t progress_base, int64_t progress_total)
    {
        if (bands_apply())
            scan_chunk_banded<V>(progress_base, progress_total);
        else
            scan_chunk<V>(progress_base, progress_total);
    }

    // Steps 4 to 9 over one subject chunk; progress_base and progress_total
    // place the chunk in the progress dots. Positions go in blocks, in three
    // stages a block apart: the seed codes of one block, the key-list ranges
    // of the block before it, and the hits of the block before that, gathered
    // in processing order, so that the offsets, the lists and the diagonal
    // cells of the hits are fetched ahead of the (order-dependent) chaining.
    // The first two stages depend on the sequences alone. A position that
    // hands off ends its block.
    template <Variant V>
    void scan_chunk(int64_t progress_base, int64_t progress_total)
    {
        SeedCodeWindow window;
        if (plan.rolling)
            for (int32_t j = 0; j < plan.window - 1; ++j) push_base(window, j < chunk_length ? subject[j] : 0);
        // Stage starts: hits of `start`, ranges of `next`, codes of `after`.
        int32_t start = 0;
        int32_t next = start < chunk_length ? block_end(start) : chunk_length;
        int32_t after = next < chunk_length ? block_end(next) : chunk_length;
        block_codes(start, next, window, codes_next);
        block_ranges(codes_next, ranges);
        block_codes(next, after, window, codes_next);
        while (start < chunk_length) {
            const int32_t end = next;
            const int32_t following = after < chunk_length ? block_end(after) : chunk_length;
            block_codes(after, following, window, codes_after);
            pending.clear();
            for (const HitRange& range : ranges) {
                const int32_t e = range.e;
                for (const int32_t* k = range.begin; k < range.finish; ++k) {
                    const int32_t e1 = *k;
                    if constexpr (V == Variant::kReverseSelf) {
                        if (e1 >= query_length - e) break;
                    } else if constexpr (V == Variant::kForwardSelf) {
                        if (e1 >= e - gv_param.tandem_distance) break;
                    }
                    pending.push_back({e1, e, range.span, range.pos});
                }
            }
            block_ranges(codes_next, ranges);
            std::swap(codes_next, codes_after);
            run_pending<V>(nullptr, 0, 0);
            scan_pos = end - 1;
            if (scan_pos % period == 0) hand_off(progress_base + scan_pos, progress_total);
            start = end;
            next = after;
            after = following;
        }
        scan_pos = chunk_length;
        end_of_chunk(progress_base + scan_pos, progress_total);
    }
};

// A batch of query records scanned together. Record r lies at start[r] of a
// batch axis of length B, records more than rho + 2 spans apart; its hits
// take the diagonal E - E1 + (B - start[r]), so all records share one pair
// of diagonal tables and no probe that passes the distance test ever reads
// another record's cell. The Scan's per-hit methods run unchanged with the
// hit's record selected (its Feature, query, offset and threshold); each
// record keeps its own chain list, hand-offs and counters, so it sees the
// same events as when scanned alone.
struct BatchSlot {
    Feature* feature = nullptr;
    int32_t offset = 0;
    int32_t threshold = 0;
    bool listed = false;  // in with_chains
};

struct BatchRange {
    const int32_t* begin;
    const int32_t* finish;
    const int32_t* owner;
    int32_t e;
    int32_t span;
    int32_t pos;
};

struct BatchHit {
    int32_t e1;
    int32_t e;
    int32_t span;
    int32_t pos;
    int32_t record;
};

// One record's share of a hand-off: its chain list up to the tail as it was.
struct BatchItem {
    int32_t record;
    TupleList* tail;
};

struct BatchScan {
    Scan scan;
    Feature& work;
    const ScanOptions& options;
    std::vector<BatchSlot> slots;
    std::vector<BatchKeyList> keys;
    std::vector<int32_t> with_chains;  // records holding chains in this subject chunk
    std::vector<int32_t> with_dots;    // records that print progress dots
    std::vector<BatchItem> in_flight;  // what the running worker was given
    std::shared_ptr<PoolJob> worker;   // the running extension worker, if any
    std::vector<SeedIndex> seeds;  // the key lists' offsets and ends, for gather_codes
    std::vector<BlockCode> codes;
    std::vector<BatchRange> ranges;
    std::vector<BatchHit> pending;
    int32_t current = -1;

    BatchScan(Feature* const* records, int32_t count, Feature& w, const ScanOptions& o)
        : scan(records[0], o, records[0]->sequence, records[0]->length, 0), work(w), options(o)
    {
        const int64_t gap = batch_record_gap();
        std::vector<int64_t> start(static_cast<size_t>(count));
        int64_t axis = 0;
        for (int32_t r = 0; r < count; ++r) {
            if (r > 0) axis += gap;
            start[r] = axis;
            axis += records[r]->length;
        }
        if (axis + gv_rho_delta + 16388 >= kMaxChunkSize) allocation_error("last_tuple_pos_with_diag", "errmessage");
        slots.resize(static_cast<size_t>(count));
        for (int32_t r = 0; r < count; ++r) {
            Feature& f = *records[r];
            f.tl_head = f.tl_tail = CreateTupleList();
            f.diag_offset = static_cast<int32_t>(axis - start[r]);
            slots[r] = {&f, f.diag_offset, f.score_threshold, false};
            const size_t chunk = static_cast<size_t>(f.chunk_index);
            if (gv_param.selected_chunk != 0 || (chunk < gv_dots.size() && gv_dots[chunk] > 0))
                with_dots.push_back(r);
        }
        scan.mask = Scan::mask_for(axis);
        work.clock_stamp = process_clock();
        keys.resize(gv_nb_motifs);
        for (int i = 0; i < gv_nb_motifs; ++i) {
            CreateBatchKeyList(records, count, i, keys[i]);
            seeds.push_back({keys[i].first.data(), keys[i].ends.data(), gv_motif_span[i]});
        }
        scan.plan = make_seed_code_plan(0, gv_nb_motifs);
        scan.allocate_tables();
        account(work.cpu_preproc);
        scan.allocate_record();
    }

    void account(int64_t& phase)
    {
        const int64_t now = process_clock();
        phase += now - work.clock_stamp;
        work.clock_stamp = now;
    }

    void select(int32_t r)
    {
        if (r == current) return;
        current = r;
        const BatchSlot& slot = slots[r];
        scan.feature = slot.feature;
        scan.query = slot.feature->sequence;
        scan.query_length = slot.feature->length;
        scan.offset = slot.offset;
        scan.threshold = slot.threshold;
    }

    void progress(int64_t pos, int64_t total)
    {
        for (int32_t r : with_dots) display_progress(pos, total, *slots[r].feature);
    }

    // The wait orders everything the finished worker wrote before our reads.
    void join_worker()
    {
        if (worker) {
            wait_job(*worker);
            worker.reset();
        }
        for (const BatchItem& item : in_flight) slots[item.record].threshold = slots[item.record].feature->score_threshold;
        in_flight.clear();
        current = -1;
    }

    // Each record's chains go to its own extension_worker walk, one record
    // after the other, with the work Feature's buffer01 lent to it.
    static void extension_walks(const BatchScan* batch, HandOff common)
    {
        WorkBuffer& buffer = batch->work.buffer01;
        for (const BatchItem& item : batch->in_flight) {
            Feature& f = *batch->slots[item.record].feature;
            f.subject_chunk_index = common.subject_chunk;
            HandOff h = common;
            h.feature = &f;
            h.head = f.tl_head;
            h.tail = item.tail;
            h.query = f.sequence;
            h.query_length = f.length;
            f.buffer01.swap(buffer);
            extension_worker(h);
            f.buffer01.swap(buffer);
        }
    }

    void hand_off(int64_t progress_pos, int64_t progress_total)
    {
        progress(progress_pos, progress_total);
        account(work.cpu_chain);
        join_worker();
        const int32_t p0 = scan.scan_pos;
        if (options.on_handoff) options.on_handoff(p0);
        scan.stale_limit = p0 - gv_rho_delta;
        scan.retire_stale_chains();
        for (int32_t r : with_chains) in_flight.push_back({r, slots[r].feature->tl_tail});
        // As in Scan::hand_off: nothing to resolve, no worker.
        if (scan.stale_limit > 0 && !in_flight.empty()) {
            const HandOff common{nullptr,      nullptr,           nullptr,            p0,
                                 nullptr,      0,                 scan.subject,       scan.chunk_length,
                                 scan.subject_chunk, &options.sink, scan.batch_pool()};
            if (common.pool) {
                worker = std::make_shared<PoolJob>();
                worker->body = [this, common] { extension_walks(this, common); };
                common.pool->start(worker);
            } else {
                extension_walks(this, common);
            }
        }
        account(work.cpu_align);
    }

    void end_of_chunk(int64_t progress_pos, int64_t progress_total)
    {
        progress(progress_pos, progress_total);
        account(work.cpu_chain);
        join_worker();
        for (int32_t r : with_chains) {
            select(r);
            Feature& f = *slots[r].feature;
            f.subject_chunk_index = scan.subject_chunk;
            f.buffer01.swap(work.buffer01);
            scan.flush_chains();
            f.buffer01.swap(work.buffer01);
            slots[r].threshold = f.score_threshold;
            slots[r].listed = false;
        }
        with_chains.clear();
        current = -1;
        account(work.cpu_align);
    }

    // The subject chunk's positions, in the blocks of Scan::scan_chunk; a
    // block's hits run record by record as the index lists them.
    void scan_chunk(int64_t progress_base, int64_t progress_total)
    {
        const SeedCodePlan& plan = scan.plan;
        const uint8_t* subject = scan.subject;
        const int32_t chunk_length = scan.chunk_length;
        SeedCodeWindow window;
        if (plan.rolling)
            for (int32_t j = 0; j < plan.window - 1; ++j) push_base(window, j < chunk_length ? subject[j] : 0);
        for (int32_t block_start = 0; block_start < chunk_length;) {
            int32_t block_end = std::min(chunk_length, block_start + kBlock);
            const int32_t next_handoff = (block_start + kHandoffPeriod - 1) / kHandoffPeriod * kHandoffPeriod;
            if (next_handoff < block_end) block_end = next_handoff + 1;

            gather_codes(seeds, plan, subject, chunk_length, block_start, block_end, window, codes);
            ranges.clear();
            for (const BlockCode& c : codes) {
                const BatchKeyList& index = keys[c.seed];
                const int32_t begin = index.first[c.code];
                const int32_t finish = index.first[c.code + 1];
                if (begin == finish) continue;
                __builtin_prefetch(index.ends.data() + begin);
                const int32_t span = seeds[c.seed].span;
                ranges.push_back({index.ends.data() + begin, index.ends.data() + finish, index.owner.data() + begin,
                                  c.pos + span, span, c.pos});
            }
            pending.clear();
            for (const BatchRange& range : ranges) {
                const int32_t* owner = range.owner;
                for (const int32_t* k = range.begin; k < range.finish; ++k, ++owner)
                    pending.push_back({*k, range.e, range.span, range.pos, *owner});
            }
            const size_t nb_hits = pending.size();
            for (size_t h = 0; h < nb_hits; ++h) {
                if (h + kPrefetchAhead < nb_hits) {
                    const BatchHit& ahead = pending[h + kPrefetchAhead];
                    const int32_t d = ahead.e - ahead.e1 + slots[ahead.record].offset;
                    __builtin_prefetch(&scan.last_pos[(d - scan.delta) & scan.mask]);
                    __builtin_prefetch(&scan.last_pos[(d + scan.delta) & scan.mask]);
                }
                const BatchHit& hit = pending[h];
                select(hit.record);
                scan.scan_pos = hit.pos;
                scan.hit<Variant::kAssemble>(hit.e1, hit.e, hit.span);
                BatchSlot& slot = slots[hit.record];
                if (!slot.listed && slot.feature->tl_tail != slot.feature->tl_head) {
                    slot.listed = true;
                    with_chains.push_back(hit.record);
                }
            }
            scan.scan_pos = block_end - 1;
            if (scan.scan_pos % kHandoffPeriod == 0) hand_off(progress_base + scan.scan_pos, progress_total);
            block_start = block_end;
        }
        scan.scan_pos = chunk_length;
        end_of_chunk(progress_base + scan.scan_pos, progress_total);
    }

    void tear_down()
    {
        for (BatchSlot& slot : slots) {
            delete slot.feature->tl_head;
            slot.feature->tl_head = slot.feature->tl_tail = nullptr;
        }
    }
};

}  // namespace

void initialise_deltashift()
{
    if (!gv_delta_shift.empty()) return;
    try {
        gv_delta_shift.assign(2 * static_cast<size_t>(gv_delta) + 1, 0);
    } catch (const std::bad_alloc&) {
        allocation_error("gv_delta_shift", "\"initialise_deltashift\"");
    }
    for (int32_t i = 1; i <= 2 * gv_delta; ++i) {
        const int32_t s = (i % 2 == 1) ? -1 : 1;
        gv_delta_shift[i] = (i + 1) * s / 2;
    }
}

void Assemble(const uint8_t* query, int32_t query_length, const SequenceSet& subject, Feature& feature,
              const ScanOptions& options)
{
    Scan scan(&feature, options, query, query_length, query_length);
    scan.set_up(true);
    for (int32_t c = 0; c < subject.nbchunks; ++c) {
        if (c > 0) scan.reset_tables();
        feature.subject_chunk_index = c;
        scan.subject_chunk = c;
        scan.subject = subject.data.data() + subject.chunkstart[c];
        scan.chunk_length = subject.chunksize[c];
        scan.scan_any<Variant::kAssemble>(subject.chunkstart[c], subject.size);
    }
    scan.tear_down();
}

void AssembleReverseSelf(const uint8_t* reverse, const uint8_t* forward, int32_t length, Feature& feature,
                         const ScanOptions& options)
{
    Scan scan(&feature, options, reverse, length, length);
    scan.set_up(false);
    scan.subject = forward;
    scan.chunk_length = length;
    scan.scan_any<Variant::kReverseSelf>(0, length);
    scan.tear_down();
}

void AssembleForwardSelf(const uint8_t* sequence, int32_t length, Feature& feature, const ScanOptions& options)
{
    Scan scan(&feature, options, sequence, length, 0);
    scan.set_up(false);
    scan.subject = sequence;
    scan.chunk_length = length;
    scan.scan_any<Variant::kForwardSelf>(0, length);
    scan.tear_down();
}

int64_t batch_record_gap()
{
    int32_t max_span = 0;
    for (int i = 0; i < gv_nb_motifs; ++i) max_span = std::max(max_span, gv_motif_span[i]);
    return int64_t{gv_rho_delta} + 2 * max_span + 1;
}

void AssembleBatch(Feature* const* records, int32_t count, const SequenceSet& subject, Feature& work,
                   const ScanOptions& options)
{
    if (count <= 0) return;
    BatchScan batch(records, count, work, options);
    Scan& scan = batch.scan;
    for (int32_t c = 0; c < subject.nbchunks; ++c) {
        if (c > 0) scan.reset_tables();
        scan.subject_chunk = c;
        scan.subject = subject.data.data() + subject.chunkstart[c];
        scan.chunk_length = subject.chunksize[c];
        batch.scan_chunk(subject.chunkstart[c], subject.size);
    }
    batch.tear_down();
}

void display_progress(int64_t pos, int64_t total, Feature& feature)
{
    if (gv_param.quiet) return;
    int32_t allowed;
    if (gv_param.selected_chunk == 0) {
        const size_t i = static_cast<size_t>(feature.chunk_index);
        allowed = i < gv_dots.size() ? gv_dots[i] : 0;
    } else {
        allowed = gv_param.strand_mode == 2 ? 40 : 80;
    }
    while (feature.dots_printed < allowed &&
           static_cast<double>(total) * feature.dots_printed < static_cast<double>(pos) * allowed) {
        fputc('.', stderr);
        fflush(nullptr);
        ++feature.dots_printed;
    }
}
