// Shared by the scan benchmarks: the default search settings, and the bare
// pass, only the work no exact scan avoids (the subject's seed codes, every
// query end listed under each code, and the diagonal-table cell of each such
// hit, on a table of the scan's size).
#pragma once

#include <cstdint>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "seed/diagonal_tables.h"
#include "seed/key_list.h"
#include "seed/scan.h"
#include "seed/seed_patterns.h"
#include "sequence/sequence_set.h"

namespace bench {

// The default seeds, rho 135 and delta 6, and no progress dots.
inline void install_default_search()
{
    install_default_motifs();
    gv_rho = 135;
    gv_delta = 6;
    gv_rho_delta = gv_rho + gv_delta + 1;
    initialise_deltashift();
    gv_param.selected_chunk = 0;  // no dots table: no progress dots
}

struct BarePass {
    int32_t length;
    std::vector<KeyList> keys;
    std::vector<int32_t> cells;
    int32_t mask = 0;
    SeedCodePlan plan;

    BarePass(const uint8_t* query, int32_t query_length) : length(query_length), keys(gv_nb_motifs)
    {
        Feature feature;
        for (int i = 0; i < gv_nb_motifs; ++i) CreateKeyList(query, length, i, keys[i], feature);
        mask = diagonal_table_mask(length);
        cells.assign(mask + size_t{1}, -1);
        plan = make_seed_code_plan(0, gv_nb_motifs);
    }

    // Every subject chunk; returns a sum of the cells read, counts the hits.
    int64_t run(const SequenceSet& subject, int64_t& hits) const
    {
        int64_t sum = 0;
        for (int32_t c = 0; c < subject.nbchunks; ++c) {
            const uint8_t* s = subject.data.data() + subject.chunkstart[c];
            const int32_t n = subject.chunksize[c];
            SeedCodeWindow window;
            for (int32_t j = 0; j < plan.window - 1; ++j) push_base(window, j < n ? s[j] : 0);
            for (int32_t pos = 0; pos < n; ++pos) {
                push_base(window, pos + plan.window - 1 < n ? s[pos + plan.window - 1] : 0);
                for (int i = 0; i < gv_nb_motifs; ++i) {
                    const int32_t span = gv_motif_span[i];
                    uint32_t code;
                    if (pos > n - span || !window_seed_code(plan.seeds[i], window, code)) continue;
                    const int32_t e = pos + span + length;
                    int32_t begin, finish;
                    code_range(keys[i], code, begin, finish);
                    for (int32_t k = begin; k < finish; ++k) {
                        sum += cells[(e - keys[i].listcompress[k]) & mask];
                        ++hits;
                    }
                }
            }
        }
        return sum;
    }
};

}  // namespace bench
