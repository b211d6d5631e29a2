#include "seed/batch_scan.h"

#include <climits>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "sequence/sequence_set.h"

RecordBatchScan::RecordBatchScan(Feature* const* records, int32_t count, Feature& work, const ScanOptions& options)
    : scan_(options, work)
{
    const int64_t gap = batch_record_gap();
    std::vector<int64_t> start(static_cast<size_t>(count));
    int64_t axis = 0;
    for (int32_t r = 0; r < count; ++r) {
        if (r > 0) axis += gap;
        start[r] = axis;
        axis += records[r]->length;
    }
    if (diagonal_reach(axis) + 1 >= kMaxChunkSize) allocation_error("last_tuple_pos_with_diag", "errmessage");
    for (int32_t r = 0; r < count; ++r) {
        Feature& f = *records[r];
        f.tl_head = f.tl_tail = CreateTupleList();
        f.diag_offset = static_cast<int32_t>(axis - start[r]);
        scan_.records.push_back({&f, f.sequence, f.length, f.diag_offset, f.score_threshold, false});
        const size_t chunk = static_cast<size_t>(f.chunk_index);
        if (gv_param.selected_chunk != 0 || (chunk < gv_dots.size() && gv_dots[chunk] > 0))
            scan_.with_dots.push_back(r);
    }
    work.clock_stamp = process_clock();
    keys_.resize(gv_nb_motifs);
    std::vector<size_t> words;
    for (int i = 0; i < gv_nb_motifs; ++i) {
        CreateBatchKeyList(records, count, i, keys_[i]);
        scan_.seeds.push_back(seed_index(keys_[i], keys_[i].ends.data(), gv_motif_span[i]));
        words.push_back(keys_[i].ends.size());
    }
    scan_.set_up_tables(axis, true, words);
}

void RecordBatchScan::scan_chunk(int64_t progress_base, int64_t progress_total)
{
    auto collect = [this](const std::vector<HitRange>& ranges, std::vector<RecordHit>& hits) {
        collect_hits<Variant::kAssemble>(ranges, 0, [&](const int32_t* k, const HitRange& r) {
            const BatchKeyList& index = keys_[r.seed];
            hits.push_back({{*k, r.e, r.span, r.pos}, index.owner[k - index.ends.data()]});
        });
    };
    scan_.scan_blocks<Variant::kAssemble>(pending_, collect, progress_base, progress_total);
}
