#include "seed/scan.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "seed/batch_scan.h"
#include "seed/strand_scan.h"
#include "sequence/sequence_set.h"

void initialise_deltashift()
{
    if (!gv_delta_shift.empty()) return;
    try {
        gv_delta_shift.assign(2 * static_cast<size_t>(gv_delta) + 1, 0);
    } catch (const std::bad_alloc&) {
        allocation_error("gv_delta_shift", "\"initialise_deltashift\"");
    }
    for (int32_t i = 1; i <= 2 * gv_delta; ++i) {
        const int32_t s = (i % 2 == 1) ? -1 : 1;
        gv_delta_shift[i] = (i + 1) * s / 2;
    }
}

void Assemble(const uint8_t* query, int32_t query_length, const SequenceSet& subject, Feature& feature,
              const ScanOptions& options)
{
    StrandScan scan(options, feature);
    scan.set_up_strand(query, query_length, query_length, true);
    for (int32_t c = 0; c < subject.nbchunks; ++c) {
        if (c > 0) scan.reset_tables();
        scan.start_chunk(c, subject.data.data() + subject.chunkstart[c], subject.chunksize[c]);
        scan.scan_any<Variant::kAssemble>(subject.chunkstart[c], subject.size);
    }
    scan.tear_down();
}

void AssembleReverseSelf(const uint8_t* reverse, const uint8_t* forward, int32_t length, Feature& feature,
                         const ScanOptions& options)
{
    StrandScan scan(options, feature);
    scan.set_up_strand(reverse, length, length, false);
    scan.start_chunk(0, forward, length);
    scan.scan_any<Variant::kReverseSelf>(0, length);
    scan.tear_down();
}

void AssembleForwardSelf(const uint8_t* sequence, int32_t length, Feature& feature, const ScanOptions& options)
{
    StrandScan scan(options, feature);
    scan.set_up_strand(sequence, length, 0, false);
    scan.start_chunk(0, sequence, length);
    scan.scan_any<Variant::kForwardSelf>(0, length);
    scan.tear_down();
}

int64_t batch_record_gap()
{
    int32_t max_span = 0;
    for (int i = 0; i < gv_nb_motifs; ++i) max_span = std::max(max_span, gv_motif_span[i]);
    return int64_t{gv_rho_delta} + 2 * max_span + 1;
}

void AssembleBatch(Feature* const* records, int32_t count, const SequenceSet& subject, Feature& work,
                   const ScanOptions& options)
{
    if (count <= 0) return;
    RecordBatchScan batch(records, count, work, options);
    StrandScan& scan = batch.scan();
    for (int32_t c = 0; c < subject.nbchunks; ++c) {
        if (c > 0) scan.reset_tables();
        scan.start_chunk(c, subject.data.data() + subject.chunkstart[c], subject.chunksize[c]);
        batch.scan_chunk(subject.chunkstart[c], subject.size);
    }
}

void display_progress(int64_t pos, int64_t total, Feature& feature)
{
    if (gv_param.quiet) return;
    int32_t allowed;
    if (gv_param.selected_chunk == 0) {
        const size_t i = static_cast<size_t>(feature.chunk_index);
        allowed = i < gv_dots.size() ? gv_dots[i] : 0;
    } else {
        allowed = gv_param.strand_mode == 2 ? 40 : 80;
    }
    while (feature.dots_printed < allowed &&
           static_cast<double>(total) * feature.dots_printed < static_cast<double>(pos) * allowed) {
        fputc('.', stderr);
        fflush(nullptr);
        ++feature.dots_printed;
    }
}
