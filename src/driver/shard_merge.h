// The merge of saved shard results (--merge): instead of a search, the run
// reads the shard files of a comparison split by first-file records and
// rebuilds the global result list that a single run over all the records
// makes, before its final sort.
//
// To use: after the inputs are prepared, with the options of the shard runs,
// call merge_saved_results; it refuses a file that is missing, truncated,
// damaged or from another run, and shard files that leave a record out or
// hold one twice (status 1).
#pragma once

#include <string>
#include <vector>

#include "post/sorting.h"

MAList merge_saved_results(const std::vector<std::string>& names);
