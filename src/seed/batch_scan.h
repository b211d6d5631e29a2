// A record batch: query records scanned together in one pass over the
// subject. Record r lies at start[r] of a batch axis of length B, records
// more than rho + 2 spans apart (batch_record_gap); its hits take the
// diagonal E - E1 + (B - start[r]), so all records share one pair of
// diagonal tables and no probe that passes the distance test ever reads
// another record's cell. The strand scan's per-hit path runs unchanged with
// the hit's record selected (its Feature, query, offset and threshold);
// each record keeps its own chain list, hand-offs and counters, so it sees
// the same events as when scanned alone.
//
// Threads: the scanning thread, as the strand scan; the work Feature lends
// its buffer01 to each record's resolution in turn.
#pragma once

#include <cstdint>
#include <vector>

#include "seed/hit_blocks.h"
#include "seed/key_list.h"
#include "seed/strand_scan.h"

class RecordBatchScan {
public:
    // Records as AssembleBatch takes them; a failure is reported and ends the run.
    RecordBatchScan(Feature* const* records, int32_t count, Feature& work, const ScanOptions& options);
    ~RecordBatchScan() { scan_.tear_down(); }
    RecordBatchScan(const RecordBatchScan&) = delete;
    RecordBatchScan& operator=(const RecordBatchScan&) = delete;

    StrandScan& scan() { return scan_; }
    // The current subject chunk, records by record as the index lists them.
    void scan_chunk(int64_t progress_base, int64_t progress_total);

private:
    StrandScan scan_;
    std::vector<BatchKeyList> keys_;
    std::vector<RecordHit> pending_;
};
