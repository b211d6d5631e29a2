// Multi-FASTA reader: two passes over the same bytes. The first validates the
// file and counts its letters and headers, so that the second can encode
// straight into arrays of their final size.
#include <sys/mman.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "core/failure.h"
#include "sequence/composition_count.h"
#include "sequence/input_stream.h"
#include "sequence/letter_groups.h"
#include "sequence/sequence_set.h"

namespace {
// Name bytes past this length are read but dropped, so a huge header line cannot grow the name
// without bound.
constexpr size_t kMaxNameLength = 1024;

enum ByteClass : uint8_t { kLetter, kLineEnd, kHeader, kBlank, kInvalid };

// The kLetter entries must match the bytes whose gv_letter_code is below 32: the two passes
// recognize letters with different tables, and encode() compares their totals.
constexpr std::array<uint8_t, 256> build_byte_classes()
{
    std::array<uint8_t, 256> table{};
    // kLetter is 0, so without this fill the zeroed table would class every byte as a letter.
    for (int b = 0; b < 256; ++b) table[b] = kInvalid;
    constexpr char letters[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
    for (int code = 0; code < 32; ++code) table[static_cast<uint8_t>(letters[code])] = kLetter;
    table['\n'] = table['\r'] = kLineEnd;
    table['>'] = table['#'] = table[':'] = kHeader;
    table[' '] = table['\t'] = kBlank;
    return table;
}
constexpr std::array<uint8_t, 256> kByteClass = build_byte_classes();

void append_format(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string& text, const char* format, ...)
{
    char piece[4096];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the length without the terminator, so 4095 still fits and 4096 or more
    // means the piece was cut.
    if (static_cast<size_t>(length) < sizeof piece) {
        // Appending by length keeps a zero byte printed by %c, which would end a C string early.
        text.append(piece, static_cast<size_t>(length));
        return;
    }
    std::string long_piece(static_cast<size_t>(length) + 1, '\0');
    // The first vsnprintf used up args, so the list is started again.
    va_start(args, format);
    vsnprintf(long_piece.data(), long_piece.size(), format, args);
    va_end(args);
    text.append(long_piece.data(), static_cast<size_t>(length));
}

// Totals that size the arrays of the second pass, which must arrive at the same numbers.
struct FirstPass {
    int64_t letters = 0;
    int64_t headers = 0;
};

FirstPass validate(InputStream& input, const std::string& filename, bool strict)
{
    FirstPass counts;
    long line = 1;
    long column = 1;
    bool in_header = false;
    bool reported[256] = {};
    std::string warnings;  // printed once the whole input is known to be sound
    const uint8_t* block = nullptr;
    auto fail = [&](const std::string& error) {
        // Compressed data is proven sound only at its end: what was inflated
        // so far may be garbage from a damaged file.
        if (input.compressed())
            while (input.next_block(block)) {
            }
        fwrite(warnings.data(), 1, warnings.size(), stderr);
        input_error("%s", error.c_str());
    };
    while (const size_t length = input.next_block(block)) {
        size_t i = 0;
        while (i < length) {
            if (in_header) {
                while (i < length && block[i] != '\n' && block[i] != '\r') ++i;
                if (i == length) break;
                ++i;
                ++line;
                in_header = false;
                continue;
            }
            i = count_plain_bytes(block, i, length, counts.letters, line, column);
            if (i == length) break;
            const uint8_t byte = block[i];
            switch (kByteClass[byte]) {
            case kLetter:
                ++counts.letters;
                ++column;
                break;
            case kLineEnd:
                ++line;
                column = 1;
                break;
            case kHeader:
                if (column != 1) {
                    std::string error;
                    append_format(error, "* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n",
                                  filename.c_str(), byte, line, column);
                    fail(error);
                }
                in_header = true;
                ++counts.headers;
                break;
            case kBlank:
                ++column;
                break;
            default:
                if (strict) {
                    std::string error;
                    append_format(error,
                                  "* Error : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, column %ld: "
                                  "not nucleotide FASTA (FASTQ or protein?), refused by --strict-input\n",
                                  filename.c_str(), byte, byte, line, column);
                    fail(error);
                }
                if (!reported[byte]) {
                    reported[byte] = true;
                    append_format(warnings,
                                  "* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, "
                                  "column %ld (ignored and not reported anymore on this file)\n",
                                  filename.c_str(), byte, byte, line, column);
                }
                ++column;
                break;
            }
            ++i;
        }
    }
    fwrite(warnings.data(), 1, warnings.size(), stderr);
    if (counts.letters == 0) input_error("* Error : empty file \"%s\"\n", filename.c_str());
    if (counts.headers > INT32_MAX)
        input_error("* Error : file \"%s\" : more than %d records\n", filename.c_str(), INT32_MAX);
    return counts;
}

[[noreturn]] void changed_error(const std::string& filename)
{
    input_error("* Error : file \"%s\" changed while it was being read\n", filename.c_str());
}

// The second pass: chunk table, codes and composition counts.
struct Encoder {
    SequenceSet& set;
    const int64_t capacity;     // letters counted by the first pass
    const int64_t headers;      // headers counted by the first pass
    const int64_t max_chunk_size;
    const ChunkNaming naming;
    int64_t write = 0;
    int64_t letters_seen = 0;   // every letter of the second pass, dropped ones included
    int64_t headers_seen = 0;
    int64_t letters_before_header = 0;
    int32_t current = -1;       // table entry of the open chunk; -1 before the first header
    int64_t current_start = 0;
    bool in_name = false;
    bool word_ended = false;    // the header's first word is complete
    std::string name;
    std::string word;           // the header's first word, whatever the naming
    int64_t counted = 0;        // codes of the open chunk already in `composition`
    std::unique_ptr<CompositionCount> composition = std::make_unique<CompositionCount>();

    // The arrays of target must already have their sizes: one code more than letters, and one
    // table entry per header but at least one.
    Encoder(SequenceSet& target, int64_t letters, int64_t header_count, int64_t max_size, ChunkNaming chunk_naming)
        : set(target), capacity(letters), headers(header_count), max_chunk_size(max_size), naming(chunk_naming)
    {
    }

    void check_size(int64_t size, const std::string& chunk) const
    {
        if (size > max_chunk_size)
            input_error("* Error : file \"%s\" : record \"%s\" holds %" PRId64 " bases, more than the %" PRId64
                        " that one record may hold\n",
                        set.filename.c_str(), chunk.c_str(), size, max_chunk_size);
    }

    // Counts the codes written since the last call, while they are still in
    // the cache.
    void count_written()
    {
        composition->add(set.data.data() + counted, static_cast<size_t>(write - counted));
        counted = write;
    }

    void open_chunk()
    {
        if (++headers_seen > headers) changed_error(set.filename);
        count_written();
        composition->reset_window();
        if (current < 0) {
            letters_before_header = write;
            write = 0;
            current = 0;
        } else if (write > current_start) {
            close_chunk();
            ++current;
        }
        // An empty chunk is discarded: the new one takes its entry.
        current_start = write;
        counted = write;
        set.chunkstart[current] = write;
        in_name = true;
        word_ended = false;
        name.clear();
        word.clear();
    }

    // Uses the stored name in its message. That name is complete, because encode() reads a header
    // line to its end before it can open another chunk.
    void close_chunk()
    {
        const int64_t size = write - current_start;
        check_size(size, set.chunkname[current]);
        // The cast relies on max_chunk_size being no larger than INT32_MAX.
        set.chunksize[current] = static_cast<int32_t>(size);
    }

    void finish_name()
    {
        in_name = false;
        try {
            set.chunkname[current] = naming == ChunkNaming::kFirstWord ? word : name;
            set.chunkword[current] = word;
        } catch (const std::bad_alloc&) {
            allocation_error("chunkname[j]", "CreateData");
        }
    }

    // The bytes of a header line after its header character.
    size_t take_name(const uint8_t* block, size_t i, size_t length)
    {
        for (; i < length; ++i) {
            const uint8_t byte = block[i];
            if (byte == '\n' || byte == '\r') {
                finish_name();
                return i + 1;
            }
            const bool blank = byte == ' ' || byte == '\t';
            if (blank) word_ended = word_ended || !word.empty();
            else if (!word_ended && word.size() < kMaxNameLength) word.push_back(char(byte));
            if (naming == ChunkNaming::kWholeHeader && name.size() < kMaxNameLength)
                name.push_back(blank ? '_' : char(byte));
        }
        return i;
    }

    // Letters from block[i] on, up to the first byte that is no letter.
    size_t take_letters(const uint8_t* block, size_t i, size_t length)
    {
        uint8_t* const data = set.data.data();
        int64_t w = write;
        size_t j = i;
        for (; j < length; ++j) {
            const uint8_t code = gv_letter_code[block[j]];
            if (code >= 32) break;
            // Stops before a file that has grown could write into the slot kept for the sentinel.
            if (w == capacity) changed_error(set.filename);
            data[w++] = code;
        }
        letters_seen += static_cast<int64_t>(j - i);
        write = w;
        return j;
    }

    // Alternates a fast path with a careful one. encode_plain_lines() takes groups of A, C, G, T
    // and line feeds until another byte, a limit or a short tail stops it. Then up to 16 letters
    // go through take_letters(), or one other byte is handled, and the fast path is tried again.
    // Unless the block is used up, such a round moves i by at least one byte, so the loop cannot
    // stall.
    void encode(InputStream& input)
    {
        constexpr int64_t kCountSlice = 1 << 14;
        const uint8_t* block = nullptr;
        while (const size_t length = input.next_block(block)) {
            size_t i = 0;
            while (i < length) {
                // Moving counted up also gives the fast path room again, since its limit is
                // counted + kCountSlice.
                if (write - counted >= kCountSlice) count_written();
                if (in_name) {
                    i = take_name(block, i, length);
                    continue;
                }
                const int64_t before = write;
                // The last argument is the highest index at which a group of 16 codes may start.
                // For a file of 10 letters it is -6, so the fast path does nothing and
                // take_letters() does all the work.
                i = encode_plain_lines(block, i, length, set.data.data(), write,
                                       std::min(capacity - 16, counted + kCountSlice));
                letters_seen += write - before;
                if (i == length) break;
                const uint8_t byte = block[i];
                if (gv_letter_code[byte] < 32) {
                    i = take_letters(block, i, std::min(length, i + 16));
                    continue;
                }
                if (kByteClass[byte] == kHeader) open_chunk();
                // Passes over line ends, blanks and invalid bytes, and over the header character
                // before take_name() starts.
                ++i;
            }
        }
        // The input may end inside a header line that has no line end.
        if (in_name) finish_name();
        count_written();
        // Totals below those of the first pass mean that content was lost in between.
        if (letters_seen != capacity || headers_seen != headers) changed_error(set.filename);
    }

    // Closes the last chunk; with no chunk holding a letter, every letter
    // came before the first header (or there was none): one chunk named
    // after the file.
    void finish()
    {
        int32_t nbchunks = 0;
        if (current >= 0) {
            if (write > current_start) {
                close_chunk();
                nbchunks = current + 1;
            } else {
                nbchunks = current;
            }
        }
        if (nbchunks == 0) {
            const int64_t size = current < 0 ? write : letters_before_header;
            check_size(size, set.filename);
            set.chunkname.assign(1, set.filename);
            set.chunkword.assign(1, set.filename);
            set.chunksize.assign(1, static_cast<int32_t>(size));
            set.chunkstart.assign(1, 0);
            nbchunks = 1;
            write = size;
        }
        set.nbchunks = nbchunks;
        set.chunkname.resize(nbchunks);
        set.chunkword.resize(nbchunks);
        set.chunksize.resize(nbchunks);
        set.chunkstart.resize(nbchunks);
        set.size = write;
        set.data.resize(static_cast<size_t>(write) + 1);
        set.data[write] = kCodeN;
        composition->finish();
        for (int b = 0; b < 4; ++b) set.base_count[b] = composition->base_count[b];
        for (int t = 0; t < 64; ++t) set.trinucleotide_count[t] = composition->trinucleotide_count[t];
    }
};

// Genome-sized data is touched page by page on its first write; large pages
// make that a few hundred faults instead of a million.
void reserve_large(CodeArray& data, size_t count)
{
    constexpr uintptr_t kLargePage = uintptr_t{1} << 21;
    if (count < 4 * kLargePage) return;
    try {
        data.reserve(count);
    } catch (const std::bad_alloc&) {
        allocation_error("data", "CreateData");
    }
    // Rounds the start up and the end down to whole 2 MiB pages, so the advice stays inside the
    // reserved block. It is a hint, so its result is not checked.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data.data()) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data.data()) + count) & ~(kLargePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Fills the array with count values of T{}. length_error is caught too, because a count above
// max_size() is refused without trying to allocate.
template <class T>
void allocate(std::vector<T>& array, size_t count, const char* variable)
{
    try {
        array.assign(count, T{});
    } catch (const std::bad_alloc&) {
        allocation_error(variable, "CreateData");
    } catch (const std::length_error&) {
        allocation_error(variable, "CreateData");
    }
}

void read_set(InputStream& input, const std::string& filename, SequenceSet& set, int64_t max_chunk_size,
              ChunkNaming naming, bool strict)
{
    const FirstPass counts = validate(input, filename, strict);
    input.rewind();

    set = SequenceSet{};
    set.filename = filename;
    // One more code for the N sentinel after the last chunk.
    reserve_large(set.data, static_cast<size_t>(counts.letters) + 1);
    try {
        set.data.resize(static_cast<size_t>(counts.letters) + 1);  // every code is written by pass 2
    } catch (const std::exception&) {
        allocation_error("data", "CreateData");
    }
    const size_t entries = counts.headers > 0 ? static_cast<size_t>(counts.headers) : 1;
    allocate(set.chunkname, entries, "chunkname");
    allocate(set.chunkword, entries, "chunkname");
    allocate(set.chunksize, entries, "chunksize");
    allocate(set.chunkstart, entries, "chunkstart");

    Encoder encoder(set, counts.letters, counts.headers, max_chunk_size, naming);
    encoder.encode(input);
    encoder.finish();
}

}  // namespace

void CreateData(const std::string& filename, SequenceSet& set, int64_t max_chunk_size, ChunkNaming naming)
{
    InputStream input(filename);
    read_set(input, filename, set, max_chunk_size, naming, false);
}

void CreateData(const std::string& filename, int descriptor, SequenceSet& set, int64_t max_chunk_size,
                ChunkNaming naming, bool strict)
{
    InputStream input(filename, descriptor);
    read_set(input, filename, set, max_chunk_size, naming, strict);
}
