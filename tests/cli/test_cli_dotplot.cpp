// scripts/velk-dotplot on what velk writes when one strand or everything is
// missing, and on inputs that are not velk's: a picture (with its axes, even
// empty), or one line naming the problem, status 1, nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

const std::string kRoot = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
const std::string kDotplot = kRoot + "/scripts/velk-dotplot";
const std::string kQuery = kRoot + "/examples/query.fa";
const std::string kSubject = kRoot + "/examples/subject.fa";

// A Python 3 that has matplotlib, or "" (the test is then skipped).
std::string plotting_python()
{
    for (const std::string candidate : {"/usr/bin/python3", "python3"})
        if (run_shell(candidate + " -c 'import matplotlib' 2>/dev/null").status == 0) return candidate;
    return "";
}

bool is_png(const std::string& path) { return read_file(path).rfind("\x89PNG", 0) == 0; }

TEST(CliDotplot, DrawsWhenAStrandOrEverythingIsMissing)
{
    const std::string python = plotting_python();
    if (python.empty()) GTEST_SKIP() << "no python3 with matplotlib";
    const std::string dir = make_temp_dir();
    struct Case {
        const char* what;
        std::string results;  // a shell command writing the results
        std::string options;
        size_t forward, reverse;  // the legend's counts (from the dump: lines per strand)
    } cases[] = {
        {"forward strand only (-r 0)", "\"$VELK\" -r 0 --format paf " + kQuery + " " + kSubject, "", 1, 0},
        {"reverse strand only (-r 1)", "\"$VELK\" -r 1 --format paf " + kQuery + " " + kSubject, "", 0, 1},
        {"a filter leaves one strand", "\"$VELK\" --format paf " + kQuery + " " + kSubject, "--min-length 1000000", 0,
         0},
        {"empty PAF", "true", "", 0, 0},
        {"the results on standard input", "\"$VELK\" -d 2 " + kQuery + " " + kSubject, "", 1, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string results = dir + "/results-" + std::to_string(n),
                          png = dir + "/plot-" + std::to_string(n) + ".png",
                          dump = dir + "/dump-" + std::to_string(n++);
        ASSERT_EQ(run_shell(c.results + " > " + results + " 2>/dev/null").status, 0) << c.what;
        const bool from_input = std::string(c.what).find("standard input") != std::string::npos;
        const RunResult r =
            run_shell(python + " " + kDotplot + " " + (from_input ? "- " : results + " ") + kQuery + " " + kSubject +
                      " -o " + png + " --dump " + dump + " " + c.options + (from_input ? " < " + results : ""));
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_TRUE(is_png(png)) << c.what;
        size_t forward = 0, reverse = 0;
        for (const std::string& line : lines_of(read_file(dump))) (split(line, '\t')[4] == "+" ? forward : reverse)++;
        EXPECT_EQ(forward > 0, c.forward > 0) << c.what;
        EXPECT_EQ(reverse > 0, c.reverse > 0) << c.what;
    }
}

TEST(CliDotplot, InputsItCannotReadEndInOneLine)
{
    const std::string python = plotting_python();
    if (python.empty()) GTEST_SKIP() << "no python3 with matplotlib";
    const std::string dir = make_temp_dir();
    const std::string paf = dir + "/good.paf";
    ASSERT_EQ(run_shell("\"$VELK\" --format paf " + kQuery + " " + kSubject + " > " + paf + " 2>/dev/null").status, 0);
    const std::string first = lines_of(read_file(paf)).at(0);
    std::vector<std::string> c = split(first, '\t');
    c[2] = "ten";
    std::string bad_number;
    for (size_t i = 0; i < c.size(); ++i) bad_number += (i ? "\t" : "") + c[i];
    // A PSL line whose alignment has no length on either sequence.
    const std::string empty_psl = "0\t0\t0\t0\t0\t0\t0\t0\t+\tq\t100\t10\t10\ts\t100\t20\t20\t0\t\t\t";
    struct Case {
        const char* what;
        std::string results;  // the file's content; empty: no such file
        std::string query;
    } cases[] = {
        {"a number that is not one", bad_number + "\n", kQuery},
        {"a PSL line of length 0", empty_psl + "\n", kQuery},
        {"bytes that are not text", std::string("\xff\xfe\x00\x81velk\n", 10), kQuery},
        {"no such results file", "", kQuery},
        {"no such FASTA file", first + "\n", dir + "/missing.fa"},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::string results = dir + "/bad-" + std::to_string(n), png = dir + "/bad-" + std::to_string(n) + ".png",
                          dump = dir + "/bad-dump-" + std::to_string(n++);
        if (!k.results.empty()) write_file(results, k.results);
        const RunResult r = run_shell(python + " " + kDotplot + " " + results + " " + k.query + " " + kSubject +
                                      " -o " + png + " --dump " + dump);
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_EQ(r.err.rfind("velk-dotplot: ", 0), 0u) << k.what << "\n" << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << k.what << "\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(png)) << k.what;
        EXPECT_FALSE(std::filesystem::exists(dump)) << k.what;
    }
}

// A path that cannot be written, or a matplotlib that is installed but does
// not load: one line naming the problem, status 1, no file of the run left.
TEST(CliDotplot, OutputsItCannotWriteEndInOneLine)
{
    const std::string python = plotting_python();
    if (python.empty()) GTEST_SKIP() << "no python3 with matplotlib";
    const std::string dir = make_temp_dir();
    const std::string paf = dir + "/good.paf";
    ASSERT_EQ(run_shell("\"$VELK\" --format paf " + kQuery + " " + kSubject + " > " + paf + " 2>/dev/null").status, 0);
    // A matplotlib package that fails to import, ahead of the real one.
    std::filesystem::create_directories(dir + "/broken/matplotlib");
    write_file(dir + "/broken/matplotlib/__init__.py",
               "raise ImportError('libpng16.so.16: cannot open shared object file\\nand a second line')\n");
    const std::string missing = dir + "/no-such-folder";
    struct Case {
        const char* what;
        std::string png, dump, environment;
        std::string named;  // what the line must name
    } cases[] = {
        {"an -o folder that does not exist", missing + "/x.png", dir + "/d1.txt", "", missing + "/x.png"},
        {"a --dump folder that does not exist", dir + "/x2.png", missing + "/d.txt", "", missing + "/d.txt"},
        {"a --dump path that is a folder", dir + "/x3.png", dir, "", dir},
        {"a broken matplotlib", dir + "/x4.png", dir + "/d4.txt", "PYTHONPATH=" + dir + "/broken ",
         "python3-matplotlib does not load"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_shell(c.environment + python + " " + kDotplot + " " + paf + " " + kQuery + " " +
                                      kSubject + " -o " + c.png + " --dump " + c.dump);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err.rfind("velk-dotplot: ", 0), 0u) << c.what << "\n" << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(c.png)) << c.what;
        if (c.dump != dir) {
            EXPECT_FALSE(std::filesystem::exists(c.dump)) << c.what;
        }
    }
}

}  // namespace
