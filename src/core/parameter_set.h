// The run's options and derived values: one process-wide record, written by
// the main thread while the command line is read and the inputs prepared, and
// read-only once the workers start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct MA;

// A sort key maps an MA to a non-negative 31-bit integer; larger keys first.
using MAKeyFunction = uint32_t (*)(const MA*);

constexpr int32_t kMaxThreads = 1024;

struct ParameterSet {
    int32_t matrix_presets[5][4] = {
        {1, -3, -2, -3}, {2, -3, -2, -3}, {3, -3, -2, -3}, {5, -4, -3, -4}, {5, -4, -2, -4}};
    int32_t gap_presets[5][2] = {{-8, -2}, {-12, -4}, {-16, -4}, {-16, -4}, {-16, -4}};
    int32_t gap_open = -16;
    int32_t gap_extend = -4;
    int32_t cost_match = 5;
    int32_t cost_transversion = -4;
    int32_t cost_transition = -3;
    int32_t cost_other = -4;
    int32_t matrix_index = 3;
    double K = -1.0;
    double lambda = -1.0;
    int32_t xdrop = 25;
    double trim = 0.001;
    int32_t mutation_rate = 25;
    double mutation_prob = 0.0;
    int32_t indel_rate = 8;
    double indel_prob = 0.0;
    int32_t alpha = 5;
    double alpha_prob = 0.0;
    int32_t hitcriterion = 2;
    int32_t strand_mode = 2;
    int32_t display_mode = 1;
    // --format: an interchange format that replaces the -d layout.
    int32_t output_format = 0;  // kLayoutDisplay, kLayoutPaf, kLayoutSam or kLayoutMaf
    int32_t nb_output = 1000000;
    int32_t tandem_distance = 16;
    double entropy_min = 2.8;
    double evalue_threshold = 10.0;
    int32_t window_min = 64;
    int32_t window_max = 65536;
    double window_coef = 16.0;
    int32_t sort_mode = 70;
    MAKeyFunction sort_key = nullptr;   // installed by the driver (key of units digit 0)
    int32_t sort_chunk_mode = 7;
    MAKeyFunction chunk_key = nullptr;  // installed by the driver (key of tens digit 7)
    int32_t selected_chunk = 0;
    int32_t threads = 0;  // --threads; 0: the processors of the affinity mask
    bool lowercase_mask = false;
    bool full_matrix = false;
    int32_t max_cost = 0;
    // Long-only options, outside the usage text.
    bool first_word_names = false;  // --first-word-names: chunks named by the header's first word
    bool quiet = false;             // --quiet: standard error keeps warnings and errors only
    bool composition_stats = false;  // --composition-stats: scores rescaled to their columns' composition
    bool locally_maximal = false;    // --locally-maximal: MAs trimmed to their best-scoring stretch
    bool overwrite_fasta = false;    // --overwrite-fasta: a results file may replace a FASTA file
    // Results stream; nullptr means standard output, or a regular -o file
    // (output_target) not yet created: it is written beside its target and
    // renamed onto it when complete.
    FILE* output = nullptr;
    std::string output_target;
    std::string output_temporary;  // the file beside output_target being written
    std::string output_name;
    // The command line as given, words joined by blanks (the SAM @PG line).
    std::string command_line;

    // --records: the first-file records searched with -S 0, 1-based and
    // inclusive; 0 and 0 mean every record.
    int32_t first_record = 0;
    int32_t last_record = 0;
    // --query-space, --subject-space, --search-space: m and n of the search
    // space of the threshold and of every E-value; 0 means taken from the inputs.
    int64_t search_query_size = 0;
    int64_t search_subject_size = 0;
    // --save-results: the shard file written instead of the printed results
    // (like -o, a regular file is written beside its target and renamed onto
    // it; nullptr until then).
    FILE* save_results = nullptr;
    std::string save_results_name;
    // --merge: shard files whose results are printed instead of a search.
    std::vector<std::string> merge_names;
    // --list-records: print the first file's records (number, name, size) and stop.
    bool list_records = false;

    // Genome comparison, applied to the final list where it is printed (in a
    // search or a --merge, never in a --save-results file): the filters
    // first, then the --keep rule.
    double min_identity = 0.0;       // --min-identity, percent of alignment columns
    int64_t min_length = 0;          // --min-length, alignment columns
    double min_query_cover = 0.0;    // --min-query-cover, percent of the query record
    double min_subject_cover = 0.0;  // --min-subject-cover, percent of the subject record
    int32_t keep_rule = 0;           // --keep: kKeepAll, kKeepQueryBest, kKeepSubjectBest or kKeepOneToOne
    double keep_overlap = 100.0;     // --keep-overlap: percent of an alignment that may lie on taken bases
    bool mark = false;               // --mark: alignments not kept stay, marked secondary
    std::string report_name;         // --report: the pair report's file
    bool last_header = false;        // --last-header: MAF with LAST's header of score parameters
};

enum KeepRule : int32_t { kKeepAll = 0, kKeepQueryBest = 1, kKeepSubjectBest = 2, kKeepOneToOne = 3 };

enum OutputLayout : int32_t { kLayoutDisplay = 0, kLayoutPaf = 1, kLayoutSam = 2, kLayoutMaf = 3 };

extern ParameterSet gv_param;

// The results stream: the -o file, or standard output.
inline FILE* results_stream() { return gv_param.output ? gv_param.output : stdout; }
