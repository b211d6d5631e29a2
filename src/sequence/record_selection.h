// Record selection and soft-masking of a set just read: which records and
// ranges the search sees, and which intervals seeds skip.
//
// runs on: the main thread, before the workers start; writes: the set's codes.
//
// A selection keeps every record in place (its number, name and size) and
// turns every base outside the selected records and ranges into N: no seed
// word holds an N and an alignment never gains by reaching into one, so what
// is found lies inside the selection and its positions are those of the
// whole record, in every format. The composition counts stay those of the
// whole file, so E-values and the score threshold are those of a run over
// the whole file.
//
// A mask turns the bases of its intervals into lowercase, as lastz's
// softmask= does; with lowercase masking (-l) on, seeds then skip them while
// extensions cross them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sequence/sequence_set.h"

// "START..END" or "NAME:START..END": bases START to END of a record, counted
// from 1, both included. NAME may itself hold ":".
struct RecordRange {
    std::string name;  // empty: the file's only record
    int64_t start = 0;
    int64_t end = 0;
};

// Decimal digits only (no sign, no blank), fitting in 64 bits.
bool whole_position(std::string_view text, int64_t& value);

// False when `text` is not of that form (START from 1, END not below START).
bool parse_record_range(std::string_view text, RecordRange& range);

// The records a name stands for: those that velk names so (the whole header,
// or its first word with --first-word-names), or else, when none is, those
// whose header's first word it is.
struct RecordNames {
    std::unordered_map<std::string, std::vector<int32_t>> by_name;
    std::unordered_map<std::string, std::vector<int32_t>> by_word;
};

RecordNames index_record_names(const SequenceSet& set);
const std::vector<int32_t>& records_named(const RecordNames& names, const std::string& name);

// Applies --query-names/--query-range (or the subject's, as `names_option`
// and `range_option` name them): list files of record names, one a line, and
// ranges. Returns, for every record, 1 when any of its bases is selected.
// Without any file or range everything is selected and nothing changes.
// An unknown name, a range past its record's end and a file that cannot be
// read end the process (status 1) with a message naming the option.
std::vector<uint8_t> select_records(SequenceSet& set, const std::vector<std::string>& names_files,
                                    const std::vector<std::string>& ranges, const char* names_option,
                                    const char* range_option);

// Applies the BED files of --mask (or --mask-subject, as `option` names it):
// tab- or blank-separated lines "NAME START END ...", 0-based, END excluded;
// empty lines and lines starting with "#", "track" or "browser" are skipped.
// A bad line, an unknown record and an interval past its record's end end the
// process (status 1). Returns the number of intervals applied.
int64_t apply_mask_files(SequenceSet& set, const std::vector<std::string>& bed_files, const char* option);
