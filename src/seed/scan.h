// Hit detection of one strand of one query chunk: index the query, stream the
// subject past the index, assemble seed hits into chains, and hand the chains
// to the chain resolution (by an extension worker every 16384 positions, and
// by the scan itself at the end of each subject chunk).
//
// To use: initialise_deltashift() once after delta is known, then one of the
// three variants per strand (or AssembleBatch for many query records); they
// return with every chain resolved and deleted. The optional ScanOptions let
// a caller (the tests, the benchmark) see each chain instead of resolving it,
// see each hand-off, and hand the workers and the chains of each hand-off to
// a pool of threads. Whatever the pool, the chains, the MAs, their order and
// the counters are the same.
//
// The units behind this interface: hit_blocks.h (the stages that turn
// subject positions into hits), diagonal_tables.h and chain_tables.h (the
// tables), chain_builder.h (a hit joined into a chain), strand_scan (the
// scan of a subject chunk, its hand-offs and flush), batch_scan (many
// records in one pass), band_search (a long strand split over bands of query
// ends) and chain_handoff (the chains given to the resolution).
#pragma once

#include <cstdint>
#include <functional>

struct Feature;
struct SequenceSet;
struct TupleList;
struct WorkPool;

// Who resolves a chain: the extension worker handed off at position
// `handoff` (its p0), or the flush at the end of the subject chunk (-1).
struct ChainOrigin {
    int32_t handoff = -1;
    int32_t subject_chunk = 0;
};

// Called where tuple_list_to_MA would be, with its arguments; the scan
// deletes the chain afterwards. Calls never overlap (each worker is waited
// for before the next starts and before the flush), but they may run on a
// pool thread.
using ChainSink = std::function<void(TupleList* chain, const uint8_t* query, int32_t query_length,
                                     const uint8_t* subject, int32_t subject_length, Feature& feature,
                                     const ChainOrigin& origin)>;

struct ScanOptions {
    ChainSink sink;                               // empty: tuple_list_to_MA
    std::function<void(int32_t p0)> on_handoff;  // scan thread, at each hand-off
    const WorkPool* pool = nullptr;               // none: the workers run in the scan's thread
    int32_t handoff_period = 16384;               // tests only: hand-offs closer together (1 to 16384)
    // The search of one strand over a long subject chunk split into this
    // many bands of query ends on the pool (1: not split); a chunk shorter
    // than min_band_length, or a query shorter, is scanned whole. Rounds of
    // band_round positions go to the bands at a time. The results are the
    // same either way.
    int32_t bands = 1;
    int32_t band_round = 16384;
    int32_t min_band_length = 65536;
};

// Builds gv_delta_shift (once, after delta is known).
void initialise_deltashift();

// Query chunk (forward or reverse complement) against every subject chunk.
void Assemble(const uint8_t* query, int32_t query_length, const SequenceSet& subject, Feature& feature,
              const ScanOptions& options = ScanOptions{});

// A batch of query records (each Feature holding its record's sequence,
// length, strand, chunk_index and score_threshold) against every subject
// chunk in one pass: every record gets the chains, MAs and counters that
// Assemble on it alone gives, hand-offs included. `work` lends its
// buffer01 to the extensions and takes the processor times.
void AssembleBatch(Feature* const* records, int32_t count, const SequenceSet& subject, Feature& work,
                   const ScanOptions& options = ScanOptions{});

// The positions a batch sets between two records on its diagonal axis; a
// batch's axis (its bases plus these gaps) sizes its diagonal tables.
int64_t batch_record_gap();

// Single sequence: its reverse complement against the forward sequence.
void AssembleReverseSelf(const uint8_t* reverse, const uint8_t* forward, int32_t length, Feature& feature,
                         const ScanOptions& options = ScanOptions{});

// Single sequence against itself, without the trivial and tandem diagonals.
void AssembleForwardSelf(const uint8_t* sequence, int32_t length, Feature& feature,
                         const ScanOptions& options = ScanOptions{});

// Progress dots of the scan.
void display_progress(int64_t pos, int64_t total, Feature& feature);
