#include "seed/band_search.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/work_pool.h"

namespace {

// A band's table holds about the diagonals of its read window: a query is
// split into at least as many bands as keep each table within this many
// cells (half a megabyte, in a core's own cache), up to kMaxTableBands
// (more bands cost more in their jobs and waits than their smaller tables
// save: on a 100 Mbp pair with heavy seeds, 64 bands took about 9% more
// processor time than 16, and more wall time).
constexpr int64_t kBandCells = int64_t{1} << 18;
constexpr int32_t kMaxTableBands = 16;
// Sweeps must come at most this often on the clock (or the bands stay off).
constexpr int32_t kMinBandSweepStep = 4096;

// Band cells: a top's low 14 bits above a no-end bit and the lone flag.
using BandClock = ClockFormat<14>;
constexpr uint16_t kNoEndCell = BandClock::kNoEnd;
constexpr int32_t kBandAges = BandClock::kAgeMask;

// How far the clock's top may move between sweeps, for tops that matter up
// to `lifetime` behind it: a cell that is not swept is at most twice the
// step and the lifetime behind at a sweep (see band_sweep), within the clock.
constexpr int32_t band_sweep_step(int32_t lifetime) { return (kBandAges - 2 * lifetime) / 2 - 1; }
// ... from a sweep of every cell to the next one, which leaves no cell more
// than the lifetime behind: at most the step and twice the lifetime.
constexpr int32_t band_long_sweep_step(int32_t lifetime) { return kBandAges - 2 * lifetime - 2; }

inline uint16_t band_cell(int32_t e, int32_t lone) { return static_cast<uint16_t>((e & kBandAges) << 2 | lone); }

// The top cell c holds, read from the clock's top `top` (-1: none).
inline int32_t band_top(uint16_t c, int32_t top)
{
    return c & kNoEndCell ? -1 : top - ((top - (c >> 2)) & kBandAges);
}

// Cell c, written since the sweep before the latest one, holds no end from
// now on if its top lies more than the lifetime behind `top`.
inline void band_expire(uint16_t& c, const BandShared& s, int32_t top)
{
    if (((top - (c >> 2)) & kBandAges) > s.lifetime) c = kNoEndCell;
}

// Every cell of a band back to holding no end: through its logs when they
// hold every cell written since the sweep before the latest one (any other
// holds no end already), or all of them.
void band_forget(Band& band)
{
    if (band.complete[0] && band.complete[1]) {
        for (const std::vector<int32_t>& log : band.written)
            for (int32_t c : log) band.cells[c] = kNoEndCell;
    } else {
        std::fill(band.cells, band.cells + band.mask + size_t{1}, kNoEndCell);
    }
}

// Before a hit at clock top `top`, once the top has passed next_sweep: every
// cell written in the step before the latest sweep whose
// top lies more than the lifetime behind holds no end from now on (one
// written again since is among the later writes). So a cell that holds an
// end was written at most two steps ago, and is read right (see
// band_sweep_step); after no hit for more than the lifetime, no cell holds an
// end that matters. The written cells are those of the band's log, or
// every cell where the log would be the longer walk (dense hits): the step
// after one that wrote that many cells is not logged, and a step that is
// not logged ends in a sweep of every cell; when it follows a sweep of
// every cell as well, it may be as long as band_long_sweep_step (sweeps of
// dense bands are half as many).
void band_sweep(Band& band, const BandShared& s, int32_t top)
{
    // A logged write costs about as much to sweep as this many cells of a
    // sweep of every cell over a long step (a random access against a
    // stream: on the Klebsiella pair about 3 ns against 0.2 ns a cell).
    constexpr size_t kCellsALoggedWrite = 32;
    uint16_t* cells = band.cells;
    const size_t n = static_cast<size_t>(band.mask) + 1;
    std::vector<int32_t>& older = band.written[0];
    std::vector<int32_t>& newer = band.written[1];
    const size_t step_writes = band.logging ? newer.size() : band.unlogged;
    bool every_cell = true;
    if (top - band.clock > s.lifetime) {
        band_forget(band);
        band.complete[1] = true;
        newer.clear();
    } else if (band.complete[0] && band.complete[1] && older.size() < n / kCellsALoggedWrite) {
        for (int32_t c : older) band_expire(cells[c], s, top);
        every_cell = false;
    } else {
        const uint16_t now = static_cast<uint16_t>(top & kBandAges);
        size_t c = 0;
#if defined(__SSE2__)
        const __m128i clock = _mm_set1_epi16(static_cast<int16_t>(now));
        const __m128i age_mask = _mm_set1_epi16(static_cast<int16_t>(kBandAges));
        const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(s.lifetime));
        const __m128i no_end = _mm_set1_epi16(static_cast<int16_t>(kNoEndCell));
        for (; c + 8 <= n; c += 8) {
            __m128i* at = reinterpret_cast<__m128i*>(cells + c);
            const __m128i v = _mm_load_si128(at);
            const __m128i age = _mm_and_si128(_mm_sub_epi16(clock, _mm_srli_epi16(v, 2)), age_mask);
            const __m128i old = _mm_cmpgt_epi16(age, limit);
            _mm_store_si128(at, _mm_or_si128(_mm_and_si128(old, no_end), _mm_andnot_si128(old, v)));
        }
#endif
        for (; c < n; ++c) band_expire(cells[c], s, top);
    }
    older.swap(newer);
    newer.clear();
    band.complete[0] = band.complete[1];
    band.logging = step_writes < n / kCellsALoggedWrite;
    band.complete[1] = band.logging;
    band.unlogged = 0;
    band.next_sweep = top + (every_cell && !band.logging ? s.long_sweep_step : s.sweep_step);
}

// A band's cells for a new subject chunk.
void band_empty(Band& band, const BandShared& s)
{
    band_forget(band);
    for (std::vector<int32_t>& log : band.written) log.clear();
    band.logging = band.complete[0] = band.complete[1] = true;
    band.unlogged = 0;
    band.clock = 0;
    band.next_sweep = s.sweep_step;
}

// The hits of a band that no later hit can find any more leave `waiting`:
// the kept ones into `out`.
void band_release(Band& band, int32_t last_pos, std::vector<BandHit>& out)
{
    while (band.head < band.waiting.size() && band.waiting[band.head].pos <= last_pos) {
        const BandEntry& w = band.waiting[band.head++];
        if (w.keep) out.push_back({w.pos, w.e1, w.seed, w.lone});
    }
    if (band.head >= 1024 && 2 * band.head >= band.waiting.size()) {
        band.waiting.erase(band.waiting.begin(), band.waiting.begin() + static_cast<std::ptrdiff_t>(band.head));
        band.head = 0;
    }
}

// The own lone hit that set `cell` of diagonal d, ending at e, is kept. It
// is the one lone hit not yet kept with that end and query end among the
// waiting ones (a second would have found the first), and a recent one:
// the search goes back from the latest in steps that double.
void band_keep(Band& band, const BandShared& s, uint16_t& cell, int32_t d, int32_t e)
{
    const int32_t e1 = e - d + s.offset;
    const int32_t first_pos = e - s.max_span, last_pos = e - s.min_span;
    const BandEntry* const head = band.waiting.data() + band.head;
    const BandEntry* const end = band.waiting.data() + band.waiting.size();
    const BandEntry* from = end;
    for (ptrdiff_t step = 8; from > head && (from - 1)->pos >= first_pos; step *= 2) from = std::max(head, from - step);
    from = std::lower_bound(from, end, first_pos, [](const BandEntry& w, int32_t pos) { return w.pos < pos; });
    for (BandEntry* w = const_cast<BandEntry*>(from); w < end && w->pos <= last_pos; ++w) {
        if (w->e1 == e1 && w->lone && !w->keep && w->pos + s.spans[w->seed] == e) {
            w->keep = true;
            cell &= static_cast<uint16_t>(~1u);
            return;
        }
    }
    computation_error("a band lost one of its hits");
}

// The cell of diagonal d takes the larger end e (as `value`); an own lone
// hit it held is kept if a later hit could still reach it.
inline void band_raise(Band& band, const BandShared& s, uint16_t& cell, int32_t d, int32_t e, int32_t top,
                       uint16_t value)
{
    const int32_t l = band_top(cell, top);
    if (l >= e) return;
    if ((cell & 1) && l >= e - s.reach) band_keep(band, s, cell, d, l);
    cell = value;
    if (band.logging)
        band.written[1].push_back(static_cast<int32_t>(&cell - band.cells));
    else
        ++band.unlogged;
}

// The neighbour test of the scan's hit, against the tops.
template <Variant V>
inline void band_hit(Band& band, const BandShared& s, int32_t e1, int32_t e, int32_t pos, int32_t seed)
{
    const int32_t top = pos + s.max_span;
    if (top >= band.next_sweep) band_sweep(band, s, top);
    band.clock = top;
    const int32_t d = e - e1 + s.offset;
    uint16_t& cell = band.cells[d & band.mask];
    if (e1 < band.inner_lo || e1 >= band.inner_hi) {
        band_raise(band, s, cell, d, e, top, band_cell(e, 0));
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
        uint16_t& c = band.cells[dj & band.mask];
        const int32_t l = band_top(c, top);
        if (!(l >= 0 && l >= floor && l - dj >= query_floor)) return;
        found = true;
        if (c & 1) band_keep(band, s, c, dj, l);
    };
    const int32_t first_probe = d - s.delta;
    const int32_t first_cell = first_probe & band.mask;
    if (s.lanes->fit_mask() && first_probe > low && d + s.delta <= high &&
        first_cell + s.lanes->cells() <= band.mask + 1) {
        const uint16_t now = static_cast<uint16_t>(top & kBandAges);
        for (uint64_t lanes = passing_clock_lanes<14>(&band.cells[first_cell], now, top - floor, *s.lanes); lanes;
             lanes &= lanes - 1)
            probe(first_probe + __builtin_ctzll(lanes));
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
    band_raise(band, s, cell, d, e, top, band_cell(e, found || !owned ? 0 : 1));
    if (owned) band.waiting.push_back({pos, e1, static_cast<uint16_t>(seed), found, !found});
}

// One round through one band, from its share of the round's hits: it
// judges each piece's share (fetching the cells ahead), and then releases
// what became final by the piece's end. Releasing after a piece instead of
// after each hit changes nothing that is kept: a hit can only be found while
// it waits. Its kept hits that became final go to out (all of them after
// the chunk's last position).
template <Variant V>
void band_round(Band& band, size_t index, const BandShared& s, const RoundRanges& round, int32_t last,
                std::vector<BandHit>& out)
{
    out.clear();
    const int32_t* spans = s.spans.data();
    try {
        // Each band empties its own table for a new chunk.
        if (band.fresh) {
            band_empty(band, s);
            band.fresh = false;
        }
        for (const RangePiece& piece : round) {
            const std::vector<BandPending>& hits = piece.hits[index];
            const size_t nb_hits = hits.size();
            const int32_t base = piece.first;
            for (size_t h = 0; h < nb_hits; ++h) {
                if (h + kPrefetchAhead < nb_hits) {
                    const BandPending& ahead = hits[h + kPrefetchAhead];
                    const int32_t first_cell =
                        base + ahead.pos + spans[ahead.seed] - ahead.e1 + s.offset - s.delta;
                    __builtin_prefetch(&band.cells[first_cell & band.mask], 1);
                    __builtin_prefetch(&band.cells[(first_cell + s.lanes->cells() - 1) & band.mask], 1);
                }
                const BandPending& hit = hits[h];
                const int32_t pos = base + hit.pos;
                band_hit<V>(band, s, hit.e1, pos + spans[hit.seed], pos, hit.seed);
            }
            band_release(band, piece.end - 1 - s.final_lag, out);
        }
        if (last == s.chunk_length) band_release(band, INT32_MAX, out);
    } catch (const std::bad_alloc&) {
        allocation_error("_tuple_tmp", "CreateTuple");
    }
}

// The kept hits of all bands for one round, in the scan's order: by
// position, then seed, then query end; for one position and seed the bands'
// runs follow band after band, as their query ends do. Each band's hits are
// in that order already, so a counting sort on (position, seed) that takes
// the bands in turn gives it, in two passes over the hits; `counts` is its
// work array.
void merge_bands(std::vector<Band>& bands, int which, const std::vector<SeedIndex>& seeds,
                 std::vector<int32_t>& counts, std::vector<PendingHit>& out)
{
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    size_t total = 0;
    for (const Band& band : bands) {
        const std::vector<BandHit>& kept = band.kept[which];
        if (kept.empty()) continue;
        lo = std::min(lo, kept.front().pos);
        hi = std::max(hi, kept.back().pos);
        total += kept.size();
    }
    out.clear();
    if (total == 0) return;
    const int64_t nb_seeds = static_cast<int64_t>(seeds.size());
    const size_t keys = static_cast<size_t>((int64_t{hi} - lo + 1) * nb_seeds);
    counts.assign(keys + 1, 0);
    auto key = [lo, nb_seeds](const BandHit& h) { return static_cast<size_t>((h.pos - lo) * nb_seeds + h.seed); };
    for (const Band& band : bands)
        for (const BandHit& h : band.kept[which]) ++counts[key(h) + 1];
    for (size_t k = 1; k <= keys; ++k) counts[k] += counts[k - 1];
    out.resize(total);
    for (const Band& band : bands) {
        for (const BandHit& h : band.kept[which]) {
            const int32_t span = seeds[h.seed].span;
            out[counts[key(h)]++] = {h.e1, h.pos + span, span, h.pos, h.lone};
        }
    }
}

}  // namespace

bool BandSearch::applies(int32_t chunk_length)
{
    const WorkPool* pool = options_.pool;
    if (options_.bands <= 1 || !pool || pool->threads <= 1 || query_.criterion != 2) return false;
    if (chunk_length < options_.min_band_length || query_.query_length < options_.min_band_length) return false;
    const std::vector<SeedIndex>& seeds = *query_.seeds;
    int32_t min_span = INT32_MAX, max_span = 0;
    for (const SeedIndex& seed : seeds) {
        min_span = std::min(min_span, seed.span);
        max_span = std::max(max_span, seed.span);
    }
    if (seeds.empty() || query_.rho < 2 * max_span - min_span + 1) return false;
    // A dealt hit holds its seed in 16 bits.
    if (seeds.size() > UINT16_MAX + size_t{1}) return false;
    // The clock cells' sweeps must not come too often.
    if (band_sweep_step(query_.rho + 2 * (max_span - min_span)) < kMinBandSweepStep) return false;
    if (bands_.empty()) set_up(min_span, max_span);
    return true;
}

BandLayout band_layout(int32_t query_length, int32_t bands, int32_t rho, int32_t delta, int32_t min_span,
                       int32_t max_span)
{
    const int64_t ends = int64_t{query_length} + 1;
    const int32_t margin = rho + delta + (max_span - min_span) + 1;
    // What a table holds beyond a band's own query ends.
    const int64_t beyond = 4 * int64_t{margin} + 2 * int64_t{delta} + rho + 2 * int64_t{max_span} + 2;
    int64_t wanted = bands;
    if (beyond < kBandCells / 4)
        wanted = std::max(wanted, std::min<int64_t>(kMaxTableBands, (ends + kBandCells - beyond - 2) / (kBandCells - beyond - 1)));
    BandLayout layout;
    layout.count = static_cast<int32_t>(std::min(wanted, ends));
    layout.margin = margin;
    int64_t widest = 0;
    for (int32_t k = 0; k < layout.count; ++k) {
        const int64_t own_lo = ends * k / layout.count, own_hi = ends * (k + 1) / layout.count;
        widest = std::max(widest, std::min(ends, own_hi + 2 * margin) - std::max<int64_t>(0, own_lo - 2 * margin));
    }
    // Cells of diagonals this far apart never both hold an end that a
    // later hit could reach.
    const int64_t needed = widest + 2 * int64_t{delta} + rho + 2 * int64_t{max_span} + 2;
    layout.table_cells = 1;
    while (layout.table_cells <= needed) layout.table_cells <<= 1;
    return layout;
}

void BandSearch::set_up(int32_t min_span, int32_t max_span)
{
    const int32_t query_length = query_.query_length, rho = query_.rho, delta = query_.delta;
    const int64_t ends = int64_t{query_length} + 1;
    const BandLayout layout = band_layout(query_length, options_.bands, rho, delta, min_span, max_span);
    const int32_t count = layout.count, margin = layout.margin;
    const int64_t size = layout.table_cells;
    pieces_ = std::min(options_.bands, count);
    bands_.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        Band& band = bands_[k];
        band.own_lo = static_cast<int32_t>(ends * k / count);
        band.own_hi = static_cast<int32_t>(ends * (k + 1) / count);
        band.inner_lo = band.own_lo - margin;
        band.inner_hi = band.own_hi + margin;
        band.read_lo = std::max(0, band.own_lo - 2 * margin);
        band.read_hi = static_cast<int32_t>(std::min<int64_t>(ends, int64_t{band.own_hi} + 2 * margin));
    }
    read_lo_.clear();
    read_hi_.clear();
    for (const Band& band : bands_) {
        read_lo_.push_back(band.read_lo);
        read_hi_.push_back(band.read_hi);
    }
    // Each band fills its own table, side by side with the others: a long
    // query's tables are hundreds of megabytes.
    size_t bytes = 0;
    tables_ = unwritten_diagonal_array<uint16_t>(static_cast<size_t>(size) * bands_.size(),
                                                 "last_tuple_pos_with_diag", "errmessage", bytes);
    for (size_t b = 0; b < bands_.size(); ++b) {
        bands_[b].mask = static_cast<int32_t>(size - 1);
        bands_[b].cells = tables_.get() + b * static_cast<size_t>(size);
    }
    shared_.spans.clear();
    for (const SeedIndex& seed : *query_.seeds) shared_.spans.push_back(seed.span);
    shared_.query_length = query_length;
    shared_.offset = query_.offset;
    shared_.rho = rho;
    shared_.delta = delta;
    shared_.reach = rho + (max_span - min_span);
    shared_.final_lag = rho + 2 * (max_span - min_span) + 1;
    shared_.min_span = min_span;
    shared_.max_span = max_span;
    shared_.lifetime = rho + 2 * (max_span - min_span);
    shared_.sweep_step = band_sweep_step(shared_.lifetime);
    shared_.long_sweep_step = band_long_sweep_step(shared_.lifetime);
    shared_.delta_shift = query_.delta_shift;
    shared_.seeds = query_.seeds;
    shared_.plan = query_.plan;
    shared_.lanes = query_.lanes;
}

void BandSearch::start_chunk(const uint8_t* subject, int32_t chunk_length)
{
    shared_.subject = subject;
    shared_.chunk_length = chunk_length;
    for (Band& band : bands_) {
        band.fresh = true;
        band.waiting.clear();
        band.head = 0;
        band.owned = 0;
    }
    // Short rounds (the tests' hook) stay few enough per chunk (at most
    // 1024) that the jobs they start cost less than their work.
    round_ = static_cast<int32_t>(std::clamp<int64_t>(
        std::max<int64_t>(options_.band_round, (int64_t{chunk_length} + 1023) / 1024), 1, kMaxBandRound));
}

int32_t BandSearch::rounds() const { return (shared_.chunk_length + round_ - 1) / round_; }

static_assert(kMaxBandRound <= UINT16_MAX + 1, "a dealt hit holds its position in its piece in 16 bits");

// The hits of positions first .. last - 1, each dealt to every band whose
// read window holds its query end: the windows rise with the bands, and a
// range's ends rise too, so one cursor walks the bands along each range.
template <Variant V>
void BandSearch::partition_hits(int32_t first, int32_t last, RangePiece& out)
{
    const size_t count = bands_.size();
    out.hits.resize(count);
    for (std::vector<BandPending>& hits : out.hits) hits.clear();
    out.first = first;
    out.end = last;
    const SeedCodePlan& plan = *query_.plan;
    const int32_t query_length = shared_.query_length;
    const int32_t* lo = read_lo_.data();
    const int32_t* hi = read_hi_.data();
    out.stages.window = chunk_window(plan, shared_.subject, shared_.chunk_length, first);
    auto block_end = [last](int32_t from) { return std::min(last, from + kBlock); };
    auto deal = [&](const std::vector<HitRange>& ranges) {
        for (const HitRange& r : ranges) {
            if (r.begin == r.finish) continue;
            size_t b = static_cast<size_t>(std::upper_bound(hi, hi + count, *r.begin) - hi);
            for (const int32_t* k = r.begin; k < r.finish && !beyond_variant<V>(*k, r.e, query_length); ++k) {
                const int32_t e1 = *k;
                while (b < count && hi[b] <= e1) ++b;
                const BandPending hit{e1, static_cast<uint16_t>(r.pos - first), static_cast<uint16_t>(r.seed)};
                for (size_t c = b; c < count && lo[c] <= e1; ++c) out.hits[c].push_back(hit);
            }
        }
    };
    auto run = [](int32_t) {};
    run_blocks(out.stages, *query_.seeds, plan, shared_.subject, shared_.chunk_length, first, last, block_end, deal,
               run);
}

// Starts the jobs partitioning the hits of `round`, a piece a band, each
// of whole blocks.
template <Variant V>
void BandSearch::start_ranges(int32_t round)
{
    RoundRanges& pieces = ranges_[round % 3];
    const int32_t first = round * round_;
    const int32_t last = static_cast<int32_t>(std::min<int64_t>(shared_.chunk_length, int64_t{first} + round_));
    const int32_t blocks = (last - first + kBlock - 1) / kBlock;
    const int32_t count = std::max(1, std::min(pieces_, blocks));
    pieces.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        RangePiece& piece = pieces[k];
        const int32_t from = std::min(last, first + blocks * k / count * kBlock);
        const int32_t to = k + 1 == count ? last : std::min(last, first + blocks * (k + 1) / count * kBlock);
        piece.job = std::make_shared<PoolJob>();
        piece.job->body = [this, &piece, from, to] {
            try {
                partition_hits<V>(from, to, piece);
            } catch (const std::bad_alloc&) {
                allocation_error("_tuple_tmp", "CreateTuple");
            }
        };
        options_.pool->start(piece.job);
    }
}

template <Variant V>
void BandSearch::launch(int32_t round)
{
    if (round == 0) start_ranges<V>(0);
    RoundRanges& ranges = ranges_[round % 3];
    for (RangePiece& piece : ranges) wait_job(*piece.job);
    if (round + 1 < rounds()) start_ranges<V>(round + 1);
    const int32_t first = round * round_;
    const int32_t last = static_cast<int32_t>(std::min<int64_t>(shared_.chunk_length, int64_t{first} + round_));
    // A band goes on to this round as soon as it is through the previous
    // one, whatever the others.
    for (size_t b = 0; b < bands_.size(); ++b) {
        Band& band = bands_[b];
        if (band.job) wait_job(*band.job);
        std::vector<BandHit>& out = band.kept[round % 3];
        band.job = std::make_shared<PoolJob>();
        band.job->body = [this, &band, b, &ranges, &out, last] {
            band_round<V>(band, b, shared_, ranges, last, out);
        };
        options_.pool->start(band.job);
    }
}

template void BandSearch::launch<Variant::kAssemble>(int32_t);
template void BandSearch::launch<Variant::kReverseSelf>(int32_t);
template void BandSearch::launch<Variant::kForwardSelf>(int32_t);

void BandSearch::wait()
{
    for (Band& band : bands_) wait_job(*band.job);
}

void BandSearch::merge(int32_t round)
{
    merge_job_ = std::make_shared<PoolJob>();
    merge_job_->body = [this, round] {
        try {
            merge_bands(bands_, round % 3, *query_.seeds, merge_counts_, merged_[round & 1]);
        } catch (const std::bad_alloc&) {
            allocation_error("_tuple_tmp", "CreateTuple");
        }
    };
    options_.pool->start(merge_job_);
}

void BandSearch::wait_merge() { wait_job(*merge_job_); }

int64_t BandSearch::owned() const
{
    int64_t owned = 0;
    for (const Band& band : bands_) owned += band.owned;
    return owned;
}
