#include "driver/options.h"
#include "driver/results_file.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "driver/scoring.h"
#include "post/sorting.h"
#include "seed/seed_patterns.h"

namespace {

// The attribute has the compiler check the arguments against the format, so callers cast int32_t
// values to long to match %ld.
void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into a stack buffer first and allocates only when the text needs 512 bytes or more,
// since vsnprintf returns the full length even when it cuts the text. A negative length, a
// formatting error, appends nothing.
void appendf(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char small[512];
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text.append(small, static_cast<size_t>(length));
    } else if (length > 0) {
        // One byte more than the text, for the terminator vsnprintf writes; the append below
        // leaves that byte out.
        std::string large(static_cast<size_t>(length) + 1, '\0');
        vsnprintf(large.data(), large.size(), format, args);
        text.append(large.data(), static_cast<size_t>(length));
    }
    va_end(args);
}

std::string quoted(const char* option) { return std::string("\"") + option + "\""; }

// Callers fetch the option's name before next_value moves index, so that the message names the
// option and not its value.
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

// Compares false with both bounds for NaN, hence the separate test: strtod and sscanf accept the
// word "nan" as a number.
bool out_of_range(double value, double minimum, double maximum)
{
    return std::isnan(value) || value < minimum || value > maximum;
}

const char* const kSeparator =
    "                                                                               \n";

// Prints one row of the -M table from the same arrays select_preset copies from. The fourth matrix
// column, cost_other, is not shown.
void append_preset(std::string& text, int preset)
{
    const ParameterSet& p = gv_param;
    appendf(text, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", static_cast<long>(preset),
            static_cast<long>(p.matrix_presets[preset][0]), static_cast<long>(p.matrix_presets[preset][1]),
            static_cast<long>(p.matrix_presets[preset][2]), static_cast<long>(p.gap_presets[preset][0]),
            static_cast<long>(p.gap_presets[preset][1]));
}

// Splits a two-digit mode: the units choose the sort key and the tens the chunk mode. For example
// 47 gives sort_chunk_mode 4 and units 7, while 5 gives chunk mode 0 and units 5.
void read_sort_mode(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const long value = read_integer(argc, argv, index, 0, 89);
    gv_param.sort_mode = static_cast<int32_t>(value);
    gv_param.sort_chunk_mode = static_cast<int32_t>(value / 10);
    const int units = static_cast<int>(value % 10);
    // The range check lets 9, 19 and so on up to 89 through, but no criterion has the digit 9, so
    // they are refused here.
    if (units == 9) option_error(option, " is followed by integers outside the range");
    gv_param.sort_key = sort_key_of_digit(units);
    gv_param.chunk_key = chunk_key_of_digit(gv_param.sort_chunk_mode);
}

// Loads the match, mismatch and gap costs of one preset together. It overwrites what earlier -C
// and -G options set, and later ones override it in turn, so the order on the command line
// matters.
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
    // A 16-value matrix from an earlier -C no longer applies, so the flag is dropped before the
    // matrix is rebuilt from the four costs.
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
        if (errno == ERANGE || value < -INT32_MAX || value > INT32_MAX || end == cursor ||
            (*end != ',' && *end != '\0'))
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

// Stores both gap costs as zero or negative numbers. If either is positive both go through abs, so
// "16,-4" and "16,4" each become -16,-4.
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
    int read = 0;
    if (std::sscanf(value, "%lf,%lf%n", &lambda, &k, &read) < 2 || value[read] != '\0')
        option_error(option, " is not followed by an <real>,<real>");
    if (out_of_range(lambda, 1e-9, 1e9) || out_of_range(k, 1e-9, 1e9))
        option_error(option, " is followed by integers outside the range");
    gv_param.lambda = lambda;
    gv_param.K = k;
}

// parse_motif_argument does the parsing and leaves its message in error when it returns false; the
// option's name is passed along as well.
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
    // Options and their values alternate as separate words, just as the shell would split them.
    std::vector<const char*> options;
};

// Every preset trims its alignments to their best-scoring stretch: a chance
// hit in the flank may start an alignment that a long chaining distance
// joins to the homology.
const Preset kPresets[] = {
    // Mammalian genomic DNA (human against cow): heavier seeds keep the chance
    // hits few, so the chaining distance of 35% mutations stays affordable;
    // lone hits may start an alignment and the X-drop lets it cross poorer
    // stretches. Such long reaches also join GC-rich coding stretches at 50%
    // identity by chance: composition-based statistics keep them out of the
    // significant results.
    {"mammal",
     {"-p", "###-#@-##@####,###--#-#--#-#####", "-m", "35", "-c", "1", "-X", "100", "--composition-stats",
      "--locally-maximal"}},
    // Distant bacterial genomes (60 to 75% identity): the same seeds with the
    // chaining distance of 40% mutations, in two to three times the time.
    {"bacteria-distant",
     {"-p", "###-#@-##@####,###--#-#--#-#####", "-m", "40", "-c", "1", "-X", "100", "--composition-stats",
      "--locally-maximal"}},
    // Large genomes (tens of Mbp and more): two spaced seeds of weight 24.
    // Chance hits fall fourfold for each bit of weight, so they grow with the
    // product of the sizes 64 times more slowly than with the defaults' 18
    // bits, while two seeds of different shapes still hit diverged homologies
    // (25% substitutions) nearly everywhere. The search stays at the
    // defaults: the weight alone raises rho to 349.
    {"genome", {"-p", "####-#@-##@####,####--#-#--#-#####", "--locally-maximal"}},
};

// Feeds the words of the named preset back through parse_option, so they get the same range checks
// and side effects as typed options. An unknown name ends with a list of the known ones.
void read_preset(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const std::string name = next_value(argc, argv, index);
    for (const Preset& preset : kPresets) {
        if (name != preset.name) continue;
        // parse_option takes char**, while the table holds const literals, so the words are copied
        // into writable strings. The vector is not resized after args takes its pointers, which
        // keeps them valid.
        std::vector<std::string> words(preset.options.begin(), preset.options.end());
        std::vector<char*> args;
        for (std::string& word : words) args.push_back(word.data());
        const int count = static_cast<int>(args.size());
        // parse_option leaves i on the last word it used and ++i steps to the next option: "-p" at
        // 0 moves i to its value at 1, and the loop goes on with "-m" at 2.
        for (int i = 0; i < count; ++i) parse_option(count, args.data(), i);
        return;
    }
    std::string known;
    for (const Preset& preset : kPresets) known += std::string(known.empty() ? "" : ", ") + preset.name;
    option_error(option, (" is not followed by a preset name (" + known + ")").c_str());
}

// Whole-word, case-sensitive comparison, so -s and -S, or -e and -E, are different options.
bool is(const char* argument, const char* short_form, const char* long_form)
{
    return std::strcmp(argument, short_form) == 0 || std::strcmp(argument, long_form) == 0;
}

// Narrows a value that read_integer has already limited; the largest bound passed with it is
// 2147483647, or kMaxThreads for --threads.
int32_t to_int32(long value) { return static_cast<int32_t>(value); }

// An optional minus sign and decimal digits, nothing else; false when the
// text is anything more or the number does not fit.
bool whole_integer(std::string_view text, long& value)
{
    if (text.empty() || text[0] == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The long-only numeric options: the whole value is the integer (no exponent,
// no trailing text), with read_integer's error forms.
long read_whole_integer(int argc, char** argv, int& index, long minimum, long maximum)
{
    const char* option = argv[index];
    long number = 0;
    if (!whole_integer(next_value(argc, argv, index), number))
        option_error(option, " is not followed by an integer or by an integer outside the range");
    if (number < minimum || number > maximum) option_error(option, " is followed by an integer outside the range");
    return number;
}

// "FROM,TO" exactly, with the error forms of the other pairs.
void read_records(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const std::string_view value = next_value(argc, argv, index);
    const size_t comma = value.find(',');
    long first = 0, last = 0;
    if (comma == std::string_view::npos || !whole_integer(value.substr(0, comma), first) ||
        !whole_integer(value.substr(comma + 1), last))
        option_error(option, " is not followed by an <int>,<int>");
    if (first < 1 || last < 1 || first > 2147483647 || last > 2147483647 || first > last)
        option_error(option, " is followed by integers  outside the range");
    gv_param.first_record = to_int32(first);
    gv_param.last_record = to_int32(last);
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
        p.search_query_size = read_whole_integer(argc, argv, index, 1, kLargest);
    } else if (std::strcmp(a, "--subject-space") == 0) {
        p.search_subject_size = read_whole_integer(argc, argv, index, 1, kLargest);
    } else if (std::strcmp(a, "--search-space") == 0) {
        // The whole product m x n, as one number.
        p.search_query_size = read_whole_integer(argc, argv, index, 1, kLargest);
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

void read_keep_rule(int argc, char** argv, int& index)
{
    const char* option = argv[index];
    const std::string value = next_value(argc, argv, index);
    if (value == "all") gv_param.keep_rule = kKeepAll;
    else if (value == "query-best") gv_param.keep_rule = kKeepQueryBest;
    else if (value == "subject-best") gv_param.keep_rule = kKeepSubjectBest;
    else if (value == "one-to-one") gv_param.keep_rule = kKeepOneToOne;
    else option_error(option, " is not followed by all, query-best, subject-best or one-to-one");
}

// The long-only options of genome comparison; false when `a` is none of them.
bool parse_comparison_option(const char* a, int argc, char** argv, int& index)
{
    ParameterSet& p = gv_param;
    if (std::strcmp(a, "--keep") == 0) read_keep_rule(argc, argv, index);
    else if (std::strcmp(a, "--keep-overlap") == 0) p.keep_overlap = read_real(argc, argv, index, 0, 100);
    else if (std::strcmp(a, "--mark") == 0) p.mark = true;
    else if (std::strcmp(a, "--min-identity") == 0) p.min_identity = read_real(argc, argv, index, 0, 100);
    else if (std::strcmp(a, "--min-length") == 0) p.min_length = read_whole_integer(argc, argv, index, 0, 2147483647);
    else if (std::strcmp(a, "--min-query-cover") == 0) p.min_query_cover = read_real(argc, argv, index, 0, 100);
    else if (std::strcmp(a, "--min-subject-cover") == 0)
        p.min_subject_cover = read_real(argc, argv, index, 0, 100);
    else if (std::strcmp(a, "--report") == 0) p.report_name = next_value(argc, argv, index, " found without filename");
    else if (std::strcmp(a, "--last-header") == 0) p.last_header = true;
    else return false;
    return true;
}

}  // namespace

// Prints the message and the full usage text to stderr, then exits with status 1. option_error is
// declared noreturn and ends in this call, so control must never come back from here.
void usage_error(const std::string& pieces)
{
    std::string text = "** ERROR:\n  ";
    text += pieces;
    text += "\n";
    text += usage_text();
    fputs(text.c_str(), stderr);
    velk_exit(1);
}

// Builds the help screen with defaults taken from gv_param at the time of the call, not from
// constants. Options read earlier therefore show up: after "-X 50", a later -h prints 50 as the
// Xdrop default.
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
    // Two presets to a row: 0 and 1, 2 and 3, then 4 alone, which is why preset + 1 is checked
    // before the second is printed.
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
        // A comma goes between seeds and the closing quote after the last one, so the list can be
        // pasted back as an argument of -p.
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

// Also used for -h, with status 0; the text goes to stderr in that case too, leaving standard
// output free for results.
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
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    // The whole value is the number: "2x", "abc" or a forgotten value
    // followed by a file name are refused, not read as 2 or 0.
    if (errno == ERANGE || end == value || *end != '\0')
        option_error(option, " is not followed by an integer or by an integer outside the range");
    if (number < minimum || number > maximum) option_error(option, " is followed by an integer outside the range");
    return number;
}

double read_real(int argc, char** argv, int& index, double minimum, double maximum)
{
    const char* option = argv[index];
    const char* value = next_value(argc, argv, index);
    errno = 0;
    char* end = nullptr;
    const double number = std::strtod(value, &end);
    if (errno == ERANGE || end == value || *end != '\0') option_error(option, " is not followed by a double");
    if (out_of_range(number, minimum, maximum)) option_error(option, " is followed by a double outside the range");
    return number;
}

void read_integer_pair(int argc, char** argv, int& index, long minimum1, long maximum1, long minimum2, long maximum2,
                       int32_t& first, int32_t& second)
{
    const char* option = argv[index];
    const char* value = next_value(argc, argv, index);
    long a = 0, b = 0;
    int read = 0;
    if (std::sscanf(value, "%ld,%ld%n", &a, &b, &read) < 2 || value[read] != '\0')
        option_error(option, " is not followed by an <int>,<int>");
    if (a < minimum1 || a > maximum1 || b < minimum2 || b > maximum2)
        option_error(option, " is followed by integers  outside the range");
    first = static_cast<int32_t>(a);
    second = static_cast<int32_t>(b);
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
        p.threads = to_int32(read_whole_integer(argc, argv, index, 1, kMaxThreads));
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
        p.xdrop = to_int32(read_whole_integer(argc, argv, index, 0, 100000));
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
    } else if (std::strcmp(a, "--locally-maximal") == 0) {
        p.locally_maximal = true;
    } else if (std::strcmp(a, "--overwrite-fasta") == 0) {
        p.overwrite_fasta = true;
    } else if (!parse_shard_option(a, argc, argv, index) && !parse_comparison_option(a, argc, argv, index)) {
        usage_error(quoted(a) + " is not a valid argument");
    }
}
