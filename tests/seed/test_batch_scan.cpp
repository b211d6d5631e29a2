// The batch scan against the scan of each record alone: for every query
// record of the batch, the same chains handed off at the same positions, the
// same MAs, the same -O histogram and threshold, and the same counters. And
// the scan on a pool, which queues its hand-offs' chains, against the scan
// on one thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/scoring.h"
#include "driver/thread_pool.h"
#include "extend/chain_resolution.h"
#include "seed/scan.h"
#include "seed_test_support.h"

using namespace seedtest;

namespace {

// One MA as the later stages see it, anchors included.
struct MAValue {
    int32_t qs, ss, qe, se, score, query_chunk, subject_chunk, reverse;
    std::vector<TupleValue> tuples;
    bool operator==(const MAValue&) const = default;
};

struct RecordOutcome {
    std::vector<ChainRecord> chains;  // diagonals without the scan offset
    std::vector<MAValue> mas;
    std::array<int32_t, 32> ma_count{};
    int32_t threshold = 0;
    int64_t keys_removed = 0, single_hit = 0, single_hit_tests = 0, single_hit_ext = 0, align_tested = 0,
            chains_built = 0, align_detected = 0;
    bool operator==(const RecordOutcome&) const = default;
};

// A sink that records each chain (with true diagonals) into the outcome of
// its record, then resolves it as the scan would.
ScanOptions recording(std::vector<RecordOutcome>& outcomes, int32_t first_chunk)
{
    ScanOptions options;
    options.sink = [&outcomes, first_chunk](TupleList* chain, const uint8_t* query, int32_t query_length,
                                            const uint8_t* subject, int32_t subject_length, Feature& feature,
                                            const ChainOrigin& origin) {
        ChainRecord r{origin, {}};
        for (Tuple* t = chain->first; t; t = t->next)
            r.tuples.emplace_back(t->end, t->diag - feature.diag_offset, t->size);
        outcomes[feature.chunk_index - first_chunk].chains.push_back(r);
        tuple_list_to_MA(chain, query, query_length, subject, subject_length, feature);
    };
    return options;
}

void take_outcome(Feature& f, RecordOutcome& o)
{
    for (MA* ma = f.ma_head; ma;) {
        MAValue v{ma->query_start, ma->subject_start, ma->query_end, ma->subject_end, ma->score,
                  ma->query_chunk, ma->subject_chunk, ma->reverse, {}};
        for (Tuple* t = ma->tuples; t; t = t->next) v.tuples.emplace_back(t->end, t->diag, t->size);
        o.mas.push_back(v);
        MA* next = ma->next;
        free_MA(ma);
        ma = next;
    }
    f.ma_head = f.ma_tail = nullptr;
    o.ma_count = f.MAcount;
    o.threshold = f.score_threshold;
    o.keys_removed = f.keys_removed;
    o.single_hit = f.single_hit;
    o.single_hit_tests = f.single_hit_tests;
    o.single_hit_ext = f.single_hit_ext;
    o.align_tested = f.align_tested;
    o.chains_built = f.chains_built;
    o.align_detected = f.align_detected;
}

// codes ends with the sentinel that follows the record (see expect_batch_matches).
std::unique_ptr<Feature> record_feature(const std::vector<uint8_t>& codes, int32_t chunk, int32_t threshold)
{
    auto f = std::make_unique<Feature>();
    f->sequence = codes.data();
    f->length = static_cast<int32_t>(codes.size()) - 1;
    f->chunk_index = chunk;
    f->score_threshold = threshold;
    return f;
}

// Mutates every step-th base of a copy (a related region).
std::string mutated(std::string s, size_t step)
{
    for (size_t i = step / 2; i < s.size(); i += step) s[i] = s[i] == 'A' ? 'G' : s[i] == 'C' ? 'T' : 'A';
    return s;
}

class BatchScanTest : public testing::Test {
protected:
    GlobalsGuard guard;
    std::vector<std::string> records;
    std::vector<std::string> subject_chunks;

    void SetUp() override
    {
        set_seeds({"###-#@-##@##", "###--#-#--#-###"});
        set_distances(135, 6);
        gv_param.selected_chunk = 0;
        gv_param.nb_output = 1000000;
        build_cost_matrix();

        // Records of very different sizes, some below the seed spans, one a
        // copy of another, one a tandem repeat (so -t trims it alone).
        const std::string repeat_unit = random_bases(37, 5);
        std::string tandem;
        while (tandem.size() < 900) tandem += repeat_unit;
        records = {random_bases(3000, 1), random_bases(11, 2), random_bases(420, 3), random_bases(14, 4),
                   tandem,                random_bases(1500, 6), "",               random_bases(60, 8)};
        records[6] = records[2];
        // Two neighbours in the batch that continue each other in the subject:
        // a chain must stop at the end of the first one.
        const std::string joined = random_bases(1400, 13);
        records.push_back(joined.substr(0, 700));
        records.push_back(joined.substr(700));
        // The long chunk holds copies across the hand-off positions 16384 and
        // 32768, reverse copies too; the next chunks are short.
        std::string a = random_bases(40000, 9);
        auto plant = [](std::string& into, size_t at, const std::string& piece) { into.replace(at, piece.size(), piece); };
        plant(a, 15800, mutated(records[0], 9));
        plant(a, 2000, mutated(records[2], 7));
        plant(a, 32500, mutated(records[5], 8));
        plant(a, 24000, mutated(reverse_complement(records[5]), 6));
        plant(a, 9000, tandem);
        plant(a, 30000, records[7]);
        std::string b = random_bases(5000, 10);
        plant(b, 100, mutated(records[0].substr(1000, 1200), 10));
        plant(b, 4000, records[2]);
        plant(b, 2500, mutated(joined, 11));
        subject_chunks = {a, b, random_bases(20, 11), mutated(records[2], 12)};
    }

    // Each record alone through Assemble, then all of them through one batch.
    std::vector<RecordOutcome> expect_batch_matches(int32_t threshold)
    {
        const SequenceSet subject = make_set(subject_chunks);
        const int32_t first_chunk = 3;  // records keep their place in a larger file
        std::vector<std::vector<uint8_t>> codes;
        // As in a sequence set, a code follows every record: the entropy of a
        // candidate that reaches the record's end reads one base past it.
        for (const std::string& r : records) {
            codes.push_back(encode(r));
            codes.back().push_back(letter_code('N'));
        }

        std::vector<RecordOutcome> alone(records.size()), batch(records.size());
        const ScanOptions alone_options = recording(alone, first_chunk);
        for (size_t r = 0; r < records.size(); ++r) {
            auto f = record_feature(codes[r], first_chunk + static_cast<int32_t>(r), threshold);
            f->buffer01.assign(kBuffer01Cells, 0);
            Assemble(f->sequence, f->length, subject, *f, alone_options);
            take_outcome(*f, alone[r]);
        }

        std::vector<std::unique_ptr<Feature>> owned;
        std::vector<Feature*> features;
        for (size_t r = 0; r < records.size(); ++r) {
            owned.push_back(record_feature(codes[r], first_chunk + static_cast<int32_t>(r), threshold));
            features.push_back(owned.back().get());
        }
        Feature work;
        work.buffer01.assign(kBuffer01Cells, 0);
        AssembleBatch(features.data(), static_cast<int32_t>(features.size()), subject, work,
                      recording(batch, first_chunk));
        for (size_t r = 0; r < records.size(); ++r) {
            take_outcome(*features[r], batch[r]);
            EXPECT_EQ(features[r]->tl_head, nullptr);
        }

        int64_t chains = 0, mas = 0;
        for (size_t r = 0; r < records.size(); ++r) {
            EXPECT_TRUE(alone[r] == batch[r]) << "record " << r << ": " << alone[r].chains.size() << " vs "
                                              << batch[r].chains.size() << " chains, " << alone[r].mas.size()
                                              << " vs " << batch[r].mas.size() << " MAs";
            chains += static_cast<int64_t>(alone[r].chains.size());
            mas += static_cast<int64_t>(alone[r].mas.size());
        }
        // The fixture must give the comparison something to compare.
        EXPECT_GT(chains, 20);
        EXPECT_GT(mas, 4);
        return alone;
    }
};

TEST_F(BatchScanTest, EveryRecordAsWhenScannedAlone)
{
    struct Case {
        const char* name;
        int32_t criterion;
        double trim;
        int32_t nb_output;
        int32_t threshold;
    } cases[] = {
        {"defaults", 2, 0.001, 1000000, 40},
        {"single-hit extension", 1, 0.001, 1000000, 30},
        {"trimming per record", 2, 20.0, 1000000, 40},
        {"-O binding in some records", 2, 0.001, 3, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gv_param.hitcriterion = c.criterion;
        gv_param.trim = c.trim;
        gv_param.nb_output = c.nb_output;
        const std::vector<RecordOutcome> alone = expect_batch_matches(c.threshold);
        // What each case is there for must happen in the fixture.
        int handed_off = 0, trimmed = 0, raised = 0, kept = 0;
        for (const RecordOutcome& o : alone) {
            for (const ChainRecord& chain : o.chains) handed_off += chain.origin.handoff > 0;
            trimmed += o.keys_removed > 0;
            if (!o.mas.empty()) (o.threshold > c.threshold ? raised : kept)++;
        }
        EXPECT_GT(handed_off, 0);
        if (c.trim > 1) {
            EXPECT_GT(trimmed, 0);
        }
        if (c.nb_output < 10) {
            EXPECT_GT(raised, 0);
            EXPECT_GT(kept, 0);
        }
    }
}

// With criterion 2 on a pool the scan takes each hand-off's complete chains
// out of the list itself and queues them for resolution; at every hand-off
// period, with and without the split into bands and with -O binding, the
// MAs (in their order), the -O histogram and rises and the counters must be
// those of the scan on one thread.
TEST_F(BatchScanTest, QueuedHandOffsGiveTheOneThreadResults)
{
    struct RunningPool {
        ThreadPool pool;
        RunningPool() { start_pool(pool, 4, true); }  // every batch split as finely as it can be
        ~RunningPool() { stop_pool(pool); }
    } running;
    const SequenceSet subject = make_set(subject_chunks);
    // The tandem repeat keeps many chains active at once; the long record
    // crosses the hand-offs.
    const std::vector<uint8_t> codes = [&] {
        std::vector<uint8_t> c = encode(records[0] + records[4] + records[5]);
        c.push_back(letter_code('N'));
        return c;
    }();
    gv_param.hitcriterion = 2;
    int raised = 0, mas = 0;
    for (const int32_t nb_output : {1000000, 4})
        for (const int32_t period : {16384, 600, 64, 1})
            for (const int32_t bands : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "-O " << nb_output << " period " << period << " bands " << bands);
                gv_param.nb_output = nb_output;
                auto run = [&](const WorkPool* pool) {
                    auto f = record_feature(codes, 0, 25);
                    f->buffer01.assign(kBuffer01Cells, 0);
                    ScanOptions options;
                    options.pool = pool;
                    options.handoff_period = period;
                    options.bands = bands;
                    options.band_round = 37;
                    options.min_band_length = 1;
                    Assemble(f->sequence, f->length, subject, *f, options);
                    RecordOutcome o;
                    take_outcome(*f, o);
                    return o;
                };
                const RecordOutcome one = run(nullptr);
                const RecordOutcome pooled = run(&running.pool.view);
                EXPECT_TRUE(one == pooled) << one.mas.size() << " vs " << pooled.mas.size() << " MAs";
                raised += one.threshold > 25;
                mas += static_cast<int>(one.mas.size());
            }
    // The fixture must make -O rise and give MAs to compare.
    EXPECT_GT(raised, 0);
    EXPECT_GT(mas, 40);
}

}  // namespace
