#include "output/saved_results.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "sequence/sequence_set.h"

namespace {

// Text, one MA per line, every field an exact integer (the two floats as
// their bit patterns), so that nothing is rounded on the way. The first line
// names the format's version: 2 keeps the -O warnings ("raised" lines, which
// some files of version 1 lack) and counts --composition-stats among the
// options; files of version 1 are still read.
const char kMagic[] = "velk results ";
constexpr int kVersion = 2;

// A 64-bit checksum, fed with integers, strings and byte runs.
struct Checksum {
    uint64_t h = 0x9E3779B97F4A7C15ULL;

    // The multiplication and rotation make the result depend on the order of the words as well as
    // on their values, so both sides must feed the same items in the same order.
    void word(uint64_t w)
    {
        h ^= w * 0xBF58476D1CE4E5B9ULL;
        h = (h << 31 | h >> 33) * 0x94D049BB133111EBULL;
    }
    // Works on the bit pattern, so the smallest change of a value counts, and even 0.0 and -0.0
    // differ.
    void real(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        word(bits);
    }
    void bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        // The length goes in first, so that the pieces "ab", "c" and the pieces "a", "bc" give
        // different sums.
        word(size);
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        // The remaining 0 to 7 bytes are padded with zeros and fed even when there are none. A run
        // of 10 bytes thus takes three words: its length, 8 bytes, and 2 bytes with padding.
        uint64_t last = 0;
        std::memcpy(&last, p + i, size - i);
        word(last);
    }
    void text(const std::string& s) { bytes(s.data(), s.size()); }
    uint64_t value() const { return h ^ (h >> 29); }
};

void add_sequences(Checksum& c, const SequenceSet& set)
{
    c.word(static_cast<uint64_t>(set.nbchunks));
    c.word(static_cast<uint64_t>(set.size));
    // The chunk sizes are included because the same bases divided at other places are a different
    // input.
    for (int32_t i = 0; i < set.nbchunks; ++i) c.word(static_cast<uint64_t>(set.chunksize[i]));
    c.bytes(set.data.data(), static_cast<size_t>(set.size));
}

void add_names(Checksum& c, const SequenceSet& set)
{
    for (int32_t i = 0; i < set.nbchunks; ++i) c.text(set.chunkname[i]);
}

// Goes through the bit pattern so that a float returns from the file exactly, which decimal text
// might not ensure; 1.0 is stored as 1065353216.
uint32_t float_bits(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

float bits_float(uint32_t bits)
{
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void put(std::string& line, int64_t v)
{
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    // The leading space is part of the format: Fields::integer refuses a number without it.
    line += ' ';
    line.append(digits, end);
}

// Pads to exactly 16 digits, the width that Fields::hex_value insists on.
std::string hex(uint64_t v)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(v));
    return digits;
}

std::string end_line(int64_t count, uint64_t checksum)
{
    return "end " + std::to_string(count) + " " + hex(checksum) + "\n";
}

// The checksum of the lines before the closing one, fed line by line as
// save_results feeds it.
uint64_t body_checksum(std::string_view body)
{
    Checksum c;
    for (size_t at = 0; at < body.size();) {
        const size_t end = std::min(body.find('\n', at), body.size() - 1) + 1;
        c.bytes(body.data() + at, end - at);
        at = end;
    }
    return c.value();
}

// Writes the fields in the order in which read_ma takes them. They carry no labels, so a change
// here needs the same change there, and a new magic line to keep older files from being misread.
void append_ma(std::string& line, const MA& ma)
{
    line += "ma";
    for (int64_t v : {ma.query_start, ma.subject_start, ma.query_end, ma.subject_end, ma.score}) put(line, v);
    put(line, float_bits(ma.entropy));
    put(line, float_bits(ma.mutual_information));
    for (int32_t v : ma.triplet_mutations) put(line, v);
    for (int64_t v : {ma.transitions, ma.transversions, ma.gap_columns, ma.query_gap_bases, ma.subject_gap_bases,
                      ma.query_gap_opens, ma.subject_gap_opens})
        put(line, v);
    for (int32_t v : ma.subject_triplet_mutations) put(line, v);
    put(line, ma.query_chunk);
    put(line, ma.subject_chunk);
    put(line, ma.reverse);
    // The number of tuples precedes them, so the list is walked once to count and once to write.
    int64_t tuples = 0;
    for (const Tuple* t = ma.tuples; t; t = t->next) ++tuples;
    put(line, tuples);
    for (const Tuple* t = ma.tuples; t; t = t->next) {
        put(line, t->end);
        put(line, t->diag);
        put(line, t->size);
    }
    line += '\n';
}

[[noreturn]] void write_failed(const std::string& name, int error)
{
    const std::string where = name == "-" ? "the standard output" : "\"" + name + "\"";
    input_error("* Error : could not write the results to %s (%s) \n", where.c_str(),
                std::strerror(error ? error : EIO));
}

// The reading side: the file read byte by byte as it is checked, so that a
// file that is not one velk wrote is refused within its first bytes and the
// memory grows only with lines that hold.
struct Reader {
    const std::string& name;
    FILE* file = nullptr;
    std::string line;  // the current line so far, for the checksum
    Checksum body;

    [[noreturn]] void damaged() const { input_error("* Error : results file \"%s\" is damaged\n", name.c_str()); }
    [[noreturn]] void truncated() const { input_error("* Error : results file \"%s\" is truncated\n", name.c_str()); }

    // The next byte, EOF at the end of the file.
    int next()
    {
        const int c = getc_unlocked(file);
        if (c == EOF && std::ferror(file))
            input_error("* Error : unable to read \"%s\" (%s) \n", name.c_str(), std::strerror(errno ? errno : EIO));
        return c;
    }
    int peek()
    {
        const int c = next();
        if (c != EOF) ungetc(c, file);
        return c;
    }
    // The next byte of a line: every line ends with a line end.
    char byte()
    {
        const int c = next();
        if (c == EOF) truncated();
        line += static_cast<char>(c);
        return static_cast<char>(c);
    }
    void expect(std::string_view word)
    {
        for (char w : word)
            if (byte() != w) damaged();
    }
    // " " and an integer of at most 19 digits.
    int64_t integer()
    {
        if (byte() != ' ') damaged();
        const size_t from = line.size();
        if (peek() == '-') byte();
        while (line.size() - from < 20 && std::isdigit(peek())) byte();
        // A file cut short ends in the middle of a line.
        const int after = peek();
        if (after == EOF) truncated();
        int64_t v = 0;
        const auto [end, error] = std::from_chars(line.data() + from, line.data() + line.size(), v);
        if (error != std::errc() || end != line.data() + line.size() || (after != ' ' && after != '\n')) damaged();
        return v;
    }
    int64_t integer(int64_t minimum, int64_t maximum)
    {
        const int64_t v = integer();
        if (v < minimum || v > maximum) damaged();
        return v;
    }
    uint64_t hex_value()
    {
        if (byte() != ' ') damaged();
        const size_t from = line.size();
        for (int i = 0; i < 16; ++i) byte();
        uint64_t v = 0;
        const auto [end, error] = std::from_chars(line.data() + from, line.data() + line.size(), v, 16);
        if (error != std::errc() || end != line.data() + line.size()) damaged();
        return v;
    }
    // The line end; the line then counts in the checksum.
    void end_of_line()
    {
        if (byte() != '\n') damaged();
        body.text(line);
        line.clear();
    }
    uint64_t hex_line(std::string_view word)
    {
        expect(word);
        const uint64_t v = hex_value();
        end_of_line();
        return v;
    }
};

// "-" is standard input, as for the FASTA files.
FILE* open_saved(const std::string& name)
{
    if (name == "-") return stdin;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) input_error("* Error : unable to open \"%s\" (%s) \n", name.c_str(), std::strerror(errno));
    return file;
}

int close_saved(FILE* file) { return file == stdin ? 0 : std::fclose(file); }

constexpr int32_t kInt32Max = 2147483647;

// Fills `ma`, already on the file's list, so that a damaged line leaves
// nothing unowned. Beyond each value's own range, a line must hold what a run makes:
// a non-empty alignment with a positive score and finite measures, whose
// anchors lie inside it, in order, none overlapping the one before; the
// printers walk the sequences between the anchors and the alignment's ends.
void read_ma(Reader& f, const SavedResults& saved, MA* ma)
{
    const SequenceSet& query = gv_query_set;
    const SequenceSet& subject = *gp_subject_set;
    ma->query_start = static_cast<int32_t>(f.integer(0, kInt32Max));
    ma->subject_start = static_cast<int32_t>(f.integer(0, kInt32Max));
    ma->query_end = static_cast<int32_t>(f.integer(0, kInt32Max));
    ma->subject_end = static_cast<int32_t>(f.integer(0, kInt32Max));
    ma->score = static_cast<int32_t>(f.integer(1, kInt32Max));
    ma->entropy = bits_float(static_cast<uint32_t>(f.integer(0, 0xFFFFFFFFLL)));
    ma->mutual_information = bits_float(static_cast<uint32_t>(f.integer(0, 0xFFFFFFFFLL)));
    if (!std::isfinite(ma->entropy) || !std::isfinite(ma->mutual_information)) f.damaged();
    for (int32_t& v : ma->triplet_mutations) v = static_cast<int32_t>(f.integer(0, kInt32Max));
    for (int32_t* v : {&ma->transitions, &ma->transversions, &ma->gap_columns, &ma->query_gap_bases,
                       &ma->subject_gap_bases, &ma->query_gap_opens, &ma->subject_gap_opens})
        *v = static_cast<int32_t>(f.integer(0, kInt32Max));
    for (int32_t& v : ma->subject_triplet_mutations) v = static_cast<int32_t>(f.integer(0, kInt32Max));
    ma->query_chunk = static_cast<int32_t>(f.integer(saved.first_record - 1, saved.last_record - 1));
    ma->subject_chunk = static_cast<int32_t>(f.integer(0, subject.nbchunks - 1));
    ma->reverse = static_cast<uint8_t>(f.integer(0, gv_param.strand_mode == 2 ? 1 : gv_param.strand_mode));
    // Every position must lie in its chunk: the printer reads the sequences there.
    const int64_t qsize = query.chunksize[ma->query_chunk], ssize = subject.chunksize[ma->subject_chunk];
    if (ma->query_start >= ma->query_end || ma->query_end > qsize || ma->subject_start >= ma->subject_end ||
        ma->subject_end > ssize)
        f.damaged();
    // Each anchor ends beyond the previous one on at least one side.
    const int64_t tuples =
        f.integer(1, int64_t{ma->query_end} - ma->query_start + ma->subject_end - ma->subject_start + 1);
    // Where the next anchor may start at the earliest.
    int64_t query_free = ma->query_start, subject_free = ma->subject_start;
    Tuple** link = &ma->tuples;
    for (int64_t i = 0; i < tuples; ++i) {
        Tuple* t = new Tuple;
        *link = t;
        link = &t->next;
        t->end = static_cast<int32_t>(f.integer(0, ssize));
        t->diag = static_cast<int32_t>(f.integer(-qsize, ssize));
        t->size = static_cast<int32_t>(f.integer(0, kInt32Max));
        const int64_t query_end = int64_t{t->end} - t->diag;
        if (query_end < 0 || query_end > qsize || t->size > t->end || t->size > query_end) f.damaged();
        const int64_t query_from = query_end - t->size, subject_from = t->end - t->size;
        if (query_from < query_free || subject_from < subject_free) f.damaged();
        if (i > 0 && query_from == query_free && subject_from == subject_free && t->size == 0) f.damaged();
        query_free = query_end;
        subject_free = t->end;
    }
    if (query_free > ma->query_end || subject_free > ma->subject_end) f.damaged();
    f.end_of_line();
}

}  // namespace

// Covers the sequences but not their names, which have a sum of their own. The second set is added
// only when there are two files, as a self-comparison would feed the same data twice.
uint64_t input_identity()
{
    Checksum c;
    c.word(static_cast<uint64_t>(gv_nb_files));
    add_sequences(c, gv_query_set);
    if (gv_nb_files == 2) add_sequences(c, *gp_subject_set);
    return c.value();
}

uint64_t name_identity()
{
    Checksum c;
    add_names(c, gv_query_set);
    if (gv_nb_files == 2) add_names(c, *gp_subject_set);
    return c.value();
}

namespace {

// Version 1 left --composition-stats out.
uint64_t parameter_checksum(int version)
{
    const ParameterSet& p = gv_param;
    Checksum c;
    for (int64_t v : {p.gap_open, p.gap_extend, p.cost_match, p.cost_transversion, p.cost_transition, p.cost_other,
                      p.xdrop, p.mutation_rate, p.indel_rate, p.alpha, p.hitcriterion, p.strand_mode, p.nb_output,
                      p.tandem_distance, p.window_min, p.window_max, p.sort_mode, p.selected_chunk, p.max_cost})
        c.word(static_cast<uint64_t>(v));
    for (double v : {p.K, p.lambda, p.trim, p.entropy_min, p.evalue_threshold, p.window_coef}) c.real(v);
    c.word(p.lowercase_mask);
    c.word(p.full_matrix);
    c.word(p.first_word_names);
    c.word(static_cast<uint64_t>(p.search_query_size));
    c.word(static_cast<uint64_t>(p.search_subject_size));
    c.bytes(gv_matrix, sizeof gv_matrix);
    c.word(static_cast<uint64_t>(gv_nb_motifs));
    for (int i = 0; i < gv_nb_motifs; ++i) c.text(gp_motif[i]);
    c.word(static_cast<uint64_t>(gv_rho));
    c.word(static_cast<uint64_t>(gv_delta));
    if (version >= 2) c.word(p.composition_stats);
    // Only when set, so that the runs without it keep the identity they had.
    if (version >= 2 && p.locally_maximal) c.text("--locally-maximal");
    return c.value();
}

}  // namespace

uint64_t parameter_identity() { return parameter_checksum(kVersion); }

uint64_t version_one_parameter_identity() { return parameter_checksum(1); }

void save_results(FILE* stream, const std::string& name, const MA* head, int32_t first_record, int32_t last_record)
{
    struct stat info{};
    if (fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode)) {
        if (ftruncate(fileno(stream), 0) != 0) write_failed(name, errno);
        std::rewind(stream);
    }
    Checksum body;
    int64_t count = 0;
    auto write = [&](const std::string& text) {
        body.text(text);
        if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) write_failed(name, errno);
    };
    write(kMagic + std::to_string(kVersion) + "\n");
    write("inputs " + hex(input_identity()) + "\n");
    write("parameters " + hex(parameter_identity()) + "\n");
    write("names " + hex(name_identity()) + "\n");
    write("records " + std::to_string(first_record) + " " + std::to_string(last_record) + "\n");
    // The -O warnings of the run, so that a merge prints them as the single
    // run does.
    for (int32_t threshold : raised_thresholds()) write("raised " + std::to_string(threshold) + "\n");
    std::string line;
    for (const MA* ma = head; ma; ma = ma->next, ++count) {
        line.clear();
        append_ma(line, *ma);
        write(line);
    }
    const std::string end = end_line(count, body.value());
    if (std::fwrite(end.data(), 1, end.size(), stream) != end.size()) write_failed(name, errno);
    if (std::fflush(stream) != 0 || std::ferror(stream)) write_failed(name, errno);
}

SavedResults load_saved_results(const std::string& name, const RunIdentity& run)
{
    Reader reader{name, open_saved(name), {}, {}};
    // Closes the file however the reading ends.
    const std::unique_ptr<FILE, int (*)(FILE*)> closer(reader.file, close_saved);
    for (const char* m = kMagic; *m; ++m) {
        const int c = reader.next();
        if (c == EOF) reader.truncated();
        if (c != *m) input_error("* Error : file \"%s\" is not a velk results file\n", name.c_str());
        reader.line += static_cast<char>(c);
    }
    // The version: up to 9 digits, then the line end.
    std::string version;
    for (int c = reader.next();; c = reader.next()) {
        if (c == EOF) reader.truncated();
        reader.line += static_cast<char>(c);
        if (c == '\n' && !version.empty()) break;
        if (!std::isdigit(c) || version.size() == 9)
            input_error("* Error : file \"%s\" is not a velk results file\n", name.c_str());
        version += static_cast<char>(c);
    }
    if (version != "1" && version != "2")
        input_error("* Error : results file \"%s\" has format version %s; this velk reads versions 1 and 2\n",
                    name.c_str(), version.c_str());
    reader.body.text(reader.line);
    reader.line.clear();
    const bool version_one = version == "1";

    const uint64_t input_sum = reader.hex_line("inputs");
    const uint64_t parameter_sum = reader.hex_line("parameters");
    const uint64_t name_sum = reader.hex_line("names");
    // The sequences first (lambda, K and the adjusted matrix among the
    // parameters follow from them), the names last (--first-word-names, an
    // option, changes them).
    if (input_sum != run.inputs)
        input_error("* Error : results file \"%s\" comes from a run on other input files\n", name.c_str());
    if (parameter_sum != (version_one ? run.version_one_parameters : run.parameters))
        input_error("* Error : results file \"%s\" comes from a run with other options\n", name.c_str());
    if (name_sum != run.names)
        input_error("* Error : results file \"%s\" comes from a run on other input files\n", name.c_str());
    if (version_one) {
        const std::string text = "results file \"" + name +
                                 "\" has format version 1, which keeps neither the -O warnings of its run nor "
                                 "whether it used --composition-stats";
        warning(text.c_str());
    }
    SavedResults saved;
    saved.name = name;
    reader.expect("records");
    saved.first_record = static_cast<int32_t>(reader.integer(1, gv_query_set.nbchunks));
    saved.last_record = static_cast<int32_t>(reader.integer(saved.first_record, gv_query_set.nbchunks));
    reader.end_of_line();
    while (reader.peek() == 'r') {
        reader.expect("raised");
        saved.raised.push_back(static_cast<int32_t>(reader.integer(1, kInt32Max)));
        reader.end_of_line();
    }

    int64_t read = 0;
    MA** link = &saved.head;
    // A run never finds one MA twice: a repeated MA is a damaged file.
    std::unordered_multimap<uint64_t, const MA*> seen;
    std::string text, other;
    for (;;) {
        const int first = reader.peek();
        if (first == EOF) reader.truncated();
        if (first != 'm') break;
        reader.expect("ma");
        MA* ma = new MA;
        *link = ma;
        link = &ma->next;
        read_ma(reader, saved, ma);
        saved.tail = ma;
        ++read;
        text.clear();
        append_ma(text, *ma);
        Checksum key;
        key.text(text);
        const auto [from, to] = seen.equal_range(key.value());
        for (auto it = from; it != to; ++it) {
            other.clear();
            append_ma(other, *it->second);
            if (other == text) reader.damaged();
        }
        seen.emplace(key.value(), ma);
    }
    // The closing line, and nothing after it.
    const uint64_t body = reader.body.value();
    reader.expect("end");
    const int64_t count = reader.integer(0, INT64_MAX);
    const uint64_t checksum = reader.hex_value();
    reader.end_of_line();
    if (checksum != body || count != read || reader.next() != EOF) reader.damaged();
    return saved;
}

std::string closing_line(std::string_view body, int64_t count) { return end_line(count, body_checksum(body)); }

SavedResults::SavedResults(SavedResults&& other) noexcept
    : name(std::move(other.name)), first_record(other.first_record), last_record(other.last_record),
      head(other.head), tail(other.tail), raised(std::move(other.raised))
{
    other.head = other.tail = nullptr;
}

SavedResults::~SavedResults()
{
    for (MA* ma = head; ma;) {
        MA* next = ma->next;
        free_MA(ma);
        ma = next;
    }
}
