// What a genome comparison prints: the final result list through the
// alignment filters, the pair report over what passes them, and the --keep
// rule, which drops the alignments it does not keep or, with --mark, marks
// them secondary.
//
// To use: check_comparison_options once the command line is read; after the
// final sort, select_printed_results on the global list, right before it is
// printed (in a search and in a --merge alike, so that shards give the single
// run's bytes); write_pair_report after the results are written.
//
// runs on: the main thread; writes: the list it is handed and the report file.
#pragma once

#include <string>

#include "post/sorting.h"

// Refuses option sets that cannot work (usage errors, status 1).
void check_comparison_options();

struct PairReportText {
    std::string table;    // the TSV, empty without --report
    std::string summary;  // the block for standard error, after the run's reports
};

MAList select_printed_results(MAList list, PairReportText& report);

// Writes the table to the --report file; a failure names it (status 1).
void write_pair_report(const PairReportText& report);
