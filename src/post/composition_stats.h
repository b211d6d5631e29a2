// Composition-based statistics (--composition-stats): an alignment's score is
// rescaled to the letters of its own columns, so that its E-value and bit
// score are those of a search between sequences of that composition.
//
// The null model is the one of coding DNA: the letters of the two sides are
// independent, each drawn from the composition that the aligned pairs show at
// its query position modulo 3. A GC-rich coding stretch (third codon
// positions near 80% GC) then does not look significant against another one
// merely for its codon bias. The global lambda is never raised: a stretch of
// ordinary composition keeps its score.
//
// runs on: the strand workers (from the filter); writes: nothing shared.
#pragma once

#include <cstdint>

struct MA;

// Aligned letter pairs (A, C, G, T only) by query position modulo 3, query
// letter and subject letter.
struct PhasePairs {
    int64_t count[3][4][4] = {};
};

// query: the MA's query chunk on its strand; subject: its subject chunk.
PhasePairs count_phase_pairs(const uint8_t* query, const uint8_t* subject, const MA& ma);

// Lambda of the phase null under gv_matrix: 0 when its expected score is not
// negative (no score is significant), -1 when it cannot be computed (no
// pair, or no positive score reachable).
double phase_lambda(const PhasePairs& pairs);

// score x local / global, rounded down; the score itself when local is not
// below global or could not be computed.
int32_t rescale_score(int32_t score, double local_lambda, double global_lambda);
