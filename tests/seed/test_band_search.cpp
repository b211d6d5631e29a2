// The bands against the plain chaining rules: every hit that takes part in a
// chain (it finds a neighbour, or a later hit finds it) must be among the
// hits the bands keep, whatever the split; the bands may keep more, and must
// drop some, or they would filter nothing.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/thread_pool.h"
#include "reference_scan.h"
#include "seed/band_search.h"
#include "seed/key_list.h"
#include "seed/seed_patterns.h"
#include "seed_test_support.h"

using namespace seedtest;

namespace {

TEST(BandSearch, KeepsEveryHitThatChainsInThePlainRules)
{
    GlobalsGuard guard;
    gv_param.selected_chunk = 0;
    gv_param.tandem_distance = 16;
    gv_param.trim = 0.001;
    gv_param.hitcriterion = 2;
    set_plain_scoring();
    set_seeds({"###-#@-##@##", "###--#-#--#-###"});
    RepeatedQuery fixture = repeated_query();
    // A chunk of several turns of the bands' 15-bit clock, with stretches of
    // unknown bases (no hit) longer than any end matters, between copies.
    const std::string& q = fixture.query;
    fixture.chunks.push_back(q.substr(0, 6000) + std::string(40000, 'N') + q.substr(3000, 6000) +
                             random_bases(30000, 70) + q.substr(9000, 5000) + std::string(33000, 'N') +
                             random_bases(20000, 71) + fixture.chunks[1]);
    const std::vector<uint8_t> query = encode(fixture.query);
    const int32_t query_length = static_cast<int32_t>(query.size());
    struct RunningPool {
        ThreadPool pool;
        RunningPool() { start_pool(pool, 4, false); }
        ~RunningPool() { stop_pool(pool); }
    } running;
    struct Case {
        int32_t rho, delta, bands, round;
    } cases[] = {{135, 6, 3, 37}, {135, 6, 16, 1000}, {135, 6, 200, 16384}, {135, 6, 16, 65536},
                 {40, 2, 3, 37},  {40, 2, 16, 1000},  {40, 2, 200, 16384},
                 // the presets' deltas: more probe lanes than 32 bits hold
                 {953, 17, 16, 1000}, {2040, 25, 3, 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rho " << c.rho << " delta " << c.delta << " bands " << c.bands
                                        << " round " << c.round);
        set_distances(c.rho, c.delta);
        ReferenceScan reference(query, 0, 16384);
        for (size_t i = 0; i < fixture.chunks.size(); ++i)
            reference.chunk(encode(fixture.chunks[i]), static_cast<int32_t>(i));
        ASSERT_GT(reference.chained.size(), 1000u);

        Feature feature;
        std::vector<KeyList> keys(gv_nb_motifs);
        std::vector<SeedIndex> seeds;
        for (int i = 0; i < gv_nb_motifs; ++i) {
            CreateKeyList(query.data(), query_length, i, keys[i], feature);
            seeds.push_back(seed_index(keys[i], keys[i].listcompress.data(), gv_motif_span[i]));
        }
        const SeedCodePlan plan = make_seed_code_plan(0, gv_nb_motifs);
        const ClockProbeLanes lanes(gv_delta);
        ScanOptions options;
        options.pool = &running.pool.view;
        options.bands = c.bands;
        options.band_round = c.round;
        options.min_band_length = 1;
        BandSearch search(options, BandQuery{query_length, query_length, gv_rho, gv_delta, 2, gv_delta_shift.data(),
                                             &seeds, &plan, &lanes});
        std::set<ReferenceScan::HitKey> kept;
        int64_t owned = 0;
        for (size_t i = 0; i < fixture.chunks.size(); ++i) {
            const std::vector<uint8_t> subject = encode(fixture.chunks[i]);
            const int32_t length = static_cast<int32_t>(subject.size());
            ASSERT_TRUE(search.applies(length));
            search.start_chunk(subject.data(), length);
            for (int32_t r = 0; r < search.rounds(); ++r) {
                search.launch<Variant::kAssemble>(r);
                search.wait();
                search.merge(r);
                search.wait_merge();
                for (const PendingHit& hit : search.merged(r))
                    kept.insert({static_cast<int32_t>(i), hit.pos, hit.e1, hit.span == gv_motif_span[0] ? 0 : 1});
            }
            owned += search.owned();
        }
        int lost = 0;
        for (const auto& key : reference.chained) {
            if (kept.count(key)) continue;
            const auto& [chunk, pos, e1, seed] = key;
            if (++lost <= 5)
                ADD_FAILURE() << "lost hit: chunk " << chunk << " position " << pos << " query end " << e1 << " seed "
                              << seed;
        }
        EXPECT_EQ(lost, 0);
        EXPECT_LT(static_cast<int64_t>(kept.size()), owned);
    }
}

}  // namespace
