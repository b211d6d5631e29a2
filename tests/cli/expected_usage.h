// The usage text as the command-line documentation writes it, piece by piece,
// with the values that the caller says are current.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The defaults are the values the usage text shows when no option has changed them. The text
// reports current values, so a test whose arguments set an option before the failure must set the
// matching field too: with -X 30 the expected line reads "(default 30)".
struct UsageValues {
    long xdrop = 25;
    const char* evalue = "10";
    // Real-valued settings are held as text because their exact spelling is compared.
    // std::to_string would turn 2.80 into 2.800000.
    const char* entropy = "2.80";
    long nb_output = 1000000;
    long selected_chunk = 0;
    long tandem_distance = 16;
    std::vector<std::string> seeds = {"###-#@-##@##", "###--#-#--#-###"};
    long hitcriterion = 2;
    const char* trim = "0.001";
    long alpha = 5, indel_rate = 8, mutation_rate = 25;
    long window_min = 64, window_max = 65536;
    const char* window_coef = "16";
};

// Formats one row of the matrix list. The number is used directly as the row index, so it must be
// 0 to 4.
inline std::string preset_text(long number)
{
    // number, match, transversion, transition, gap open, gap extend
    static const long presets[5][5] = {
        {1, -3, -2, -8, -2}, {2, -3, -2, -12, -4}, {3, -3, -2, -16, -4}, {5, -4, -3, -16, -4}, {5, -4, -2, -16, -4}};
    char text[64];
    const long* p = presets[number];
    // The fixed widths keep the columns aligned: preset 0 becomes " 0 : [  1, -3, -2],( -8, -2)",
    // and the -16 of preset 2 fills its three places exactly. Each row is 28 characters long, well
    // within the buffer.
    std::snprintf(text, sizeof text, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", number, p[0], p[1], p[2], p[3], p[4]);
    return text;
}

// Builds the text in the order it is printed. Tests compare it with the whole of standard error,
// so spacing, spelling and line ends all count, and a change to the program's usage text has to be
// repeated here.
inline std::string expected_usage(const UsageValues& v = UsageValues{})
{
    // Sections are divided by a line of 79 spaces, not by an empty line. An editor or clean-up
    // that strips trailing blanks from the expected text would break the comparison.
    const std::string separator = std::string(79, ' ') + "\n";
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
    t += separator;
    // The default of 3 is literal text, as are the defaults of -d and -r above. UsageValues has no
    // field for them, so a caller cannot vary them.
    t += "      -M <int> select a scoring Matrix (default 3):\n"
         "               [Match,Transversion,Transition],(Gopen,Gext)\n";
    // The five presets are laid out two to a line, with the fifth alone on the last line.
    t += "               " + preset_text(0) + "  " + preset_text(1) + "\n";
    t += "               " + preset_text(2) + "  " + preset_text(3) + "\n";
    t += "               " + preset_text(4) + "\n";
    t += "      -C <int>[,<int>[,<int>[,<int>]]]\n"
         "               reset match/mismatch/transistion/other Costs (penalties)\n"
         "               you can also give the 16 values of matrix (ACGT order)\n";
    t += "      -G <int>,<int> reset Gap opening/extension penalties\n";
    t += "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n";
    t += "      -X <int>  Xdrop threshold score (default " + std::to_string(v.xdrop) + ")\n";
    // The std::string around the first literal is needed: the literal and v.evalue are both
    // character pointers, which cannot be joined with +.
    t += std::string("      -E <int>  E-value threshold (default ") + v.evalue + ")\n";
    t += std::string("      -e <real> low complexity filter :\n"
                     "                minimal allowed Entropy of trinucleotide distribution\n"
                     "                ranging between 0 (no filter) and 6 (default ") +
         v.entropy + ")\n";
    t += separator;
    t += "      -O <int> limit number of Output alignments (default " + std::to_string(v.nb_output) + ")\n";
    t += "      -S <int> Select sequence from the first multi-fasta file (default " + std::to_string(v.selected_chunk) +
         ")\n"
         "                 * use 0 to select the full first multi-fasta file\n";
    t += "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
         "               valid for single sequence comparison only (default " +
         std::to_string(v.tandem_distance) + " bp)\n";
    t += separator;
    t += "      -p <str> seed Pattern(s)\n"
         "                 * use '#' for match\n"
         "                 * use '@' for match or transition\n"
         "                 * use '-' or '_' for joker\n"
         "                 * use ',' for seed separator (max: 32 seeds)\n"
         "                 - example with one seed :\n"
         "                    velk file.fas -p  \"#@#--##--#-##@#\"\n"
         "                 - example with two complementary seeds :\n"
         "                    velk file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n";
    t += "                 (default  \"";
    // The opening quote is already written. Each seed is followed by a comma except the last,
    // which gets the closing quote, so the defaults give "###-#@-##@##,###--#-#--#-###". The list
    // needs at least one seed, or the quote stays open.
    for (size_t i = 0; i < v.seeds.size(); ++i) t += v.seeds[i] + (i + 1 == v.seeds.size() ? "\"" : ",");
    t += ")\n";
    t += "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default " + std::to_string(v.hitcriterion) +
         ")\n";
    t += separator;
    t += std::string("      -t <real> Trim out over-represented seeds codes\n"
                     "                ranging between 0.0 (no trim) and +inf (default ") +
         v.trim + ")\n";
    // These strings are joined and not used as a printf format, so a percent sign is written once.
    t += "      -a <int> statistical tolerance Alpha (%) (default " + std::to_string(v.alpha) + "%)\n";
    t += "      -i <int> Indel rate (%)                  (default " + std::to_string(v.indel_rate) + "%)\n";
    t += "      -m <int> Mutation rate (%)               (default " + std::to_string(v.mutation_rate) + "%)\n";
    t += separator;
    // Both bounds are printed inside one pair of angle brackets, by default <64,65536>.
    t += "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
         "                     alignments (default <" +
         std::to_string(v.window_min) + "," + std::to_string(v.window_max) + ">)\n";
    t += std::string("      -w <real> Window size coefficient for post-processing and grouping\n"
                     "                alignments (default ") +
         v.window_coef +
         ")\n"
         "                NOTE : -w 0 disables post-processing\n";
    return t;
}

// An error in the usage-error form: the pieces, then the usage text.
inline std::string usage_failure(const std::string& pieces, const UsageValues& v = UsageValues{})
{
    // The message takes a line of its own, indented by two spaces, and the usage text follows with
    // no blank line between. Pass the same values as the failing run had reached, since they
    // appear in the second part.
    return "** ERROR:\n  " + pieces + "\n" + expected_usage(v);
}
