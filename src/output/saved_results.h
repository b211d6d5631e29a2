// Saved results: the result list of a run over some of the first file's
// records, written without loss, so that the lists of several such runs (the
// shards of one comparison) merge into exactly the list of a single run.
//
// To use: after the search, save_results with the global list before its
// final sort (each query chunk's MAs in the order the chunk handed them in).
// To merge, prepare the same inputs and options, then load_saved_results for
// each file. A file holds its format version, the identity of its run (checksums of the input
// sequences, of the parameters that shape the results and of the record
// names), the records it
// covers, the thresholds its -O warnings raised, every MA with its anchors,
// and a closing line with the count and a
// checksum of everything before it. Any file that is missing, truncated,
// damaged or from another run ends the process with a message naming it
// (status 1).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct MA;

// Owns its MAs until a caller takes the list (and clears head): a run that
// stops half-way under a test or fuzz harness leaves nothing behind.
struct SavedResults {
    std::string name;
    int32_t first_record = 0;  // 1-based, inclusive
    int32_t last_record = 0;
    MA* head = nullptr;  // in the saved order, linked through next
    MA* tail = nullptr;
    std::vector<int32_t> raised;  // the thresholds of the run's -O warnings, in order

    SavedResults() = default;
    SavedResults(SavedResults&& other) noexcept;
    SavedResults& operator=(SavedResults&&) = delete;
    ~SavedResults();
};

// Checksums of the run's identity: the input sets' sequences (record sizes
// and codes), every parameter and derived table that changes which MAs are
// found or how they are ordered (not the format, -o or the thread count), and
// the record names.
uint64_t input_identity();
uint64_t parameter_identity();
uint64_t name_identity();
// The parameter checksum of format version 1, which left out
// --composition-stats.
uint64_t version_one_parameter_identity();

// Writes the list to `stream` (truncated first when it is a regular file)
// and flushes it, covering records first..last (1-based); a write failure
// ends the process naming `name`. The caller closes the stream.
void save_results(FILE* stream, const std::string& name, const MA* head, int32_t first_record, int32_t last_record);

struct RunIdentity {
    uint64_t inputs = 0;
    uint64_t parameters = 0;
    uint64_t names = 0;
    uint64_t version_one_parameters = 0;
};

// Reads one file and checks it against the identity of the prepared run; a
// file of format version 1 is read with a warning that it cannot vouch for
// everything a file of version 2 does.
SavedResults load_saved_results(const std::string& name, const RunIdentity& run);

// The closing line ("end", the count, the checksum) that makes `body`, the
// lines of a file before it, a whole file holding `count` MAs: for tools and
// tests that build or repair files.
std::string closing_line(std::string_view body, int64_t count);
