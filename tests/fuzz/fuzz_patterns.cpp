// Arbitrary -p values: the seed table stays consistent (weights and spans
// match the normalised patterns, ordered by span) or the value is refused.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/process_state.h"
#include "fuzz/fuzz_support.h"
#include "seed/seed_patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    install_fuzz_exit_hook();
    install_default_motifs();
    const std::string value(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (value.find('\0') != std::string::npos) return 0;  // cannot come from a command line
    if (!parse_motif_argument(value, "-p", error)) return 0;
    if (gv_nb_motifs < 1 || gv_nb_motifs > kMaxMotifs) abort();
    int32_t shortest = 1056964608;
    for (int i = 0; i < gv_nb_motifs; ++i) {
        int32_t weight = 0;
        for (char c : gp_motif[i]) {
            if (c == '#') weight += 2;
            else if (c == '@') weight += 1;
            else if (c != '-') abort();
        }
        if (weight != gv_motif_weight[i] || static_cast<int32_t>(gp_motif[i].size()) != gv_motif_span[i]) abort();
        if (i > 0 && gv_motif_span[i - 1] > gv_motif_span[i]) abort();
        if (gv_motif_span[i] < shortest) shortest = gv_motif_span[i];
    }
    if (shortest != gv_motif_min_span) abort();
    return 0;
}
