/*
 * Scans and encodes plain nucleotide text 16 or 32 bytes at a time with SSE2 or AVX2. A group is
 * compared at once, the result becomes a bit mask, and the bytes before the first unfit one are
 * taken. The counting functions update letters, line and column; the encoding ones write codes and
 * advance write. Both return the index of the first byte not taken, which the caller handles
 * itself, as it does short tails.
 */
#include "sequence/letter_groups.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELK_X86 1
#endif

namespace {
#ifdef VELK_X86

// The low two bits of a code are ((b >> 1) ^ (b >> 2)) & 3 for the bytes A,
// C, G, T, and lowercase adds 16 (bit 5 of the byte moved to bit 4). The
// 16-bit shifts pull bits across bytes only above the bits kept.
inline __m128i plain_codes(__m128i x)
{
    // For 'G', 0x47, the shifts leave 3 and 1 in the low two bits and the xor gives 2; A, C and T
    // give 0, 1 and 3. A lowercase 't' ends as 3 + 16 = 19.
    const __m128i base = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(x, 1), _mm_srli_epi16(x, 2)), _mm_set1_epi8(3));
    return _mm_or_si128(base, _mm_srli_epi16(_mm_and_si128(x, _mm_set1_epi8(0x20)), 1));
}

// Expects bytes already or-ed with 0x20. Only the two cases of a letter fold onto its lowercase
// form, so no other byte can match.
inline __m128i is_acgt(__m128i folded)
{
    return _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('a')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('c'))),
        _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('g')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('t'))));
}

// Sums bits by pairs, nibbles and bytes, since SSE2 alone does not promise a popcnt instruction.
// 0x8001 becomes 0x4001, 0x1001, 0x0101 and finally 2. x must fit in 16 bits.
inline int popcount16(unsigned x)
{
    x = x - ((x >> 1) & 0x5555);
    x = (x & 0x3333) + ((x >> 2) & 0x3333);
    x = (x + (x >> 4)) & 0x0F0F;
    return static_cast<int>((x + (x >> 8)) & 0x1F);
}

size_t count_sse2(const uint8_t* block, size_t i, size_t length, int64_t& letters, long& line, long& column)
{
    while (i + 16 <= length) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));  // 'A' and 'a' both give 'a'
        // Compared unfolded: with 0x20 set, a line feed and '*' would both read 0x2A.
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
        // N counts as plain here, while the encoding functions leave it to their caller.
        const __m128i simple =
            _mm_or_si128(_mm_or_si128(is_acgt(folded), _mm_cmpeq_epi8(folded, _mm_set1_epi8('n'))), ends);
        const unsigned simple_mask = static_cast<unsigned>(_mm_movemask_epi8(simple));
        const int count = simple_mask == 0xFFFF ? 16 : __builtin_ctz(~simple_mask);
        // Drops line ends behind the first unfit byte, which are not taken yet and would be
        // counted twice. With count 5 the mask is 0x1F.
        const unsigned end_mask = static_cast<unsigned>(_mm_movemask_epi8(ends)) & ((1u << count) - 1);
        if (end_mask) {
            const int end_count = popcount16(end_mask);
            letters += count - end_count;
            line += end_count;
            // 31 - clz is the index of the last line end. If that is 12 in a full group, three
            // letters follow and the next column is 16 - 12 = 4.
            column = count - (31 - __builtin_clz(end_mask));
        } else {
            letters += count;
            column += count;
        }
        i += static_cast<size_t>(count);
        if (count < 16) break;
    }
    return i;
}

// last is the highest index where a group may be stored, so data needs room up to last + 16. Codes
// beyond the final write are leftovers.
size_t encode_sse2(const uint8_t* block, size_t i, size_t length, uint8_t* data, int64_t& write, int64_t last)
{
    int64_t w = write;
    while (i + 16 <= length && w <= last) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const unsigned acgt =
            static_cast<unsigned>(_mm_movemask_epi8(is_acgt(_mm_or_si128(x, _mm_set1_epi8(0x20)))));
        // Stores all 16 codes but moves w only past the valid ones, so the next store overwrites
        // the rest. For "ACGT" and a line feed, w grows by 4.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + w), plain_codes(x));
        if (acgt == 0xFFFF) {
            w += 16;
            i += 16;
            continue;
        }
        const int count = __builtin_ctz(~acgt);
        w += count;
        i += static_cast<size_t>(count);
        // count is below 16 here, so block[i] is inside the group. A carriage return is left to
        // the caller.
        if (block[i] != '\n') break;
        ++i;
    }
    write = w;
    return i;
}

// Enables the instructions whatever the build targets, so these functions may run only after
// has_avx2() returned true.
#define VELK_AVX2 __attribute__((target("avx2,popcnt,bmi")))

VELK_AVX2 inline __m256i is_acgt_avx2(__m256i folded)
{
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('a')), _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('c'))),
        _mm256_or_si256(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('g')), _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('t'))));
}

VELK_AVX2 size_t count_avx2(const uint8_t* block, size_t i, size_t length, int64_t& letters, long& line,
                            long& column)
{
    while (i + 32 <= length) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i));
        const __m256i folded = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
        const __m256i ends =
            _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r')));
        const __m256i simple = _mm256_or_si256(
            _mm256_or_si256(is_acgt_avx2(folded), _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('n'))), ends);
        const uint32_t simple_mask = static_cast<uint32_t>(_mm256_movemask_epi8(simple));
        // ctz of 0 is undefined, hence the separate case for a full group; the mask below avoids a
        // shift by 32 likewise.
        const int count = simple_mask == 0xFFFFFFFFu ? 32 : __builtin_ctz(~simple_mask);
        const uint32_t end_mask = static_cast<uint32_t>(_mm256_movemask_epi8(ends)) &
                                  (count == 32 ? 0xFFFFFFFFu : (1u << count) - 1);
        if (end_mask) {
            const int end_count = __builtin_popcount(end_mask);
            letters += count - end_count;
            line += end_count;
            column = count - (31 - __builtin_clz(end_mask));
        } else {
            letters += count;
            column += count;
        }
        i += static_cast<size_t>(count);
        if (count < 32) break;
    }
    // Takes a remaining group of 16, if any. After a stop at an unfit byte it takes nothing.
    return count_sse2(block, i, length, letters, line, column);
}

VELK_AVX2 size_t encode_avx2(const uint8_t* block, size_t i, size_t length, uint8_t* data, int64_t& write,
                             int64_t last)
{
    int64_t w = write;
    // A 32-byte store at w must not pass last + 16, the end of the room.
    while (i + 32 <= length && w + 16 <= last) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i));
        const uint32_t acgt =
            static_cast<uint32_t>(_mm256_movemask_epi8(is_acgt_avx2(_mm256_or_si256(x, _mm256_set1_epi8(0x20)))));
        const __m256i base = _mm256_and_si256(
            _mm256_xor_si256(_mm256_srli_epi16(x, 1), _mm256_srli_epi16(x, 2)), _mm256_set1_epi8(3));
        const __m256i codes =
            _mm256_or_si256(base, _mm256_srli_epi16(_mm256_and_si256(x, _mm256_set1_epi8(0x20)), 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + w), codes);
        if (acgt == 0xFFFFFFFFu) {
            w += 32;
            i += 32;
            continue;
        }
        const int count = __builtin_ctz(~acgt);
        w += count;
        i += static_cast<size_t>(count);
        if (block[i] != '\n') break;
        ++i;
    }
    // Stored before the call, because encode_sse2() continues from write.
    write = w;
    return encode_sse2(block, i, length, data, write, last);
}

bool has_avx2()
{
    // The static keeps the answer, so the processor is queried once.
    static const bool present = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") &&
                                                           __builtin_cpu_supports("popcnt") &&
                                                           __builtin_cpu_supports("bmi"));
    return present;
}
#endif
}  // namespace

bool group_width_available(GroupWidth width)
{
#ifdef VELK_X86
    return width == GroupWidth::kBytes16 || has_avx2();
#else
    (void)width;
    return false;
#endif
}

size_t count_plain_bytes_with(GroupWidth width, const uint8_t* block, size_t i, size_t length, int64_t& letters,
                              long& line, long& column)
{
#ifdef VELK_X86
    // A 32-byte request without AVX2 falls back to 16 bytes.
    if (width == GroupWidth::kBytes32 && has_avx2()) return count_avx2(block, i, length, letters, line, column);
    return count_sse2(block, i, length, letters, line, column);
#else
    (void)width, (void)block, (void)length, (void)letters, (void)line, (void)column;
    // Nothing is taken and no counter moves, so the caller goes on byte by byte.
    return i;
#endif
}

size_t encode_plain_lines_with(GroupWidth width, const uint8_t* block, size_t i, size_t length, uint8_t* data,
                               int64_t& write, int64_t last)
{
#ifdef VELK_X86
    if (width == GroupWidth::kBytes32 && has_avx2()) return encode_avx2(block, i, length, data, write, last);
    return encode_sse2(block, i, length, data, write, last);
#else
    (void)width, (void)block, (void)length, (void)data, (void)write, (void)last;
    return i;
#endif
}

size_t count_plain_bytes(const uint8_t* block, size_t i, size_t length, int64_t& letters, long& line,
                         long& column)
{
    return count_plain_bytes_with(group_width_available(GroupWidth::kBytes32) ? GroupWidth::kBytes32
                                                                              : GroupWidth::kBytes16,
                                  block, i, length, letters, line, column);
}

size_t encode_plain_lines(const uint8_t* block, size_t i, size_t length, uint8_t* data, int64_t& write,
                          int64_t last)
{
    return encode_plain_lines_with(group_width_available(GroupWidth::kBytes32) ? GroupWidth::kBytes32
                                                                               : GroupWidth::kBytes16,
                                   block, i, length, data, write, last);
}
