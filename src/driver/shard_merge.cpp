#include "driver/shard_merge.h"

#include <algorithm>
#include <cstdint>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/records.h"
#include "output/saved_results.h"
#include "sequence/sequence_set.h"

MAList merge_saved_results(const std::vector<std::string>& names)
{
    const SequenceSet& query = gv_query_set;
    // The records the single run searches; each must come from exactly one file.
    const int32_t selected = gv_param.selected_chunk;
    const int32_t from = selected != 0 ? selected - 1 : 0;
    const int32_t to = selected != 0 ? selected : query.nbchunks;
    std::vector<int32_t> holder(static_cast<size_t>(query.nbchunks), -1);
    std::vector<MAList> per_chunk(static_cast<size_t>(query.nbchunks));

    const RunIdentity run{input_identity(), parameter_identity(), name_identity(), version_one_parameter_identity()};
    std::vector<SavedResults> files;
    files.reserve(names.size());
    for (const std::string& name : names) files.push_back(load_saved_results(name, run));
    for (size_t f = 0; f < files.size(); ++f) {
        const SavedResults& saved = files[f];
        for (int32_t record = saved.first_record - 1; record < saved.last_record; ++record) {
            if (record < from || record >= to)
                input_error("* Error : results file \"%s\" holds record %d, which this run does not search\n",
                            saved.name.c_str(), record + 1);
            if (holder[record] >= 0)
                input_error("* Error : results files \"%s\" and \"%s\" both hold record %d\n",
                            files[holder[record]].name.c_str(), saved.name.c_str(), record + 1);
            holder[record] = static_cast<int32_t>(f);
        }
    }
    for (int32_t record = from; record < to; ++record)
        if (holder[record] < 0)
            input_error("* Error : no results file holds record %d (\"%s\") of \"%s\"\n", record + 1,
                        query.chunkname[record].c_str(), query.filename.c_str());

    // The shards' -O warnings in the order of their records, whatever the
    // order of the --merge options; the ranges do not overlap (checked above).
    std::vector<const SavedResults*> by_records;
    for (const SavedResults& saved : files) by_records.push_back(&saved);
    std::sort(by_records.begin(), by_records.end(),
              [](const SavedResults* a, const SavedResults* b) { return a->first_record < b->first_record; });
    for (const SavedResults* saved : by_records)
        for (int32_t threshold : saved->raised) threshold_raised(threshold);

    // A shard's list keeps each query chunk's MAs in the order the chunk
    // handed them in: take them apart again chunk by chunk.
    for (SavedResults& saved : files) {
        for (MA* ma = saved.head; ma;) {
            MA* next = ma->next;
            ma->next = nullptr;
            MAList& list = per_chunk[ma->query_chunk];
            if (list.tail) list.tail->next = ma;
            else list.head = ma;
            list.tail = ma;
            ma = next;
        }
        saved.head = saved.tail = nullptr;
    }

    // Inserted in file order, the chunk lists make the list of a single run,
    // whose order does not depend on the order in which chunks finish.
    for (const MAList& list : per_chunk)
        if (list.head) MergeSort_MALists(list);
    return gv_results;
}
