// Hit detection of one strand of one query chunk: index the query, stream the
// subject past the index, assemble seed hits into chains, and hand the chains
// to the chain resolution (on an extension worker every 16384 positions, and
// in the scan's own thread at the end of each subject chunk).
#pragma once

#include <cstdint>

struct Feature;
struct SequenceSet;

// Builds gv_delta_shift (once, after delta is known).
void initialise_deltashift();

// Query chunk (forward or reverse complement) against every subject chunk.
void Assemble(const uint8_t* query, int32_t query_length, const SequenceSet& subject, Feature& feature);

// Single sequence: its reverse complement against the forward sequence.
void AssembleReverseSelf(const uint8_t* reverse, const uint8_t* forward, int32_t length, Feature& feature);

// Single sequence against itself, without the trivial and tandem diagonals.
void AssembleForwardSelf(const uint8_t* sequence, int32_t length, Feature& feature);

// Progress dots of the scan.
void display_progress(int64_t pos, int64_t total, Feature& feature);
