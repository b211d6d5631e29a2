// --mask and --mask-subject: BED intervals turned into lowercase, so that
// lowercase masking keeps seeds out of them.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "sequence/record_selection.h"

namespace {

constexpr uint8_t kLowercaseBit = 16;

std::vector<std::string_view> fields_of(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t from = line.find_first_not_of(" \t", at);
        if (from == std::string_view::npos) break;
        const size_t to = std::min(line.find_first_of(" \t", from), line.size());
        fields.push_back(line.substr(from, to - from));
        at = to;
    }
    return fields;
}

bool skipped_line(std::string_view line)
{
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return true;
    line.remove_prefix(first);
    return line[0] == '#' || line.rfind("track", 0) == 0 || line.rfind("browser", 0) == 0;
}

}  // namespace

int64_t apply_mask_files(SequenceSet& set, const std::vector<std::string>& bed_files, const char* option)
{
    if (bed_files.empty()) return 0;
    const RecordNames names = index_record_names(set);
    int64_t applied = 0;
    for (const std::string& file : bed_files) {
        std::ifstream in(file);
        if (!in)
            input_error("* Error : %s: unable to open \"%s\" (%s) \n", option, file.c_str(), std::strerror(errno));
        std::string text;
        long number = 0;
        while (std::getline(in, text)) {
            ++number;
            std::string_view line = text;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (skipped_line(line)) continue;
            const std::vector<std::string_view> fields = fields_of(line);
            int64_t start = 0, end = 0;
            if (fields.size() < 3 || !whole_position(fields[1], start) || !whole_position(fields[2], end) || end < start)
                input_error("* Error : %s \"%s\" line %ld is not \"NAME START END\" with 0 <= START <= END\n",
                            option, file.c_str(), number);
            const std::string name(fields[0]);
            const std::vector<int32_t>& records = records_named(names, name);
            if (records.empty())
                input_error("* Error : %s \"%s\" line %ld: no record of \"%s\" is named \"%s\"\n", option,
                            file.c_str(), number, set.filename.c_str(), name.c_str());
            for (int32_t r : records) {
                if (end > set.chunksize[r])
                    input_error("* Error : %s \"%s\" line %ld ends past the end of record \"%s\" (%ld bases)\n",
                                option, file.c_str(), number, set.chunkname[r].c_str(),
                                static_cast<long>(set.chunksize[r]));
                uint8_t* codes = set.data.data() + set.chunkstart[r];
                for (int64_t i = start; i < end; ++i) codes[i] |= kLowercaseBit;
            }
            ++applied;
        }
        if (in.bad()) input_error("* Error : %s: unable to read \"%s\" \n", option, file.c_str());
    }
    return applied;
}
