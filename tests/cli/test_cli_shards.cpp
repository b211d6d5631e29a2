// Runs split by first-file records: the record range, the search space
// options, shard files saved by --save-results and their --merge, which must
// print the bytes of the single run; and the merge's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

#include "cli/expected_usage.h"
#include "cli/address_limit.h"
#include "cli_support.h"
#include "output/saved_results.h"

namespace {

// A sixteen-value matrix: no composition adjustment, so no warning about it.
const std::vector<std::string> kFixedMatrix = {"-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5"};

// Every 9th base changed, and one base dropped every 150 (a gap in each copy).
std::string diverged(const std::string& s)
{
    // Both rules go by the position in the source, not in the copy, so a dropped base does not
    // shift the later changes. A source of 300 bases loses positions 75 and 225 and gives 298.
    std::string m;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i % 150 == 75) continue;
        // A becomes G and any other base becomes A, so the new base always differs from the old
        // one.
        m += i % 9 == 4 ? (s[i] == 'A' ? 'G' : 'A') : s[i];
    }
    return m;
}

// Reverses first, then complements each base, so AACG becomes CGTT. Whatever is not A, C or G
// turns into A, so the input may hold only upper-case A, C, G and T.
std::string reverse_complement(const std::string& s)
{
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

// Makes one FASTA record with 60 bases to a line. Bases and header are the only content, so the
// sizes the program reports are the lengths passed in here.
std::string record(const std::string& name, const std::string& bases)
{
    std::string r = ">" + name + "\n";
    for (size_t i = 0; i < bases.size(); i += 60) r += bases.substr(i, 60) + "\n";
    return r;
}

// Works on its own copy of args, so shared lists such as kFixedMatrix stay unchanged. The order is
// kept, which matters because a later option can override an earlier one.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Counts line breaks, so a last line without one would not be counted.
size_t lines(const std::string& text)
{
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Five query records of very different sizes (one shorter than a seed) and
// two subject records; the subject holds diverged copies of query regions,
// forward and reverse-complemented, several per query record, so that every
// record aligns on both strands with several scores.
struct Fixture {
    // Members are initialised in the order they are declared, so dir has to stay ahead of the two
    // paths built from it.
    std::string dir = make_temp_dir();
    std::string query = dir + "/q.fa", subject = dir + "/s.fa";
    size_t subject_size = 0;
    Fixture()
    {
        uint64_t state = 2024;
        // Record 3 has 11 bases, one less than the shorter default seed spans. It checks that a
        // record without any possible hit still counts in numbering, ranges and merging.
        const size_t sizes[] = {900, 12000, 11, 5000, 2500};
        std::vector<std::string> records;
        for (size_t size : sizes) records.push_back(random_bases(state, size));
        std::string q, s1 = random_bases(state, 700), s2 = random_bases(state, 400);
        for (size_t i = 0; i < records.size(); ++i) {
            q += record("q" + std::to_string(i + 1), records[i]);
            const std::string& r = records[i];
            // Record 3 goes into the query file but gives no copies to the subject.
            if (r.size() < 100) continue;
            // For record 2, of 12000 bases, a is 1200 and b is 6000. The first subject record gets
            // a copy of 3000 bases from 1200; the second gets 2400 bases from 6000,
            // reverse-complemented, and 1500 more from 1200. The copies differ in length so that
            // their scores differ, and random bases keep them apart.
            const size_t a = r.size() / 10, b = r.size() / 2;
            s1 += diverged(r.substr(a, r.size() / 4)) + random_bases(state, 300);
            s2 += reverse_complement(diverged(r.substr(b, r.size() / 5))) + random_bases(state, 250);
            s2 += diverged(r.substr(a, r.size() / 8)) + random_bases(state, 200);
        }
        write_file(query, q);
        write_file(subject, record("s1", s1) + record("s2", s2));
        // Counts bases alone, without headers or line breaks, because the tests pass it to
        // --subject-space as the subject's size.
        subject_size = s1.size() + s2.size();
    }
};

// Saves one shard file per record range; returns their names.
std::vector<std::string> save_shards(const Fixture& fx, const std::vector<std::string>& options,
                                     const std::vector<std::string>& ranges)
{
    // Numbers the calls, so that two calls with the same range and directory do not write the same
    // file. The merge test relies on this when it saves 1,2 under several options.
    static int run = 0;
    ++run;
    std::vector<std::string> files;
    for (const std::string& range : ranges) {
        const std::string file = fx.dir + "/shard-" + std::to_string(run) + "-" + range + ".res";
        const RunResult r =
            run_velk(with(options, {"--records", range, "--save-results", file, fx.query, fx.subject}));
        EXPECT_EQ(r.status, 0) << range << r.err;
        // A run that saves its results must print none of them.
        EXPECT_EQ(r.out, "") << range;
        files.push_back(file);
    }
    return files;
}

// The option is repeated before each file, and the files keep their order.
std::vector<std::string> merge_args(const std::vector<std::string>& files)
{
    std::vector<std::string> args;
    for (const std::string& f : files) args.insert(args.end(), {"--merge", f});
    return args;
}

// Display options are left out when the shards are saved and given only to the merge, so one set
// of files serves every format. The search options must be the same in all the runs.
TEST(CliShards, MergedShardsPrintTheSingleRunInEveryFormat)
{
    const Fixture fx;
    struct Case {
        std::vector<std::string> options;
        // The ranges of a row cover records 1 to 5 once each. Several rows give them out of order,
        // because the output must not depend on the order of the --merge options. In the row with
        // -O 4 the limit has to hold for the merged result as a whole: four results from each
        // shard would not match the single run.
        std::vector<std::string> ranges;  // shards, in the order given to --merge
    } cases[] = {
        {{}, {"4,5", "1,1", "2,3"}},
        {{"-s", "0"}, {"1,2", "3,3", "4,5"}},
        {{"-s", "45"}, {"2,2", "1,1", "3,5"}},
        {{"-s", "54", "-r", "1"}, {"1,3", "4,4", "5,5"}},
        {{"-s", "0", "-O", "4"}, {"1,2", "3,3", "4,5"}},
    };
    for (const Case& c : cases) {
        const std::string label = c.options.empty() ? "defaults" : c.options[0] + " " + c.options[1];
        const std::vector<std::string> files = save_shards(fx, c.options, c.ranges);
        std::vector<std::vector<std::string>> layouts;
        // Six numbered modes and three named formats make nine layouts for each set of shards.
        for (int mode = 0; mode <= 5; ++mode) layouts.push_back({"-d", std::to_string(mode)});
        for (const char* format : {"paf", "sam", "maf"}) layouts.push_back({"--format", format});
        for (const std::vector<std::string>& display : layouts) {
            const RunResult single = run_velk(with(with(c.options, display), {fx.query, fx.subject}));
            const RunResult merged =
                run_velk(with(with(with(c.options, display), merge_args(files)), {fx.query, fx.subject}));
            // Without a good single run there is nothing to compare with, so the test stops here;
            // a failed merge is noted and the other layouts still run.
            ASSERT_EQ(single.status, 0) << label;
            EXPECT_EQ(merged.status, 0) << label << " " << display[1] << merged.err;
            // SAM's @PG line holds each run's own command line.
            EXPECT_EQ(without_program_line(merged.out), without_program_line(single.out)) << label << " " << display[1];
        }
    }
}

// Guards the merge test against passing on too little: its input must align on both strands and
// give more than eight lines, so that a limit of 3 or 4 really cuts something off.
TEST(CliShards, TheFixtureFindsBothStrandsAndTheSmallLimitBinds)
{
    const Fixture fx;
    const RunResult all = run_velk({"-d", "0", fx.query, fx.subject});
    EXPECT_NE(all.out.find(" f\n"), std::string::npos);
    EXPECT_NE(all.out.find(" r\n"), std::string::npos);
    EXPECT_GT(lines(all.out), 8u);
    const RunResult limited = run_velk({"-d", "0", "-O", "3", fx.query, fx.subject});
    EXPECT_EQ(lines(limited.out), 3u);
}

TEST(CliShards, RecordRangeWithItsOwnSearchSpaceIsTheSelectedRecordRun)
{
    const Fixture fx;
    // With -S 2 the query length m is record 2's size (12000 bases).
    for (const std::string mode : {"0", "1", "2"}) {
        const RunResult selected = run_velk({"-d", mode, "-S", "2", fx.query, fx.subject});
        const RunResult ranged =
            run_velk({"-d", mode, "--records", "2,2", "--query-space", "12000", fx.query, fx.subject});
        const RunResult whole = run_velk({"-d", mode, "--records", "2,2", fx.query, fx.subject});
        EXPECT_EQ(ranged.out, selected.out) << mode;
        // The range alone must differ from the selected record: --records restricts which records
        // are searched, but does not by itself set the query length to that of record 2.
        EXPECT_NE(whole.out, selected.out) << mode;
    }
    // --subject-space replaces n the same way: the subject's own size changes
    // nothing, ten times that size changes every E-value.
    const RunResult plain = run_velk({"-d", "2", fx.query, fx.subject});
    const RunResult own_n =
        run_velk({"-d", "2", "--subject-space", std::to_string(fx.subject_size), fx.query, fx.subject});
    const RunResult larger_n =
        run_velk({"-d", "2", "--subject-space", std::to_string(10 * fx.subject_size), fx.query, fx.subject});
    EXPECT_EQ(own_n.out, plain.out);
    EXPECT_NE(larger_n.out, plain.out);
}

TEST(CliShards, SearchSpaceSetsTheWholeProductOfEveryEvalue)
{
    const Fixture fx;
    // With lambda and K given, E = K x space x exp(-lambda x S) for each score S.
    const double lambda = 0.2, K = 0.1, space = 1e12;
    const RunResult r =
        run_velk({"-d", "1", "-L", "0.2,0.1", "--search-space", "1000000000000", fx.query, fx.subject});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t checked = 0;
    // The first block is found at the very start of the output and the later ones behind a line
    // break, so the search text changes after the first round. Both fields are then looked for
    // from that point on.
    for (size_t at = r.out.find("*("); at != std::string::npos; at = r.out.find("\n*(", at + 1)) {
        // The numbers added here and for the score are the lengths of the labels, 5 and 10.
        const size_t ev = r.out.find(" Ev: ", at) + 5;
        const std::string printed = r.out.substr(ev, r.out.find(' ', ev) - ev);
        const size_t sc = r.out.find("* score = ", at) + 10;
        const long score = std::strtol(r.out.c_str() + sc, nullptr, 10);
        char expected[64];
        // Compared as text, with the six significant digits of %g. A score of 100 would give
        // exp(-20) x 1e11, printed as 206.115.
        std::snprintf(expected, sizeof expected, "%g", std::exp(-lambda * score) * (K * space * 1.0));
        EXPECT_EQ(printed, expected) << "score " << score;
        ++checked;
    }
    // If the output format changed and no block were found, the loop would check nothing; this
    // makes that a failure.
    EXPECT_GT(checked, 3u);
}

TEST(CliShards, OptionErrors)
{
    const Fixture fx;
    // The row with records 2,6 needs real files, since only reading them shows that there are five
    // records. A range that starts at 0 or runs backwards is refused without them. The last row
    // names the query as the output file and must be refused before the query is overwritten.
    struct Case {
        std::vector<std::string> args;
        std::string pieces;
    } cases[] = {
        {{"--records"}, "\"--records\" found without argument"},
        {{"--records", "2"}, "\"--records\" is not followed by an <int>,<int>"},
        {{"--records", "0,3"}, "\"--records\" is followed by integers  outside the range"},
        {{"--records", "3,2"}, "\"--records\" is followed by integers  outside the range"},
        {{"--records", "2,6", fx.query, fx.subject},
         "selected fastachunk does not exist in\"" + fx.query + "\" file , please check your --records parameter"},
        {{"--query-space", "0"}, "\"--query-space\" is followed by an integer outside the range"},
        {{"--subject-space", "-5"}, "\"--subject-space\" is followed by an integer outside the range"},
        {{"--search-space", "99999999999999999999"},
         "\"--search-space\" is not followed by an integer or by an integer outside the range"},
        {{"--search-space"}, "\"--search-space\" found without argument"},
        {{"--save-results"}, "\"--save-results\" found without filename"},
        {{"--save-results", fx.dir + "/no/such/dir/x.res"},
         "Can't create file \"" + fx.dir + "/no/such/dir/x.res\""},
        {{"--merge"}, "\"--merge\" found without filename"},
        {{"--save-results", fx.query, fx.query, fx.subject},
         "output file \"" + fx.query + "\" is also an input file"},
    };
    const std::string all_records_warning =
        "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be "
        "slow !!\" \n";
    for (const Case& c : cases) {
        const RunResult r = run_velk(with(kFixedMatrix, c.args));
        // True for the one row whose error appears after the input files are known. By then the
        // warning about enumerating all records has been printed, so it is expected ahead of the
        // error.
        const bool after_inputs = c.args.size() > 2 && c.args[0] == "--records";
        EXPECT_EQ(r.status, 1) << c.pieces;
        EXPECT_EQ(r.out, "") << c.pieces;
        EXPECT_EQ(r.err, (after_inputs ? all_records_warning : "") + usage_failure(c.pieces)) << c.pieces;
    }
}

// The listing gives number, name and length separated by tabs. Record 3 is listed although it is
// too short for a seed, so the numbers agree with those that -S and --records take.
TEST(CliShards, ListRecordsNumbersTheFirstFileAsTheSearchDoes)
{
    const Fixture fx;
    const RunResult r = run_velk({"--list-records", fx.query, fx.subject});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\tq1\t900\n2\tq2\t12000\n3\tq3\t11\n4\tq4\t5000\n5\tq5\t2500\n");
    EXPECT_EQ(r.err, "");
    const RunResult none = run_velk({"--list-records"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, usage_failure("No file found ... give at least one file ..."));
}

// Each pair of options is compared with a run that has only the later one, so nothing of the
// earlier option may remain.
TEST(CliShards, LaterSelectionOptionOverridesEarlier)
{
    const Fixture fx;
    // -S after --records selects one record; --records after -S a range.
    const RunResult s2 = run_velk({"-d", "2", "-S", "2", fx.query, fx.subject});
    const RunResult records_then_s = run_velk({"-d", "2", "--records", "4,5", "-S", "2", fx.query, fx.subject});
    EXPECT_EQ(records_then_s.out, s2.out);
    const RunResult range = run_velk({"-d", "2", "--records", "4,5", fx.query, fx.subject});
    const RunResult s_then_records = run_velk({"-d", "2", "-S", "2", "--records", "4,5", fx.query, fx.subject});
    EXPECT_EQ(s_then_records.out, range.out);
    // If both selections printed the same, the two comparisons above would prove nothing.
    EXPECT_NE(range.out, s2.out);
}

TEST(CliShards, MergeRefusesMissingTruncatedDamagedAndForeignFiles)
{
    const Fixture fx;
    const std::vector<std::string> files = save_shards(fx, kFixedMatrix, {"1,2", "3,5"});
    const std::string text = read_file(files[0]);
    ASSERT_GT(text.size(), 200u);
    const std::string truncated = fx.dir + "/truncated.res", damaged = fx.dir + "/damaged.res",
                      empty = fx.dir + "/empty.res", missing = fx.dir + "/missing.res";
    write_file(truncated, text.substr(0, text.size() * 2 / 3));
    write_file(empty, "");
    std::string changed = text;
    const size_t digit = changed.find("\nma ") + 4;
    changed[digit] = changed[digit] == '1' ? '2' : '1';
    write_file(damaged, changed);

    // The same inputs under other options, and other inputs.
    const std::string other_options = save_shards(fx, with(kFixedMatrix, {"-E", "1"}), {"1,2"})[0];
    const std::string other_names = save_shards(fx, with(kFixedMatrix, {"--first-word-names"}), {"1,2"})[0];
    const std::string other_composition =
        save_shards(fx, with(kFixedMatrix, {"--composition-stats"}), {"1,2"})[0];
    std::string later_text = text;
    later_text.replace(0, later_text.find('\n'), "velk results 3");
    const std::string later_version = fx.dir + "/later.res";
    write_file(later_version, later_text);
    // The same sequences under other record names.
    std::string renamed_text = read_file(fx.query);
    renamed_text.replace(renamed_text.find(">q2"), 3, ">r2");
    const std::string renamed = fx.dir + "/renamed.fa", renamed_shard = fx.dir + "/renamed.res";
    write_file(renamed, renamed_text);
    ASSERT_EQ(run_velk(with(kFixedMatrix, {"--records", "1,2", "--save-results", renamed_shard, renamed,
                                           fx.subject}))
                  .status,
              0);
    const std::string other_subject = fx.dir + "/other.fa";
    write_file(other_subject, read_file(fx.subject) + record("s3", "ACGTACGTACGTACGTACGTAAAT"));
    const std::string other_inputs = fx.dir + "/other-inputs.res";
    ASSERT_EQ(run_velk(with(kFixedMatrix, {"--records", "1,2", "--save-results", other_inputs, fx.query,
                                           other_subject}))
                  .status,
              0);

    struct Case {
        std::vector<std::string> shards;
        std::string err;
    } cases[] = {
        {{missing, files[1]}, "* Error : unable to open \"" + missing + "\" (No such file or directory) \n"},
        {{fx.dir, files[1]}, "* Error : unable to read \"" + fx.dir + "\" (Is a directory) \n"},
        {{truncated, files[1]}, "* Error : results file \"" + truncated + "\" is truncated\n"},
        {{empty, files[1]}, "* Error : results file \"" + empty + "\" is truncated\n"},
        {{damaged, files[1]}, "* Error : results file \"" + damaged + "\" is damaged\n"},
        {{fx.subject, files[1]}, "* Error : file \"" + fx.subject + "\" is not a velk results file\n"},
        {{other_options, files[1]},
         "* Error : results file \"" + other_options + "\" comes from a run with other options\n"},
        {{other_names, files[1]},
         "* Error : results file \"" + other_names + "\" comes from a run with other options\n"},
        {{other_composition, files[1]},
         "* Error : results file \"" + other_composition + "\" comes from a run with other options\n"},
        {{later_version, files[1]}, "* Error : results file \"" + later_version +
                                        "\" has format version 3; this velk reads versions 1 and 2\n"},
        {{renamed_shard, files[1]},
         "* Error : results file \"" + renamed_shard + "\" comes from a run on other input files\n"},
        {{other_inputs, files[1]},
         "* Error : results file \"" + other_inputs + "\" comes from a run on other input files\n"},
        {{files[0]}, "* Error : no results file holds record 3 (\"q3\") of \"" + fx.query + "\"\n"},
        {{files[0], files[1], files[0]},
         "* Error : results files \"" + files[0] + "\" and \"" + files[0] + "\" both hold record 1\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_velk(with(with(kFixedMatrix, merge_args(c.shards)), {"-d", "2", fx.query, fx.subject}));
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    // The two good files merge.
    const RunResult good = run_velk(with(with(kFixedMatrix, merge_args(files)), {"-d", "2", fx.query, fx.subject}));
    EXPECT_EQ(good.status, 0) << good.err;
}

// The fields of an "ma" line, and the line they make.
std::vector<long long> ma_fields(const std::string& line)
{
    std::vector<long long> fields;
    for (const std::string& word : split(line.substr(3), ' ')) fields.push_back(std::stoll(word));
    return fields;
}

std::string ma_line(const std::vector<long long>& fields)
{
    std::string line = "ma";
    for (long long v : fields) line += " " + std::to_string(v);
    return line;
}

// A whole file of the header lines and MA lines given: a checksum that holds,
// so only the reader's own checks can refuse it.
std::string sealed(const std::vector<std::string>& header, const std::vector<std::string>& mas)
{
    std::string body;
    for (const std::string& line : header) body += line + "\n";
    for (const std::string& line : mas) body += line + "\n";
    return body + closing_line(body, static_cast<int64_t>(mas.size()));
}

// Field numbers of an MA line: the corners, the score, the two float bits,
// then the counters; the anchors (end, diagonal, size) follow their count.
constexpr size_t kQueryStart = 0, kSubjectStart = 1, kQueryEnd = 2, kSubjectEnd = 3, kScore = 4, kEntropy = 5,
                 kAnchorCount = 23, kFirstAnchor = 24;

TEST(CliShards, MergeRefusesAlignmentsNoRunMakesEvenWithAGoodChecksum)
{
    const Fixture fx;
    // The pair, and the query against itself (where a first file MA may lie
    // anywhere in the same set).
    const std::vector<std::vector<std::string>> layouts = {{fx.query, fx.subject}, {fx.query}};
    for (const std::vector<std::string>& inputs : layouts) {
        const std::string shard = fx.dir + "/whole-" + std::to_string(inputs.size()) + ".res";
        ASSERT_EQ(run_velk(with(with(kFixedMatrix, {"--save-results", shard}), inputs)).status, 0);
        std::vector<std::string> header, mas;
        for (const std::string& line : lines_of(read_file(shard)))
            (line.rfind("ma ", 0) == 0 ? mas : header).push_back(line);
        header.pop_back();  // the closing line
        // An MA with at least two anchors, away from its records' ends.
        std::vector<long long> base;
        for (const std::string& line : mas) {
            base = ma_fields(line);
            if (base[kAnchorCount] >= 2) break;
        }
        ASSERT_GE(base[kAnchorCount], 2);
        const size_t last = kFirstAnchor + 3 * static_cast<size_t>(base[kAnchorCount] - 1);
        auto anchor_query_end = [&](size_t at) { return base[at] - base[at + 1]; };
        auto anchor_query_start = [&](size_t at) { return base[at] - base[at + 1] - base[at + 2]; };

        struct Case {
            const char* what;
            std::vector<std::string> lines;
        };
        std::vector<Case> cases;
        auto changed = [&](const char* what, auto change) {
            std::vector<long long> f = base;
            change(f);
            std::vector<std::string> lines = mas;
            lines[0] = ma_line(f);
            cases.push_back({what, lines});
        };
        changed("alignment ends before its last anchor", [&](std::vector<long long>& f) {
            f[kQueryEnd] = anchor_query_end(last) - 2;
            f[kSubjectEnd] = base[last] - 2;
        });
        changed("alignment starts after its first anchor", [&](std::vector<long long>& f) {
            f[kQueryStart] = anchor_query_start(kFirstAnchor) + 1;
            f[kSubjectStart] = base[kFirstAnchor] - base[kFirstAnchor + 2] + 1;
        });
        changed("anchors out of order", [&](std::vector<long long>& f) {
            std::swap_ranges(f.begin() + kFirstAnchor, f.begin() + kFirstAnchor + 3, f.begin() + kFirstAnchor + 3);
        });
        changed("empty alignment", [&](std::vector<long long>& f) {
            f[kQueryEnd] = f[kQueryStart];
            f[kSubjectEnd] = f[kSubjectStart];
            f.resize(kFirstAnchor);
            f[kAnchorCount] = 1;
            f.insert(f.end(), {f[kSubjectStart], f[kSubjectStart] - f[kQueryStart], 0});
        });
        changed("lowest score", [](std::vector<long long>& f) { f[kScore] = -2147483648LL; });
        changed("score 0", [](std::vector<long long>& f) { f[kScore] = 0; });
        changed("entropy not a number", [](std::vector<long long>& f) { f[kEntropy] = 0x7FC00000; });
        std::vector<std::string> twice = mas;
        twice.insert(twice.begin() + 1, mas[0]);
        cases.push_back({"a line twice", twice});

        for (const Case& c : cases) {
            const std::string file = fx.dir + "/impossible.res";
            write_file(file, sealed(header, c.lines));
            for (const char* format : {"maf", "sam", "paf"}) {
                const RunResult r = run_velk(with(with(kFixedMatrix, {"--format", format, "--merge", file}), inputs));
                EXPECT_EQ(r.status, 1) << c.what << " " << format << " " << inputs.size();
                EXPECT_TRUE(r.out.empty()) << c.what;
                EXPECT_EQ(r.err, "* Error : results file \"" + file + "\" is damaged\n") << c.what;
            }
        }
        // The same lines resealed unchanged merge.
        write_file(shard, sealed(header, mas));
        const RunResult good = run_velk(with(with(kFixedMatrix, {"--format", "maf", "--merge", shard}), inputs));
        EXPECT_EQ(good.status, 0) << good.err;
    }
}

TEST(CliShards, MergeRefusesEndlessAndHugeFilesAtOnceInBoundedMemory)
{
    if (!kAddressLimitsApply) GTEST_SKIP() << "a sanitizer build cannot run under ulimit -v";
    const Fixture fx;
    const std::string shard = save_shards(fx, kFixedMatrix, {"1,5"})[0];
    const std::string text = read_file(shard);
    // A sparse gigabyte of zeros, and a good file's first lines followed by one.
    const std::string zeros = fx.dir + "/zeros.res", tail = fx.dir + "/tail.res";
    ASSERT_EQ(run_shell("truncate -s 1G " + zeros).status, 0);
    write_file(tail, text.substr(0, text.find("\nma ") + 1));
    ASSERT_EQ(run_shell("truncate -s 1G " + tail).status, 0);
    struct Case {
        std::string file;
        std::string err;
    } cases[] = {
        {"/dev/zero", "* Error : file \"/dev/zero\" is not a velk results file\n"},
        {zeros, "* Error : file \"" + zeros + "\" is not a velk results file\n"},
        {tail, "* Error : results file \"" + tail + "\" is damaged\n"},
    };
    // Far less address space than any of these files: what is read must be
    // checked as it comes, not gathered first.
    const std::string limit = "ulimit -v 400000; ";
    for (const Case& c : cases) {
        const RunResult r = run_shell(limit + "\"$VELK\" -C " + kFixedMatrix[1] + " -d 2 --merge " + c.file + " " +
                                      fx.query + " " + fx.subject);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_TRUE(r.out.empty()) << c.file;
        EXPECT_EQ(r.err, c.err);
    }
    // A pipe, read as it comes, merges like the file.
    const std::string args = " -C " + kFixedMatrix[1] + " -d 2 " + fx.query + " " + fx.subject;
    const RunResult piped = run_shell(limit + "\"$VELK\" --merge <(cat " + shard + ")" + args);
    const RunResult plain = run_shell("\"$VELK\" --merge " + shard + args);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, plain.out);
    EXPECT_GT(lines(plain.out), 8u);
}

// "-" reads a shard file from standard input, as it reads a FASTA file; it
// stands for one file at most, and not when standard input is closed.
TEST(CliShards, MergeReadsAShardFromStandardInput)
{
    const Fixture fx;
    const std::vector<std::string> files = save_shards(fx, kFixedMatrix, {"1,2", "3,5"});
    const std::string options = " -C " + kFixedMatrix[1] + " -d 2 ";
    const RunResult files_only = run_shell("\"$VELK\"" + options + "--merge " + files[0] + " --merge " + files[1] + " " +
                                           fx.query + " " + fx.subject);
    const RunResult piped = run_shell("\"$VELK\"" + options + "--merge " + files[0] + " --merge - " + fx.query + " " +
                                      fx.subject + " < " + files[1]);
    ASSERT_EQ(files_only.status, 0) << files_only.err;
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, files_only.out);
    struct Case {
        std::string command;
        std::string pieces;
    } cases[] = {
        {"--merge - --merge - " + fx.query + " " + fx.subject + " < " + files[1],
         "standard input (\"-\") can be only one of the files"},
        {"--merge " + files[0] + " --merge - - " + fx.subject + " < " + files[1],
         "standard input (\"-\") can be only one of the files"},
        {"--merge " + files[0] + " --merge - " + fx.query + " " + fx.subject + " <&-",
         "Can't open file \"-\" : standard input is closed"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_shell("\"$VELK\"" + options + c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.out, "") << c.command;
        EXPECT_EQ(r.err, usage_failure(c.pieces)) << c.command;
    }
}

// The -O warnings of a run, one per raised threshold, in any order (strands
// searched side by side print theirs as they come).
std::multiset<std::string> threshold_warnings(const std::string& err)
{
    std::multiset<std::string> warnings;
    const std::string head = "* Warning : \"-O limit reached => increasing score threshold\" \nthe score threshold is now = ";
    for (size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1))
        warnings.insert(err.substr(at, err.find('\n', at + head.size()) - at));
    return warnings;
}

TEST(CliShards, MergeCarriesTheShardsThresholdWarnings)
{
    const Fixture fx;
    const std::vector<std::string> options = with(kFixedMatrix, {"-O", "2"});
    const std::vector<std::string> files = save_shards(fx, options, {"1,2", "3,5"});
    const RunResult single = run_velk(with(with(options, {"-d", "2"}), {fx.query, fx.subject}));
    const RunResult merged = run_velk(with(with(with(options, {"-d", "2"}), merge_args(files)), {fx.query, fx.subject}));
    ASSERT_EQ(single.status, 0);
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::multiset<std::string> expected = threshold_warnings(single.err);
    EXPECT_GE(expected.size(), 2u);
    EXPECT_EQ(threshold_warnings(merged.err), expected);
    EXPECT_EQ(merged.out, single.out);
    // A merge saved as one shard carries them on.
    const std::string whole = fx.dir + "/whole.res";
    ASSERT_EQ(run_velk(with(with(options, merge_args(files)), {"--save-results", whole, fx.query, fx.subject})).status, 0);
    const RunResult again = run_velk(with(with(options, {"-d", "2", "--merge", whole}), {fx.query, fx.subject}));
    EXPECT_EQ(threshold_warnings(again.err), expected);
}

// The -O warnings of a whole run in the order it prints them.
std::vector<std::string> threshold_warning_sequence(const std::string& err)
{
    std::vector<std::string> warnings;
    for (const std::string& line : lines_of(err))
        if (line.rfind("the score threshold is now = ", 0) == 0) warnings.push_back(line);
    return warnings;
}

// A merge prints the shards' -O warnings in the order of their records,
// whatever the order of the --merge options: each shard's own, shard after
// shard. (A single run whose records share one scan of the subject prints
// them as its scan meets them, which no split run can know: the same lines,
// in another order.)
TEST(CliShards, MergePrintsThresholdWarningsInRecordOrder)
{
    // Each query record has two exact copies of one of its regions in the
    // subject, of a different length for each record: with -O 1 the second
    // copy raises the record's threshold to the top of its score's power of
    // two, a value of its own.
    Fixture fx;
    uint64_t state = 99;
    std::string q, s = random_bases(state, 500);
    const size_t lengths[] = {2500, 300, 900};
    for (size_t i = 0; i < 3; ++i) {
        const std::string r = random_bases(state, 3000);
        q += record("q" + std::to_string(i + 1), r);
        for (int copy = 0; copy < 2; ++copy) s += r.substr(100, lengths[i]) + random_bases(state, 500);
    }
    write_file(fx.query, q);
    write_file(fx.subject, record("s", s));
    const std::vector<std::string> options = with(kFixedMatrix, {"-O", "1", "-r", "0"});
    std::vector<std::string> files, in_record_order;
    for (const std::string range : {"1,1", "2,2", "3,3"}) {
        const std::string file = fx.dir + "/order-" + range + ".res";
        const RunResult shard =
            run_velk(with(options, {"--records", range, "--save-results", file, fx.query, fx.subject}));
        ASSERT_EQ(shard.status, 0) << shard.err;
        for (const std::string& line : threshold_warning_sequence(shard.err)) in_record_order.push_back(line);
        files.insert(files.begin(), file);
    }
    ASSERT_GE(std::set<std::string>(in_record_order.begin(), in_record_order.end()).size(), 3u);
    const RunResult merged = run_velk(with(with(with(options, {"-d", "2"}), merge_args(files)), {fx.query, fx.subject}));
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(threshold_warning_sequence(merged.err), in_record_order);
    const RunResult single = run_velk(with(with(options, {"-d", "2"}), {fx.query, fx.subject}));
    EXPECT_EQ(threshold_warnings(merged.err), threshold_warnings(single.err));
    EXPECT_EQ(merged.out, single.out);
}

// Files of format version 1 (before the -O warnings and --composition-stats
// were kept) still merge, with a warning that says what they cannot vouch for.
TEST(CliShards, MergeReadsVersionOneFiles)
{
    const std::string inputs = VELK_SOURCE_DIR "/tests/fuzz/saved_results_inputs/";
    const std::string shards = VELK_SOURCE_DIR "/tests/cli/saved_results_v1/";
    const std::vector<std::string> options = {"-L", "0.19,0.11", "-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5",
                                              "-O", "1", "-d", "2"};
    ASSERT_EQ(read_file(shards + "a.res").rfind("velk results 1\n", 0), 0u);
    const RunResult single = run_velk(with(options, {inputs + "query.fa", inputs + "subject.fa"}));
    ASSERT_EQ(single.status, 0) << single.err;
    const RunResult merged = run_velk(with(options, {"--merge", shards + "b.res", "--merge", shards + "a.res",
                                                     inputs + "query.fa", inputs + "subject.fa"}));
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, single.out);
    for (const std::string name : {"a.res", "b.res"})
        EXPECT_NE(merged.err.find("* Warning : \"results file \"" + shards + name +
                                  "\" has format version 1, which keeps neither the -O warnings of its run nor "
                                  "whether it used --composition-stats\" \n"),
                  std::string::npos)
            << merged.err;
    // The options are still checked.
    const RunResult other = run_velk(with(options, {"-E", "1", "--merge", shards + "a.res", "--merge", shards + "b.res",
                                                    inputs + "query.fa", inputs + "subject.fa"}));
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "* Error : results file \"" + shards + "a.res\" comes from a run with other options\n");
}

}  // namespace
