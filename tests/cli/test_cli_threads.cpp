// The thread count changes nothing but the time: --threads 1 is the
// reference, and every other count, with or without the test hook that cuts
// batches into single chains and the search of every strand of 2 kbp or
// more into three narrow bands with short rounds, gives the same results and
// the same reports (processor and real times aside), also when -O raises the
// threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/address_limit.h"
#include "cli_support.h"

namespace {

// Standard error in three parts: the dots (only their number is fixed: the
// strands print theirs side by side), the lines before the reports (the -O
// warnings of two strands may come in either order) and the reports.
struct ErrorParts {
    size_t dots = 0;
    std::vector<std::string> before;
    std::vector<std::string> reports;
};

ErrorParts split_error(const std::string& err)
{
    ErrorParts parts;
    bool in_reports = false;
    for (std::string line : lines_of(err)) {
        const size_t dots = line.find_first_not_of('.');
        parts.dots += dots == std::string::npos ? line.size() : dots;
        line.erase(0, dots == std::string::npos ? line.size() : dots);
        if (line.empty()) continue;
        if (line.rfind("-------", 0) == 0) in_reports = true;
        if (!in_reports) {
            parts.before.push_back(line);
        } else if (line.find("cpu-time") == std::string::npos && line.find("real-time spent") == std::string::npos) {
            parts.reports.push_back(line);
        }
    }
    std::sort(parts.before.begin(), parts.before.end());
    return parts;
}

struct Inputs {
    std::string pair;  // two files
    std::string self;  // one file of one record
};

const Inputs& inputs()
{
    static const Inputs in = [] {
        Inputs made;
        const std::string dir = make_temp_dir();
        const std::string simulate =
            (std::filesystem::path(__FILE__).parent_path() / "../../bench/simulate.py").lexically_normal();
        for (const auto& [prefix, records] : {std::pair{"pair", "3"}, std::pair{"one", "1"}}) {
            const RunResult r = run_captured({"/usr/bin/env", "python3", simulate, dir + "/" + prefix, "--length",
                                              "60000", "--homologies", "12", "--records", records, "--seed", "11"});
            EXPECT_EQ(r.status, 0) << r.err;
        }
        made.pair = dir + "/pair";
        // Both halves of a related pair in one record: repeats within it.
        const std::string subject = read_file(dir + "/one.subject.fa");
        made.self = dir + "/self.fa";
        write_file(made.self, read_file(dir + "/one.query.fa") + subject.substr(subject.find('\n') + 1));
        return made;
    }();
    return in;
}

RunResult run_with(const std::vector<std::string>& args, const std::string& threads, bool tiny)
{
    std::vector<std::string> command{"/usr/bin/env"};
    if (tiny) command.push_back("VELK_TEST_TINY_BATCHES=1");
    command.push_back(VELK_BINARY);
    command.insert(command.end(), {"--threads", threads});
    command.insert(command.end(), args.begin(), args.end());
    return run_captured(command);
}

TEST(CliThreads, EveryThreadCountGivesTheOneThreadResultsAndReports)
{
    const Inputs& in = inputs();
    const std::vector<std::string> pair = {in.pair + ".query.fa", in.pair + ".subject.fa"};
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool raises;  // -O must raise the threshold on this case
    } cases[] = {
        {"positions, score order with ties, -O binds", {"-d", "0", "-s", "0", "-O", "8"}, true},
        {"subject-position order, -O binds", {"-d", "0", "-s", "15", "-O", "40"}, true},
        {"tabular, default order", {"-d", "2"}, false},
        {"single-hit criterion, -O binds", {"-d", "2", "-c", "1", "-O", "30"}, true},
        {"one strand, selected chunk", {"-d", "1", "-r", "1", "-S", "2", "-O", "20"}, true},
        {"self-comparison, -O binds", {"-d", "0", "-s", "0", "-O", "10"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (c.name.rfind("self", 0) == 0)
            args.push_back(in.self);
        else
            args.insert(args.end(), pair.begin(), pair.end());
        const RunResult reference = run_with(args, "1", false);
        ASSERT_EQ(reference.status, 0) << c.name << reference.err;
        EXPECT_NE(reference.out, "") << c.name;
        EXPECT_EQ(reference.err.find("* Warning : \"-O limit reached => increasing score threshold\"") !=
                      std::string::npos,
                  c.raises)
            << c.name;
        const ErrorParts expected = split_error(reference.err);
        for (const auto& [threads, tiny] :
             {std::pair{"1", true}, std::pair{"2", false}, std::pair{"4", true}, std::pair{"16", true}}) {
            const RunResult r = run_with(args, threads, tiny);
            const std::string label = c.name + ", --threads " + threads + (tiny ? ", tiny batches" : "");
            EXPECT_EQ(r.status, 0) << label;
            EXPECT_EQ(r.out, reference.out) << label;
            const ErrorParts got = split_error(r.err);
            EXPECT_EQ(got.dots, expected.dots) << label;
            EXPECT_EQ(got.before, expected.before) << label;
            EXPECT_EQ(got.reports, expected.reports) << label;
        }
    }
}

// Under a limit on the address space (ulimit -v), which every thread's work
// buffer, stack and allocation arena count against, the default thread count
// is what fits: the run gives the one-thread results. A thread count given
// that does not fit still fails, and then says what would.
TEST(CliThreads, DefaultThreadCountFitsALimitedAddressSpace)
{
    if (!kAddressLimitsApply) GTEST_SKIP() << "a sanitizer build cannot run under ulimit -v";
    const std::string dir = make_temp_dir();
    uint64_t state = 8;
    const std::string shared = random_bases(state, 3000);
    write_file(dir + "/q.fa", ">q\n" + random_bases(state, 2000) + shared + random_bases(state, 2000) + "\n");
    write_file(dir + "/s.fa", ">s\n" + random_bases(state, 1500) + shared + random_bases(state, 1500) + "\n");
    const std::string inputs = " -d 2 " + dir + "/q.fa " + dir + "/s.fa";
    // 200 MB: one thread fits, the processors of a larger machine do not.
    const std::string limit = "ulimit -v 200000; ";
    const RunResult one = run_shell("\"$VELK\" --threads 1" + inputs);
    ASSERT_EQ(one.status, 0);
    const RunResult limited = run_shell(limit + "\"$VELK\"" + inputs);
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.out, one.out);
    const RunResult asked = run_shell(limit + "\"$VELK\" --threads 64" + inputs);
    EXPECT_EQ(asked.status, 1);
    const std::vector<std::string> err = lines_of(asked.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back().rfind("* Note : 64 threads take about 96 MB of address space each; the limit (ulimit -v) "
                               "leaves room for about ",
                               0),
              0u)
        << asked.err;
    EXPECT_NE(err.back().find(": try --threads "), std::string::npos) << asked.err;
    std::filesystem::remove_all(dir);
}

}  // namespace
