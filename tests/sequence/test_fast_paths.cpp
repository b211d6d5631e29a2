// The reader's fast paths against plain byte-by-byte definitions, for every
// group width the processor has: the first pass's letter and line counting,
// the second pass's encoding, and the composition counts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sequence/composition_count.h"
#include "sequence/letter_groups.h"
#include "sequence/sequence_set.h"

namespace {

// Bytes mostly of plain lines, with now and then one of `rare`.
std::string random_bytes(std::mt19937& random, size_t length, const char* rare)
{
    const char common[] = "ACGTACGTACGTacgtNn";
    std::string bytes;
    while (bytes.size() < length) {
        // In 1000 draws about 15 are newlines and 2 are rare bytes, so plain runs are often long
        // enough to fill whole groups and yet get interrupted.
        const unsigned r = random() % 1000;
        if (r < 15) bytes.push_back('\n');
        else if (r < 17) bytes.push_back(rare[random() % strlen(rare)]);
        else bytes.push_back(common[random() % (sizeof common - 1)]);
    }
    return bytes;
}

const GroupWidth kWidths[] = {GroupWidth::kBytes16, GroupWidth::kBytes32};

TEST(FastPaths, FirstPassCountsLikeByteByByte)
{
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (GroupWidth width : kWidths) {
        if (!group_width_available(width)) continue;
        for (int round = 0; round < 300; ++round) {
            const std::string bytes = random_bytes(random, 1 + random() % 700, "\r> x*RU");
            const auto* block = reinterpret_cast<const uint8_t*>(bytes.data());
            // The start is random so that groups begin at varying alignments and in the middle of
            // lines.
            const size_t start = random() % bytes.size();
            // The counters start above zero to show that the function adds to them instead of
            // setting them.
            int64_t letters = 5;
            long line = 3, column = 7;
            const size_t stop = count_plain_bytes_with(width, block, start, bytes.size(), letters, line, column);
            // It stops at the first other byte, or where fewer than a group are left.
            const size_t other = bytes.find_first_not_of("ACGTNacgtn\n\r", start);
            const size_t first_other = other == std::string::npos ? bytes.size() : other;
            ASSERT_LE(stop, first_other);
            // 32 bytes is the wider of the two groups; the same bound serves both widths.
            ASSERT_TRUE(stop == first_other || bytes.size() - stop < 32) << stop;
            int64_t want_letters = 5;
            long want_line = 3, want_column = 7;
            for (size_t i = start; i < stop; ++i) {
                // CR and LF each count as a line end here, so a CR LF pair adds 2 lines, and the
                // column restarts at 1.
                if (bytes[i] == '\n' || bytes[i] == '\r') {
                    ++want_line;
                    want_column = 1;
                } else {
                    ++want_letters;
                    ++want_column;
                }
            }
            ASSERT_EQ(letters, want_letters);
            ASSERT_EQ(line, want_line);
            ASSERT_EQ(column, want_column);
        }
    }
}

TEST(FastPaths, SecondPassEncodesLikeTheCodeTable)
{
    std::mt19937 random(12);
    for (GroupWidth width : kWidths) {
        if (!group_width_available(width)) continue;
        for (int round = 0; round < 300; ++round) {
            const std::string bytes = random_bytes(random, 1 + random() % 700, "\r>NnRU ");
            const auto* block = reinterpret_cast<const uint8_t*>(bytes.data());
            const size_t start = random() % bytes.size();
            // Unwritten bytes keep 0xEE, which is no nucleotide code, so stray writes show up.
            std::vector<uint8_t> data(bytes.size() + 64, 0xEE);
            const int64_t first = static_cast<int64_t>(random() % 8);
            // Leaves at least 32 bytes of the buffer behind last. For short inputs last can be
            // negative; the write > last - 16 condition below then holds from the start, so
            // stopping at once is accepted.
            const int64_t last = static_cast<int64_t>(data.size()) - 32 - static_cast<int64_t>(random() % 200);
            int64_t write = first;
            const size_t stop = encode_plain_lines_with(width, block, start, bytes.size(), data.data(), write, last);
            // The set is narrower than in the first pass: N and CR end the plain run here as well.
            const size_t other = bytes.find_first_not_of("ACGTacgt\n", start);
            const size_t first_other = other == std::string::npos ? bytes.size() : other;
            ASSERT_LE(stop, first_other);
            std::string expected;
            for (size_t i = start; i < stop; ++i)
                if (bytes[i] != '\n') expected.push_back(bytes[i]);
            ASSERT_EQ(write - first, static_cast<int64_t>(expected.size()));
            std::string got;
            // Decoding through code_letter also checks the case, since lowercase letters have
            // codes of their own.
            for (int64_t i = first; i < write; ++i) got.push_back(code_letter[data[i]]);
            ASSERT_EQ(got, expected);
            for (size_t k = static_cast<size_t>(last + 16); k < data.size(); ++k)
                ASSERT_EQ(data[k], 0xEE) << "written past last + 16 at " << k;
            // It may stop early only near the end or once past `last`.
            ASSERT_TRUE(stop == first_other || bytes.size() - stop < 32 || write > last - 16) << stop;
        }
    }
}

TEST(FastPaths, CompositionCountsLikeTheWindowRule)
{
    std::mt19937 random(13);
    const char* alphabets[] = {"ACGTacgt", "ACGTACGTACGTACGTacgtUuNRY"};
    for (const char* alphabet : alphabets) {
        for (int round = 0; round < 40; ++round) {
            CompositionCount count;
            int64_t bases[4] = {};
            int64_t tri[64] = {};
            // The last three bases as 6 bits, the oldest on top: A, C, G is 0 x 16 + 1 x 4 + 2 =
            // 6.
            uint32_t window = 0;
            int filled = 0;
            const int pieces = 1 + static_cast<int>(random() % 6);
            for (int piece = 0; piece < pieces; ++piece) {
                std::vector<uint8_t> codes(random() % 3000);
                for (uint8_t& c : codes)
                    c = gv_letter_code[static_cast<uint8_t>(alphabet[random() % strlen(alphabet)])];
                if (random() % 3 == 0) {
                    count.reset_window();
                    // The old bits may stay in window, because three new bases push them out
                    // before anything is counted again.
                    filled = 0;
                }
                // Fed in slices of any length, as the reader does.
                size_t at = 0;
                // Cuts fall at random places, so a trinucleotide spanning two slices, or two
                // pieces without a reset, must still be counted.
                while (at < codes.size()) {
                    const size_t n = std::min(codes.size() - at, static_cast<size_t>(1 + random() % 200));
                    count.add(codes.data() + at, n);
                    at += n;
                }
                for (uint8_t c : codes) {
                    const char upper = static_cast<char>(toupper(code_letter[c]));
                    const char* found = strchr("ACGTU", upper);
                    // Other letters are skipped without breaking the window: A, N, C, G still
                    // counts ACG.
                    if (!found) continue;
                    // "U" is found at offset 4, so it has to be mapped to the 3 of T.
                    const int base = upper == 'U' ? 3 : static_cast<int>(found - "ACGTU");
                    ++bases[base];
                    window = ((window << 2) | base) & 63;
                    if (++filled >= 3) ++tri[window];
                }
            }
            count.finish();
            // The arrays are copied into vectors so that their contents are compared, not their
            // addresses.
            ASSERT_EQ(std::vector<int64_t>(count.base_count, count.base_count + 4), std::vector<int64_t>(bases, bases + 4));
            ASSERT_EQ(std::vector<int64_t>(count.trinucleotide_count, count.trinucleotide_count + 64),
                      std::vector<int64_t>(tri, tri + 64));
        }
    }
}

}  // namespace
