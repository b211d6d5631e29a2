// End to end: --composition-stats drops an alignment whose letters make every
// column a likely match by chance, leaves the positions of an alignment of
// even composition alone, and the presets use it.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

struct Hit {
    long qs, qe, ss, se;
    double evalue;
};

std::vector<Hit> hits_of(const std::string& out)
{
    std::vector<Hit> hits;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> c = split(line, '\t');
        if (c.size() < 12) continue;
        hits.push_back({std::stol(c[6]), std::stol(c[7]), std::stol(c[8]), std::stol(c[9]), std::stod(c[10])});
    }
    return hits;
}

// The query with one base in ten changed to another of `alphabet`.
std::string mutated(const std::string& q, const std::string& alphabet, uint64_t& state)
{
    std::string s = q;
    for (size_t i = 0; i < s.size(); i += 10) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const size_t shift = 1 + ((state >> 33) % (alphabet.size() - 1));
        s[i] = alphabet[(alphabet.find(s[i]) + shift) % alphabet.size()];
    }
    return s;
}

// Sixteen costs (no composition adjustment) and a given lambda and K, so that
// the run's lambda is the one of even composition whatever the letters.
const std::vector<std::string> kFixedScores = {"-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5", "-L",
                                               "0.17758,0.1621"};

// Mostly G and C, one A in twenty: half of the columns of two unrelated such
// sequences match, so under the alignment's own composition the expected
// score is positive and no score is significant.
std::string gc_rich(uint64_t& state, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const uint64_t r = (state >> 33) % 40;
        s += r < 2 ? 'A' : (r < 21 ? 'G' : 'C');
    }
    return s;
}

class CliComposition : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir(); }
    std::string pair(const std::string& name, const std::string& q, const std::string& s)
    {
        const std::string qf = dir_ + "/" + name + ".q.fa", sf = dir_ + "/" + name + ".s.fa";
        write_file(qf, ">q\n" + q + "\n");
        write_file(sf, ">s\n" + s + "\n");
        return qf + "\n" + sf;
    }
    std::string dir_;
};

}  // namespace

TEST_F(CliComposition, ChanceMatchesOfTheAlignmentsOwnLettersCountAgainstIt)
{
    uint64_t state = 11;
    // Even composition: 1200 random bases at 90% identity.
    const std::string even = random_bases(state, 1200);
    const std::string gc = gc_rich(state, 1200);
    struct Case {
        const char* what;
        std::string q, s;
        bool kept;
    } cases[] = {
        {"even composition", even, mutated(even, "ACGT", state), true},
        {"mostly G and C", gc, mutated(gc, "GC", state), false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> files = split(pair(c.kept ? "even" : "gc", c.q, c.s), '\n');
        std::vector<std::string> options = kFixedScores;
        options.insert(options.end(), {"-d", "2", files[0], files[1]});
        const RunResult plain = run_velk(options);
        options.insert(options.begin(), "--composition-stats");
        const RunResult scaled = run_velk(options);
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(scaled.status, 0) << scaled.err;
        const std::vector<Hit> before = hits_of(plain.out), after = hits_of(scaled.out);
        ASSERT_FALSE(before.empty()) << c.what;
        EXPECT_LT(before.front().evalue, 1e-50) << c.what;
        if (!c.kept) {
            EXPECT_TRUE(after.empty()) << c.what << "\n" << scaled.out;
            continue;
        }
        // The same alignments, at an E-value never below the unscaled one.
        ASSERT_EQ(after.size(), before.size()) << c.what;
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].qs, before[i].qs) << c.what;
            EXPECT_EQ(after[i].qe, before[i].qe) << c.what;
            EXPECT_EQ(after[i].ss, before[i].ss) << c.what;
            EXPECT_EQ(after[i].se, before[i].se) << c.what;
            EXPECT_GE(after[i].evalue, before[i].evalue) << c.what;
        }
    }
}

TEST_F(CliComposition, PresetsUseIt)
{
    uint64_t state = 5;
    const std::string gc = gc_rich(state, 1200);
    const std::vector<std::string> files = split(pair("gc", gc, mutated(gc, "GC", state)), '\n');
    const std::vector<std::string> seeds = {"-p", "###-#@-##@####,###--#-#--#-#####", "-c", "1", "-X", "100"};
    struct Case {
        const char* preset;
        const char* rate;
    } cases[] = {{"mammal", "35"}, {"bacteria-distant", "40"}};
    for (const Case& c : cases) {
        std::vector<std::string> options = seeds;
        options.insert(options.end(), {"-m", c.rate});
        options.insert(options.end(), kFixedScores.begin(), kFixedScores.end());
        options.insert(options.end(), {"-d", "2", files[0], files[1]});
        std::vector<std::string> with_preset = {"--preset", c.preset};
        with_preset.insert(with_preset.end(), kFixedScores.begin(), kFixedScores.end());
        with_preset.insert(with_preset.end(), {"-d", "2", files[0], files[1]});
        const RunResult without = run_velk(options);
        const RunResult preset = run_velk(with_preset);
        ASSERT_EQ(without.status, 0) << without.err;
        ASSERT_EQ(preset.status, 0) << preset.err;
        EXPECT_FALSE(hits_of(without.out).empty()) << c.preset;
        EXPECT_TRUE(hits_of(preset.out).empty()) << c.preset << "\n" << preset.out;
    }
}
