// Sequence input: nucleotide codes, multi-FASTA sets, the reverse complement
// of the query set and the progress-dot budget.
//
// A nucleotide code is the position of its letter in
// "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb": the low four bits name the letter, bit 4
// marks lowercase. Every set's data ends with one extra N code after its last
// chunk (not counted in `size`), so a read one base past an alignment's end is
// defined and scores nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

constexpr uint8_t kCodeN = 6;

extern const char code_letter[33];
extern const uint8_t code_base[32];
extern const uint8_t code_complement[32];
// 1 where a base may not take part in a seed word; the driver may mark the
// lowercase codes before any input is read (-l).
extern uint8_t seed_excluded[32];

// Byte -> nucleotide code, or 0xFF for a byte that is not a nucleotide letter.
extern const std::array<uint8_t, 256> gv_letter_code;

// Leaves new elements uninitialised: the reader writes every code of a set, and
// zero-filling gigabases first would cost one more pass over memory.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using CodeArray = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

struct SequenceSet {
    std::string filename;
    CodeArray data;  // size codes, then the N sentinel
    int64_t size = 0;
    int32_t nbchunks = 0;
    std::vector<std::string> chunkname;
    std::vector<std::string> chunkword;  // each header's first word (the file name without a header)
    std::vector<int32_t> chunksize;
    std::vector<int64_t> chunkstart;
    int64_t base_count[4] = {0, 0, 0, 0};
    int64_t trinucleotide_count[64] = {};
};

// Longest chunk the search accepts: positions and diagonals inside a chunk
// pair stay within 32 bits.
constexpr int64_t kMaxChunkSize = 1000000000;

// What names a chunk: its whole header line with every blank and tab turned
// into "_", or the header's first word (leading blanks skipped), which is
// the record id of most other tools.
enum class ChunkNaming { kWholeHeader, kFirstWord };

// Reads one multi-FASTA file (plain or gzip-compressed, seekable or not) into
// `set`, its counts included; ends the process on any input error. A chunk
// longer than `max_chunk_size` is an input error naming it.
void CreateData(const std::string& filename, SequenceSet& set, int64_t max_chunk_size = kMaxChunkSize,
                ChunkNaming naming = ChunkNaming::kWholeHeader);
// The same from `descriptor`, already open on the file `filename` names; the
// reader takes it over and closes it. `strict`: a byte that is no nucleotide
// letter, blank, line end or header is an input error instead of a warning.
void CreateData(const std::string& filename, int descriptor, SequenceSet& set,
                int64_t max_chunk_size = kMaxChunkSize, ChunkNaming naming = ChunkNaming::kWholeHeader,
                bool strict = false);

// The reverse complement of every chunk, each in its own index range
// (plus the N sentinel).
std::vector<uint8_t> CreateDataReverseComplement(const SequenceSet& set);

// Progress dots per chunk, adding up to `budget` (40 with both strands, else 80).
std::vector<int32_t> ComputeDotsTable(const SequenceSet& set, int32_t budget);

// The run's sets: the query (first file) and the subject (second file, or the
// query itself with a single file), the query's reverse complement and dots.
extern SequenceSet gv_query_set;
extern SequenceSet gv_subject_storage;
extern const SequenceSet* gp_subject_set;
extern std::vector<uint8_t> gv_data_rev;
extern std::vector<int32_t> gv_dots;
extern int32_t gv_nb_files;
