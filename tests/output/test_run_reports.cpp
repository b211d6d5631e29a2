/*
 * Checks the text that the parameter header and the statistics report write to stderr, character
 * for character. The fixture saves the process-wide records, fills them with small known values,
 * and restores them after each test. Tests then change single globals, call header() or report(),
 * which capture stderr around one call, and compare with literal text. The statistics tests also
 * pass in per-worker, per-strand counters whose values make each line recognisable.
 */
#include "output/run_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "sequence/sequence_set.h"
#include "stats/karlin_altschul.h"

namespace {

const std::string kRule = "-------------------------------------------------------------------------------\n";

// Sets the process-wide records the reports read, and puts them back after.
class RunReports : public testing::Test {
protected:
    // Every global overwritten in the second half is copied in the first; one added to the second
    // half needs its copy here and its restore in TearDown.
    void SetUp() override
    {
        saved_param_ = gv_param;
        saved_query_ = gv_query_set;
        saved_subject_ = gv_subject_storage;
        saved_subject_ref_ = gp_subject_set;
        saved_files_ = gv_nb_files;
        saved_frequencies_ = gv_base_frequencies;
        saved_rho_ = gv_rho;
        saved_delta_ = gv_delta;
        saved_nb_motifs_ = gv_nb_motifs;
        for (int i = 0; i < 2; ++i) {
            saved_motif_[i] = gp_motif[i];
            saved_weight_[i] = gv_motif_weight[i];
            saved_span_[i] = gv_motif_span[i];
        }
        // Covers just the 4 by 4 corner that this fixture overwrites.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) saved_matrix_[r][c] = gv_matrix[r][c];

        // The defaults of ParameterSet are what kParameters spells out, costs, gaps, x-drop and
        // rates alike, so changing a default means changing that text.
        gv_param = ParameterSet{};
        gv_query_set = SequenceSet{};
        gv_query_set.filename = "dir/query.fa";
        // Equals the sum of the chunk sizes, 1000 + 200 + 34. No bases are stored, since the
        // header takes its sizes from these fields and its GC figures from gv_base_frequencies.
        gv_query_set.size = 1234;
        gv_query_set.nbchunks = 3;
        gv_query_set.chunksize = {1000, 200, 34};
        gv_subject_storage = SequenceSet{};
        gv_subject_storage.filename = "subject.fa";
        gv_subject_storage.size = 98765;
        gv_subject_storage.nbchunks = 1;
        gv_subject_storage.chunksize = {98765};
        // With a single file the subject set is the query set itself; the layout test repoints
        // this when it sets two files.
        gp_subject_set = &gv_query_set;
        gv_nb_files = 1;
        // gv_base_frequencies is a pointer to row pointers, which a two-dimensional array does not
        // convert to, hence the separate row array. Both arrays belong to the fixture, so TearDown
        // must put the old pointer back before they go away.
        frequency_rows_[0] = frequencies_[0];
        frequency_rows_[1] = frequencies_[1];
        gv_base_frequencies = frequency_rows_;
        gv_nb_motifs = 2;
        gp_motif[0] = "###-#@-##@##";
        gp_motif[1] = "###--#-#--#-###";
        // The weight is in bits and fits two per # and one per @: the first pattern has 8 and 2,
        // giving 18, the second has 9 and none, also 18. The span is the pattern's length, 12 and
        // 15.
        gv_motif_weight[0] = gv_motif_weight[1] = 18;
        gv_motif_span[0] = 12;
        gv_motif_span[1] = 15;
        // Fixed values that do not follow from the cost parameters, so the printed matrix can be
        // told apart from the line of original costs.
        const int32_t block[4][4] = {{4, -4, -3, -12}, {-4, 5, -4, -3}, {-3, -4, 5, -4}, {-12, -3, -4, 4}};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) gv_matrix[r][c] = block[r][c];
        gv_rho = 135;
        gv_delta = 6;
    }

    void TearDown() override
    {
        gv_param = saved_param_;
        gv_query_set = saved_query_;
        gv_subject_storage = saved_subject_;
        gp_subject_set = saved_subject_ref_;
        gv_nb_files = saved_files_;
        gv_base_frequencies = saved_frequencies_;
        gv_rho = saved_rho_;
        gv_delta = saved_delta_;
        gv_nb_motifs = saved_nb_motifs_;
        for (int i = 0; i < 2; ++i) {
            gp_motif[i] = saved_motif_[i];
            gv_motif_weight[i] = saved_weight_[i];
            gv_motif_span[i] = saved_span_[i];
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) gv_matrix[r][c] = saved_matrix_[r][c];
    }

    // Returns what print_parameter_header writes to stderr for the globals as they stand at the
    // call.
    static std::string header()
    {
        testing::internal::CaptureStderr();
        print_parameter_header();
        return testing::internal::GetCapturedStderr();
    }

    // features holds forward then reverse for worker 0, followed by the same pair for worker 1. A
    // selected_worker of -1 reports both workers, and 0 or above picks one. real_time is printed
    // as whole seconds.
    static std::string report(Feature* const features[4], int selected_worker, int64_t real_time)
    {
        testing::internal::CaptureStderr();
        print_statistics_report(features, selected_worker, real_time);
        return testing::internal::GetCapturedStderr();
    }

    // A: 0.1, C: 0.2, G: 0.3, T: 0.4 (GC 50%); second set GC 37.5%.
    double frequencies_[2][4] = {{0.1, 0.2, 0.3, 0.4}, {0.3125, 0.25, 0.125, 0.3125}};
    double* frequency_rows_[2] = {};

private:
    ParameterSet saved_param_;
    SequenceSet saved_query_, saved_subject_;
    const SequenceSet* saved_subject_ref_ = nullptr;
    int32_t saved_files_ = 0;
    double** saved_frequencies_ = nullptr;
    int32_t saved_rho_ = 0, saved_delta_ = 0, saved_nb_motifs_ = 0;
    std::string saved_motif_[2];
    int32_t saved_weight_[2] = {}, saved_span_[2] = {};
    int32_t saved_matrix_[4][4] = {};
};

// Matrix entries are padded to two characters, so 4 gets a leading space and -12 widens its row.
// The cost labelled mismatch is cost_transversion, as the test with changed parameters shows by
// printing its -3 in second place.
const std::string kParameters =
    "* Parameters\n"
    "  seed[0]: pattern = \"###-#@-##@##\", weight = 18 bits, span = 12 bases\n"
    "  seed[1]: pattern = \"###--#-#--#-###\", weight = 18 bits, span = 15 bases\n"
    " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n"
    "\t 4,-4,-3,-12\n"
    "\t-4, 5,-4,-3\n"
    "\t-3,-4, 5,-4\n"
    "\t-12,-3,-4, 4\n"
    "  gap costs (open,extend) = -16,-4\n"
    "  x-drop cost = 25\n"
    "  mutation rate = 25%\n"
    "  indels rate = 8%\n"
    "  tolerance  = 5%\n";

// selected_chunk counts from 1, so 3 shows the 34 bases of the last chunk. The GC figure stays
// that of the whole set, 0.2 + 0.3 = 50%, even then. With two files, the second is described in
// full whatever is selected, and an empty line follows it.
TEST_F(RunReports, ParameterHeaderForEachFileLayout)
{
    struct Case {
        int files;
        int32_t selected_chunk;
        std::string files_text;
    } cases[] = {
        {1, 0, "  DNA file : \"dir/query.fa\", 3 chunk(s), (overall size : 1234 bp, GC: 50.00%)\n"},
        {1, 3, "  DNA file : \"dir/query.fa\", 3 chunk(s), selected chunk: 3 (size : 34 bp, GC: 50.00%)\n"},
        {2, 0,
         "  first DNA file : \"dir/query.fa\", 3 chunk(s), (overall size : 1234 bp, GC: 50.00%)\n"
         "  second DNA file : \"subject.fa\"  1 chunk(s), (overall size : 98765 bp,  GC: 37.50%)\n\n"},
        {2, 2,
         "  first DNA file : \"dir/query.fa\", 3 chunk(s), selected chunk: 2 (size : 200 bp, GC: 50.00%)\n"
         "  second DNA file : \"subject.fa\"  1 chunk(s), (overall size : 98765 bp,  GC: 37.50%)\n\n"},
    };
    for (const auto& c : cases) {
        gv_nb_files = c.files;
        gp_subject_set = c.files == 2 ? &gv_subject_storage : &gv_query_set;
        gv_param.selected_chunk = c.selected_chunk;
        EXPECT_EQ(header(), "\n" + kRule + c.files_text + kParameters) << c.files << " " << c.selected_chunk;
    }
}

// Moves each printed parameter off its default, so a value that was fixed in the text or taken
// from the wrong field would show. The matrix lines keep the fixture's numbers although the costs
// change, because they come from gv_matrix. With gv_nb_motifs at 1, no seed[1] line appears.
TEST_F(RunReports, ParameterHeaderShowsTheParametersInForce)
{
    gv_param.cost_match = 1;
    gv_param.cost_transversion = -3;
    gv_param.cost_transition = -2;
    gv_param.cost_other = -7;
    gv_param.gap_open = -5;
    gv_param.gap_extend = -1;
    gv_param.xdrop = 100;
    gv_param.mutation_rate = 0;
    gv_param.indel_rate = 100;
    gv_param.alpha = 99;
    gv_nb_motifs = 1;
    gp_motif[0] = "#@-";
    gv_motif_weight[0] = 3;
    gv_motif_span[0] = 3;
    const std::string text = header();
    const std::string expected =
        "* Parameters\n"
        "  seed[0]: pattern = \"#@-\", weight = 3 bits, span = 3 bases\n"
        " original substitution costs (match,mismatch,transition,other) = 1,-3,-2,-7\n"
        "\t 4,-4,-3,-12\n"
        "\t-4, 5,-4,-3\n"
        "\t-3,-4, 5,-4\n"
        "\t-12,-3,-4, 4\n"
        "  gap costs (open,extend) = -5,-1\n"
        "  x-drop cost = 100\n"
        "  mutation rate = 0%\n"
        "  indels rate = 100%\n"
        "  tolerance  = 99%\n";
    // Stops the test on a short text, where the subtraction below would wrap around. Only the tail
    // is compared, as the file lines have their own test.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

// Gives the ten counters the consecutive values base + 1 to base + 10, so two swapped fields would
// change the report. The four times are in microseconds: 1500000 prints as 1.50s.
Feature make_feature(int64_t base, int64_t pre, int64_t chain, int64_t align, int64_t post)
{
    Feature f;
    f.keys_removed = base + 1;
    f.single_hit = base + 2;
    f.single_hit_tests = base + 3;
    f.single_hit_ext = base + 4;
    f.chains_built = base + 5;
    f.align_tested = base + 6;
    f.align_detected = base + 7;
    f.grouping_tests = base + 8;
    f.align_linked = base + 9;
    f.align_postpros = base + 10;
    f.cpu_preproc = pre;
    f.cpu_chain = chain;
    f.cpu_align = align;
    f.cpu_postproc = post;
    return f;
}

TEST_F(RunReports, StatisticsReportBlocksPerWorker)
{
    gv_param.lambda = 0.17758234;
    gv_param.K = 0.1621;
    // Worker 0: times 1.5 + 0.5, 1 + 0, 0 + 0, 1 + 0 seconds: 4 s in all, so
    // the 2 s of pre-processing are 2 / 4.000001 = 49.99...%.
    Feature w0f = make_feature(0, 1500000, 1000000, 0, 1000000);
    Feature w0r = make_feature(100, 500000, 0, 0, 0);
    // Puts the counters around five thousand million, beyond 32 bits, so a narrowing anywhere in
    // the sums or the formatting would show.
    Feature w1f = make_feature(4999999990LL, 0, 0, 0, 0);
    Feature w1r = make_feature(0, 0, 0, 0, 0);
    Feature* features[4] = {&w0f, &w0r, &w1f, &w1r};

    const std::string stats =
        "* Statistical parameters\n"
        "  lambda = 0.177582\n"
        "  K      = 0.1621\n"
        "  rho    = 135\n"
        "  delta  = 6\n";
    // Percentages are cut, not rounded: 49.99 prints as 49 and 24.99 as 24. Counts are
    // right-aligned in nine characters.
    const std::string worker0 =
        "  ----\n"
        "  # keys removed     =   f:        1   r:      101   total:      102 \n"
        "  -\n"
        "  # single hit       =   f:        2   r:      102   total:      104 \n"
        "  # chains built     =   f:        5   r:      105   total:      110 \n"
        "  # align. tested    =   f:        6   r:      106   total:      112 \n"
        "  # align. detected  =   f:        7   r:      107   total:      114 \n"
        "  -\n"
        "  # grouping tests   =   f:        8   r:      108   total:      116 \n"
        "  # align. linked    =   f:        9   r:      109   total:      118 \n"
        "  # align. postpros  =   f:       10   r:      110   total:      120 \n"
        "  ----\n"
        "  pre-proc. cpu-time =   f:    1.50s   r:    0.50s   total:    2.00s [49%]\n"
        "  chain.(+) cpu-time =   f:    1.00s   r:    0.00s   total:    1.00s [24%]\n"
        "  align.(-) cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
        "  post-pro. cpu-time =   f:    1.00s   r:    0.00s   total:    1.00s [24%]\n";
    // Criterion 1 adds the two single hit lines for tests and extensions and relabels the chaining
    // time "ch./h.(+)". Ten-digit counts outgrow the nine-character column and push the line
    // wider. All times are zero here, and the small term added to the total keeps the shares at 0%
    // instead of dividing by zero.
    const std::string worker1_criterion1 =
        "  ----\n"
        "  # keys removed     =   f:4999999991   r:        1   total:4999999992 \n"
        "  -\n"
        "  # single hit       =   f:4999999992   r:        2   total:4999999994 \n"
        "  # single hit tests =   f:4999999993   r:        3   total:4999999996 \n"
        "  # single hit ext.s =   f:4999999994   r:        4   total:4999999998 \n"
        "  # chains built     =   f:4999999995   r:        5   total:5000000000 \n"
        "  # align. tested    =   f:4999999996   r:        6   total:5000000002 \n"
        "  # align. detected  =   f:4999999997   r:        7   total:5000000004 \n"
        "  -\n"
        "  # grouping tests   =   f:4999999998   r:        8   total:5000000006 \n"
        "  # align. linked    =   f:4999999999   r:        9   total:5000000008 \n"
        "  # align. postpros  =   f:5000000000   r:       10   total:5000000010 \n"
        "  ----\n"
        "  pre-proc. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
        "  ch./h.(+) cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
        "  align.(-) cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
        "  post-pro. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n";

    gv_param.hitcriterion = 2;
    const std::string both = report(features, -1, 7);
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test:
    // statistics first, then worker 0.
    ASSERT_EQ(both.rfind(stats + worker0, 0), 0u) << both;
    // Worker 1 under criterion 2: no single-hit test lines, "chain.(+)".
    EXPECT_EQ(both.find("single hit tests"), std::string::npos);
    EXPECT_EQ(both.find("ch./h.(+)"), std::string::npos);
    // The closing line is 26 characters long with its newline, for a one-digit time.
    EXPECT_EQ(both.substr(both.size() - 26), "     real-time spent = 7s\n");

    gv_param.hitcriterion = 1;
    // Compares the complete report, which also proves that choosing worker 1 leaves worker 0 out.
    EXPECT_EQ(report(features, 1, 0), stats + worker1_criterion1 + "     real-time spent = 0s\n");
}

// A null feature counts as zero in every line, and both workers still get their full block. The
// parameters 0.2 and 0.1 print without trailing zeros.
TEST_F(RunReports, StrandsThatNeverRanShowZeros)
{
    gv_param.lambda = 0.2;
    gv_param.K = 0.1;
    Feature* features[4] = {nullptr, nullptr, nullptr, nullptr};
    const std::string zero_block =
        "  ----\n"
        "  # keys removed     =   f:        0   r:        0   total:        0 \n"
        "  -\n"
        "  # single hit       =   f:        0   r:        0   total:        0 \n"
        "  # chains built     =   f:        0   r:        0   total:        0 \n"
        "  # align. tested    =   f:        0   r:        0   total:        0 \n"
        "  # align. detected  =   f:        0   r:        0   total:        0 \n"
        "  -\n"
        "  # grouping tests   =   f:        0   r:        0   total:        0 \n"
        "  # align. linked    =   f:        0   r:        0   total:        0 \n"
        "  # align. postpros  =   f:        0   r:        0   total:        0 \n"
        "  ----\n"
        "  pre-proc. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
        "  chain.(+) cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
        "  align.(-) cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
        "  post-pro. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n";
    EXPECT_EQ(report(features, -1, 12),
              "* Statistical parameters\n  lambda = 0.2\n  K      = 0.1\n  rho    = 135\n  delta  = 6\n" + zero_block +
                  zero_block + "     real-time spent = 12s\n");
}

}  // namespace
