// Composition-based statistics (--composition-stats): an alignment's score is
// rescaled to the letters of its own columns, so that its E-value and bit
// score are those of a search between sequences of that composition.
//
// The null model is the one of coding DNA whose composition drifts: the
// letters of the two sides are independent, each drawn from the composition
// that the aligned pairs show in its class. A class is a stretch of about
// kCompositionStretch query bases of the alignment (a long alignment crosses
// genes and isochores of different composition) and the pair of query and
// subject positions modulo 3 (codon positions, also where gaps make the
// alignment hop between frames). A GC-rich coding stretch (third codon
// positions near 80% GC) then does not look significant against another one
// merely for its codon bias. The global lambda is never raised and K is kept:
// a stretch of ordinary composition keeps its score.
//
// runs on: the strand workers (from the filter); writes: nothing shared.
#pragma once

#include <cstdint>
#include <vector>

struct MA;

constexpr int32_t kCompositionStretch = 400;
// Pseudo-pairs of the sets' composition added to every class (see the .cpp).
constexpr double kCompositionPrior = 5.0;

// Aligned letter pairs (A, C, G, T only) of one stretch by class (3 x query
// position modulo 3 + subject position modulo 3), query letter and subject
// letter.
struct PhasePairs {
    int64_t count[9][4][4] = {};
};

// One entry per stretch: the MA's query range cut into round(length /
// kCompositionStretch) (at least 1) stretches of equal length. query: the
// MA's query chunk on its strand; subject: its subject chunk.
std::vector<PhasePairs> count_phase_pairs(const uint8_t* query, const uint8_t* subject, const MA& ma);

// Lambda of the class null under gv_matrix: 0 when its expected score is not
// negative (no score is significant), -1 when it cannot be computed (no
// pair, or no positive score reachable).
double phase_lambda(const std::vector<PhasePairs>& stretches);

// score x local / global, rounded down; the score itself when local is not
// below global or could not be computed.
int32_t rescale_score(int32_t score, double local_lambda, double global_lambda);
