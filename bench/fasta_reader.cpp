// Reader throughput: CreateData on a generated 100 Mbp multi-FASTA file,
// beside `cat FILE > /dev/null` on the same file in the same run. Both read
// the file from the page cache after a first warm-up read.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "sequence/sequence_set.h"

namespace {

// Writes the file at most once per process and leaves it in /tmp for later runs. A complete file
// has about 101.7 million bytes with its newlines and headers, so one above 100000000 bytes is
// reused.
const std::string& generated_file()
{
    static const std::string path = [] {
        const std::string name = "/tmp/velk-bench-100Mbp.fa";
        struct stat info {};
        if (stat(name.c_str(), &info) == 0 && info.st_size > 100000000) return name;
        FILE* out = fopen(name.c_str(), "wb");
        if (!out) {
            perror(name.c_str());
            exit(1);
        }
        std::mt19937_64 random(7);
        const char bases[] = "ACGT";
        // Only indexes 0..59 are overwritten below, so the newline at index 60 ends every line.
        std::string line(61, '\n');
        // 100 records of 1 Mbp, 60 bases per line, with a sprinkle of N.
        for (int record = 0; record < 100; ++record) {
            fprintf(out, ">chr%d simulated record %d\n", record + 1, record);
            for (int l = 0; l < 1000000 / 60; ++l) {
                uint64_t bits = random();
                for (int i = 0; i < 60; ++i) {
                    // One 64-bit draw holds 32 two-bit bases, so a line of 60 needs fresh bits at
                    // i = 0 and i = 32.
                    if (i % 32 == 0) bits = random();
                    line[i] = bases[bits & 3];
                    bits >>= 2;
                }
                if (l % 997 == 0) line[17] = 'N';
                fwrite(line.data(), 1, line.size(), out);
            }
            // A shorter last line of 36 bases after the 16666 full ones.
            fwrite("ACGTACGTACGTACGTACGTACGTACGTACGTACGT\n", 1, 37, out);
        }
        fclose(out);
        return name;
    }();
    return path;
}

int64_t file_size(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_size;
}

void BM_CreateData(benchmark::State& state)
{
    const std::string& path = generated_file();
    for (auto _ : state) {
        // A new set for each iteration, so the reader can't reuse memory from the previous one.
        SequenceSet set;
        CreateData(path, set);
        benchmark::DoNotOptimize(set.data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

void BM_Cat(benchmark::State& state)
{
    const std::string& path = generated_file();
    const std::string command = "cat '" + path + "' > /dev/null";
    for (auto _ : state) {
        if (system(command.c_str()) != 0) state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

}  // namespace

// Wall time is needed here because cat runs in a child process, whose work does not show in this
// process's processor time.
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CreateData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
