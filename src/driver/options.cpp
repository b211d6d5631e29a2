#include "driver/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/debug_dump.h"
#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "driver/scoring.h"
#include "post/sorting.h"
#include "seed/seed_patterns.h"

namespace {

void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text.append(small, static_cast<size_t>(length));
    } else if (length > 0) {
        std::string large(static_cast<size_t>(length) + 1, '\0');
        vsnprintf(large.data(), large.size(), format, args);
        text.append(large.data(), static_cast<size_t>(length));
    }
    va_end(args);
}

std::string quoted(const char* option) { return std::string("\"") + option + "\""; }

[[noreturn]] void option_error(const char* option, const char* text) { usage_error(quoted(option) + text); }

// Moves index to the value argument of the option at index.
const char* next_value(int argc, char** argv, int& index, const char* missing)
{
    const char* option = argv[index];
    if (index + 1 >= argc) option_error(option, missing);
    ++index;
    return argv[index];
}

const char* next_value(int argc, char** argv, int& index) { return next_value(argc, argv, index, " found without argument"); }

bool out_of_range(double value, double minimum, double maximum)
{
    return std::isnan(value) || value < minimum || value > maximum;
}

const char* const kSeparator =
    "                                                                               \n";

void append_preset(std::string& text, int preset)
{
    const ParameterSet& p = gv_param;
    appendf(text, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", static_cast<long>(preset),
            static_cast<long>(p.matrix_presets[preset][0]), static_cast<long>(p.matrix_presets[preset][1]),
            static_cast<long>(p.matrix_presets[preset][2]), static_cast<long>(p.gap_presets[preset][0]),
            static_cast<long>(p.gap_presets[preset][1]));
}

void read_sort_mode(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const long value = read_integer(argc, argv, index, 0, 89);
    gv_param.sort_mode = static_cast<int32_t>(value);
    gv_param.sort_chunk_mode = static_cast<int32_t>(value / 10);
    const int units = static_cast<int>(value % 10);
    if (units == 9) option_error(option, " is followed by integers outside the range");
    gv_param.sort_key = sort_key_of_digit(units);
    gv_param.chunk_key = chunk_key_of_digit(gv_param.sort_chunk_mode);
}

void select_preset(int argc, char** argv, int& index)
{
    ParameterSet& p = gv_param;
    p.matrix_index = static_cast<int32_t>(read_integer(argc, argv, index, 0, 4));
    p.cost_match = p.matrix_presets[p.matrix_index][0];
    p.cost_transversion = p.matrix_presets[p.matrix_index][1];
    p.cost_transition = p.matrix_presets[p.matrix_index][2];
    p.cost_other = p.matrix_presets[p.matrix_index][3];
    p.gap_open = p.gap_presets[p.matrix_index][0];
    p.gap_extend = p.gap_presets[p.matrix_index][1];
    p.full_matrix = false;
    build_cost_matrix();
}

void read_costs(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const char* cursor = next_value(argc, argv, index);
    ParameterSet& p = gv_param;
    int32_t* const costs[4] = {&p.cost_match, &p.cost_transversion, &p.cost_transition, &p.cost_other};
    int32_t values[16] = {};
    int count = 0;
    for (;;) {
        if (count == 16) usage_error(std::string(" -") + quoted(option) + " has too many arguments");
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(cursor, &end, 10);
        // -INT32_MAX is the lowest: every cost may have its sign changed.
        if (errno == ERANGE || value < -INT32_MAX || value > INT32_MAX)
            option_error(option, " is not followed by a list of integers");
        values[count] = static_cast<int32_t>(value);
        if (count < 4) *costs[count] = values[count];
        ++count;
        if (*end != ',') break;
        cursor = end + 1;
    }
    if (count == 16) {
        build_full_matrix(values);
        p.full_matrix = true;
        return;
    }
    if (count > 4) usage_error(std::string(" -") + quoted(option) + " has an incorrect number of arguments");
    if (p.cost_match < 0) {
        warning("match costs are converted into positive value");
        p.cost_match = -p.cost_match;
    }
    if (p.cost_transversion > 0 || p.cost_transition > 0 || p.cost_other > 0) {
        warning("mismatch costs (transition/transversion/other) are converted into negative values");
        p.cost_transversion = -std::abs(p.cost_transversion);
        p.cost_transition = -std::abs(p.cost_transition);
        p.cost_other = -std::abs(p.cost_other);
    }
    p.full_matrix = false;
    if (count == 1) p.cost_transversion = -p.cost_match;
    if (count <= 2) p.cost_transition = p.cost_transversion;
    if (count <= 3) p.cost_other = p.cost_transversion;
    build_cost_matrix();
}

void read_gaps(int argc, char** argv, int& index)
{
    ParameterSet& p = gv_param;
    read_integer_pair(argc, argv, index, -100000, 100000, -100000, 100000, p.gap_open, p.gap_extend);
    if (p.gap_open > 0 || p.gap_extend > 0) {
        warning("gaps costs are converted into negative values");
        p.gap_open = -std::abs(p.gap_open);
        p.gap_extend = -std::abs(p.gap_extend);
    }
}

void read_lambda_k(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const char* value = next_value(argc, argv, index);
    double lambda = 0.0, k = 0.0;
    if (std::sscanf(value, "%lf,%lf", &lambda, &k) < 2) option_error(option, " is not followed by an <real>,<real>");
    if (out_of_range(lambda, 1e-9, 1e9) || out_of_range(k, 1e-9, 1e9))
        option_error(option, " is followed by integers outside the range");
    gv_param.lambda = lambda;
    gv_param.K = k;
}

void read_patterns(int argc, char** argv, int& index)
{
    const std::string option = argv[index];
    const std::string value = next_value(argc, argv, index, " found without motif");
    std::string error;
    if (!parse_motif_argument(value, option, error)) usage_error(error);
}

void read_layout(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const std::string value = next_value(argc, argv, index);
    if (value == "paf") gv_param.output_format = kLayoutPaf;
    else if (value == "sam") gv_param.output_format = kLayoutSam;
    else if (value == "maf") gv_param.output_format = kLayoutMaf;
    else option_error(option, " is not followed by paf, sam or maf");
}

// --preset NAME: named sets of existing options, read as if they stood on the
// command line in place of the preset, so that a later option overrides them.
struct Preset {
    const char* name;
    std::vector<const char*> options;
};

const Preset kPresets[] = {
    // Mammalian genomic DNA (human against cow): heavier seeds keep the chance
    // hits few, so the chaining distance of 35% mutations stays affordable;
    // lone hits may start an alignment and the X-drop lets it cross poorer
    // stretches. Such long reaches also join GC-rich coding stretches at 50%
    // identity by chance: composition-based statistics keep them out of the
    // significant results.
    {"mammal",
     {"-p", "###-#@-##@####,###--#-#--#-#####", "-m", "35", "-c", "1", "-X", "100", "--composition-stats"}},
    // Distant bacterial genomes (60 to 75% identity): the same seeds with the
    // chaining distance of 40% mutations, in two to three times the time.
    {"bacteria-distant",
     {"-p", "###-#@-##@####,###--#-#--#-#####", "-m", "40", "-c", "1", "-X", "100", "--composition-stats"}},
};

void read_preset(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const std::string name = next_value(argc, argv, index);
    for (const Preset& preset : kPresets) {
        if (name != preset.name) continue;
        std::vector<std::string> words(preset.options.begin(), preset.options.end());
        std::vector<char*> args;
        for (std::string& word : words) args.push_back(word.data());
        const int count = static_cast<int>(args.size());
        for (int i = 0; i < count; ++i) parse_option(count, args.data(), i);
        return;
    }
    std::string known;
    for (const Preset& preset : kPresets) known += std::string(known.empty() ? "" : ", ") + preset.name;
    option_error(option, (" is not followed by a preset name (" + known + ")").c_str());
}

bool is(const char* argument, const char* short_form, const char* long_form)
{
    return std::strcmp(argument, short_form) == 0 || std::strcmp(argument, long_form) == 0;
}

int32_t to_int32(long value) { return static_cast<int32_t>(value); }

// "FROM,TO" like the other pairs, so that it keeps their error forms.
void read_records(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    int32_t first = 0, last = 0;
    read_integer_pair(argc, argv, index, 1, 2147483647, 1, 2147483647, first, last);
    if (first > last) option_error(option, " is followed by integers  outside the range");
    gv_param.first_record = first;
    gv_param.last_record = last;
    gv_param.selected_chunk = 0;
}

// The long-only options of sharded runs; false when `a` is none of them.
bool parse_shard_option(const char* a, int argc, char** argv, int& index)
{
    ParameterSet& p = gv_param;
    constexpr long kLargest = std::numeric_limits<long>::max();
    if (std::strcmp(a, "--records") == 0) {
        read_records(argc, argv, index);
    } else if (std::strcmp(a, "--query-space") == 0) {
        p.search_query_size = read_integer(argc, argv, index, 1, kLargest);
    } else if (std::strcmp(a, "--subject-space") == 0) {
        p.search_subject_size = read_integer(argc, argv, index, 1, kLargest);
    } else if (std::strcmp(a, "--search-space") == 0) {
        // The whole product m x n, as one number.
        p.search_query_size = read_integer(argc, argv, index, 1, kLargest);
        p.search_subject_size = 1;
    } else if (std::strcmp(a, "--save-results") == 0) {
        open_save_results_file(next_value(argc, argv, index, " found without filename"));
    } else if (std::strcmp(a, "--list-records") == 0) {
        p.list_records = true;
    } else if (std::strcmp(a, "--merge") == 0) {
        p.merge_names.emplace_back(next_value(argc, argv, index, " found without filename"));
    } else {
        return false;
    }
    return true;
}

}  // namespace

void usage_error(const std::string& pieces)
{
    std::string text = "** ERROR:\n  ";
    text += pieces;
    text += "\n";
    text += usage_text();
    fputs(text.c_str(), stderr);
    velk_exit(1);
}

std::string usage_text()
{
    const ParameterSet& p = gv_param;
    std::string t;
    t += "*  usage:\n";
    t += "  velk [options] { file.mfas | file1.mfas file2.mfas }\n";
    t += "      -h       display this Help screen\n";
    t += "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
         "                  1 : Display alignment positions + alignments + stats (default)\n"
         "                  2 : Display blast-like tabular output\n"
         "                  3 : Display light tabular output (better for post-processing)\n"
         "                  4 : Display BED file output\n"
         "                  5 : Display PSL file output\n";
    t += "      -r <int>    0 : process forward (query) strand\n"
         "                  1 : process Reverse complement strand\n"
         "                  2 : process both forward and Reverse complement strands (default)\n";
    t += "      -o <str> Output file\n";
    t += "      -l       mask Lowercase regions (seed algorithm only)\n";
    t += "      -s <int> Sort according to\n"
         "                  0 : alignment scores\n"
         "                  1 : entropy\n"
         "                  2 : mutual information (experimental)\n"
         "                  3 : both entropy and score\n"
         "                  4 : positions on the 1st file\n"
         "                  5 : positions on the 2nd file\n"
         "                  6 : alignment % id\n"
         "                  7 : 1st file sequence % id\n"
         "                  8 : 2nd file sequence % id\n";
    t += "                  10-18 : (0-8) + sort by first fasta chunks first\n"
         "                  20-28 : (0-8) + sort by second fasta chunks first\n"
         "                  30-38 : (0-8) + sort by both first/second chunks first\n";
    t += "                  40-48 : (10-18) + sort chunk results with (0-8) criterion (first fasta file)\n"
         "                  50-58 : (20-28) + sort chunk results with (0-8) criterion (second fasta file)\n"
         "                  60-68 : (30-38) + sort chunk results with (0-8) criterion (first fasta file)\n"
         "                  70-75 : (30-38) + sort chunk results with (0-8) criterion (second fasta file)\n"
         "                  80-85 : (30-38) + sort chunk results with (0-8) criterion (both fasta files)\n";
    t += "      -v       display the current Version\n";
    t += kSeparator;
    t += "      -M <int> select a scoring Matrix (default 3):\n"
         "               [Match,Transversion,Transition],(Gopen,Gext)\n";
    for (int preset = 0; preset < 5; preset += 2) {
        t += "               ";
        append_preset(t, preset);
        if (preset + 1 < 5) {
            t += "  ";
            append_preset(t, preset + 1);
        }
        t += "\n";
    }
    t += "      -C <int>[,<int>[,<int>[,<int>]]]\n"
         "               reset match/mismatch/transistion/other Costs (penalties)\n"
         "               you can also give the 16 values of matrix (ACGT order)\n";
    t += "      -G <int>,<int> reset Gap opening/extension penalties\n";
    t += "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n";
    appendf(t, "      -X <int>  Xdrop threshold score (default %ld)\n", static_cast<long>(p.xdrop));
    appendf(t, "      -E <int>  E-value threshold (default %1.2g)\n", p.evalue_threshold);
    appendf(t,
            "      -e <real> low complexity filter :\n"
            "                minimal allowed Entropy of trinucleotide distribution\n"
            "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
            p.entropy_min);
    t += kSeparator;
    appendf(t, "      -O <int> limit number of Output alignments (default %ld)\n", static_cast<long>(p.nb_output));
    appendf(t,
            "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
            "                 * use 0 to select the full first multi-fasta file\n",
            static_cast<long>(p.selected_chunk));
    appendf(t,
            "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
            "               valid for single sequence comparison only (default %ld bp)\n",
            static_cast<long>(p.tandem_distance));
    t += kSeparator;
    appendf(t,
            "      -p <str> seed Pattern(s)\n"
            "                 * use '#' for match\n"
            "                 * use '@' for match or transition\n"
            "                 * use '-' or '_' for joker\n"
            "                 * use ',' for seed separator (max: %ld seeds)\n"
            "                 - example with one seed :\n"
            "                    velk file.fas -p  \"#@#--##--#-##@#\"\n"
            "                 - example with two complementary seeds :\n"
            "                    velk file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n",
            static_cast<long>(kMaxMotifs));
    t += "                 (default  \"";
    for (int i = 0; i < gv_nb_motifs; ++i) {
        t += gp_motif[i];
        t += (i + 1 == gv_nb_motifs) ? '"' : ',';
    }
    t += ")\n";
    appendf(t, "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n",
            static_cast<long>(p.hitcriterion));
    t += kSeparator;
    appendf(t,
            "      -t <real> Trim out over-represented seeds codes\n"
            "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n",
            p.trim);
    appendf(t, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n", static_cast<long>(p.alpha));
    appendf(t, "      -i <int> Indel rate (%%)                  (default %ld%%)\n", static_cast<long>(p.indel_rate));
    appendf(t, "      -m <int> Mutation rate (%%)               (default %ld%%)\n", static_cast<long>(p.mutation_rate));
    t += kSeparator;
    appendf(t,
            "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
            "                     alignments (default <%ld,%ld>)\n",
            static_cast<long>(p.window_min), static_cast<long>(p.window_max));
    appendf(t,
            "      -w <real> Window size coefficient for post-processing and grouping\n"
            "                alignments (default %g)\n"
            "                NOTE : -w 0 disables post-processing\n",
            p.window_coef);
    return t;
}

void print_usage(int status)
{
    fputs(usage_text().c_str(), stderr);
    velk_exit(status);
}

long read_integer(int argc, char** argv, int& index, long minimum, long maximum)
{
    const char* option = argv[index];
    const char* value = next_value(argc, argv, index);
    errno = 0;
    const long number = std::strtol(value, nullptr, 10);
    if (errno == ERANGE) option_error(option, " is not followed by an integer or by an integer outside the range");
    if (number < minimum || number > maximum) option_error(option, " is followed by an integer outside the range");
    return number;
}

double read_real(int argc, char** argv, int& index, double minimum, double maximum)
{
    const char* option = argv[index];
    const char* value = next_value(argc, argv, index);
    errno = 0;
    const double number = std::strtod(value, nullptr);
    if (errno == ERANGE) option_error(option, " is not followed by a double");
    if (out_of_range(number, minimum, maximum)) option_error(option, " is followed by a double outside the range");
    return number;
}

void read_integer_pair(int argc, char** argv, int& index, long minimum1, long maximum1, long minimum2, long maximum2,
                       int32_t& first, int32_t& second)
{
    const char* option = argv[index];
    const char* value = next_value(argc, argv, index);
    long a = 0, b = 0;
    if (std::sscanf(value, "%ld,%ld", &a, &b) < 2) option_error(option, " is not followed by an <int>,<int>");
    if (a < minimum1 || a > maximum1 || b < minimum2 || b > maximum2)
        option_error(option, " is followed by integers  outside the range");
    first = static_cast<int32_t>(a);
    second = static_cast<int32_t>(b);
}

namespace {

// The temporary file for a results target: beside it (rename stays within one
// file system), a name no other file has (O_EXCL), the mode a new file gets.
int create_beside(const std::string& target, std::string& temporary)
{
    const size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + "." + base + ".velk-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

FILE* open_without_truncation(const std::string& name)
{
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    FILE* stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!stream) {
        if (fd >= 0) close(fd);
        usage_error("Can't create file \"" + name + "\"");
    }
    return stream;
}

bool same_file(const struct stat& out_info, int input_descriptor)
{
    struct stat in_info{};
    if (!S_ISREG(out_info.st_mode) || fstat(input_descriptor, &in_info) != 0) return false;
    return out_info.st_dev == in_info.st_dev && out_info.st_ino == in_info.st_ino;
}

// The file that a rename must replace: a symbolic link's target, so that the
// link keeps pointing at the results. Empty when the results go in place:
// anything but a regular file, and links through /proc (/dev/stdout,
// /dev/fd/N), which name a descriptor that is already open, not a file.
std::string rename_target(const std::string& name)
{
    std::string path = name;
    struct stat info{};
    for (int hops = 0;; ++hops) {
        if (path.rfind("/proc/", 0) == 0) return std::string();
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT && hops == 0 ? name : std::string();
        if (!S_ISLNK(info.st_mode)) break;
        if (hops == 40) return std::string();
        char link[4096];
        const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length <= 0) return std::string();
        link[length] = '\0';
        const size_t slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? std::string(link) : path.substr(0, slash + 1) + link;
    }
    return S_ISREG(info.st_mode) ? path : std::string();
}

}  // namespace

void open_debug_dump(const std::string& name)
{
    gv_debug_dump.file = open_without_truncation(name);
    gv_debug_dump.name = name;
}

void open_results_file(const std::string& name)
{
    ParameterSet& p = gv_param;
    const std::string target = rename_target(name);
    if (!target.empty()) {
        // Written beside the target and renamed onto it at the end: nothing
        // is created now, and the target keeps its content until the rename.
        std::string probe;
        const int fd = access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0
                           ? -1
                           : create_beside(target, probe);
        if (fd < 0) usage_error("Can't create file \"" + name + "\"");
        close(fd);
        unlink(probe.c_str());
        // An earlier -o stream stays open but is no longer used.
        p.output = nullptr;
        p.output_target = target;
        p.output_name = name;
        return;
    }
    p.output = open_without_truncation(name);
    p.output_target.clear();
    p.output_name = name;
}

void open_save_results_file(const std::string& name)
{
    gv_param.save_results = open_without_truncation(name);
    gv_param.save_results_name = name;
}

void check_results_file_against(int input_descriptor)
{
    const ParameterSet& p = gv_param;
    struct stat out_info{};
    std::string output_name = p.output_name;
    bool known = false;
    if (!p.output_target.empty()) {
        known = stat(p.output_target.c_str(), &out_info) == 0;
    } else if (p.output) {
        known = fstat(fileno(p.output), &out_info) == 0;
    } else if (!p.save_results) {
        known = fstat(STDOUT_FILENO, &out_info) == 0;
        output_name = "/dev/stdout";
    }
    if (known && same_file(out_info, input_descriptor))
        usage_error("output file \"" + output_name + "\" is also an input file");
    const struct {
        FILE* stream;
        const std::string& name;
    } others[] = {{p.save_results, p.save_results_name}, {gv_debug_dump.file, gv_debug_dump.name}};
    for (const auto& other : others)
        if (other.stream && fstat(fileno(other.stream), &out_info) == 0 && same_file(out_info, input_descriptor))
            usage_error("output file \"" + other.name + "\" is also an input file");
}

void truncate_debug_dump()
{
    FILE* stream = gv_debug_dump.file;
    if (stream && ftruncate(fileno(stream), 0) == 0) rewind(stream);
}

namespace {

[[noreturn]] void results_write_error(int error)
{
    // A reader that went away (velk ... | head) is no failure worth a message.
    if (error == EPIPE) velk_exit(1);
    const std::string where =
        gv_param.output || !gv_param.output_target.empty() ? "\"" + gv_param.output_name + "\""
                                                           : std::string("the standard output");
    fprintf(stderr, "* Error : could not write the results to %s (%s) \n", where.c_str(),
            std::strerror(error ? error : EIO));
    velk_exit(1);
}

}  // namespace

void start_results_file()
{
    ParameterSet& p = gv_param;
    if (p.output_target.empty()) {
        // A regular file reached through /proc is written in place, afresh.
        struct stat info{};
        if (!p.output || fstat(fileno(p.output), &info) != 0 || !S_ISREG(info.st_mode)) return;
        if (ftruncate(fileno(p.output), 0) != 0) results_write_error(errno);
        rewind(p.output);
        return;
    }
    const int fd = create_beside(p.output_target, p.output_temporary);
    if (fd < 0) results_write_error(errno);
    remove_at_exit(p.output_temporary.c_str());
    p.output = fdopen(fd, "w");
    if (!p.output) {
        const int error = errno;
        close(fd);
        results_write_error(error);
    }
}

void finish_results_stream()
{
    ParameterSet& p = gv_param;
    FILE* stream = results_stream();
    const int flushed = fflush(stream);
    int error = errno;
    if (flushed != 0 || ferror(stream)) results_write_error(error);
    if (!p.output) return;
    // Every byte is on disk before the rename makes it the target's content.
    if (!p.output_target.empty() && fsync(fileno(stream)) != 0) results_write_error(errno);
    if (fclose(stream) != 0) results_write_error(errno);
    // Nothing is written to the closed stream afterwards.
    p.output = nullptr;
    if (p.output_target.empty()) return;
    if (rename(p.output_temporary.c_str(), p.output_target.c_str()) != 0) results_write_error(errno);
    remove_at_exit(nullptr);
}

void parse_option(int argc, char** argv, int& index)
{
    ParameterSet& p = gv_param;
    const char* a = argv[index];
    if (is(a, "-h", "--help")) {
        print_usage(0);
    } else if (is(a, "-d", "--display")) {
        p.display_mode = to_int32(read_integer(argc, argv, index, 0, 5));
    } else if (std::strcmp(a, "--format") == 0) {
        read_layout(argc, argv, index);
    } else if (std::strcmp(a, "--threads") == 0) {
        p.threads = to_int32(read_integer(argc, argv, index, 1, kMaxThreads));
    } else if (is(a, "-r", "--reverse")) {
        p.strand_mode = to_int32(read_integer(argc, argv, index, 0, 2));
    } else if (is(a, "-l", "--lowercase")) {
        p.lowercase_mask = true;
    } else if (is(a, "-s", "--sort")) {
        read_sort_mode(argc, argv, index);
    } else if (is(a, "-o", "--output")) {
        open_results_file(next_value(argc, argv, index, " found without filename"));
    } else if (is(a, "-T", "--Tandems")) {
        p.tandem_distance = to_int32(read_integer(argc, argv, index, 0, 2147483647));
    } else if (is(a, "-O", "--nbO")) {
        p.nb_output = to_int32(read_integer(argc, argv, index, 1, 2147483647));
    } else if (is(a, "-S", "--nbs")) {
        p.selected_chunk = to_int32(read_integer(argc, argv, index, 0, 2147483647));
        p.first_record = 0;
        p.last_record = 0;
    } else if (is(a, "-M", "--Matrix")) {
        select_preset(argc, argv, index);
    } else if (is(a, "-C", "--Costs")) {
        read_costs(argc, argv, index);
    } else if (is(a, "-G", "--Gaps")) {
        read_gaps(argc, argv, index);
    } else if (is(a, "-X", "--Xdrop")) {
        p.xdrop = to_int32(read_integer(argc, argv, index, 0, 100));
    } else if (std::strcmp(a, "--xdrop-wide") == 0) {
        p.xdrop = to_int32(read_integer(argc, argv, index, 0, 100000));
    } else if (is(a, "-E", "--Expectation")) {
        p.evalue_threshold = read_real(argc, argv, index, 1e-100, 1e10);
    } else if (is(a, "-L", "--Lambda")) {
        read_lambda_k(argc, argv, index);
    } else if (is(a, "-W", "--Windows")) {
        read_integer_pair(argc, argv, index, 0, 2147483647, 0, 2147483647, p.window_min, p.window_max);
    } else if (is(a, "-w", "--window")) {
        p.window_coef = read_real(argc, argv, index, 0, 1e16);
    } else if (is(a, "-p", "--pattern")) {
        read_patterns(argc, argv, index);
    } else if (is(a, "-c", "--hitcriterion")) {
        p.hitcriterion = to_int32(read_integer(argc, argv, index, 1, 2));
    } else if (is(a, "-e", "--entropy")) {
        p.entropy_min = read_real(argc, argv, index, 0, 6);
    } else if (is(a, "-t", "--trim")) {
        p.trim = read_real(argc, argv, index, 0, 1e100);
    } else if (is(a, "-v", "--version")) {
        fputs("version 1.14\n", stderr);
        velk_exit(0);
    } else if (std::strcmp(a, "--preset") == 0) {
        read_preset(argc, argv, index);
    } else if (std::strcmp(a, "--debug-dump") == 0) {
        open_debug_dump(next_value(argc, argv, index, " found without filename"));
    } else if (is(a, "-m", "--mutations")) {
        p.mutation_rate = to_int32(read_integer(argc, argv, index, 0, 99));
    } else if (is(a, "-a", "--alpha")) {
        p.alpha = to_int32(read_integer(argc, argv, index, 1, 99));
    } else if (is(a, "-i", "--indels")) {
        p.indel_rate = to_int32(read_integer(argc, argv, index, 0, 100));
    } else if (std::strcmp(a, "--first-word-names") == 0) {
        p.first_word_names = true;
    } else if (std::strcmp(a, "--quiet") == 0) {
        p.quiet = true;
    } else if (std::strcmp(a, "--composition-stats") == 0) {
        p.composition_stats = true;
    } else if (!parse_shard_option(a, argc, argv, index)) {
        usage_error(quoted(a) + " is not a valid argument");
    }
}
