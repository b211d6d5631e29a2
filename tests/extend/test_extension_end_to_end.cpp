// End to end: a generated pair with two planted 3 kbp homologies (25%
// substitutions, 8% indels), one of them reverse-complemented, must come out
// of `velk -d 0` as MAs on the right strand covering most of each region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "cli_support.h"

namespace {

// Linear congruential generator whose unsigned state wraps modulo 2^64, so a given seed yields the
// same sequences on every platform. The order of calls is part of the test data: one extra draw
// changes everything generated after it.
struct Lcg {
    uint64_t state;
    uint32_t next(uint32_t bound)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat with short periods, so the result is taken from
        // the top 31. bound must not be 0.
        return static_cast<uint32_t>((state >> 33) % bound);
    }
};

std::string random_dna(Lcg& rng, size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i) s.push_back("ACGT"[rng.next(4)]);
    return s;
}

// Per base: 4% deleted, 4% preceded by a random insertion; 25% substituted.
std::string mutate(Lcg& rng, const std::string& s)
{
    std::string out;
    for (char base : s) {
        const uint32_t roll = rng.next(1000);
        if (roll < 40) continue;
        // Rolls 0 to 39 delete the base and 40 to 79 insert. The insertion goes in front of the
        // base, which is kept and may still be substituted below.
        if (roll < 80) out.push_back("ACGT"[rng.next(4)]);
        if (rng.next(100) < 25) {
            const char* bases = "ACGT";
            const int i = static_cast<int>(strchr(bases, base) - bases);
            // Adding 1 to 3 modulo 4 cannot give the same base back: for C, i is 1 and the
            // candidates are indexes 2, 3 and 0, that is G, T or A.
            base = bases[(i + 1 + rng.next(3)) % 4];
        }
        out.push_back(base);
    }
    return out;
}

std::string reverse_complement(const std::string& s)
{
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

std::string fasta(const std::string& name, const std::string& seq)
{
    std::string out = ">" + name + "\n";
    for (size_t i = 0; i < seq.size(); i += 60) out += seq.substr(i, 60) + "\n";
    return out;
}

struct Range {
    long lo, hi;  // 1-based inclusive
};

// Fraction of [target] covered by the union of the ranges.
double coverage(std::vector<Range> ranges, Range target)
{
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
    long covered = 0, reach = target.lo - 1;
    for (const Range& r : ranges) {
        // reach is the last position already counted, so overlapping hits count once: for target
        // 1-10, ranges 1-4 and 3-6 give 4 positions, then 5-6 adds 2, which makes 0.6. This relies
        // on the sort by lo.
        const long lo = std::max({r.lo, target.lo, reach + 1});
        const long hi = std::min(r.hi, target.hi);
        if (hi >= lo) covered += hi - lo + 1;
        reach = std::max(reach, std::min(r.hi, target.hi));
    }
    return static_cast<double>(covered) / static_cast<double>(target.hi - target.lo + 1);
}

TEST(ExtensionEndToEnd, PlantedHomologiesAreCoveredOnTheirStrand)
{
    Lcg rng{20261222};
    const std::string subject = random_dna(rng, 60000);
    std::string query = random_dna(rng, 60000);
    const std::string forward_copy = mutate(rng, subject.substr(20000, 3000));
    const std::string reverse_copy = reverse_complement(mutate(rng, subject.substr(40000, 3000)));
    // As many bases are overwritten as the copy holds, so the query stays 60000 long and the
    // second copy lands at 0-based 35000 whatever the indels did to the first.
    query.replace(10000, forward_copy.size(), forward_copy);
    query.replace(35000, reverse_copy.size(), reverse_copy);

    struct Planted {
        char strand;
        Range query, subject;
    } planted[] = {
        {'f', {10001, 10000 + static_cast<long>(forward_copy.size())}, {20001, 23000}},
        {'r', {35001, 35000 + static_cast<long>(reverse_copy.size())}, {40001, 43000}},
    };

    const std::string dir = make_temp_dir();
    write_file(dir + "/q.fa", fasta("q", query));
    write_file(dir + "/s.fa", fasta("s", subject));
    const RunResult r = run_velk({"-d", "0", dir + "/q.fa", dir + "/s.fa"});
    ASSERT_EQ(r.status, 0) << r.err;

    // "*(q1-q2)(s1-s2) Ev: e s: qlen/slen f|r"; reverse query ranges run high to low.
    const std::regex line(R"(^\*\((\d+)-(\d+)\)\((\d+)-(\d+)\) Ev: \S+ s: \d+/\d+ ([fr])$)");
    for (const Planted& p : planted) {
        std::vector<Range> query_hits, subject_hits;
        std::istringstream lines(r.out);
        for (std::string text; std::getline(lines, text);) {
            std::smatch m;
            if (!std::regex_match(text, m, line) || m[5].str()[0] != p.strand) continue;
            const long q1 = std::stol(m[1]), q2 = std::stol(m[2]);
            const Range q{std::min(q1, q2), std::max(q1, q2)};
            const Range s{std::stol(m[3]), std::stol(m[4])};
            // A hit counts only if it touches the planted region in both sequences; chance hits
            // elsewhere on the same strand are ignored.
            if (q.hi < p.query.lo || q.lo > p.query.hi || s.hi < p.subject.lo || s.lo > p.subject.hi) continue;
            query_hits.push_back(q);
            subject_hits.push_back(s);
        }
        EXPECT_GE(coverage(query_hits, p.query), 0.9) << "strand " << p.strand << "\n" << r.out;
        EXPECT_GE(coverage(subject_hits, p.subject), 0.9) << "strand " << p.strand << "\n" << r.out;
    }
    // rmdir removes only an empty directory, so both files have to go first.
    std::remove((dir + "/q.fa").c_str());
    std::remove((dir + "/s.fa").c_str());
    rmdir(dir.c_str());
}

}  // namespace
