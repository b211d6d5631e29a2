// The reader on inputs that are not small plain files: block boundaries of a
// multi-megabyte file, gzip-compressed input, and input that cannot be
// rewound. A plain line-by-line reference reader gives the expected sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sequence/sequence_set.h"
#include "sequence_test_support.h"

#ifdef VELK_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Line by line: a line starting with '>' names a new record; other lines
// contribute their nucleotide letters. Only for inputs with a header first,
// no invalid bytes and no empty records.
SequenceSet reference_read(const std::string& text)
{
    SequenceSet set;
    uint32_t window = 0;
    int filled = 0;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '>') {
            // The limit of 1024 bytes does not include the ">". Blanks and tabs then become "_",
            // so ">first record" is stored as "first_record".
            std::string name = line.substr(1, 1024);
            for (char& c : name)
                if (c == ' ' || c == '\t') c = '_';
            set.chunkname.push_back(name);
            // Taken before a letter of the record is added, so it is the offset of the record's
            // first letter.
            set.chunkstart.push_back(static_cast<int64_t>(set.data.size()));
            set.chunksize.push_back(0);
            // No trinucleotide may span two records. Clearing the count is enough, as three new
            // bases replace the old window.
            filled = 0;
            continue;
        }
        for (char c : line) {
            const char* found = strchr(code_letter, c);
            // strchr also finds the terminating zero, so a zero byte would otherwise get code 32.
            if (c == '\0' || !found) continue;
            set.data.push_back(static_cast<uint8_t>(found - code_letter));
            ++set.chunksize.back();
            const char upper = static_cast<char>(toupper(c));
            const int base = upper == 'A' ? 0 : upper == 'C' ? 1 : upper == 'G' ? 2 : upper == 'T' || upper == 'U' ? 3 : -1;
            // Ambiguity letters are stored and count towards the chunk's size, but they add no
            // base and leave the window as it is: "ANCG" still counts ACG.
            if (base < 0) continue;
            ++set.base_count[base];
            window = ((window << 2) | base) & 63;
            if (++filled >= 3) ++set.trinucleotide_count[window];
        }
    }
    set.nbchunks = static_cast<int32_t>(set.chunkname.size());
    // Set before the closing kCodeN is added, which the size does not include.
    set.size = static_cast<int64_t>(set.data.size());
    set.data.push_back(kCodeN);
    return set;
}

void expect_same_set(const SequenceSet& got, const SequenceSet& expected)
{
    EXPECT_EQ(got.nbchunks, expected.nbchunks);
    EXPECT_EQ(got.chunkname, expected.chunkname);
    EXPECT_EQ(got.chunksize, expected.chunksize);
    EXPECT_EQ(got.chunkstart, expected.chunkstart);
    EXPECT_EQ(got.size, expected.size);
    // EXPECT_TRUE reports only that the data differ, instead of printing elements of a
    // multi-megabyte vector.
    EXPECT_TRUE(got.data == expected.data) << "data differs";
    EXPECT_EQ(std::vector<int64_t>(got.base_count, got.base_count + 4),
              std::vector<int64_t>(expected.base_count, expected.base_count + 4));
    EXPECT_EQ(std::vector<int64_t>(got.trinucleotide_count, got.trinucleotide_count + 64),
              std::vector<int64_t>(expected.trinucleotide_count, expected.trinucleotide_count + 64));
}

// About 3 MiB of records with mixed line ends, blanks, lowercase and
// ambiguity letters; one header and one CR LF pair sit across the 1 MiB
// boundaries where the reader's blocks meet.
std::string generate_multi_fasta()
{
    // The fixed seed keeps the text the same from run to run.
    std::mt19937 random(20240611);
    const char alphabet[] = "ACGTACGTACGTacgtNnRYUuKMSWBDHV";
    std::string text = ">first record\n";
    // Returns length characters plus the line end, which is one byte longer with CR LF; the
    // padding below counts on that. About 2 in 100 characters are blanks, which the reader has to
    // skip.
    auto sequence_line = [&](size_t length, bool crlf) {
        std::string line;
        for (size_t i = 0; i < length; ++i) {
            const unsigned r = random() % 100;
            line.push_back(r < 2 ? ' ' : alphabet[random() % (sizeof alphabet - 1)]);
        }
        line += crlf ? "\r\n" : "\n";
        return line;
    };
    const size_t first_boundary = size_t{1} << 20;
    while (text.size() + 80 < first_boundary - 4) text += sequence_line(60 + random() % 20, random() % 2);
    // Pads the text to exactly 4 bytes before 1 MiB; the extra 1 is the line's own newline. The
    // next ">" thus has offset 1048576 - 4 = 1048572.
    text += sequence_line(first_boundary - 4 - text.size() - 1, false);
    text += ">straddling the block boundary\n";  // starts 4 bytes before it
    const size_t second_boundary = size_t{2} << 20;
    while (text.size() + 80 < second_boundary) {
        // The tab in the name must come back as "_".
        if (random() % 50 == 0) text += ">r" + std::to_string(random()) + "\tx\n";
        text += sequence_line(1 + random() % 120, random() % 3 == 0);
    }
    text += sequence_line(second_boundary - text.size() - 2, false);
    // Replaces the newline just added, so that the "\n" opening the next string completes a CR LF
    // pair.
    text.back() = '\r';
    text += "\n>after CR LF\n";
    for (int i = 0; i < 10000; ++i) text += sequence_line(70, false);
    // Long runs of plain bases, as in real assemblies: the reader's fast
    // paths, and their way out at N runs, lowercase, U, CR and headers.
    const char plain[] = "ACGTACGTACGTACGTACGTACGTACGTACGTacgt";
    for (int record = 0; record < 40; ++record) {
        text += ">plain " + std::to_string(record) + "\n";
        const int lines = 1 + static_cast<int>(random() % 400);
        for (int l = 0; l < lines; ++l) {
            std::string line;
            // About one line in seven gets 0 to 299 letters, so empty lines can occur too; the
            // others have 60.
            const size_t length = random() % 7 == 0 ? random() % 300 : 60;
            for (size_t i = 0; i < length; ++i) line.push_back(plain[random() % (sizeof plain - 1)]);
            if (!line.empty() && random() % 5 == 0) line[random() % line.size()] = "NnRUu"[random() % 5];
            // Overwrites places 3 to 32 without changing the length; the size check keeps that
            // range inside the line.
            if (line.size() > 40 && random() % 9 == 0) line.replace(3, 30, std::string(30, 'N'));
            text += line + (random() % 11 == 0 ? "\r\n" : "\n");
        }
    }
    return text;
}

const std::string& generated_multi_fasta()
{
    // Built on first use and then shared, so the tests get the same text without generating it
    // again.
    static const std::string text = generate_multi_fasta();
    return text;
}

const SequenceSet& generated_reference()
{
    static const SequenceSet set = reference_read(generated_multi_fasta());
    return set;
}

TEST(FastaInput, MultiMegabyteFileMatchesTheReference)
{
    const std::string& text = generated_multi_fasta();
    const std::string path = write_fixture("large.fa", text);
    SequenceSet set;
    const ReadOutcome outcome = read_capturing(path, set);
    ASSERT_EQ(outcome.status, -1) << outcome.err;
    expect_same_set(set, generated_reference());
}

// Input that cannot be rewound: the bytes of a pipe, written by a thread.
TEST(FastaInput, PipeIsReadOnceAndEncodedLikeAFile)
{
    const std::string& text = generated_multi_fasta();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The text is far larger than a pipe's default buffer, so writing it all before reading would
    // block for good.
    std::thread writer([&] {
        size_t done = 0;
        while (done < text.size()) {
            // write may take only part of the bytes, so the loop goes on from done.
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // The reader sees the end of the input only once the write end is closed.
        close(fds[1]);
    });
    SequenceSet set;
    // The reader takes a path, so the read end of the pipe is handed to it under a file name.
    const ReadOutcome outcome = read_capturing("/proc/self/fd/" + std::to_string(fds[0]), set);
    writer.join();
    close(fds[0]);
    ASSERT_EQ(outcome.status, -1) << outcome.err;
    expect_same_set(set, generated_reference());
}

#ifdef VELK_HAVE_ZLIB
std::string gzip(const std::string& text, int level = 6)
{
    z_stream stream{};
    // Adding 16 to the window bits selects the gzip wrapper instead of zlib's own.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for this stream, so a single deflate call with
    // Z_FINISH can take all the input. It must follow deflateInit2, whose settings it uses.
    std::string out(deflateBound(&stream, text.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(FastaInput, GzipInputReadsLikeItsPlainText)
{
    const std::string& text = generated_multi_fasta();
    // Splits right before a header, so the second member starts with a record of its own.
    const std::string half = text.substr(0, text.find(">straddling"));
    const struct {
        const char* label;
        std::string bytes;
        // Empty stands for the generated text, whose reference set is built once and shared.
        std::string plain;
    } cases[] = {
        {"one member", gzip(text), ""},
        {"two concatenated members", gzip(half) + gzip(text.substr(half.size()), 1), ""},
        {"stored blocks", gzip(">a\nACGT\n", 0), ">a\nACGT\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_fixture("input.fa.txt", c.bytes);  // detected by content, not name
        SequenceSet set;
        const ReadOutcome outcome = read_capturing(path, set);
        ASSERT_EQ(outcome.status, -1) << outcome.err;
        expect_same_set(set, c.plain.empty() ? generated_reference() : reference_read(c.plain));
    }
}

TEST(FastaInput, DamagedGzipIsAnErrorNamingTheFile)
{
    const std::string good = gzip(generated_multi_fasta().substr(0, 300000));
    std::string corrupt = good;
    // Inverts 16 bytes in the middle, so that the gzip header and trailer stay intact.
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 16; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    std::string bad_check = good;
    // The trailer is 4 bytes of CRC followed by 4 of length, so the sixth byte from the end
    // belongs to the CRC.
    bad_check[bad_check.size() - 6] ^= 0x55;  // the CRC of the trailer
    // The two magic bytes alone already count as compressed input, so that row expects a
    // truncation error instead of being read as text.
    const struct {
        const char* label;
        std::string bytes;
        std::string message_start;
    } cases[] = {
        {"truncated in the middle", good.substr(0, good.size() / 2), "truncated compressed data"},
        {"truncated trailer", good.substr(0, good.size() - 3), "truncated compressed data"},
        {"magic bytes only", good.substr(0, 2), "truncated compressed data"},
        {"corrupt deflate data", corrupt, "corrupt compressed data"},
        {"wrong check value", bad_check, "corrupt compressed data"},
        {"garbage after the member", good + "garbage", "corrupt compressed data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_fixture("damaged.fa.gz", c.bytes);
        SequenceSet set;
        const ReadOutcome outcome = read_capturing(path, set);
        EXPECT_EQ(outcome.status, 1);
        const std::string expected = "* Error : file \"" + path + "\" : " + c.message_start;
        EXPECT_NE(outcome.err.find(expected), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("Warning"), std::string::npos) << "no byte of it is taken as text";
    }
}
#endif

}  // namespace
