// Query records scanned in batches print what records scanned one at a time
// print: the same results and the same counters summed over the run. The
// test hook VELK_TEST_BATCH_AXIS sets the batch size; 1 puts every record in
// a batch of its own, the scan of one record at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

std::string random_bases(uint64_t& state, size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        s += "ACGT"[(state >> 33) & 3];
    }
    return s;
}

// Every 9th base changed: related, not identical.
std::string mutated(std::string s)
{
    for (size_t i = 4; i < s.size(); i += 9) s[i] = s[i] == 'A' ? 'C' : 'A';
    return s;
}

std::string fasta(const std::vector<std::string>& records)
{
    std::string out;
    for (size_t i = 0; i < records.size(); ++i) out += ">r" + std::to_string(i) + "\n" + records[i] + "\n";
    return out;
}

// Each counter line's total ("  # single hit       =   f: ... total: N"),
// summed over the worker blocks of the statistics report.
std::map<std::string, long> counter_totals(const std::string& report)
{
    static const std::regex line(R"(  # ([a-z. ]+?) += +f: *-?\d+ +r: *-?\d+ +total: *(-?\d+) )");
    std::map<std::string, long> totals;
    for (std::sregex_iterator it(report.begin(), report.end(), line), end; it != end; ++it)
        totals[(*it)[1]] += std::stol((*it)[2]);
    return totals;
}

class CliBatches : public testing::Test {
protected:
    std::string dir = make_temp_dir();
    std::string query = dir + "/query.fa";
    std::string subject = dir + "/subject.fa";

    void SetUp() override
    {
        // Records of 11 (below the shortest seed span) to 3000 bases, most of
        // them copied into the subject, some reverse-complemented.
        uint64_t state = 41;
        const size_t sizes[] = {300, 11, 2500, 40, 700, 12, 3000, 150, 900, 60, 1200, 450, 20, 800, 250, 1000};
        std::vector<std::string> records;
        for (size_t size : sizes) records.push_back(random_bases(state, size));
        std::string s1, s2;
        for (size_t i = 0; i < records.size(); ++i) {
            std::string copy = mutated(records[i]);
            if (i % 3 == 1) {
                std::string r(copy.rbegin(), copy.rend());
                for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
                copy = r;
            }
            (i % 2 ? s1 : s2) += random_bases(state, 400) + copy;
            if (i % 4 == 0) s1 += mutated(records[i]);  // some records hit twice
        }
        write_file(query, fasta(records));
        write_file(subject, fasta({s1, random_bases(state, 30), s2}));
    }

    void TearDown() override { run_shell("rm -rf '" + dir + "'"); }

    RunResult run(const std::string& axis, const std::string& args)
    {
        const std::string hook = axis.empty() ? "" : "VELK_TEST_BATCH_AXIS=" + axis + " ";
        return run_shell(hook + "\"$VELK\" " + args);
    }
};

TEST_F(CliBatches, BatchesPrintWhatOneRecordAtATimePrints)
{
    const std::string pair = query + " " + subject;
    const std::vector<std::string> arguments = {
        "-d 2 " + pair,
        "-d 0 -r 0 -O 2 " + pair,  // the -O rise binds in some records only
        "-d 3 -r 1 -s 80 " + pair,
        "-d 1 -s 0 " + pair,
        "-d 2 " + query,           // the records against themselves
    };
    // Unset: the default batches; 1200 and 3500 cut the file into batches of
    // a few records, a large record alone; each on its own thread count.
    const struct {
        std::string axis, threads;
    } runs[] = {{"", ""}, {"1200", "--threads 1 "}, {"3500", "--threads 3 "}};
    for (const std::string& args : arguments) {
        const RunResult alone = run("1", args);
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_NE(alone.out.find('\n'), std::string::npos) << args;
        const std::map<std::string, long> counters = counter_totals(alone.err);
        EXPECT_GT(counters.at("chains built"), 0) << args;
        for (const auto& r : runs) {
            SCOPED_TRACE("axis '" + r.axis + "', " + r.threads + args);
            const RunResult batched = run(r.axis, r.threads + args);
            EXPECT_EQ(batched.status, 0);
            EXPECT_EQ(batched.out, alone.out);
            EXPECT_EQ(counter_totals(batched.err), counters);
        }
    }
}

}  // namespace
