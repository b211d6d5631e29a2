#include "output/run_reports.h"

#include <cstdio>
#include <string>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "sequence/sequence_set.h"
#include "stats/karlin_altschul.h"

namespace {

// GC percent of one set: the C and G shares of its base frequencies (the
// table of the statistics stage when it exists, else the set's own counts).
double gc_percent(const SequenceSet& set, int row)
{
    // Columns 1 and 2 of the table are C and G, as in base_count below; the row is 0 for the first
    // file and 1 for the second.
    if (gv_base_frequencies) return (gv_base_frequencies[row][1] + gv_base_frequencies[row][2]) * 100.0;
    // Only the four plain bases enter the sum, so other symbols do not lower the percentage.
    // Counts of 30, 20, 20 and 30 give 40.
    const int64_t sum = set.base_count[0] + set.base_count[1] + set.base_count[2] + set.base_count[3];
    if (sum == 0) return 50.0;  // equal frequencies, as the statistics stage assumes
    return static_cast<double>(set.base_count[1] + set.base_count[2]) / static_cast<double>(sum) * 100.0;
}

void print_first_file_line(const SequenceSet& set)
{
    const ParameterSet& p = gv_param;
    // selected_chunk is 1-based, and 0 means that no chunk was selected.
    if (p.selected_chunk != 0) {
        const int64_t index = static_cast<int64_t>(p.selected_chunk) - 1;
        // A selection beyond the last chunk is reported with size 0 instead of reading past the
        // end of chunksize.
        const long size =
            index < static_cast<int64_t>(set.chunksize.size()) ? static_cast<long>(set.chunksize[index]) : 0L;
        // The size is that of the selected chunk, but the GC share still describes the whole set.
        fprintf(stderr, "\"%s\", %ld chunk(s), selected chunk: %ld (size : %ld bp, GC: %2.2f%%)\n",
                set.filename.c_str(), static_cast<long>(set.nbchunks), static_cast<long>(p.selected_chunk), size,
                gc_percent(set, 0));
    } else {
        fprintf(stderr, "\"%s\", %ld chunk(s), (overall size : %ld bp, GC: %2.2f%%)\n", set.filename.c_str(),
                static_cast<long>(set.nbchunks), static_cast<long>(set.size), gc_percent(set, 0));
    }
}

// The format must take exactly three %ld values, in the order forward, reverse, total. Passing the
// field as a member pointer makes sure all three come from the same counter.
void print_counter(const char* format, const Feature& f, const Feature& r, int64_t Feature::*field)
{
    fprintf(stderr, format, static_cast<long>(f.*field), static_cast<long>(r.*field),
            static_cast<long>(f.*field + r.*field));
}

// Prints one worker's counters and times, f being its forward strand and r its reverse strand.
void print_worker_block(const Feature& f, const Feature& r)
{
    // Under this criterion the two single-hit lines appear and the chaining phase gets another
    // label; the counters themselves are read in the same way.
    const bool single_hits = gv_param.hitcriterion == 1;
    fputs("  ----\n", stderr);
    print_counter("  # keys removed     =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::keys_removed);
    fputs("  -\n", stderr);
    print_counter("  # single hit       =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::single_hit);
    if (single_hits) {
        print_counter("  # single hit tests =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::single_hit_tests);
        print_counter("  # single hit ext.s =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::single_hit_ext);
    }
    print_counter("  # chains built     =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::chains_built);
    print_counter("  # align. tested    =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::align_tested);
    print_counter("  # align. detected  =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::align_detected);
    fputs("  -\n", stderr);
    print_counter("  # grouping tests   =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::grouping_tests);
    print_counter("  # align. linked    =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::align_linked);
    print_counter("  # align. postpros  =   f:%9ld   r:%9ld   total:%9ld \n", f, r, &Feature::align_postpros);
    fputs("  ----\n", stderr);

    struct Phase {
        const char* label;
        int64_t Feature::*field;
    };
    const Phase phases[4] = {{"pre-proc.", &Feature::cpu_preproc},
                             {single_hits ? "ch./h.(+)" : "chain.(+)", &Feature::cpu_chain},
                             {"align.(-)", &Feature::cpu_align},
                             {"post-pro.", &Feature::cpu_postproc}};
    double block_total = 0.0;
    // The times are kept in microseconds, hence the division to get seconds. The block total must
    // be complete before the next loop can work out shares.
    for (const Phase& phase : phases) block_total += static_cast<double>(f.*phase.field + r.*phase.field) / 1000000.0;
    for (const Phase& phase : phases) {
        const double fs = static_cast<double>(f.*phase.field) / 1000000.0;
        const double rs = static_cast<double>(r.*phase.field) / 1000000.0;
        const double total = static_cast<double>(f.*phase.field + r.*phase.field) / 1000000.0;
        // The small addend prevents a division of zero by zero when neither strand has used any
        // time. The cast cuts off decimals, so shares may add up to less than 100: a phase that
        // took all of 2 seconds comes out as 99.
        const long share = static_cast<long>(total / (block_total + 0.000001) * 100.0);
        fprintf(stderr, "  %s cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n", phase.label, fs, rs, total,
                share);
    }
}


}  // namespace

void print_soft_masking_line()
{
    const ParameterSet& p = gv_param;
    std::string masks;
    for (const auto& files : p.mask_files)
        for (const std::string& file : files) masks += (masks.empty() ? " " : ", ") + ("\"" + file + "\"");
    if (!p.preset_lowercase && masks.empty()) return;
    fprintf(stderr, "  soft-masking : seeds skip lowercase bases (%s%s%s)\n", p.preset_lowercase ? "the preset" : "",
            p.preset_lowercase && !masks.empty() ? ", " : "", masks.empty() ? "" : ("--mask" + masks).c_str());
}

void print_parameter_header()
{
    const ParameterSet& p = gv_param;
    fputs("\n", stderr);
    fputs("-------------------------------------------------------------------------------\n", stderr);
    if (gv_nb_files < 2) {
        fputs("  DNA file : ", stderr);
        print_first_file_line(gv_query_set);
    } else {
        fputs("  first DNA file : ", stderr);
        print_first_file_line(gv_query_set);
        const SequenceSet& second = gp_subject_set ? *gp_subject_set : gv_query_set;
        fputs("  second DNA file : ", stderr);
        fprintf(stderr, "\"%s\"  %ld chunk(s), (overall size : %ld bp,  GC: %2.2f%%)\n\n", second.filename.c_str(),
                static_cast<long>(second.nbchunks), static_cast<long>(second.size), gc_percent(second, 1));
    }
    fputs("* Parameters\n", stderr);
    for (int i = 0; i < gv_nb_motifs; ++i)
        fprintf(stderr, "  seed[%ld]: pattern = \"%s\", weight = %ld bits, span = %ld bases\n", static_cast<long>(i),
                gp_motif[i].c_str(), static_cast<long>(gv_motif_weight[i]), static_cast<long>(gv_motif_span[i]));
    fprintf(stderr, " original substitution costs (match,mismatch,transition,other) = %ld,%ld,%ld,%ld\n",
            static_cast<long>(p.cost_match), static_cast<long>(p.cost_transversion),
            static_cast<long>(p.cost_transition), static_cast<long>(p.cost_other));
    for (int r = 0; r < 4; ++r) {
        fputs("\t", stderr);
        for (int c = 0; c < 4; ++c) fprintf(stderr, c ? ",%2ld" : "%2ld", static_cast<long>(gv_matrix[r][c]));
        fputs("\n", stderr);
    }
    fprintf(stderr, "  gap costs (open,extend) = %ld,%ld\n", static_cast<long>(p.gap_open),
            static_cast<long>(p.gap_extend));
    fprintf(stderr, "  x-drop cost = %ld\n", static_cast<long>(p.xdrop));
    fprintf(stderr, "  mutation rate = %ld%%\n", static_cast<long>(p.mutation_rate));
    fprintf(stderr, "  indels rate = %ld%%\n", static_cast<long>(p.indel_rate));
    fprintf(stderr, "  tolerance  = %ld%%\n", static_cast<long>(p.alpha));
    print_soft_masking_line();
}

void print_statistics_report(Feature* const features[4], int selected_worker, int64_t real_time)
{
    const ParameterSet& p = gv_param;
    fputs("* Statistical parameters\n", stderr);
    fprintf(stderr, "  lambda = %g\n", p.lambda);
    fprintf(stderr, "  K      = %g\n", p.K);
    fprintf(stderr, "  rho    = %ld\n", static_cast<long>(gv_rho));
    fprintf(stderr, "  delta  = %ld\n", static_cast<long>(gv_delta));

    // Static because the lambda below returns a reference to it.
    static const Feature kIdle{};  // a strand that never ran shows zeros
    // Both a null array and a null entry are accepted and read as an idle strand.
    auto feature = [&](int i) -> const Feature& { return features && features[i] ? *features[i] : kIdle; };
    for (int worker = 0; worker < 2; ++worker) {
        // A negative selected_worker shows both workers. With 1, only the second block is printed,
        // from entries 2 and 3.
        if (selected_worker >= 0 && worker != selected_worker) continue;
        print_worker_block(feature(2 * worker), feature(2 * worker + 1));
    }
    fprintf(stderr, "     real-time spent = %ds\n", static_cast<int>(real_time));
}
