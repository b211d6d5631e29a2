#include "sequence/composition_count.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "sequence/sequence_set.h"

namespace {
// Two-bit base of A, C, G, T, U in either case, 4 for every other code.
constexpr uint8_t kNoBase = 4;
constexpr uint8_t kCountBase[32] = {
    0, 1, 2, 3, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    0, 1, 2, 3, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4};

// Codes 0-3 and 16-19 (A, C, G, T in either case) have no bit 2 or 3 set,
// and their base is their low two bits.
constexpr uint32_t kNotPlain = 0x0C0C0C0C;
}  // namespace

void CompositionCount::add_one(uint8_t code)
{
    const uint32_t base = kCountBase[code & 31];
    if (base == kNoBase) return;
    ++base_count[base];
    window_ = (window_ << 2) | base;
    if (filled_ < 2) {
        ++filled_;
        return;
    }
    ++trinucleotide_count[window_ & 63];
}

namespace {
// Four plain codes, oldest first in memory, as eight bits with the oldest
// base highest: b0 b1 b2 b3 -> b0<<6 | b1<<4 | b2<<2 | b3.
inline uint32_t pack4(uint32_t group)
{
    const uint64_t bases = group & 0x03030303u;
    return static_cast<uint32_t>((bases * 0x40100401ULL) >> 24) & 0xFF;
}
}  // namespace

#if defined(__x86_64__) || defined(__i386__)
// Runs of 32 plain codes from i >= 4 on, the four codes before i plain too:
// eight groups of four packed at once, each paired with the group before it
// read from memory, so no iteration waits for the previous one. Returns
// where it stopped.
__attribute__((target("avx2"))) size_t add_plain_avx2(const uint8_t* codes, size_t i, size_t count,
                                                      uint32_t* words, uint32_t& added)
{
    const __m256i not_plain = _mm256_set1_epi8(0x0C);
    const __m256i two_bits = _mm256_set1_epi8(3);
    // Bytes b0 b1 of every pair -> 4 b0 + b1; pairs of those -> 16 (b0 b1) + (b2 b3).
    const __m256i pair_weights = _mm256_set1_epi16(0x0104);
    const __m256i quad_weights = _mm256_set1_epi32(0x00010010);
    while (i + 32 <= count && added < 0x7FFFFFF0u) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i - 4));
        if (!_mm256_testz_si256(_mm256_or_si256(x, before), not_plain)) break;
        const __m256i packed =
            _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_and_si256(x, two_bits), pair_weights), quad_weights);
        const __m256i previous =
            _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_and_si256(before, two_bits), pair_weights), quad_weights);
        const __m256i words_of =
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(previous, _mm256_set1_epi32(15)), 8), packed);
        // Out through registers: a wide store read back in narrow pieces
        // stalls store forwarding.
        const __m128i low = _mm256_castsi256_si128(words_of);
        const __m128i high = _mm256_extracti128_si256(words_of, 1);
        const uint64_t w01 = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
        const uint64_t w23 = static_cast<uint64_t>(_mm_extract_epi64(low, 1));
        const uint64_t w45 = static_cast<uint64_t>(_mm_cvtsi128_si64(high));
        const uint64_t w67 = static_cast<uint64_t>(_mm_extract_epi64(high, 1));
        ++words[static_cast<uint32_t>(w01)];
        ++words[w01 >> 32];
        ++words[static_cast<uint32_t>(w23)];
        ++words[w23 >> 32];
        ++words[static_cast<uint32_t>(w45)];
        ++words[w45 >> 32];
        ++words[static_cast<uint32_t>(w67)];
        ++words[w67 >> 32];
        added += 8;
        i += 32;
    }
    return i;
}

bool has_avx2()
{
    static const bool present = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return present;
}
#endif

void CompositionCount::add(const uint8_t* codes, size_t count)
{
    size_t i = 0;
    while (i < count) {
#if defined(__x86_64__) || defined(__i386__)
        // With the two codes before i plain and in this run, they are the
        // window's last two bases.
        if (filled_ >= 2 && i >= 4 && i + 32 <= count && has_avx2()) {
            const size_t stop = add_plain_avx2(codes, i, count, words_, words_added_);
            if (words_added_ >= 0x7FFFFFF0u) flush_words();
            if (stop != i) {
                uint32_t group;
                memcpy(&group, codes + stop - 4, 4);
                window_ = pack4(group);
                i = stop;
                continue;
            }
        }
#endif
        uint64_t low, high;
        if (filled_ >= 2 && i + 16 <= count &&
            (memcpy(&low, codes + i, 8), memcpy(&high, codes + i + 8, 8),
             ((low | high) & 0x0C0C0C0C0C0C0C0CULL) == 0)) {
            const uint32_t p0 = pack4(static_cast<uint32_t>(low));
            const uint32_t p1 = pack4(static_cast<uint32_t>(low >> 32));
            const uint32_t p2 = pack4(static_cast<uint32_t>(high));
            const uint32_t p3 = pack4(static_cast<uint32_t>(high >> 32));
            ++words_[((window_ & 15) << 8) | p0];
            ++words_[((p0 & 15) << 8) | p1];
            ++words_[((p1 & 15) << 8) | p2];
            ++words_[((p2 & 15) << 8) | p3];
            window_ = (p2 << 8) | p3;
            i += 16;
            words_added_ += 4;
            if (words_added_ >= 0x80000000u) flush_words();
            continue;
        }
        uint32_t group;
        if (filled_ >= 2 && i + 4 <= count && (memcpy(&group, codes + i, 4), (group & kNotPlain) == 0)) {
            const uint32_t packed = pack4(group);
            ++words_[((window_ & 15) << 8) | packed];
            window_ = (window_ << 8) | packed;
            i += 4;
            if (++words_added_ >= 0x80000000u) flush_words();
            continue;
        }
        add_one(codes[i]);
        ++i;
    }
}

void CompositionCount::flush_words()
{
    for (int w = 0; w < 4096; ++w) folded_[w] += words_[w];
    memset(words_, 0, sizeof words_);
    words_added_ = 0;
}

void CompositionCount::finish()
{
    flush_words();
    for (int w = 0; w < 4096; ++w) {
        const int64_t n = folded_[w];
        if (n == 0) continue;
        for (int shift = 6; shift >= 0; shift -= 2) {
            base_count[(w >> shift) & 3] += n;
            trinucleotide_count[(w >> shift) & 63] += n;
        }
    }
    memset(folded_, 0, sizeof folded_);
}
