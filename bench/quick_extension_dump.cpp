// Records real quick-extension calls for bench_extension: runs velk on the
// arguments given after EVERY, and writes every EVERY-th quick extension of
// the run (with the bases it may read, bench/quick_calls.h) to OUT. The
// linker routes the chain resolution's calls of left_quick_extension and
// right_quick_extension through the two recorders below (--wrap, set up for
// this program alone in CMakeLists.txt); velk's own output goes where this
// program's goes.
//
//   bench_quick_extension_dump bench/data/quick_extensions.bin 499 -d 2 --threads 1
//     MGH78578.fna Klebs_HS11286.fna > /dev/null
//
// Self-comparisons are not recorded (a replay on cut-out pieces cannot tell
// the subject from the query).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "driver/run.h"
#include "quick_calls.h"

namespace {

struct Recorder {
    FILE* file = nullptr;
    int64_t every = 1;
    int64_t seen = 0;
    int64_t written = 0;
    bool header = false;
    std::mutex lock;
};

Recorder recorder;

using QuickForm = void(const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                       int32_t&, int32_t&, int32_t&);

void record(bool left, QuickForm* real, const uint8_t* query, int32_t p, int32_t m, const uint8_t* subject,
            int32_t q, int32_t n, int32_t subject_length, int32_t xdrop, int32_t& best, int32_t& query_out,
            int32_t& subject_out)
{
    const int32_t before[3] = {best, query_out, subject_out};
    real(query, p, m, subject, q, n, subject_length, xdrop, best, query_out, subject_out);
    if (query == subject) return;
    const int32_t after[3] = {best, query_out, subject_out};
    std::lock_guard<std::mutex> hold(recorder.lock);
    if (recorder.seen++ % recorder.every != 0) return;
    // The scores are final once the first chain is resolved.
    if (!recorder.header) {
        const bench::QuickCallsHeader h = bench::current_scores();
        std::fwrite(&h, sizeof h, 1, recorder.file);
        recorder.header = true;
    }
    bench::write_quick_call(recorder.file, left, query, p, m, subject, q, n, subject_length, xdrop, before, after);
    ++recorder.written;
}

}  // namespace

// The mangled names of the two routines of extend/banded_score.h.
extern "C" {
QuickForm __real__Z20left_quick_extensionPKhiiS0_iiiiRiS1_S1_;
QuickForm __real__Z21right_quick_extensionPKhiiS0_iiiiRiS1_S1_;

void __wrap__Z20left_quick_extensionPKhiiS0_iiiiRiS1_S1_(const uint8_t* query, int32_t p, int32_t m,
                                                         const uint8_t* subject, int32_t q, int32_t n,
                                                         int32_t subject_length, int32_t xdrop, int32_t& best,
                                                         int32_t& query_out, int32_t& subject_out)
{
    record(true, __real__Z20left_quick_extensionPKhiiS0_iiiiRiS1_S1_, query, p, m, subject, q, n, subject_length,
           xdrop, best, query_out, subject_out);
}

void __wrap__Z21right_quick_extensionPKhiiS0_iiiiRiS1_S1_(const uint8_t* query, int32_t p, int32_t m,
                                                          const uint8_t* subject, int32_t q, int32_t n,
                                                          int32_t subject_length, int32_t xdrop, int32_t& best,
                                                          int32_t& query_out, int32_t& subject_out)
{
    record(false, __real__Z21right_quick_extensionPKhiiS0_iiiiRiS1_S1_, query, p, m, subject, q, n,
           subject_length, xdrop, best, query_out, subject_out);
}
}

int main(int argc, char** argv)
{
    if (argc < 4 || std::atoll(argv[2]) < 1) {
        std::fprintf(stderr, "usage: %s OUT EVERY VELK_ARGUMENTS...\n", argv[0]);
        return 2;
    }
    recorder.file = std::fopen(argv[1], "wb");
    if (!recorder.file) {
        std::perror(argv[1]);
        return 1;
    }
    recorder.every = std::atoll(argv[2]);
    // velk sees its own name, then the arguments after EVERY.
    argv[2] = argv[0];
    const int status = velk_main(argc - 2, argv + 2);
    std::fclose(recorder.file);
    std::fprintf(stderr, "%lld of %lld quick extensions written to %s\n", static_cast<long long>(recorder.written),
                 static_cast<long long>(recorder.seen), argv[1]);
    if (recorder.seen == 0) {
        std::fprintf(stderr, "no call went through the recorders: were they linked in (--wrap)?\n");
        return 1;
    }
    return status;
}
