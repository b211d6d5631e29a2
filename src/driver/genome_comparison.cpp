#include "driver/genome_comparison.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/options.h"
#include "driver/results_file.h"
#include "output/pair_report.h"
#include "post/alignment_filters.h"
#include "post/one_to_one.h"
#include "sequence/sequence_set.h"

void check_comparison_options()
{
    const ParameterSet& p = gv_param;
    if (p.mark && p.keep_rule == kKeepAll) usage_error("\"--mark\" needs --keep query-best, subject-best or one-to-one");
    if (p.mark && p.output_format == kLayoutDisplay && p.display_mode == 5)
        usage_error("\"--mark\" has no column to mark in PSL (-d 5): choose another format");
    if (p.last_header && p.output_format != kLayoutMaf) usage_error("\"--last-header\" needs --format maf");
    if (!p.report_name.empty() && saving_results())
        usage_error("\"--report\" is written by the run that prints the results: give it to the --merge run, not "
                    "to a --save-results one");
}

namespace {

// The report's one-to-one set. In a self-comparison the trivial alignments
// would take every base of their records: the set is chosen among the others.
std::vector<uint8_t> report_marks(const std::vector<const MA*>& mas, const std::vector<uint8_t>& one_to_one,
                                  bool self_comparison)
{
    if (!self_comparison) return one_to_one;
    std::vector<const MA*> others;
    for (const MA* ma : mas)
        if (!is_trivial_self_alignment(*ma)) others.push_back(ma);
    const std::vector<uint8_t> chosen =
        select_best(others, kKeepOneToOne, gv_param.keep_overlap, gv_query_set.chunksize);
    std::vector<uint8_t> marks(mas.size(), kMarkNone);
    for (size_t i = 0, j = 0; i < mas.size(); ++i)
        if (!is_trivial_self_alignment(*mas[i])) marks[i] = chosen[j++];
    return marks;
}

}  // namespace

MAList select_printed_results(MAList list, PairReportText& report)
{
    const ParameterSet& p = gv_param;
    const SequenceSet& query = gv_query_set;
    const SequenceSet& subject = *gp_subject_set;
    const AlignmentBounds bounds{p.min_identity, p.min_length, p.min_query_cover, p.min_subject_cover};
    if (bounds.any()) list = filter_alignments(list, bounds, query.chunksize, subject.chunksize);
    const bool reporting = !p.report_name.empty();
    if (!reporting && p.keep_rule == kKeepAll) return list;

    std::vector<const MA*> mas;
    for (const MA* ma = list.head; ma; ma = ma->next) mas.push_back(ma);
    std::vector<uint8_t> one_to_one;
    if (reporting || p.keep_rule == kKeepOneToOne)
        one_to_one = select_best(mas, kKeepOneToOne, p.keep_overlap, query.chunksize);
    if (reporting) {
        const bool self_comparison = gv_nb_files == 1;
        const PairReport pair = make_pair_report(list.head, report_marks(mas, one_to_one, self_comparison), query,
                                                 gv_data_rev, subject, self_comparison);
        report.table = pair.text;
        report.summary = summarize_pair_report(pair);
    }
    if (p.keep_rule == kKeepAll) return list;

    const std::vector<uint8_t> marks = p.keep_rule == kKeepOneToOne
                                           ? one_to_one
                                           : select_best(mas, static_cast<KeepRule>(p.keep_rule), p.keep_overlap,
                                                         query.chunksize);
    return retain_alignments(list, [&](MA& ma, size_t index) {
        ma.mark = p.mark ? marks[index] : static_cast<uint8_t>(kMarkNone);
        return p.mark || is_kept(marks[index]);
    });
}

void write_pair_report(const PairReportText& report)
{
    const std::string& name = gv_param.report_name;
    if (name.empty()) return;
    FILE* out = name == "-" ? stdout : std::fopen(name.c_str(), "w");
    if (!out) input_error("* Error : Can't create the pair report \"%s\" : %s\n", name.c_str(), std::strerror(errno));
    const bool written = std::fwrite(report.table.data(), 1, report.table.size(), out) == report.table.size();
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    if (!written || !closed)
        input_error("* Error : Can't write the pair report \"%s\" : %s\n", name.c_str(), std::strerror(errno));
}
