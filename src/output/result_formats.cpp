#include "output/result_formats.h"

#include <cmath>
#include <cstdio>

#include "core/parameter_set.h"
#include "core/records.h"
#include "sequence/sequence_set.h"
#include "stats/significance.h"
#include "output/interchange_formats.h"
#include "traceback/alignment_display.h"
#include "traceback/psl_blocks.h"

namespace {

// Everything a record line needs, derived once per MA.
struct Record {
    // Borrowed, like the name and sequence pointers below: a Record is usable only while the MA
    // and the sequence sets stay unchanged.
    const MA* ma = nullptr;
    // Query bases spanned by the alignment, as opposed to qsize, the length of the whole chunk;
    // slen and ssize differ in the same way.
    long qlen = 0;
    long slen = 0;
    long qsize = 0;  // size of the query chunk
    long ssize = 0;
    long search_m = 0;  // query length of the E-value's search space
    const char* qname = "";
    const char* sname = "";
    const uint8_t* query = nullptr;    // first code of the query chunk on the MA's strand
    const uint8_t* subject = nullptr;  // first code of the subject chunk
    long mismatches = 0;
    long length = 0;  // alignment columns
    double identity = 0.0;
    long gap_openings = 0;
    double evalue = 0.0;
    double bitscore = 0.0;
    bool reverse = false;
};

Record make_record(const MA& ma)
{
    const SequenceSet& qset = gv_query_set;
    const SequenceSet& sset = *gp_subject_set;
    Record r;
    r.ma = &ma;
    r.reverse = ma.reverse != 0;
    r.qlen = ma.query_end - ma.query_start;
    r.slen = ma.subject_end - ma.subject_start;
    r.qsize = qset.chunksize[ma.query_chunk];
    r.ssize = sset.chunksize[ma.subject_chunk];
    r.qname = qset.chunkname[ma.query_chunk].c_str();
    r.sname = sset.chunkname[ma.subject_chunk].c_str();
    const int64_t qstart = qset.chunkstart[ma.query_chunk];
    // The same chunk offset serves both strands, so gv_data_rev must hold each chunk's reverse
    // complement at the place the chunk has in the forward data.
    r.query = (r.reverse ? gv_data_rev.data() : qset.data.data()) + qstart;
    r.subject = sset.data.data() + sset.chunkstart[ma.subject_chunk];
    r.search_m = static_cast<long>(search_space_query(ma.query_chunk));

    r.mismatches = static_cast<long>(ma.transitions) + ma.transversions;
    // An aligned pair uses a base of both sequences, a gap column a base of only one, so adding
    // the gap columns once more makes every column count twice. With 10 query bases, 8 subject
    // bases and 2 gap columns the sum is 20, hence 10 columns.
    const long columns_twice = r.qlen + r.slen + ma.gap_columns;
    r.length = columns_twice / 2;
    // Gap columns count against the identity just as mismatches do. Continuing the example with 1
    // mismatch: 100 - 100 * 2 * (1 + 2) / 20 = 70, which is 7 matching columns out of 10.
    r.identity = 100.0 - 100.0 * 2.0 * static_cast<double>(r.mismatches + ma.gap_columns) /
                             static_cast<double>(columns_twice);
    r.gap_openings = static_cast<long>(ma.query_gap_opens) + ma.subject_gap_opens;
    // The E-value depends on the search space sizes and the bit score does not, so the same raw
    // score can give different E-values while its bit score stays the same.
    r.evalue = compute_evalue(gv_param.K, gv_param.lambda, r.search_m, search_space_subject(), ma.score);
    r.bitscore = compute_bitscore(gv_param.K, gv_param.lambda, ma.score);
    return r;
}

// --keep --mark: minimap2's tp letters, P for a kept alignment, S for one not
// kept; nothing for an unmarked MA.
const char* mark_field(const MA& ma, const char* separator)
{
    if (ma.mark == kMarkNone) return "";
    static thread_local char field[8];
    std::snprintf(field, sizeof field, "%s%c", separator, ma.mark == kMarkSecondary ? 'S' : 'P');
    return field;
}

// 1-based inclusive position line of modes 0 and 1; a reverse query range
// runs from its high forward position down to its low one.
void print_positions(FILE* out, const Record& r)
{
    const MA& ma = *r.ma;
    if (!r.reverse)
        std::fprintf(out, "*(%ld-%ld)(%ld-%ld)", static_cast<long>(ma.query_start) + 1, static_cast<long>(ma.query_end),
                     static_cast<long>(ma.subject_start) + 1, static_cast<long>(ma.subject_end));
    else
        std::fprintf(out, "*(%ld-%ld)(%ld-%ld)", r.qsize - ma.query_start, r.qsize - ma.query_end + 1,
                     static_cast<long>(ma.subject_start) + 1, static_cast<long>(ma.subject_end));
    std::fprintf(out, " Ev: %g s: %ld/%ld %c%s\n", r.evalue, r.qlen, r.slen, r.reverse ? 'r' : 'f', mark_field(ma, " "));
}

void print_full(FILE* out, const Record& r)
{
    const MA& ma = *r.ma;
    print_positions(out, r);
    std::fprintf(out, "* \"%s\" (%ld bp) / \"%s\" (%ld bp)\n", r.qname, r.qsize, r.sname, r.ssize);
    std::fprintf(out, "* score = %ld : bitscore = %.2f\n", static_cast<long>(ma.score),
                 static_cast<double>(static_cast<float>(r.bitscore)));
    // The three mutation counts are compared with an even spread over the triplet positions; a
    // small value means that the mutations favour some positions.
    const float probability =
        static_cast<float>(triplet_probability(ma.triplet_mutations[0], ma.triplet_mutations[1], ma.triplet_mutations[2]));
    std::fprintf(out, "* mutations per triplet %ld, %ld, %ld (%.2e) | ts : %ld tv : %ld | entropy : %g\n\n",
                 static_cast<long>(ma.triplet_mutations[0]), static_cast<long>(ma.triplet_mutations[1]),
                 static_cast<long>(ma.triplet_mutations[2]), static_cast<double>(probability),
                 static_cast<long>(ma.transitions), static_cast<long>(ma.transversions),
                 static_cast<double>(ma.entropy));
    // The display function gets chunk starts, not alignment starts, because the MA's own positions
    // are relative to the chunk.
    display_alignment_SG_MA(r.query, r.subject, ma, out);
}

// Blast-like: the query range in forward coordinates from low to high; on the
// reverse strand the subject range is written from high to low instead.
void print_blast_like(FILE* out, const Record& r)
{
    const MA& ma = *r.ma;
    std::fprintf(out, "%s\t%s\t", r.qname, r.sname);
    std::fprintf(out, "%3.2f\t", r.identity);
    std::fprintf(out, "%ld\t", r.length);
    std::fprintf(out, "%ld\t%ld\t", r.mismatches, r.gap_openings);
    if (!r.reverse)
        std::fprintf(out, "%ld\t%ld\t%ld\t%ld\t", static_cast<long>(ma.query_start) + 1, static_cast<long>(ma.query_end),
                     static_cast<long>(ma.subject_start) + 1, static_cast<long>(ma.subject_end));
    else
        std::fprintf(out, "%ld\t%ld\t%ld\t%ld\t", r.qsize - ma.query_end + 1, r.qsize - ma.query_start,
                     static_cast<long>(ma.subject_end), static_cast<long>(ma.subject_start) + 1);
    std::fprintf(out, "%.2g\t%.3g%s\n", r.evalue, r.bitscore, mark_field(ma, "\t"));
}

void print_light(FILE* out, const Record& r)
{
    const MA& ma = *r.ma;
    if (!r.reverse)
        std::fprintf(out, "%ld\t%ld\t%ld\t%ld", static_cast<long>(ma.query_start) + 1, static_cast<long>(ma.query_end),
                     static_cast<long>(ma.subject_start) + 1, static_cast<long>(ma.subject_end));
    else
        std::fprintf(out, "%ld\t%ld\t%ld\t%ld", r.qsize - ma.query_end + 1, r.qsize - ma.query_start,
                     static_cast<long>(ma.subject_start) + 1, static_cast<long>(ma.subject_end));
    std::fprintf(out, "\t%ld\t%ld\t%c\t%2g\t%3g%s\n", r.qlen, r.slen, r.reverse ? 'r' : 'f', r.bitscore, r.evalue,
                 mark_field(ma, "\t"));
}

// Forward query range, 0-based start and exclusive end.
long forward_query_start(const Record& r) { return r.reverse ? r.qsize - r.ma->query_end : r.ma->query_start; }
// Turning the strand round swaps the roles of the two ends: in a chunk of 100 bases the reverse
// range 10 to 30 becomes 70 to 90, still 0-based with an exclusive end, so no 1 is added.
long forward_query_end(const Record& r) { return r.reverse ? r.qsize - r.ma->query_start : r.ma->query_end; }

void print_bed(FILE* out, const Record& r)
{
    const MA& ma = *r.ma;
    std::fprintf(out, "%s\t", r.qname);
    std::fprintf(out, "%ld\t%ld\t%c\t%ld\t%ld\t", forward_query_start(r), forward_query_end(r), r.reverse ? '-' : '+',
                 static_cast<long>(ma.subject_start), static_cast<long>(ma.subject_end));
    std::fprintf(out, "%.3g\t%.2g\t", r.bitscore, r.evalue);
    std::fprintf(out, "%3.2f%s\n", r.identity, mark_field(ma, "\t"));
}

void print_psl(FILE* out, const Record& r)
{
    const MA& ma = *r.ma;
    // Taking the gap columns off leaves each aligned pair counted twice. With 10 and 8 bases, 2
    // gap columns and 1 mismatch: (10 + 8 - 2) / 2 - 1 = 7.
    const long matches = (r.qlen + r.slen - ma.gap_columns) / 2 - r.mismatches;
    long lowercase = 0, unknown = 0;
    // Walks the query on the MA's own strand, which is why query_start and query_end are used
    // unconverted. The low four bits of a code hold the base and a value of 16 or more marks
    // lowercase, so a lowercase N adds to both counters. Neither count is taken off the matches.
    for (long i = ma.query_start; i < ma.query_end; ++i) {
        const uint8_t code = r.query[i];
        if (code >= 16) ++lowercase;
        if ((code & 15) == kCodeN) ++unknown;
    }
    std::fprintf(out, "%ld\t", matches);
    std::fprintf(out, "%ld\t", r.mismatches);
    std::fprintf(out, "%ld\t%ld\t", lowercase, unknown);
    std::fprintf(out, "%ld\t%ld\t", static_cast<long>(ma.query_gap_opens), static_cast<long>(ma.query_gap_bases));
    std::fprintf(out, "%ld\t%ld\t", static_cast<long>(ma.subject_gap_opens), static_cast<long>(ma.subject_gap_bases));
    std::fprintf(out, "%c\t", r.reverse ? '-' : '+');
    // qSize is the query chunk's own size, whatever search space the E-value
    // used: PSL readers map '-' strand block starts through qSize - start.
    std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", r.qname, r.qsize, forward_query_start(r), forward_query_end(r));
    std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", r.sname, r.ssize, static_cast<long>(ma.subject_start),
                 static_cast<long>(ma.subject_end));
    // The block lists close a PSL line in a fixed order: block count, block sizes, query starts,
    // subject starts. The last argument selects the list, so the sequence 4, 3, 1, 2 must be kept.
    alignment_SG_PSL_MA(r.query, r.subject, ma, 4, out);
    std::fputc('\t', out);
    alignment_SG_PSL_MA(r.query, r.subject, ma, 3, out);
    std::fputc('\t', out);
    alignment_SG_PSL_MA(r.query, r.subject, ma, 1, out);
    std::fputc('\t', out);
    alignment_SG_PSL_MA(r.query, r.subject, ma, 2, out);
    std::fputc('\n', out);
}

void print_header(FILE* out, int mode)
{
    switch (mode) {
    case 2:
        std::fputs("# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, "
                   "q. start, q. end, s. start, s. end, e-value, bit score\n",
                   out);
        break;
    case 3:
        std::fputs("# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n", out);
        break;
    case 4:
        std::fputs("# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n", out);
        break;
    // Modes 0, 1 and 5 have no header line.
    default:
        break;
    }
}

}  // namespace

double triplet_probability(int32_t c0, int32_t c1, int32_t c2)
{
    if (c0 == 0 && c1 == 0 && c2 == 0) return 1.0;
    // The sum is formed in double, so three large counts cannot overflow an int32_t.
    const double n = static_cast<double>(c0) + c1 + c2;
    // lgamma(n + 1) is the logarithm of n!, which keeps large factorials in range until the final
    // exp. For counts 1, 1, 1 the result is 3! / 27, about 0.22.
    const double log_p = std::lgamma(n + 1.0) - std::lgamma(c0 + 1.0) - std::lgamma(c1 + 1.0) -
                         std::lgamma(c2 + 1.0) - n * std::log(3.0);
    return std::exp(log_p);
}

void print_results(const MA* head)
{
    FILE* out = results_stream();
    if (gv_param.output_format != kLayoutDisplay) {
        print_interchange(head, gv_query_set, gv_data_rev, *gp_subject_set, gv_param, out);
        return;
    }
    const int mode = gv_param.display_mode;
    print_header(out, mode);
    long printed = 0;
    int32_t previous_chunk = -1;
    for (const MA* ma = head; ma && printed < gv_param.nb_output; ma = ma->next, ++printed) {
        const Record r = make_record(*ma);
        // A track line is due whenever the query chunk differs from that of the record just
        // before, not once per chunk: the chunk order 0, 0, 1, 0 gives three track lines.
        if ((mode == 4 || mode == 5) && (printed == 0 || ma->query_chunk != previous_chunk))
            std::fprintf(out, "track name=\"%s\" description=\"%s\"\n", r.qname, "empty");
        previous_chunk = ma->query_chunk;
        switch (mode) {
        case 0: print_positions(out, r); break;
        case 1: print_full(out, r); break;
        case 2: print_blast_like(out, r); break;
        case 3: print_light(out, r); break;
        case 4: print_bed(out, r); break;
        case 5: print_psl(out, r); break;
        default: break;
        }
    }
}
