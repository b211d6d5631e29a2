// Score-only banded alignment: tuple scores, the best global score of the gap
// between two anchors, and the X-drop extensions beyond a chain's ends. All
// work space comes from the Feature's buffer01; nothing is allocated.
#pragma once

#include <cstdint>

struct Feature;

int32_t ungapped_score(const uint8_t* query, int32_t p, const uint8_t* subject, int32_t q, int32_t length);

int32_t alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                  int32_t n, int32_t cut, Feature& feature);

// best, starts and ends are written only when a cell beats best.
void left_alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                    int32_t n, int32_t xdrop, int32_t& best, int32_t& query_start,
                                    int32_t& subject_start, Feature& feature);
void right_alignment_SG_score_Border(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                     int32_t n, int32_t xdrop, int32_t& best, int32_t& query_end,
                                     int32_t& subject_end, Feature& feature);

// subject_length bounds the subject reads of the hops (the chunk's end).
void left_quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                          int32_t xdrop, int32_t& best, int32_t& query_start, int32_t& subject_start);
void right_quick_extension(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q, int32_t n,
                           int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_end,
                           int32_t& subject_end);
