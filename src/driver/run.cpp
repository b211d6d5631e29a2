// The phases of a run, in order: defaults, command line, preparation, chunk
// selection, search, results, reports.
#include "driver/run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "driver/genome_comparison.h"
#include "driver/options.h"
#include "driver/results_file.h"
#include "driver/scoring.h"
#include "driver/shard_merge.h"
#include "driver/thread_pool.h"
#include "driver/workers.h"
#include "extend/ma_records.h"
#include "output/interchange_formats.h"
#include "output/result_formats.h"
#include "output/run_reports.h"
#include "output/saved_results.h"
#include "post/sorting.h"
#include "seed/scan.h"
#include "seed/seed_patterns.h"
#include "sequence/sequence_set.h"
#include "stats/karlin_altschul.h"
#include "stats/sensitivity.h"

namespace {

// Standard input closed by the caller (<&-): "-" cannot be read.
bool g_standard_input_closed = false;

void start_up()
{
    // A closed descriptor 0 would be reused by the first input opened, and
    // "-" would then read that file: it gets /dev/null instead.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF) {
        g_standard_input_closed = true;
        const int fd = open("/dev/null", O_RDONLY);
        if (fd > STDIN_FILENO) close(fd);
    }
    // A closed results pipe must show up as a write error, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) is a full disk: the write fails with
    // EFBIG and is reported, and a results file beside its target goes.
    std::signal(SIGXFSZ, SIG_IGN);
    install_default_motifs();
    build_cost_matrix();
    gv_param.sort_key = sort_key_of_digit(gv_param.sort_mode % 10);
    gv_param.chunk_key = chunk_key_of_digit(gv_param.sort_chunk_mode);
}

// An input file as the command line gives it, opened once: a named pipe or
// standard input could not be opened a second time.
struct InputFile {
    std::string name;
    // Stays -1 until the file is open.
    int descriptor = -1;
};

void read_command_line(int argc, char** argv, std::vector<InputFile>& inputs)
{
    for (int index = 0; index < argc; ++index) {
        if (index > 0) gv_param.command_line += ' ';
        gv_param.command_line += argv[index];
    }
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        const bool standard_input = std::strcmp(argument, "-") == 0;
        if (argument[0] == '-' && !standard_input) {
            parse_option(argc, argv, index);
            continue;
        }
        if (inputs.size() == 2) usage_error(std::string("Too many files : \"") + argument + "\" is the third one ...");
        if (standard_input && !inputs.empty() && inputs[0].name == "-")
            usage_error("standard input (\"-\") can be only one of the two files");
        if (standard_input && g_standard_input_closed)
            usage_error("Can't open file \"-\" : standard input is closed");
        InputFile input{argument, -1};
        input.descriptor = standard_input ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                          : open(argument, O_RDONLY | O_CLOEXEC);
        if (input.descriptor < 0) usage_error("Can't open file \"" + input.name + "\" : " + std::strerror(errno));
        inputs.push_back(input);
    }
    // Standard input can be read once: by one FASTA file or one shard file.
    int readers = 0;
    for (const InputFile& input : inputs) readers += input.name == "-";
    for (const std::string& name : gv_param.merge_names) readers += name == "-";
    if (readers > 1 && !gv_param.merge_names.empty())
        usage_error("standard input (\"-\") can be only one of the files");
    if (g_standard_input_closed && std::count(gv_param.merge_names.begin(), gv_param.merge_names.end(), "-") > 0)
        usage_error("Can't open file \"-\" : standard input is closed");
}

void prepare(const std::vector<InputFile>& inputs)
{
    ParameterSet& p = gv_param;
    if (inputs.empty()) usage_error("No file found ... give at least one file ...");
    for (const InputFile& input : inputs) check_results_file_against(input.name, input.descriptor);
    check_results_file_content();

    if (p.lowercase_mask)
        for (int code = 16; code < 32; ++code) seed_excluded[code] = 1;

    p.mutation_prob = p.mutation_rate / 100.0;
    p.indel_prob = p.indel_rate / 100.0;
    p.alpha_prob = p.alpha / 100.0;
    gv_rho = waiting_time_distrib_2(1.0 - p.mutation_prob, gv_motif_weight[0] / 2, p.alpha_prob);
    gv_delta = compute_delta(p.indel_prob, gv_rho, p.alpha_prob);
    gv_rho_delta = gv_rho + gv_delta + 1;
    initialise_deltashift();

    const ChunkNaming naming = p.first_word_names ? ChunkNaming::kFirstWord : ChunkNaming::kWholeHeader;
    CreateData(inputs[0].name, inputs[0].descriptor, gv_query_set, kMaxChunkSize, naming);
    gv_nb_files = static_cast<int32_t>(inputs.size());
    if (gv_nb_files == 2) {
        CreateData(inputs[1].name, inputs[1].descriptor, gv_subject_storage, kMaxChunkSize, naming);
        gp_subject_set = &gv_subject_storage;
    } else {
        gp_subject_set = &gv_query_set;
    }
    const SequenceSet& query = gv_query_set;
    const SequenceSet& subject = *gp_subject_set;
    if (p.output_format != kLayoutDisplay && !saving_results())
        check_interchange_names(query, subject, p.output_format);

    gv_dots = ComputeDotsTable(query, p.strand_mode == 2 ? 40 : 80);

    int64_t trinucleotides[128];
    for (int i = 0; i < 64; ++i) {
        trinucleotides[i] = query.trinucleotide_count[i];
        trinucleotides[64 + i] = subject.trinucleotide_count[i];
    }
    gv_trinucleotide_background = computeWordMutationProbabilities(trinucleotides);
    int64_t bases[8];
    for (int i = 0; i < 4; ++i) {
        bases[i] = query.base_count[i];
        bases[4 + i] = subject.base_count[i];
    }
    gv_base_frequencies = compute_base_frequencies(bases);
    gv_joint_probabilities = compute_joint_probabilities(gv_base_frequencies);

    if (!p.full_matrix && adjust_matrix_to_composition(gv_joint_probabilities))
        warning("substitution matrix was modified due to sequences composition bias");
    check_score_range(query, subject);
    if (p.lambda < 0 && p.K < 0) {
        p.lambda = compute_lambda(gv_joint_probabilities);
        p.K = computeK(gv_joint_probabilities, p.lambda);
    }
    if (p.strand_mode != 0) gv_data_rev = CreateDataReverseComplement(query);
}

// The first-set chunks to search. A record shorter than the shortest seed
// span holds no seed word: with -S n that is an error; with -S 0 such records
// cannot align and are skipped before any worker starts.
std::vector<int32_t> select_chunks()
{
    const SequenceSet& query = gv_query_set;
    const int32_t selected = gv_param.selected_chunk;
    const std::string too_small = "selected query chunk \"" + query.filename +
                                  "\" is too small to be indexed, please change the seed with the -p ##-# parameter";
    std::vector<int32_t> chunks;
    if (selected == 0) {
        warning("the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
        // A half-open range of indices from 0; a last_record of 0 leaves it at the whole file.
        int32_t from = 0, to = query.nbchunks;
        if (gv_param.last_record > 0) {
            if (gv_param.last_record > query.nbchunks)
                usage_error("selected fastachunk does not exist in\"" + query.filename +
                            "\" file , please check your --records parameter");
            // Record numbers start at 1 and include both ends: records 3 to 5 become from 2 and to
            // 5, that is indices 2, 3 and 4.
            from = gv_param.first_record - 1;
            to = gv_param.last_record;
        }
        int32_t skipped = 0, first_skipped = -1;
        for (int32_t i = from; i < to; ++i) {
            if (query.chunksize[i] < gv_motif_min_span) {
                // The old count is tested, so only the first short record is remembered for the
                // warning.
                if (skipped++ == 0) first_skipped = i;
            } else {
                chunks.push_back(i);
            }
        }
        if (skipped > 0) {
            const std::string text = std::to_string(skipped) +
                                     " query chunk(s) shorter than the shortest seed span skipped, the first one is \"" +
                                     query.chunkname[first_skipped] + "\"";
            warning(text.c_str());
        }
    } else {
        // The range test must precede the size test, which reads chunksize at this index.
        if (selected > query.nbchunks)
            usage_error("selected fastachunk does not exist in\"" + query.filename +
                        "\" file , please check your -S parameter");
        if (query.chunksize[selected - 1] < gv_motif_min_span) usage_error(too_small);
        chunks.push_back(selected - 1);
    }
    // In file order, which is also the order in which finished chunks join the result list. The
    // list is empty when every record was skipped; the search then has nothing to wait for.
    return chunks;
}

// Address space a search thread takes, whatever the input: its work buffer
// (16 MiB), its stack (8 MiB) and the 64 MiB that the C library reserves for
// each thread's allocation arena, with some room.
constexpr int64_t kThreadAddressSpace = int64_t{96} << 20;

// Address space in use now (VmSize), 0 when unknown.
int64_t address_space_in_use()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmSize: %lld kB", &kib) == 1) break;
    std::fclose(status);
    return static_cast<int64_t>(kib) * 1024;
}

// The thread count: --threads, or the processors this process may use, as
// many as a limited address space (ulimit -v) holds beside what the run uses
// already, its record pool (an eighth of the limit) and the first thread's
// index (16 bytes a base of the largest query record). With a limit and more
// than one thread, an allocation failure also says how many would fit.
int32_t search_threads()
{
    const int32_t wanted = gv_param.threads > 0 ? gv_param.threads : available_processors();
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    int64_t largest = 0;
    for (int32_t size : gv_query_set.chunksize) largest = std::max<int64_t>(largest, size);
    const int64_t room = static_cast<int64_t>(limit.rlim_cur) - address_space_in_use() -
                         static_cast<int64_t>(limit.rlim_cur / 8) - 16 * largest;
    const int32_t fit = static_cast<int32_t>(std::clamp<int64_t>(room / kThreadAddressSpace, 1, kMaxThreads));
    if (wanted > 1) {
        char note[256];
        std::snprintf(note, sizeof note,
                      "* Note : %d threads take about %lld MB of address space each; the limit (ulimit -v) leaves "
                      "room for about %d: try --threads %d\n",
                      static_cast<int>(wanted), static_cast<long long>(kThreadAddressSpace >> 20),
                      static_cast<int>(fit), static_cast<int>(fit));
        set_allocation_note(note);
    }
    return gv_param.threads > 0 ? wanted : std::min(wanted, fit);
}

// The records as the search numbers them, for whoever splits a run into
// record ranges: number (from 1), name, size, tab-separated.
void list_first_file_records(const std::vector<InputFile>& inputs)
{
    if (inputs.empty()) usage_error("No file found ... give at least one file ...");
    check_results_file_content();
    SequenceSet& query = gv_query_set;
    CreateData(inputs[0].name, inputs[0].descriptor, query);
    start_results_file();
    FILE* out = results_stream();
    for (int32_t i = 0; i < query.nbchunks; ++i)
        std::fprintf(out, "%ld\t%s\t%ld\n", static_cast<long>(i) + 1, query.chunkname[i].c_str(),
                     static_cast<long>(query.chunksize[i]));
    finish_results_stream();
}

}  // namespace

int velk_main(int argc, char** argv)
{
    start_up();
    std::vector<InputFile> inputs;
    read_command_line(argc, argv, inputs);
    check_comparison_options();
    if (gv_param.list_records) {
        list_first_file_records(inputs);
        return 0;
    }
    prepare(inputs);
    const time_t start_time = std::time(nullptr);
    const bool merging = !gv_param.merge_names.empty();
    if (merging) {
        gv_results = merge_saved_results(gv_param.merge_names);
    } else {
        set_chunk_cursor(select_chunks());
        for (Feature*& feature : gv_features) feature = InitFeature();
        truncate_debug_dump();
        // VELK_TEST_TINY_BATCHES is a test hook: batches of chains cut into
        // single chains, so that small inputs cross every batch boundary.
        const bool tiny_batches = std::getenv("VELK_TEST_TINY_BATCHES") != nullptr;
        run_chunk_workers(search_threads(), tiny_batches);
    }

    PairReportText report;
    if (saving_results()) {
        // Saved before the final sort: a merge sorts the union of the shards.
        const int32_t selected = gv_param.selected_chunk;
        int32_t first = 1, last = gv_query_set.nbchunks;
        if (selected != 0) first = last = selected;
        else if (!merging && gv_param.last_record > 0) first = gv_param.first_record, last = gv_param.last_record;
        save_results(start_save_results_file(), gv_param.save_results_name, gv_results.head, first, last);
        finish_save_results_file();
    } else {
        if (gv_param.sort_chunk_mode == 4 || gv_param.sort_chunk_mode == 6 || gv_param.sort_chunk_mode == 8)
            gv_results = radix_sort_MA_runs(gv_results, kSortStartBit);
        gv_results = select_printed_results(gv_results, report);
        start_results_file();
        print_results(gv_results.head);
        finish_results_stream();
        write_pair_report(report);
    }
    const int64_t real_time = static_cast<int64_t>(std::time(nullptr) - start_time);

    if (!gv_param.quiet) {
        print_parameter_header();
        // A merge searched nothing: it has no counters to report.
        if (!merging)
            print_statistics_report(gv_features, gv_param.selected_chunk != 0 ? first_chunk_worker() : -1, real_time);
        std::fputs(report.summary.c_str(), stderr);
    }
    fflush(stderr);
    return 0;
}
