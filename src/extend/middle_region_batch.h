// Many middle regions at once: one region a lane of 16-bit cells, sixteen
// lanes side by side, so that the layer-to-layer dependency of one region
// overlaps with the others' work. A lane whose region ends takes the next
// waiting one. Every score is the one alignment_SG_score_Border gives.
//
// To use: fill a MiddleRegionFeed whose next() hands out the waiting regions
// and whose done() takes their scores, then call middle_regions_in_lanes,
// which returns once next() has nothing more and every lane is done.
// done() may make more regions wait (the caller resumes whoever asked), and
// may use the Feature's buffer01: the lanes keep their cells elsewhere.
//
// Regions the lanes cannot score exactly in 16 bits, or at all, go to
// alignment_SG_score_Border as they come: the self-comparison, codes above
// 7, bands wider than the lanes' frame, segments longer than their code
// rings, and regions whose cost bound could reach the 16-bit range.
//
// runs on: the caller's thread; writes: its own lane storage, the Feature's
// buffer01 (for the regions it gives to the one-region programme).
#pragma once

#include <cstddef>
#include <cstdint>

struct Feature;

struct MiddleRegion {
    const uint8_t* query;
    int32_t p;
    int32_t m;
    const uint8_t* subject;
    int32_t q;
    int32_t n;
    int32_t cut;
};

struct MiddleRegionFeed {
    // The next waiting region and its token; false when none waits now.
    bool (*next)(void* state, MiddleRegion& region, uint32_t& token);
    void (*done)(void* state, uint32_t token, int32_t score);
    void* state;
};

// True where the lanes run (AVX2); elsewhere middle_regions_in_lanes scores
// one region after the other. Where the processor has AVX-512 VBMI the
// lanes look their costs up with its byte permutation, unless avx2_only
// (the tests' choice, to check both forms).
bool middle_region_lanes_available();

void middle_regions_in_lanes(const MiddleRegionFeed& feed, Feature& feature, bool avx2_only = false);

// scores[k] is the score of regions[k].
void middle_regions_batch(const MiddleRegion* regions, size_t count, int32_t* scores, Feature& feature,
                          bool avx2_only = false);

// Whether the lanes would take the region (the tests' view of the rules above).
bool middle_region_fits_lanes(const MiddleRegion& region, const Feature& feature);
