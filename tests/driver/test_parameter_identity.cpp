// The parameter checksum of a shard file against every option: an option that
// changes which alignments a run finds, or their order, changes the checksum,
// so that --merge refuses shards made with it into a run without it; the
// others leave it alone. Every option of the man page must be in the table,
// so that a new option cannot be left out of the checksum unnoticed.
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/debug_dump.h"
#include "driver/options.h"
#include "driver_harness.h"
#include "output/saved_results.h"
#include "temp_dir.h"

namespace {

class ParameterIdentityTest : public DriverTest {};

uint64_t identity_after(const std::vector<std::string>& args)
{
    Arguments arguments(args);
    for (int index = 1; index < arguments.argc(); ++index) parse_option(arguments.argc(), arguments.argv(), index);
    const uint64_t identity = parameter_identity();
    if (gv_debug_dump.file) std::fclose(gv_debug_dump.file);
    gv_debug_dump.file = nullptr;
    return identity;
}

// The option words of the man page's OPTIONS section (both forms of each).
std::set<std::string> documented_options()
{
    std::ifstream page(VELK_SOURCE_DIR "/doc/velk.1");
    std::set<std::string> options;
    const std::regex word(R"((^|[\s"])(--?[A-Za-z][A-Za-z-]*))");
    bool inside = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH ", 0) == 0) inside = line == ".SH OPTIONS";
        if (!inside || line.rfind(".B", 0) != 0) continue;
        const std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        for (std::sregex_iterator it(plain.begin(), plain.end(), word), end; it != end; ++it)
            options.insert((*it)[2]);
    }
    return options;
}

TEST_F(ParameterIdentityTest, EveryOptionThatChangesResultsChangesTheChecksum)
{
    const std::string dir = make_temp_dir();
    struct Case {
        std::vector<std::string> args;  // the option words, then their values
        bool changes_results;
    } cases[] = {
        {{"-d", "2"}, false},
        {{"--display", "0"}, false},
        {{"--format", "sam"}, false},
        {{"--threads", "3"}, false},
        {{"-o", dir + "/out.txt"}, false},
        {{"--output", dir + "/out.txt"}, false},
        {{"--quiet"}, false},
        {{"--overwrite-fasta"}, false},
        {{"--debug-dump", dir + "/dump.tsv"}, false},
        // The shard options: the records have a line of their own in the file.
        {{"--records", "1,1"}, false},
        {{"--save-results", dir + "/a.res"}, false},
        {{"--merge", dir + "/a.res"}, false},
        {{"--list-records"}, false},
        // Genome comparison acts on the printed list, never on a shard
        // file's: the --merge run applies it to the union of the shards.
        {{"--keep", "one-to-one"}, false},
        {{"--keep-overlap", "50"}, false},
        {{"--mark"}, false},
        {{"--min-identity", "90"}, false},
        {{"--min-length", "100"}, false},
        {{"--min-query-cover", "10"}, false},
        {{"--min-subject-cover", "10"}, false},
        {{"--report", dir + "/report.tsv"}, false},
        {{"--last-header"}, false},
        {{"-r", "1"}, true},
        {{"--reverse", "0"}, true},
        {{"-l"}, true},
        {{"--lowercase"}, true},
        {{"-s", "0"}, true},
        {{"--sort", "45"}, true},
        {{"-M", "0"}, true},
        {{"--Matrix", "4"}, true},
        {{"-C", "3"}, true},
        {{"--Costs", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5"}, true},
        {{"-G", "-15,-4"}, true},
        {{"--Gaps", "-16,-3"}, true},
        {{"-L", "0.2,0.1"}, true},
        {{"--Lambda", "0.2,0.1"}, true},
        {{"-X", "30"}, true},
        {{"--Xdrop", "24"}, true},
        {{"--xdrop-wide", "300"}, true},
        {{"-E", "1"}, true},
        {{"--Expectation", "11"}, true},
        {{"-e", "2"}, true},
        {{"--entropy", "0"}, true},
        {{"-O", "5"}, true},
        {{"--nbO", "999999"}, true},
        {{"-S", "1"}, true},
        {{"--nbs", "2"}, true},
        {{"-T", "17"}, true},
        {{"--Tandems", "0"}, true},
        {{"-p", "##-#@##"}, true},
        {{"--pattern", "###-#@-##@##"}, true},
        {{"-c", "1"}, true},
        {{"--hitcriterion", "1"}, true},
        {{"-t", "0.01"}, true},
        {{"--trim", "0"}, true},
        {{"-a", "6"}, true},
        {{"--alpha", "4"}, true},
        {{"-i", "9"}, true},
        {{"--indels", "7"}, true},
        {{"-m", "26"}, true},
        {{"--mutations", "24"}, true},
        {{"-W", "63,65536"}, true},
        {{"--Windows", "64,65535"}, true},
        {{"-w", "15"}, true},
        {{"--window", "0"}, true},
        {{"--preset", "mammal"}, true},
        {{"--preset", "bacteria-distant"}, true},
        {{"--preset", "genome"}, true},
        {{"--composition-stats"}, true},
        {{"--locally-maximal"}, true},
        {{"--first-word-names"}, true},
        {{"--query-space", "1000"}, true},
        {{"--subject-space", "1000"}, true},
        {{"--search-space", "1000"}, true},
    };
    // -h and -v end the process before any run.
    std::set<std::string> walked = {"-h", "--help", "-v", "--version"};
    const uint64_t defaults = identity_after({});
    for (const Case& c : cases) {
        SetUp();
        const std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        const uint64_t identity = identity_after(c.args);
        if (c.changes_results) {
            EXPECT_NE(identity, defaults) << label;
        } else {
            EXPECT_EQ(identity, defaults) << label;
        }
        walked.insert(c.args[0]);
    }
    // Presets that differ in one option only differ in the checksum.
    SetUp();
    const uint64_t mammal = identity_after({"--preset", "mammal"});
    SetUp();
    EXPECT_NE(identity_after({"--preset", "mammal", "-m", "40"}), mammal);
    SetUp();
    EXPECT_NE(identity_after({"-p", "###-#@-##@####,###--#-#--#-#####", "-m", "35", "-c", "1", "-X", "100"}), mammal);

    const std::set<std::string> documented = documented_options();
    ASSERT_GT(documented.size(), 50u);
    for (const std::string& option : documented)
        EXPECT_TRUE(walked.count(option)) << option << " is documented but not walked here: does it change results?";
    for (const std::string& option : walked) EXPECT_TRUE(documented.count(option)) << option;
}

}  // namespace
