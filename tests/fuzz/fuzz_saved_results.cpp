// Saved-results files through a whole --merge run and every output layout:
// the run refuses the file (status 1) or prints it; never a crash, an
// out-of-bounds read or a leak. The first byte picks the run that made the
// file (inputs and options, from the table below), the second the output
// layout, the rest is the file. The closing checksum is recomputed first, so
// that mutations reach the MA lines instead of stopping at the checksum.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/direct_table.h"
#include "core/parameter_set.h"
#include "core/records.h"
#include "driver/run.h"
#include "fuzz/fuzz_support.h"
#include "output/saved_results.h"
#include "post/sorting.h"
#include "sequence/sequence_set.h"
#include "stats/karlin_altschul.h"
#include "stats/sensitivity.h"

namespace {

const std::string kInputs = VELK_SOURCE_DIR "/tests/fuzz/saved_results_inputs/";

// Given lambda, K and a full matrix: the run spends no time deriving them
// from the composition, which leaves the fuzzer its time for the file.
const std::vector<std::string> kCommon = {"-L", "0.19,0.11", "-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5"};

// The runs of the seed corpus (tests/fuzz/corpus/saved_results), in order,
// each also with kCommon.
const std::vector<std::vector<std::string>> kRuns = {
    {"query.fa", "subject.fa"},
    {"-r", "0", "query.fa", "subject.fa"},
    {"-r", "1", "query.fa", "subject.fa"},
    {"-S", "2", "query.fa", "subject.fa"},
    {"-w", "0", "query.fa", "subject.fa"},
    {"--first-word-names", "query.fa", "subject.fa"},
    {"query.fa"},
    {"-r", "1", "query.fa"},
};

const std::vector<std::vector<std::string>> kLayouts = {
    {"-d", "0"}, {"-d", "1"}, {"-d", "2"}, {"-d", "3"}, {"-d", "4"},
    {"-d", "5"}, {"--format", "paf"}, {"--format", "sam"}, {"--format", "maf"},
};

// The file with its closing line rebuilt for the count it gives.
std::string resealed(std::string_view file)
{
    if (file.size() < 2 || file.back() != '\n') return std::string(file);
    const size_t last = file.rfind('\n', file.size() - 2) + 1;
    if (file.substr(last, 4) != "end ") return std::string(file);
    const std::string_view body = file.substr(0, last);
    const long long count = std::strtoll(std::string(file.substr(last + 4)).c_str(), nullptr, 10);
    return std::string(body) + closing_line(body, count);
}

// What a run leaves in the process's tables, released before the next one.
void reset_run()
{
    if (gv_trinucleotide_background) free_word_probabilities(gv_trinucleotide_background);
    for (double** table : {gv_base_frequencies, gv_joint_probabilities})
        if (table) free_directtable(table);
    gv_trinucleotide_background = gv_base_frequencies = gv_joint_probabilities = nullptr;
    gv_param = ParameterSet{};
    gv_query_set = SequenceSet{};
    gv_subject_storage = SequenceSet{};
    for (MA* ma = gv_results.head; ma;) {
        MA* next = ma->next;
        free_MA(ma);
        ma = next;
    }
    gv_results = MAList{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz_temp_dir() + "/velk-fuzz-saved-" + std::to_string(getpid()) + ".res";
    static const int removed_at_exit = std::atexit([] { std::remove(path.c_str()); });
    (void)removed_at_exit;
    // The results go nowhere; the checks are the sanitizers'.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    if (!quiet || size < 2) return 0;
    install_fuzz_exit_hook();
    const std::vector<std::string>& run = kRuns[data[0] % kRuns.size()];
    const std::vector<std::string>& layout = kLayouts[data[1] % kLayouts.size()];
    const std::string file = resealed(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    std::vector<std::string> words{"velk", "--quiet", "--merge", path};
    words.insert(words.end(), layout.begin(), layout.end());
    words.insert(words.end(), kCommon.begin(), kCommon.end());
    for (const std::string& word : run) words.push_back(word.back() == 'a' ? kInputs + word : word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    reset_run();
    try {
        velk_main(static_cast<int>(words.size()), argv.data());
    } catch (const VelkExited&) {
    }
    reset_run();
    return 0;
}
