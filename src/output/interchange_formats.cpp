#include "output/interchange_formats.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "sequence/sequence_set.h"
#include "stats/significance.h"
#include "traceback/alignment_columns.h"

namespace {

// What every interchange record needs from one MA.
struct Alignment {
    // These pointers are borrowed from the MA, the sequence sets and the reversed query, which
    // must all outlive the Alignment.
    const MA* ma = nullptr;
    const std::string* qname = nullptr;
    const std::string* sname = nullptr;
    long qsize = 0;
    long ssize = 0;
    const uint8_t* query = nullptr;    // first code of the query chunk on the MA's strand
    const uint8_t* subject = nullptr;  // first code of the subject chunk
    std::string columns;
    ColumnCounts counts;
    double evalue = 0.0;
    double bitscore = 0.0;
    bool reverse = false;

    // Ends are exclusive, so flipping the strand swaps the two ends with no correction by one:
    // with qsize 100, the reverse stretch 10 to 30 is 70 to 90 on the forward strand.
    long forward_query_start() const { return reverse ? qsize - ma->query_end : ma->query_start; }
    long forward_query_end() const { return reverse ? qsize - ma->query_start : ma->query_end; }
};

// The record names of one layout, by chunk.
struct RecordNames {
    std::vector<std::string> query, subject;
};

const char* layout_name(int32_t layout) { return layout == kLayoutPaf ? "paf" : layout == kLayoutSam ? "sam" : "maf"; }

RecordNames record_names(const SequenceSet& query, const SequenceSet& subject, int32_t layout)
{
    RecordNames names;
    for (const std::string& word : query.chunkword)
        names.query.push_back(layout == kLayoutSam ? sam_query_name(word) : word);
    for (const std::string& word : subject.chunkword)
        names.subject.push_back(layout == kLayoutSam ? sam_reference_name(word) : word);
    return names;
}

Alignment make_alignment(const MA& ma, const SequenceSet& query, const std::vector<uint8_t>& query_reverse,
                         const SequenceSet& subject, const RecordNames& names, const ParameterSet& param)
{
    Alignment a;
    a.ma = &ma;
    a.reverse = ma.reverse != 0;
    a.qname = &names.query[ma.query_chunk];
    a.sname = &names.subject[ma.subject_chunk];
    a.qsize = query.chunksize[ma.query_chunk];
    a.ssize = subject.chunksize[ma.subject_chunk];
    const int64_t qstart = query.chunkstart[ma.query_chunk];
    a.query = (a.reverse ? query_reverse.data() : query.data.data()) + qstart;
    a.subject = subject.data.data() + subject.chunkstart[ma.subject_chunk];
    a.columns = alignment_columns_MA(a.query, a.subject, ma);
    a.counts = count_columns(a.columns);
    // The search space of the run's threshold (search_space_query and
    // search_space_subject), from the sets and options handed in.
    int64_t search_m = param.selected_chunk != 0 ? a.qsize : query.size;
    int64_t search_n = subject.size;
    if (param.search_query_size > 0) search_m = param.search_query_size;
    if (param.search_subject_size > 0) search_n = param.search_subject_size;
    a.evalue = compute_evalue(param.K, param.lambda, search_m, search_n, ma.score);
    a.bitscore = compute_bitscore(param.K, param.lambda, ma.score);
    return a;
}

// Counts each gap base, unlike the divergence below: 95 identical columns, 2 mismatches and one
// gap of 8 bases give a distance of 10 but a divergence of 3 / 98, about 0.0306.
long edit_distance(const ColumnCounts& c) { return c.mismatched + c.query_gap_bases + c.subject_gap_bases; }

// minimap2's gap-compressed divergence: every gap run counts as one difference.
double gap_compressed_divergence(const ColumnCounts& c)
{
    const long differences = c.mismatched + c.gap_opens;
    const long total = c.identical + differences;
    return total > 0 ? static_cast<double>(differences) / static_cast<double>(total) : 0.0;
}

void print_paf(FILE* out, const Alignment& a)
{
    const MA& ma = *a.ma;
    std::fprintf(out, "%s\t%ld\t%ld\t%ld\t%c\t", a.qname->c_str(), a.qsize, a.forward_query_start(),
                 a.forward_query_end(), a.reverse ? '-' : '+');
    std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", a.sname->c_str(), a.ssize, static_cast<long>(ma.subject_start),
                 static_cast<long>(ma.subject_end));
    std::fprintf(out, "%ld\t%ld\t255\t", a.counts.identical, a.counts.columns());
    if (ma.mark != kMarkNone) std::fprintf(out, "tp:A:%c\t", ma.mark == kMarkSecondary ? 'S' : 'P');
    std::fprintf(out, "NM:i:%ld\tAS:i:%ld\tde:f:%.4f\tZE:f:%.3g\tZB:f:%.1f\tcg:Z:%s\n", edit_distance(a.counts),
                 static_cast<long>(ma.score), gap_compressed_divergence(a.counts), a.evalue, a.bitscore,
                 cigar_of(a.columns).c_str());
}

// Command lines may hold any byte; SAM header values are printable text.
std::string printable(const std::string& text)
{
    std::string out = text;
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
    // blanked, destroying UTF-8 text. Tabs and newlines do become spaces, as they would otherwise
    // split the header line.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

void print_sam_header(FILE* out, const SequenceSet& subject, const RecordNames& names, const ParameterSet& param)
{
    std::fputs("@HD\tVN:1.6\tSO:unsorted\n", out);
    for (int32_t j = 0; j < subject.nbchunks; ++j)
        std::fprintf(out, "@SQ\tSN:%s\tLN:%ld\n", names.subject[j].c_str(), static_cast<long>(subject.chunksize[j]));
    std::fprintf(out, "@PG\tID:velk\tPN:velk\tVN:1.14\tCL:%s\n", printable(param.command_line).c_str());
}

// SEQ holds the aligned query bases on the MA's strand (the reverse
// complement on the reverse strand, as SAM stores it), in uppercase and with
// U written as T: BAM keeps no case and reads U as N.
void print_sam(FILE* out, const Alignment& a)
{
    const MA& ma = *a.ma;
    const long head_clip = ma.query_start;
    const long tail_clip = a.qsize - ma.query_end;
    std::string cigar;
    if (head_clip > 0) cigar += std::to_string(head_clip) + "H";
    cigar += cigar_of(a.columns);
    if (tail_clip > 0) cigar += std::to_string(tail_clip) + "H";
    std::string seq;
    seq.reserve(static_cast<size_t>(ma.query_end - ma.query_start));
    for (int32_t i = ma.query_start; i < ma.query_end; ++i) {
        const int l = a.query[i] & 15;
        seq += code_letter[l == 7 ? 3 : l];
    }
    const int flag = (a.reverse ? 16 : 0) | (ma.mark == kMarkSecondary ? 256 : 0) |
                     (ma.mark == kMarkSupplementary ? 2048 : 0);
    std::fprintf(out, "%s\t%d\t%s\t%ld\t255\t%s\t*\t0\t0\t%s\t*\t", a.qname->c_str(), flag,
                 a.sname->c_str(), static_cast<long>(ma.subject_start) + 1, cigar.c_str(), seq.c_str());
    std::fprintf(out, "NM:i:%ld\tAS:i:%ld\tZE:f:%.3g\tZB:f:%.1f\n", edit_distance(a.counts),
                 static_cast<long>(ma.score), a.evalue, a.bitscore);
}

// The gapped text of one side: its letters as stored, '-' where it has none.
std::string maf_text(const Alignment& a, bool query_side)
{
    std::string text;
    text.reserve(a.columns.size());
    int32_t q = a.ma->query_start;
    int32_t s = a.ma->subject_start;
    for (char op : a.columns) {
        const bool has_query = op != 'D';
        const bool has_subject = op != 'I';
        if (query_side) text += has_query ? code_letter[a.query[q]] : '-';
        else text += has_subject ? code_letter[a.subject[s]] : '-';
        q += has_query;
        s += has_subject;
    }
    return text;
}

int width_of(long v) { return static_cast<int>(std::to_string(v).size()); }

// LAST's layout: the subject (always forward) first, then the query on its
// strand, whose start counts on the reverse complement for "-"; names
// left-aligned and numbers right-aligned in common columns.
void print_maf(FILE* out, const Alignment& a)
{
    const MA& ma = *a.ma;
    const long qlen = ma.query_end - ma.query_start;
    const long slen = ma.subject_end - ma.subject_start;
    const int name_w = static_cast<int>(std::max(a.qname->size(), a.sname->size()));
    const int start_w = std::max(width_of(ma.query_start), width_of(ma.subject_start));
    const int size_w = std::max(width_of(qlen), width_of(slen));
    const int src_w = std::max(width_of(a.qsize), width_of(a.ssize));
    std::fprintf(out, "a score=%ld E=%.2g", static_cast<long>(ma.score), a.evalue);
    if (ma.mark != kMarkNone) std::fprintf(out, " tp=%c", ma.mark == kMarkSecondary ? 'S' : 'P');
    std::fputc('\n', out);
    std::fprintf(out, "s %-*s %*ld %*ld + %*ld %s\n", name_w, a.sname->c_str(), start_w,
                 static_cast<long>(ma.subject_start), size_w, slen, src_w, a.ssize, maf_text(a, false).c_str());
    std::fprintf(out, "s %-*s %*ld %*ld %c %*ld %s\n", name_w, a.qname->c_str(), start_w,
                 static_cast<long>(ma.query_start), size_w, qlen, a.reverse ? '-' : '+', src_w, a.qsize,
                 maf_text(a, true).c_str());
    std::fputc('\n', out);
}

// LAST's comment lines of score parameters, which last-split needs: gap
// costs as LAST counts them (a run of L gap columns costs a + b x L, so
// a = extend - open and b = -extend), the score of the E-value threshold
// over the whole search space (e), the scale of the scores (t = 1 / lambda),
// the subject's letters, lambda and K, and the A, C, G, T scores in use.
void print_last_header(FILE* out, const SequenceSet& query, const SequenceSet& subject, const ParameterSet& param)
{
    const long a = static_cast<long>(param.gap_extend) - param.gap_open;
    const long b = -static_cast<long>(param.gap_extend);
    const int64_t m = param.search_query_size > 0 ? param.search_query_size : query.size;
    const int64_t n = param.search_subject_size > 0 ? param.search_subject_size : subject.size;
    const long e = compute_score_threshold(param.K, param.lambda, m, n, param.evalue_threshold);
    std::fprintf(out, "# a=%ld b=%ld A=%ld B=%ld e=%ld\n", a, b, a, b, e);
    std::fprintf(out, "# R=01 t=%g\n", 1.0 / param.lambda);
    std::fprintf(out, "# Reference sequences=%ld normal letters=%lld\n", static_cast<long>(subject.nbchunks),
                 static_cast<long long>(subject.size));
    std::fprintf(out, "# lambda=%g K=%g\n", param.lambda, param.K);
    std::fputs("#\n#     A   C   G   T\n", out);
    for (int r = 0; r < 4; ++r) {
        std::fprintf(out, "# %c", "ACGT"[r]);
        for (int c = 0; c < 4; ++c) std::fprintf(out, " %3ld", static_cast<long>(gv_matrix[r][c]));
        std::fputc('\n', out);
    }
    std::fputs("#\n", out);
}

}  // namespace

std::string cigar_of(const std::string& columns)
{
    std::string cigar;
    // Each pass consumes one run of equal letters; j always moves at least one past i, so the loop
    // ends. IIID becomes 3I1D, and an empty string gives an empty CIGAR.
    for (size_t i = 0; i < columns.size();) {
        size_t j = i;
        while (j < columns.size() && columns[j] == columns[i]) ++j;
        cigar += std::to_string(j - i);
        cigar += columns[i];
        i = j;
    }
    return cigar;
}

void print_interchange(const MA* head, const SequenceSet& query, const std::vector<uint8_t>& query_reverse,
                       const SequenceSet& subject, const ParameterSet& param, FILE* out)
{
    const int32_t layout = param.output_format;
    const RecordNames names = record_names(query, subject, layout);
    if (layout == kLayoutSam) print_sam_header(out, subject, names, param);
    if (layout == kLayoutMaf) {
        std::fputs("##maf version=1 scoring=velk\n", out);
        if (param.last_header) print_last_header(out, query, subject, param);
        std::fputc('\n', out);
    }
    long printed = 0;
    for (const MA* ma = head; ma && printed < param.nb_output; ma = ma->next, ++printed) {
        const Alignment a = make_alignment(*ma, query, query_reverse, subject, names, param);
        if (layout == kLayoutPaf) print_paf(out, a);
        else if (layout == kLayoutSam) print_sam(out, a);
        else print_maf(out, a);
    }
}

std::string sam_reference_name(const std::string& word)
{
    std::string name = word;
    for (char& c : name)
        if (std::string_view("\\,\"'`()[]{}<>").find(c) != std::string_view::npos) c = '_';
    if (!name.empty() && (name[0] == '*' || name[0] == '=')) name[0] = '_';
    return name;
}

std::string sam_query_name(const std::string& word)
{
    std::string name = word.substr(0, kSamQueryNameLength);
    std::replace(name.begin(), name.end(), '@', '_');
    return name;
}

void check_interchange_names(const SequenceSet& query, const SequenceSet& subject, int32_t layout)
{
    const char* format = layout_name(layout);
    for (const SequenceSet* set : {&query, &subject})
        for (size_t i = 0; i < set->chunkword.size(); ++i)
            if (set->chunkword[i].empty())
                input_error("* Error : --format %s needs a name for every record: record %zu of \"%s\" has none\n",
                            format, i + 1, set->filename.c_str());
    if (layout != kLayoutSam) return;
    // samtools refuses a header that names two references alike.
    std::map<std::string, size_t> first;
    const std::vector<std::string> names = record_names(query, subject, layout).subject;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto [at, fresh] = first.emplace(names[i], i);
        if (!fresh)
            input_error("* Error : --format %s needs distinct reference names: records %zu and %zu of \"%s\" are both "
                        "\"%s\"\n",
                        format, at->second + 1, i + 1, subject.filename.c_str(), names[i].c_str());
    }
}
