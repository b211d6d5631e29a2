// The scan alone on a real pair of FASTA files: the longest query record, each
// strand against every subject record, with the chains counted and hashed
// instead of resolved. Beside it, the bare pass over the same hits (seed
// codes, key lists, one diagonal cell per hit) on a table of the scan's size.
// Prints nanoseconds per hit of both (processor time of the scanning thread), their ratio, the chains, a hash of the
// chains and their hand-offs (equal hashes: equal chains), and peak memory.
// With BANDS above 1 it also times (wall clock) the scan split into that many
// bands on a pool of as many threads, and checks that its chains hash the same.
//
//   bench_scan_pair QUERY.fa SUBJECT.fa [REPEATS [STRANDS [BANDS]]]   (STRANDS: f, r or fr, the default)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan_support.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/thread_pool.h"
#include "seed/scan.h"
#include "seed/seed_patterns.h"
#include "sequence/sequence_set.h"

namespace {

// Processor time of the calling thread: the scan's own, not its workers',
// and not the time the machine gave to other processes.
double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double peak_rss_mib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

struct ScanFigures {
    double seconds = 0;
    double wall = 0;
    int64_t hits = 0;
    int64_t chains = 0;
    uint64_t hash = 0xcbf29ce484222325ull;
};

ScanFigures scan_strand(const uint8_t* query, int32_t length, const SequenceSet& subject,
                        const WorkPool* pool = nullptr, int32_t bands = 1)
{
    ScanFigures f;
    ScanOptions options;
    options.pool = pool;
    options.bands = bands;
    options.sink = [&f](TupleList* chain, const uint8_t*, int32_t, const uint8_t*, int32_t, Feature&,
                        const ChainOrigin& origin) {
        ++f.chains;
        f.hash = mix(mix(f.hash, static_cast<uint32_t>(origin.handoff)), static_cast<uint32_t>(origin.subject_chunk));
        for (const Tuple* t = chain->first; t; t = t->next)
            f.hash = mix(mix(mix(f.hash, static_cast<uint32_t>(t->end)), static_cast<uint32_t>(t->diag)),
                         static_cast<uint32_t>(t->size));
    };
    Feature feature;
    const double start = thread_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    Assemble(query, length, subject, feature, options);
    f.seconds = thread_seconds() - start;
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    f.hits = feature.single_hit;
    return f;
}

double bare_pass(const uint8_t* query, int32_t length, const SequenceSet& subject, int64_t& hits)
{
    const bench::BarePass pass(query, length);
    hits = 0;
    const double start = thread_seconds();
    const int64_t sum = pass.run(subject, hits);
    const double seconds = thread_seconds() - start;
    if (sum == 42) std::puts("");
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s QUERY.fa SUBJECT.fa [REPEATS [STRANDS [BANDS]]]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const std::string strands_wanted = argc > 4 ? argv[4] : "fr";
    const int32_t bands = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
    ThreadPool pool;
    if (bands > 1) start_pool(pool, bands, false);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::install_default_search();
    SequenceSet query;
    SequenceSet subject;
    CreateData(argv[1], query);
    CreateData(argv[2], subject);
    const std::vector<uint8_t> reverse = CreateDataReverseComplement(query);
    int32_t longest = 0;
    for (int32_t c = 1; c < query.nbchunks; ++c)
        if (query.chunksize[c] > query.chunksize[longest]) longest = c;
    const int32_t length = query.chunksize[longest];
    const uint8_t* strands[2] = {query.data.data() + query.chunkstart[longest],
                                 reverse.data() + query.chunkstart[longest]};
    std::printf("query record %s (%d bp) against %d subject records (%lld bp)\n", query.chunkname[longest].c_str(),
                length, subject.nbchunks, static_cast<long long>(subject.size));
    for (int strand = 0; strand < 2; ++strand) {
        if (strands_wanted.find("fr"[strand]) == std::string::npos) continue;
        std::vector<double> scan_s, bare_s, wall_s, split_s;
        ScanFigures f, split;
        int64_t bare_hits = 0;
        for (int r = 0; r < repeats; ++r) {
            f = scan_strand(strands[strand], length, subject);
            scan_s.push_back(f.seconds);
            wall_s.push_back(f.wall);
            if (bands > 1) {
                split = scan_strand(strands[strand], length, subject, &pool.view, bands);
                split_s.push_back(split.wall);
            }
            bare_s.push_back(bare_pass(strands[strand], length, subject, bare_hits));
        }
        std::sort(scan_s.begin(), scan_s.end());
        std::sort(bare_s.begin(), bare_s.end());
        const double scan_ns = 1e9 * scan_s[repeats / 2] / static_cast<double>(f.hits);
        const double bare_ns = 1e9 * bare_s[repeats / 2] / static_cast<double>(bare_hits);
        std::printf("%s: hits %lld chains %lld hash %016llx | scan %.3f s %.1f ns/hit | bare %.3f s %.1f ns/hit | "
                    "ratio %.2f\n",
                    strand ? "reverse" : "forward", static_cast<long long>(f.hits), static_cast<long long>(f.chains),
                    static_cast<unsigned long long>(f.hash), scan_s[repeats / 2], scan_ns, bare_s[repeats / 2],
                    bare_ns, scan_ns / bare_ns);
        if (bands > 1) {
            std::sort(wall_s.begin(), wall_s.end());
            std::sort(split_s.begin(), split_s.end());
            std::printf("%s: wall %.3f s whole, %.3f s in %d bands (%.2fx) | split chains %lld hash %016llx (%s)\n",
                        strand ? "reverse" : "forward", wall_s[repeats / 2], split_s[repeats / 2], bands,
                        wall_s[repeats / 2] / split_s[repeats / 2], static_cast<long long>(split.chains),
                        static_cast<unsigned long long>(split.hash), split.hash == f.hash ? "same" : "DIFFERENT");
        }
    }
    if (bands > 1) stop_pool(pool);
    std::printf("peak RSS %.0f MiB\n", peak_rss_mib());
    return 0;
}
