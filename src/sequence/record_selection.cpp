// Record names, --query-names lists and --query-range ranges (and the
// subject's): every base outside what they select becomes N.
#include "sequence/record_selection.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <utility>

#include "core/failure.h"

namespace {

// A list line as a record name: blanks around it dropped, blanks and tabs
// inside it turned into "_" as the reader turns those of a header.
std::string listed_name(std::string line)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = line.find_last_not_of(" \t");
    std::string name = line.substr(first, last - first + 1);
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '\t', '_');
    return name;
}

using Interval = std::pair<int64_t, int64_t>;  // 0-based, end excluded

void select_named_list(const SequenceSet& set, const RecordNames& names, const std::string& file,
                       const char* option, std::vector<std::vector<Interval>>& kept)
{
    std::ifstream in(file);
    if (!in)
        input_error("* Error : %s: unable to open \"%s\" (%s) \n", option, file.c_str(), std::strerror(errno));
    std::string line;
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string name = listed_name(line);
        if (name.empty() || name[0] == '#') continue;
        const std::vector<int32_t>& records = records_named(names, name);
        if (records.empty())
            input_error("* Error : %s \"%s\" line %ld: no record of \"%s\" is named \"%s\"\n", option, file.c_str(),
                        number, set.filename.c_str(), name.c_str());
        for (int32_t r : records) kept[r].emplace_back(0, set.chunksize[r]);
    }
    if (in.bad()) input_error("* Error : %s: unable to read \"%s\" \n", option, file.c_str());
}

void select_range(const SequenceSet& set, const RecordNames& names, const std::string& text, const char* option,
                  std::vector<std::vector<Interval>>& kept)
{
    RecordRange range;
    if (!parse_record_range(text, range)) input_error("* Error : %s \"%s\" is no range\n", option, text.c_str());
    int32_t record = 0;
    if (range.name.empty()) {
        if (set.nbchunks != 1)
            input_error("* Error : %s \"%s\" names no record and \"%s\" holds %ld records\n", option, text.c_str(),
                        set.filename.c_str(), static_cast<long>(set.nbchunks));
    } else {
        const std::vector<int32_t>& records = records_named(names, range.name);
        if (records.empty())
            input_error("* Error : %s \"%s\": no record of \"%s\" is named \"%s\"\n", option, text.c_str(),
                        set.filename.c_str(), range.name.c_str());
        if (records.size() > 1)
            input_error("* Error : %s \"%s\": %ld records of \"%s\" are named \"%s\"\n", option, text.c_str(),
                        static_cast<long>(records.size()), set.filename.c_str(), range.name.c_str());
        record = records[0];
    }
    const int64_t size = set.chunksize[record];
    if (range.end > size)
        input_error("* Error : %s \"%s\" ends past the end of record \"%s\" (%ld bases)\n", option, text.c_str(),
                    set.chunkname[record].c_str(), static_cast<long>(size));
    kept[record].emplace_back(range.start - 1, range.end);
}

}  // namespace

bool whole_position(std::string_view text, int64_t& value)
{
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool parse_record_range(std::string_view text, RecordRange& range)
{
    const size_t dots = text.rfind("..");
    if (dots == std::string_view::npos) return false;
    const size_t colon = text.rfind(':', dots);
    const size_t from = colon == std::string_view::npos ? 0 : colon + 1;
    int64_t start = 0, end = 0;
    if (!whole_position(text.substr(from, dots - from), start) || !whole_position(text.substr(dots + 2), end))
        return false;
    if (start < 1 || end < start) return false;
    if (colon != std::string_view::npos && colon == 0) return false;
    range.name = colon == std::string_view::npos ? "" : std::string(text.substr(0, colon));
    range.start = start;
    range.end = end;
    return true;
}

RecordNames index_record_names(const SequenceSet& set)
{
    RecordNames names;
    for (int32_t r = 0; r < set.nbchunks; ++r) {
        names.by_name[set.chunkname[r]].push_back(r);
        if (static_cast<size_t>(r) < set.chunkword.size()) names.by_word[set.chunkword[r]].push_back(r);
    }
    return names;
}

const std::vector<int32_t>& records_named(const RecordNames& names, const std::string& name)
{
    static const std::vector<int32_t> kNone;
    if (const auto it = names.by_name.find(name); it != names.by_name.end()) return it->second;
    if (const auto it = names.by_word.find(name); it != names.by_word.end()) return it->second;
    return kNone;
}

std::vector<uint8_t> select_records(SequenceSet& set, const std::vector<std::string>& names_files,
                                    const std::vector<std::string>& ranges, const char* names_option,
                                    const char* range_option)
{
    std::vector<uint8_t> selected(static_cast<size_t>(set.nbchunks), 1);
    if (names_files.empty() && ranges.empty()) return selected;
    const RecordNames names = index_record_names(set);
    std::vector<std::vector<Interval>> kept(static_cast<size_t>(set.nbchunks));
    for (const std::string& file : names_files) select_named_list(set, names, file, names_option, kept);
    for (const std::string& text : ranges) select_range(set, names, text, range_option, kept);

    for (int32_t r = 0; r < set.nbchunks; ++r) {
        std::vector<Interval>& intervals = kept[r];
        std::sort(intervals.begin(), intervals.end());
        selected[r] = !intervals.empty();
        uint8_t* codes = set.data.data() + set.chunkstart[r];
        int64_t free_from = 0;  // first base not yet known to be selected
        for (const Interval& i : intervals) {
            if (i.first > free_from) std::fill(codes + free_from, codes + i.first, kCodeN);
            free_from = std::max(free_from, i.second);
        }
        std::fill(codes + free_from, codes + set.chunksize[r], kCodeN);
    }
    return selected;
}
