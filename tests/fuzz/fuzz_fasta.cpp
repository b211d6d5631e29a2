// Arbitrary bytes as a multi-FASTA file: the reader either gives a sound set
// or stops with an input error; never a crash, a hang or a wrong chunk table.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sequence/sequence_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz_temp_dir() + "/velk-fuzz-fasta-" + std::to_string(getpid()) + ".fa";
    install_fuzz_exit_hook();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    // Gone after every input, so that a run by hand leaves nothing behind.
    struct Removed {
        const std::string& path;
        ~Removed() { std::remove(path.c_str()); }
    } removed{path};
    fwrite(data, 1, size, f);
    fclose(f);
    SequenceSet set;
    try {
        CreateData(path, set);
    } catch (const VelkExited&) {
        return 0;
    }
    int64_t total = 0;
    for (int32_t j = 0; j < set.nbchunks; ++j) {
        if (set.chunksize[j] < 1 || set.chunkstart[j] != total) abort();
        total += set.chunksize[j];
    }
    if (set.nbchunks < 1 || total != set.size || set.data.size() != static_cast<size_t>(set.size) + 1) abort();
    for (int64_t i = 0; i < set.size; ++i)
        if (set.data[i] > 31) abort();
    return 0;
}
