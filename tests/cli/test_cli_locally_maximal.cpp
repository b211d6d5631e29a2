// Alignment ends end to end: the MAF columns of every alignment, rescored with
// the matrix and gap costs that the run reports, add up to its score under
// --locally-maximal (which the presets use), and every proper prefix and
// every proper suffix then scores above 0.
//
// Without the option the search keeps its own scores and ends:
// - the score is the chain resolution's, whose banded score-only programmes
//   drop the band's edge diagonals below a floor; the traceback aligns each
//   region in the whole band and may find columns that score more, never
//   less; where the grouping merged two MAs the score adds an estimate of
//   the stretch between them;
// - a tuple joins on the score of the whole gapped stretch up to the next
//   tuple kept, so a chance hit before the homology may start the alignment
//   when that stretch pays as a whole, even though the flank up to the
//   homology does not (MammalStartIsKeptWithoutTheOptionAndTrimmedWithIt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

const std::string kRoot = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
const std::string kQuery = kRoot + "/examples/query.fa";
const std::string kSubject = kRoot + "/examples/subject.fa";

struct Block {
    long score = 0;
    long subject_start = 0, query_start = 0, query_size = 0;
    std::string subject, query;  // the two text rows
};

std::vector<Block> maf_blocks(const std::string& maf)
{
    std::vector<Block> blocks;
    for (const std::string& line : lines_of(maf)) {
        if (line.rfind("a score=", 0) == 0) {
            blocks.push_back({});
            blocks.back().score = std::stol(line.substr(8));
        } else if (line.rfind("s ", 0) == 0 && !blocks.empty()) {
            std::istringstream in(line);
            std::string s, name, strand, text;
            long start = 0, size = 0, length = 0;
            in >> s >> name >> start >> size >> strand >> length >> text;
            Block& b = blocks.back();
            if (b.subject.empty()) {
                b.subject_start = start;
                b.subject = text;
            } else {
                b.query_start = start;
                b.query_size = size;
                b.query = text;
            }
        }
    }
    return blocks;
}

// The scores of the run, from its parameter report: the 4 x 4 matrix rows
// (A, C, G, T) after "substitution costs" and the line of the gap costs.
struct Scores {
    int matrix[4][4] = {};
    int gap_open = 0, gap_extend = 0;
};

Scores scores_of(const std::string& report)
{
    Scores sc;
    const std::vector<std::string> lines = lines_of(report);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("substitution costs") != std::string::npos && i + 4 < lines.size()) {
            for (int r = 0; r < 4; ++r)
                std::sscanf(lines[i + 1 + r].c_str(), " %d,%d,%d,%d", &sc.matrix[r][0], &sc.matrix[r][1],
                            &sc.matrix[r][2], &sc.matrix[r][3]);
        }
        std::sscanf(lines[i].c_str(), " gap costs (open,extend) = %d,%d", &sc.gap_open, &sc.gap_extend);
    }
    return sc;
}

int base_index(char c)
{
    switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T': return 3;
    }
    return -1;
}

// One score per column: the matrix for a base pair (query as row), the gap
// open cost for the first gap column of a run and the extension cost for the
// others (one gap state for both sides: a run may change sides).
std::vector<long> column_scores(const Block& b, const Scores& sc)
{
    std::vector<long> out;
    bool in_gap = false;
    for (size_t k = 0; k < b.query.size(); ++k) {
        if (b.query[k] == '-' || b.subject[k] == '-') {
            out.push_back(in_gap ? sc.gap_extend : sc.gap_open);
            in_gap = true;
        } else {
            const int q = base_index(b.query[k]), s = base_index(b.subject[k]);
            out.push_back(q < 0 || s < 0 ? sc.matrix[0][1] : sc.matrix[q][s]);
            in_gap = false;
        }
    }
    return out;
}

struct MafRun {
    std::vector<Block> blocks;
    Scores scores;
};

MafRun run_maf(std::vector<std::string> args, const std::string& query, const std::string& subject)
{
    args.insert(args.end(), {"--format", "maf", query, subject});
    const RunResult r = run_velk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return {maf_blocks(r.out), scores_of(r.err)};
}

long sum(const std::vector<long>& v, size_t from, size_t to)
{
    long s = 0;
    for (size_t k = from; k < to; ++k) s += v[k];
    return s;
}

// A diverged copy: 30% substitutions, 3% one-base insertions and deletions.
std::string diverged(const std::string& source, uint64_t& state)
{
    std::string out;
    auto draw = [&state](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    };
    for (char c : source) {
        const uint64_t r = draw(1000);
        if (r < 15) continue;
        if (r < 30) out += "ACGT"[draw(4)];
        if (r >= 30 && r < 330) out += "ACGT"[(base_index(c) + 1 + draw(3)) % 4];
        else out += c;
    }
    return out;
}

std::string reverse_complement(const std::string& s)
{
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = "TGCA"[base_index(c)];
    return r;
}

// A subject of random bases and a query of random bases with diverged copies
// of six subject regions planted in it, every second one reverse-complemented.
std::vector<std::string> simulated_pair(const std::string& dir)
{
    uint64_t state = 39;
    const std::string subject = random_bases(state, 40000);
    std::string query;
    for (int i = 0; i < 6; ++i) {
        query += random_bases(state, 1500 + 300 * i);
        const std::string copy = diverged(subject.substr(2000 + 6000 * i, 1800 + 200 * i), state);
        query += i % 2 ? reverse_complement(copy) : copy;
    }
    query += random_bases(state, 2000);
    const std::string q = dir + "/query.fa", s = dir + "/subject.fa";
    write_file(q, ">query\n" + query + "\n");
    write_file(s, ">subject\n" + subject + "\n");
    return {q, s};
}

// What a run's scores are: the columns' sum; the chain resolution's, never
// above it; that or the grouping's estimate; the columns' sum scaled down by
// --composition-stats.
enum class Score { columns, search, search_or_merge, rescaled };

struct Case {
    const char* what;
    std::vector<std::string> options;
    Score score;
    bool locally_maximal;  // every proper prefix and suffix above 0
};

const Case kCases[] = {
    {"defaults", {}, Score::search_or_merge, true},
    {"defaults without grouping", {"-w", "0"}, Score::search, true},
    {"-m 35", {"-m", "35"}, Score::search_or_merge, false},
    {"-m 35 without grouping", {"-m", "35", "-w", "0"}, Score::search, false},
    {"-m 35 --locally-maximal", {"-m", "35", "--locally-maximal"}, Score::columns, true},
    {"-X 100 --locally-maximal", {"-X", "100", "--locally-maximal"}, Score::columns, true},
    {"mammal without its composition statistics",
     {"-p", "###-#@-##@####,###--#-#--#-#####", "-m", "35", "-c", "1", "-X", "100", "--locally-maximal"},
     Score::columns, true},
    {"--preset mammal", {"--preset", "mammal"}, Score::rescaled, true},
    {"--preset bacteria-distant", {"--preset", "bacteria-distant"}, Score::rescaled, true},
    {"--preset genome", {"--preset", "genome"}, Score::columns, true},
};

void check_blocks(const Case& c, const MafRun& run, const std::string& data)
{
    ASSERT_FALSE(run.blocks.empty()) << c.what << " on " << data;
    for (const Block& b : run.blocks) {
        const std::string where = std::string(c.what) + " on " + data + ", query " + std::to_string(b.query_start);
        ASSERT_EQ(b.query.size(), b.subject.size()) << where;
        const std::vector<long> v = column_scores(b, run.scores);
        const long total = sum(v, 0, v.size());
        if (c.score == Score::columns) {
            EXPECT_EQ(b.score, total) << where;
        } else if (c.score == Score::search || c.score == Score::rescaled) {
            EXPECT_LE(b.score, total) << where;
        }
        if (!c.locally_maximal) continue;
        long prefix = 0;
        for (size_t k = 0; k + 1 < v.size(); ++k) {
            prefix += v[k];
            EXPECT_GT(prefix, 0) << where << ": prefix of " << k + 1 << " columns";
            EXPECT_GT(total - prefix, 0) << where << ": suffix of " << v.size() - k - 1 << " columns";
            if (prefix <= 0 || total - prefix <= 0) break;
        }
    }
}

}  // namespace

TEST(CliLocallyMaximal, ColumnsAddUpToTheScoreAndEveryEndPays)
{
    const std::vector<std::string> sim = simulated_pair(make_temp_dir());
    for (const Case& c : kCases) {
        check_blocks(c, run_maf(c.options, kQuery, kSubject), "the example");
        check_blocks(c, run_maf(c.options, sim[0], sim[1]), "the simulated pair");
    }
}

// The example's planted forward copy is query 501 .. 2501 against subject
// 1001 .. 3000. With -m 35 the chain starts at a chance hit about 300 bases
// before it (query 195, subject 701, 0-based 194 and 700), joined because the
// whole stretch up to the next tuple kept pays; the option trims that flank
// off and leaves the alignment that the defaults report.
TEST(CliLocallyMaximal, MammalStartIsKeptWithoutTheOptionAndTrimmedWithIt)
{
    const MafRun plain = run_maf({"-m", "35"}, kQuery, kSubject);
    const MafRun trimmed = run_maf({"-m", "35", "--locally-maximal"}, kQuery, kSubject);
    const MafRun defaults = run_maf({}, kQuery, kSubject);
    ASSERT_FALSE(plain.blocks.empty());
    ASSERT_FALSE(trimmed.blocks.empty());
    ASSERT_FALSE(defaults.blocks.empty());
    const Block& p = plain.blocks[0];
    EXPECT_EQ(p.query_start, 194);
    EXPECT_EQ(p.subject_start, 700);
    const std::vector<long> v = column_scores(p, plain.scores);
    long lowest = 0, prefix = 0;
    for (size_t k = 0; k + 1 < v.size(); ++k) lowest = std::min(lowest, prefix += v[k]);
    EXPECT_LT(lowest, 0);

    const Block& t = trimmed.blocks[0];
    const Block& d = defaults.blocks[0];
    EXPECT_GE(t.query_start, 500);
    EXPECT_EQ(t.query_start, d.query_start);
    EXPECT_EQ(t.subject_start, d.subject_start);
    EXPECT_EQ(t.query, d.query);
    EXPECT_EQ(t.subject, d.subject);
    EXPECT_EQ(t.score, d.score);
    EXPECT_GT(t.score, p.score);
}
