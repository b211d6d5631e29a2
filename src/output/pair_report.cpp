#include "output/pair_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "core/records.h"
#include "sequence/sequence_set.h"
#include "traceback/alignment_columns.h"

const char* const kPairReportColumns =
    "query_file\tsubject_file\tside\trecord\tlength\talignments_all\taligned_all\talignments_one_to_one\t"
    "aligned_one_to_one\taligned_fraction\tidentity\tunaligned_records\tunaligned_bases";

namespace {

// Bases covered by a set of ranges, each base once.
int64_t covered(std::vector<Range>& ranges)
{
    std::sort(ranges.begin(), ranges.end());
    int64_t total = 0, reach = INT64_MIN;
    for (const Range& r : ranges) {
        const int64_t from = std::max(r.first, reach);
        if (r.second > from) total += r.second - from;
        reach = std::max(reach, r.second);
    }
    return total;
}

// One record's alignments on one side, in both sets.
struct RecordTally {
    int64_t alignments_all = 0, alignments_one_to_one = 0;
    std::vector<Range> all, one_to_one;
    int64_t identical = 0, columns = 0;
};

PairReportSide finish(RecordTally& tally, int64_t length)
{
    PairReportSide s;
    s.length = length;
    s.alignments_all = tally.alignments_all;
    s.alignments_one_to_one = tally.alignments_one_to_one;
    s.aligned_all = covered(tally.all);
    s.aligned_one_to_one = covered(tally.one_to_one);
    s.identical = tally.identical;
    s.columns = tally.columns;
    s.unaligned_records = s.aligned_one_to_one == 0;
    s.unaligned_bases = length - s.aligned_one_to_one;
    return s;
}

std::string fraction_text(int64_t part, int64_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

std::string identity_text(const PairReportSide& s)
{
    if (s.columns == 0) return "NA";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", 100.0 * static_cast<double>(s.identical) / static_cast<double>(s.columns));
    return text;
}

void append_line(std::string& text, const PairReport& r, const char* side, const std::string& record,
                 const PairReportSide& s)
{
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%" PRId64, s.length,
                  s.alignments_all, s.aligned_all, s.alignments_one_to_one, s.aligned_one_to_one);
    char tail[64];
    std::snprintf(tail, sizeof tail, "%" PRId64 "\t%" PRId64, s.unaligned_records, s.unaligned_bases);
    text += r.query_file + "\t" + r.subject_file + "\t" + side + "\t" + record + "\t" + numbers + "\t" +
            fraction_text(s.aligned_one_to_one, s.length) + "\t" + identity_text(s) + "\t" + tail + "\n";
}

void add_to(PairReportSide& total, const PairReportSide& s)
{
    total.length += s.length;
    total.aligned_all += s.aligned_all;
    total.aligned_one_to_one += s.aligned_one_to_one;
    total.unaligned_records += s.unaligned_records;
    total.unaligned_bases += s.unaligned_bases;
}

// Every record of one side, then the file's total line ("*").
PairReportSide side_lines(std::string& text, const PairReport& r, const char* side, const SequenceSet& set,
                          std::vector<RecordTally>& tallies, int64_t alignments_all, int64_t alignments_one_to_one,
                          int64_t identical, int64_t columns)
{
    PairReportSide total;
    for (int32_t i = 0; i < set.nbchunks; ++i) {
        const PairReportSide s = finish(tallies[i], set.chunksize[i]);
        append_line(text, r, side, set.chunkname[i], s);
        add_to(total, s);
    }
    total.alignments_all = alignments_all;
    total.alignments_one_to_one = alignments_one_to_one;
    total.identical = identical;
    total.columns = columns;
    append_line(text, r, side, "*", total);
    return total;
}

}  // namespace

std::vector<AlignedPiece> aligned_pieces(const MA& ma, const std::string& columns, int64_t query_size)
{
    using Piece = AlignedPiece;
    std::vector<Piece> pieces;
    int64_t q = ma.query_start, s = ma.subject_start;
    Piece piece;
    int64_t piece_q = q, piece_s = s;
    auto close = [&]() {
        if (piece.columns == 0) return;
        piece.query = ma.reverse ? Range{query_size - q, query_size - piece_q} : Range{piece_q, q};
        piece.subject = Range{piece_s, s};
        pieces.push_back(piece);
        piece = Piece{};
    };
    for (size_t i = 0; i < columns.size();) {
        const char op = columns[i];
        if (op == '=' || op == 'X') {
            piece.identical += op == '=';
            ++piece.columns, ++q, ++s, ++i;
            continue;
        }
        size_t j = i;
        int64_t dq = 0, ds = 0;
        for (; j < columns.size() && (columns[j] == 'I' || columns[j] == 'D'); ++j) (columns[j] == 'I' ? dq : ds)++;
        const int64_t run = static_cast<int64_t>(j - i);
        if (run > kLongGapColumns) {
            close();
            q += dq, s += ds;
            piece_q = q, piece_s = s;
        } else {
            piece.columns += run;
            q += dq, s += ds;
        }
        i = j;
    }
    close();
    return pieces;
}

bool is_trivial_self_alignment(const MA& ma)
{
    return ma.query_chunk == ma.subject_chunk && !ma.reverse && ma.query_start == ma.subject_start &&
           ma.query_end == ma.subject_end;
}

PairReport make_pair_report(const MA* head, const std::vector<uint8_t>& one_to_one_marks, const SequenceSet& query,
                            const std::vector<uint8_t>& query_reverse, const SequenceSet& subject, bool self_comparison)
{
    PairReport r;
    r.query_file = query.filename;
    r.subject_file = subject.filename;
    std::vector<RecordTally> query_tallies(static_cast<size_t>(query.nbchunks));
    std::vector<RecordTally> subject_tallies(static_cast<size_t>(subject.nbchunks));
    int64_t all = 0, kept = 0, identical = 0, columns = 0;
    size_t index = 0;
    for (const MA* ma = head; ma; ma = ma->next, ++index) {
        if (self_comparison && is_trivial_self_alignment(*ma)) continue;
        const bool one_to_one = index < one_to_one_marks.size() && (one_to_one_marks[index] == kMarkPrimary ||
                                                                    one_to_one_marks[index] == kMarkSupplementary);
        const int64_t qsize = query.chunksize[ma->query_chunk];
        const uint8_t* q = (ma->reverse ? query_reverse.data() : query.data.data()) + query.chunkstart[ma->query_chunk];
        const uint8_t* s = subject.data.data() + subject.chunkstart[ma->subject_chunk];
        RecordTally& qt = query_tallies[ma->query_chunk];
        RecordTally& st = subject_tallies[ma->subject_chunk];
        ++all, ++qt.alignments_all, ++st.alignments_all;
        if (one_to_one) ++kept, ++qt.alignments_one_to_one, ++st.alignments_one_to_one;
        for (const AlignedPiece& piece : aligned_pieces(*ma, alignment_columns_MA(q, s, *ma), qsize)) {
            qt.all.push_back(piece.query);
            st.all.push_back(piece.subject);
            if (!one_to_one) continue;
            qt.one_to_one.push_back(piece.query);
            st.one_to_one.push_back(piece.subject);
            qt.identical += piece.identical, qt.columns += piece.columns;
            st.identical += piece.identical, st.columns += piece.columns;
            identical += piece.identical, columns += piece.columns;
        }
    }
    r.text = std::string(kPairReportColumns) + "\n";
    r.query = side_lines(r.text, r, "query", query, query_tallies, all, kept, identical, columns);
    r.subject = side_lines(r.text, r, "subject", subject, subject_tallies, all, kept, identical, columns);
    return r;
}

std::string summarize_pair_report(const PairReport& r)
{
    std::string text = "* Pair report (one-to-one set " + std::to_string(r.query.alignments_one_to_one) +
                       " of " + std::to_string(r.query.alignments_all) + " alignments)\n";
    char line[512];
    for (const auto& [name, s] : {std::pair{&r.query_file, &r.query}, std::pair{&r.subject_file, &r.subject}}) {
        const double length = s->length > 0 ? static_cast<double>(s->length) : 1.0;
        std::snprintf(line, sizeof line,
                      "  \"%s\" : %" PRId64 " bp, %.2f%% aligned one-to-one (%.2f%% by all alignments), %" PRId64
                      " record(s) unaligned\n",
                      name->c_str(), s->length, 100.0 * static_cast<double>(s->aligned_one_to_one) / length,
                      100.0 * static_cast<double>(s->aligned_all) / length, s->unaligned_records);
        text += line;
    }
    text += "  one-to-one identity = " + identity_text(r.query) + "%\n";
    return text;
}
