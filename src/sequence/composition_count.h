// Base and trinucleotide counts of a stream of nucleotide codes.
//
// Only A, C, G, T and U (either case) count, U as T; every other code is
// skipped as if absent, so the three-base window runs across it. The window
// starts empty and is emptied again by reset_window() (at every header).
//
// Runs of plain bases are counted four at a time: each group of four adds one
// to a table of six-base words (the two bases before the group and the
// group), which finish() folds into the four bases and the four
// trinucleotides each word stands for.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompositionCount {
    int64_t base_count[4] = {};
    int64_t trinucleotide_count[64] = {};

    void reset_window() { filled_ = 0; }
    void add(const uint8_t* codes, size_t count);
    // Folds the word table into the counts; call once, after the last add().
    void finish();

private:
    void add_one(uint8_t code);
    void flush_words();

    uint32_t window_ = 0;     // last bases, two bits each, newest lowest
    uint32_t filled_ = 0;     // bases in the window since the last reset, capped
    uint32_t words_added_ = 0;
    uint32_t words_[4096] = {};
    int64_t folded_[4096] = {};
};
