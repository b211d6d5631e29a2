// The quick extensions' forms (left_quick_extension and
// right_quick_extension in banded_score.h run the AVX-512 form where the
// processor has AVX-512F, else the AVX2 form where it has AVX2,
// decided once, else the reference). All give the same best and the same
// positions for every call; the reference walks one hop after the other and
// is what the tests compare the others with.
//
// runs on: any thread; writes: only its outputs.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define VELK_QUICK_AVX512 1
#else
#define VELK_QUICK_AVX512 0
#endif

bool quick_extension_avx512();
bool quick_extension_avx2();

void left_quick_extension_reference(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                    int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best,
                                    int32_t& query_start, int32_t& subject_start);
void right_quick_extension_reference(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                     int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best,
                                     int32_t& query_end, int32_t& subject_end);

#if VELK_QUICK_AVX512
// Call only where quick_extension_avx512() says so.
void left_quick_extension_avx512(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                 int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best,
                                 int32_t& query_start, int32_t& subject_start);
void right_quick_extension_avx512(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                  int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best,
                                  int32_t& query_end, int32_t& subject_end);
// Call only where quick_extension_avx2() says so.
void left_quick_extension_avx2(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                               int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best,
                               int32_t& query_start, int32_t& subject_start);
void right_quick_extension_avx2(const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject, int32_t q,
                                int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best,
                                int32_t& query_end, int32_t& subject_end);
#endif

// The pairs the reference scores over a call, from best (what a benchmark
// divides its time by).
int64_t quick_extension_pairs(bool left, const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject,
                              int32_t q, int32_t n, int32_t subject_length, int32_t xdrop, int32_t best);
