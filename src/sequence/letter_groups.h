// The reader's fast paths: runs of the common bytes of a FASTA file taken 16
// or 32 at a time (SSE2, or AVX2 where the processor has it). Each returns
// the position of the first byte it leaves to the reader's byte-by-byte
// path; the reader must handle that byte before calling again.
#pragma once

#include <cstddef>
#include <cstdint>

// First pass: bytes that are A, C, G, T, N (either case), "\n" or "\r" from
// block[i] on. Adds the letters and line ends it passes to `letters` and
// `line` and keeps `column` (1 after a line end) up to date.
size_t count_plain_bytes(const uint8_t* block, size_t i, size_t length, int64_t& letters, long& line,
                         long& column);

// Second pass: lines of A, C, G, T (either case) ended by "\n" from block[i]
// on. Stores their codes at data[write] on and advances `write`, while
// `write` <= `last`. Bytes of `data` past `write` may be overwritten, but
// none at or past last + 16.
size_t encode_plain_lines(const uint8_t* block, size_t i, size_t length, uint8_t* data, int64_t& write,
                          int64_t last);

// The variants behind the two functions above, callable one by one (tests
// run each on any processor that has it).
enum class GroupWidth { kBytes16, kBytes32 };
bool group_width_available(GroupWidth width);
size_t count_plain_bytes_with(GroupWidth width, const uint8_t* block, size_t i, size_t length, int64_t& letters,
                              long& line, long& column);
size_t encode_plain_lines_with(GroupWidth width, const uint8_t* block, size_t i, size_t length, uint8_t* data,
                               int64_t& write, int64_t last);
