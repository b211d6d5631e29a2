// Score-only banded alignment: tuple scores, the best global score of the gap
// between two anchors, and the X-drop extensions beyond a chain's ends. All
// work space comes from the Feature's buffer01; nothing is allocated.
//
// Scores: the gapped routines read gv_matrix[query code][subject code],
// ungapped_score reads gv_matrix[subject code][query code]. The band's half
// width is gv_delta + 1. When query and subject are the same pointer (the
// self-comparison) no base is ever paired with itself.
//
// Nothing is written past buffer01: a middle region whose band does not fit
// (4 x width cells) scores minus cut, as a band that dies; an extension
// whose band does not fit does nothing.
#pragma once

#include <cstdint>

struct Feature;

int32_t ungapped_score(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q, int32_t length);

int32_t alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                  int32_t n, int32_t cut, Feature& feature);

// The middle region runs its hand-vectorised AVX2 form where the processor
// has AVX2 (decided once, at the first call), else the baseline build, which
// is the reference the tests compare the other with. Both give the same
// score. The AVX2 form lays the band out in whole vectors of eight diagonals
// in buffer01 (at most 4 x (width + 14) + 7 cells); where that does not fit
// it runs the baseline build.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELK_BANDED_AVX2 1
#else
#define VELK_BANDED_AVX2 0
#endif
bool banded_score_avx2();
int32_t alignment_SG_score_Border_scalar(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject,
                                         int32_t q, int32_t n, int32_t cut, Feature& feature);
#if VELK_BANDED_AVX2
int32_t alignment_SG_score_Border_avx2(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject,
                                       int32_t q, int32_t n, int32_t cut, Feature& feature);
#endif

// best, starts and ends are written only when a cell beats best.
void left_alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                    int32_t n, int32_t xdrop, int32_t& best, int32_t& query_start,
                                    int32_t& subject_start, Feature& feature);
void right_alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                     int32_t n, int32_t xdrop, int32_t& best, int32_t& query_end,
                                     int32_t& subject_end, Feature& feature);

// Ungapped extensions that may hop to the neighbouring diagonals (0, +1, -1,
// ..., +delta, -delta). subject_length is the subject chunk's length: a hop
// whose subject index leaves 0 .. subject_length - 1 ends the routine, as when
// the walk reaches its limit.
void left_quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                          int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_start,
                          int32_t& subject_start);
void right_quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                           int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_end,
                           int32_t& subject_end);
