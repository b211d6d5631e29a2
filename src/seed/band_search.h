// The search of one strand split over bands of query ends, on the pool.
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
// A band cell holds its top and whether the hit that set it is an own lone
// one not yet kept. Such a hit is kept when a probe passes on the cell, and
// when a larger end replaces it while a later hit could still reach it (a
// superset of the lone hits the scan needs: keeping more changes nothing);
// the hit is found among the band's waiting ones from its end and diagonal.
//
// The cells are clock cells, as the scan's own (chain_tables.h), 16 bits a
// cell: the top's low 14 bits above a no-end bit and the lone flag. A band's
// diagonals at any moment are those of its read window, so its table is
// about as many cells, and a query of a few Mbp is split into enough bands
// that each table stays in a core's own cache. A cell reads as the latest
// end whose low bits it holds; the band sweeps the cells it wrote often
// enough that every cell reads as its true top or holds no end, as it would
// when no later hit can meet that top (see band_sweep).
//
// One more thing a dropped lone hit does in the scan is to mark its cell as
// holding no tuple. Only a hit that merges into an older tuple of that
// diagonal could see the mark without passing a probe on the cell first, and
// once rho is at least twice the longest span less the shortest, plus one,
// that hit would have found the lone hit: bands are used only then (see
// BandSearch::applies).
//
// The seed codes and key-list ranges of a round are the same for every
// band: jobs compute them a round ahead, a piece of the round each, and deal
// each hit to the bands whose read windows hold its query end; the bands
// only read their share.
//
// To use: applies() for each subject chunk; start_chunk(); then rounds of
// round_length() positions: launch(r) starts the bands on round r (and the
// ranges of round r + 1), each once it is through round r - 1, so that all
// of round r - 1 is done when it returns; wait() waits for them all,
// merge(r) starts the job
// that puts their kept hits of round r in the scan's order, and merged(r)
// gives them once wait_merge() returns.
//
// Threads: the scanning thread calls every member; a partition job writes
// only its piece of a round's hits, which the bands read after the scanning
// thread has waited for it; the bands' jobs write only their own Band, the
// merge job only its merged vector, which the scanning thread reads after
// the wait.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "seed/diagonal_tables.h"
#include "seed/hit_blocks.h"
#include "seed/scan.h"

struct PoolJob;

// The longest round: a round's hand-offs come in order within it, however
// many there are, but longer rounds would hold more hits than they save
// in the bands' starts and waits.
constexpr int32_t kMaxBandRound = 65536;

// One of a band's own hits, until no later hit can find it (a band's seeds
// are numbered in 16 bits, see BandSearch::applies).
struct BandEntry {
    int32_t pos;
    int32_t e1;
    uint16_t seed;
    bool keep;
    bool lone;
};

// A hit of a band's read window, in the order the scan meets it: its
// position from the first of its piece (pieces are at most a hand-off period
// long), its seed and its query end.
struct BandPending {
    int32_t e1;
    uint16_t pos;
    uint16_t seed;
};

// A kept hit, as the scan will take it.
struct BandHit {
    int32_t pos;
    int32_t e1;
    uint16_t seed;
    bool lone;
};

struct Band {
    int32_t own_lo = 0, own_hi = 0;      // query ends owned
    int32_t inner_lo = 0, inner_hi = 0;  // ... judged here
    int32_t read_lo = 0, read_hi = 0;    // ... read here
    int32_t mask = 0;
    uint16_t* cells = nullptr;  // by diagonal: the top's low 14 bits, a no-end bit, the lone flag
    bool fresh = true;          // the cells are emptied by the chunk's first round
    int32_t clock = 0;          // the clock's top at the latest hit: no top lies past it
    int32_t next_sweep = 0;     // the band sweeps before a hit whose clock top reaches this
    std::vector<int32_t> written[2];  // cells written in the step before the latest sweep, and since
    bool complete[2] = {false, false};  // ... whether the log holds every one
    bool logging = false;               // whether this step's writes are logged
    size_t unlogged = 0;                // writes of this step that are not
    std::vector<BandEntry> waiting;  // own hits not yet final, from `head` on
    size_t head = 0;
    int64_t owned = 0;             // own hits of the chunk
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
    int32_t min_span = 0, max_span = 0;
    int32_t lifetime = 0;    // a top this far behind the clock's top can still matter
    int32_t sweep_step = 0;       // the clock's top moves at most this far between sweeps
    int32_t long_sweep_step = 0;  // ... from one of every cell to another
    const int32_t* delta_shift = nullptr;
    std::vector<int32_t> spans;
    const std::vector<SeedIndex>* seeds = nullptr;
    const SeedCodePlan* plan = nullptr;
    const ClockProbeLanes* lanes = nullptr;
};

// The hits of a piece of a round, partitioned once among the bands: band b
// judges hits[b], the hits of its read window in processing order, which
// come from a single pass over the piece's key-list ranges (a band that
// searched every range for its own window would pass over all of them). A
// round's pieces are partitioned side by side, each by a job of its own.
struct RangePiece {
    std::vector<std::vector<BandPending>> hits;
    int32_t first = 0, end = 0;  // the piece's positions
    BlockStages stages;
    std::shared_ptr<PoolJob> job;
};
using RoundRanges = std::vector<RangePiece>;

// What the bands are split from: the strand's query, its seeds and settings.
struct BandQuery {
    int32_t query_length = 0;
    int32_t offset = 0;
    int32_t rho = 0;
    int32_t delta = 0;
    int32_t criterion = 0;
    const int32_t* delta_shift = nullptr;
    const std::vector<SeedIndex>* seeds = nullptr;
    const SeedCodePlan* plan = nullptr;
    const ClockProbeLanes* lanes = nullptr;
};

// How a strand's search is split: the bands (at least `bands`, more where
// that keeps each table in a core's cache), the margin each reads beyond its
// own query ends, and the cells of each band's table (16 bits each).
struct BandLayout {
    int32_t count = 0;
    int32_t margin = 0;
    int64_t table_cells = 0;
};

BandLayout band_layout(int32_t query_length, int32_t bands, int32_t rho, int32_t delta, int32_t min_span,
                       int32_t max_span);

class BandSearch {
public:
    BandSearch(const ScanOptions& options, const BandQuery& query) : options_(options), query_(query) {}

    // Whether a subject chunk of this length is searched in bands; sets the
    // bands up the first time.
    bool applies(int32_t chunk_length);

    // Every band back to empty for a new subject chunk.
    void start_chunk(const uint8_t* subject, int32_t chunk_length);

    // Positions a round; rounds of the chunk.
    int32_t round_length() const { return round_; }
    int32_t rounds() const;
    // A hit at pos is final once positions up to pos + final_lag() are done.
    int32_t final_lag() const { return shared_.final_lag; }

    template <Variant V>
    void launch(int32_t round);
    void wait();
    void merge(int32_t round);
    void wait_merge();
    // The kept hits of `round`, in the scan's order, after wait_merge().
    std::vector<PendingHit>& merged(int32_t round) { return merged_[round & 1]; }
    // The own hits of every band in the chunk so far.
    int64_t owned() const;

private:
    void set_up(int32_t min_span, int32_t max_span);
    template <Variant V>
    void start_ranges(int32_t round);
    template <Variant V>
    void partition_hits(int32_t first, int32_t last, RangePiece& out);

    const ScanOptions& options_;
    BandQuery query_;
    std::vector<Band> bands_;
    CArray<uint16_t> tables_;  // the bands' cells, side by side (on huge pages, which few small tables would miss)
    std::vector<int32_t> read_lo_, read_hi_;  // the bands' read windows, rising with the bands
    BandShared shared_;
    int32_t round_ = 0;
    int32_t pieces_ = 0;  // a round's hits are dealt by this many jobs
    // of the latest three rounds: a round's hits are dealt while some bands
    // may still judge the round two before
    RoundRanges ranges_[3];
    std::vector<PendingHit> merged_[2];  // the kept hits of the latest two rounds, in order
    std::vector<int32_t> merge_counts_;  // the merge's work array
    std::shared_ptr<PoolJob> merge_job_;
};
