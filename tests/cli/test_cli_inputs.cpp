// Inputs as users hand them over, through the real binary: gzip-compressed
// files, pipes and process substitutions, damaged compressed data, binary
// garbage and a directory in place of a file. A file's bytes reach the search
// the same way whatever carries them, so a compressed or piped input must
// give the same results, byte for byte, as the plain file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef VELK_HAVE_ZLIB
#include <zlib.h>
#endif

#include "cli/expected_usage.h"
#include "cli_support.h"

namespace {

struct Lcg {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
};

std::string random_bases(Lcg& rng, size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i) s += "ACGT"[rng.next() & 3];
    return s;
}

// About 10% substitutions and one two-base insertion in the middle.
std::string mutated(Lcg& rng, const std::string& s)
{
    std::string m;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == s.size() / 2) m += "TA";
        char b = s[i];
        if (rng.next() % 10 == 0) b = b == 'A' ? 'G' : 'A';
        m += b;
    }
    return m;
}

std::string reverse_complement(const std::string& s)
{
    std::string r;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        const char c = *it;
        r += c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    }
    return r;
}

std::string record(const std::string& name, const std::string& bases)
{
    std::string r = ">" + name + "\n";
    for (size_t i = 0; i < bases.size(); i += 60) r += bases.substr(i, 60) + "\n";
    return r;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char piece[8192];
    va_list args;
    va_start(args, pattern);
    const int length = vsnprintf(piece, sizeof piece, pattern, args);
    va_end(args);
    return std::string(piece, static_cast<size_t>(length));
}

// Two query and two subject records; a forward copy of query 1 sits in
// subject 2 and a reverse-complement copy of query 2 in subject 1, so both
// strands report alignments.
struct Inputs {
    std::string dir, query, subject;
    std::string query_text, subject_text;
    ~Inputs()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);  // the padded and garbage files run to megabytes
    }
};

const Inputs& inputs()
{
    static Inputs in;  // built in place: a copy's destructor would remove the files
    if (in.dir.empty()) {
        Lcg rng{20240917};
        const std::string q1 = random_bases(rng, 3000), q2 = random_bases(rng, 2500);
        std::string s1 = random_bases(rng, 3200), s2 = random_bases(rng, 2800);
        const std::string copy1 = mutated(rng, q1.substr(400, 1500));
        const std::string copy2 = reverse_complement(mutated(rng, q2.substr(700, 1200)));
        s2.replace(600, copy1.size(), copy1);
        s1.replace(1100, copy2.size(), copy2);
        in.query_text = record("query one", q1) + record("query two", q2);
        in.subject_text = record("subject one", s1) + record("subject two", s2);
        in.dir = make_temp_dir();
        in.query = in.dir + "/query.fa";
        in.subject = in.dir + "/subject.fa";
        write_file(in.query, in.query_text);
        write_file(in.subject, in.subject_text);
    }
    return in;
}

std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

// The first-file and second-file lines of the parameter header with the file
// name taken out: what the sets hold must not depend on how they came in.
std::string set_lines(const std::string& err)
{
    std::string lines;
    for (size_t at = err.find("DNA file : "); at != std::string::npos; at = err.find("DNA file : ", at + 1)) {
        const size_t end = err.find('\n', at);
        std::string line = err.substr(at, end - at);
        const size_t open = line.find('"'), close = line.find('"', open + 1);
        if (open != std::string::npos && close != std::string::npos) line.replace(open, close - open + 1, "NAME");
        lines += line + "\n";
    }
    return lines;
}

// Alignment lines of the tabular form (the one comment line aside).
size_t result_lines(const std::string& out)
{
    size_t n = 0;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        if (out[at] != '#') ++n;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return n;
}

TEST(CliInputs, FixtureFindsBothPlantedCopies)
{
    // Guards the comparisons below against two equally empty outputs.
    const Inputs& in = inputs();
    const RunResult plain = run_velk({"-d", "2", in.query, in.subject});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_GE(result_lines(plain.out), 2u) << plain.out;
    EXPECT_NE(plain.out.find("query_one\tsubject_two\t"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("query_two\tsubject_one\t"), std::string::npos) << plain.out;
}

#ifdef VELK_HAVE_ZLIB
void write_gzip(const std::string& path, const std::string& text, const char* mode = "wb6")
{
    gzFile file = gzopen(path.c_str(), mode);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(file), Z_OK);
}

TEST(CliInputs, CompressedFilesGiveTheResultsOfThePlainFiles)
{
    const Inputs& in = inputs();
    // Names that do not say ".gz": the content decides.
    const std::string query_gz = in.dir + "/query.gz.fa", subject_gz = in.dir + "/subject.data";
    write_gzip(query_gz, in.query_text);
    write_gzip(subject_gz, in.subject_text, "wb9");
    const struct {
        const char* label;
        std::string query, subject;
    } cases[] = {
        {"compressed query", query_gz, in.subject},
        {"compressed subject", in.query, subject_gz},
        {"both compressed", query_gz, subject_gz},
        {"one compressed file against itself", query_gz, ""},
    };
    for (const char* display : {"1", "5"}) {
        const RunResult pair = run_velk({"-d", display, in.query, in.subject});
        const RunResult self = run_velk({"-d", display, in.query});
        ASSERT_EQ(pair.status, 0) << pair.err;
        ASSERT_EQ(self.status, 0) << self.err;
        ASSERT_FALSE(pair.out.empty());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", -d " + display);
            std::vector<std::string> args = {"-d", display, c.query};
            if (!c.subject.empty()) args.push_back(c.subject);
            const RunResult r = run_velk(args);
            const RunResult& plain = c.subject.empty() ? self : pair;
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, plain.out);
            EXPECT_EQ(set_lines(r.err), set_lines(plain.err));
            EXPECT_EQ(r.err.find("invalid character"), std::string::npos) << r.err;
        }
    }
}

TEST(CliInputs, DamagedCompressedFileStopsNamingIt)
{
    const Inputs& in = inputs();
    // Query and subject text in one member: long enough that a cut in the
    // middle leaves whole deflate blocks that inflate cleanly before the end.
    const std::string whole = in.query_text + in.subject_text;
    const std::string good_path = in.dir + "/good.fa.gz";
    write_gzip(good_path, whole);
    const std::string good = read_file(good_path);
    ASSERT_GT(good.size(), 100u);
    std::string corrupt = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 8; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    std::string bad_check = good;
    bad_check[good.size() - 8] ^= 0x20;  // the CRC-32 of the trailer
    Lcg rng{99};
    std::string fake = "\x1f\x8b";  // gzip's magic bytes, then noise
    for (int i = 0; i < 2000; ++i) fake += static_cast<char>(rng.next() & 0xFF);

    const struct {
        const char* label;
        std::string bytes;
        bool as_subject;
        std::string message;  // the whole line, or its start when it ends in "("
    } cases[] = {
        {"cut in the middle", good.substr(0, good.size() / 2), false, "truncated compressed data\n"},
        {"trailer cut", good.substr(0, good.size() - 4), true, "truncated compressed data\n"},
        {"changed bytes", corrupt, false, "corrupt compressed data ("},
        {"wrong check value", bad_check, true, "corrupt compressed data ("},
        {"magic bytes before noise", fake, false, "corrupt compressed data ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = in.dir + "/damaged.fa.gz";
        write_file(path, c.bytes);
        const RunResult r = c.as_subject ? run_velk({in.query, path}) : run_velk({path, in.subject});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        const std::string expected = "* Error : file \"" + path + "\" : " + c.message;
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("invalid character"), std::string::npos) << "no damaged byte passes as text";
        EXPECT_EQ(r.err.find("DNA file"), std::string::npos) << "the run stops before its report";
    }
}
#endif

TEST(CliInputs, PipesAndProcessSubstitutionsGiveTheResultsOfTheFiles)
{
    const Inputs& in = inputs();
    const std::string q = shell_quoted(in.query), s = shell_quoted(in.subject);
    const std::string padded = in.dir + "/padded.fa";
    const size_t first_line_end = in.query_text.find('\n') + 1;
    write_file(padded, in.query_text.substr(0, first_line_end) + std::string(3000000, ' ') + "\n" +
                           in.query_text.substr(first_line_end));
    const std::string prefixed = in.dir + "/prefixed.fa";
    write_file(prefixed, "ACGT\n" + in.query_text);
    std::string gz_query;
#ifdef VELK_HAVE_ZLIB
    gz_query = in.dir + "/piped.fa.gz";
    write_gzip(gz_query, in.query_text);
#endif
    const struct {
        const char* label;
        std::string command;
        bool self;
    } cases[] = {
        {"query through /dev/stdin", "cat " + q + " | \"$VELK\" -d 1 /dev/stdin " + s, false},
        {"subject through /dev/stdin", "cat " + s + " | \"$VELK\" -d 1 " + q + " /dev/stdin", false},
        {"both through process substitution", "\"$VELK\" -d 1 <(cat " + q + ") <(cat " + s + ")", false},
        {"one file through /dev/stdin against itself", "cat " + q + " | \"$VELK\" -d 1 /dev/stdin", true},
        {"query through -", "cat " + q + " | \"$VELK\" -d 1 - " + s, false},
        {"subject through -", "cat " + s + " | \"$VELK\" -d 1 " + q + " -", false},
        {"one file through - against itself", "cat " + q + " | \"$VELK\" -d 1 -", true},
        {"query through - redirected from the file", "\"$VELK\" -d 1 - " + s + " < " + q, false},
        // Read from where the shell left it: the bases before that would
        // change the composition (letters before a header still count).
        {"query through - from a file already read from",
         "{ dd bs=5 count=1 of=/dev/null 2>/dev/null; \"$VELK\" -d 1 - " + s + "; } < " + shell_quoted(prefixed), false},
        {"compressed query through process substitution",
         gz_query.empty() ? "" : "\"$VELK\" -d 1 <(cat " + shell_quoted(gz_query) + ") " + s, false},
        // Blanks are skipped, so these are the query's records; 3 MB of them
        // make the piped bytes outgrow the first read buffer several times.
        {"query padded with 3 MB of blanks through a pipe", "cat " + shell_quoted(padded) + " | \"$VELK\" -d 1 /dev/stdin " + s,
         false},
    };
    const RunResult pair = run_velk({"-d", "1", in.query, in.subject});
    const RunResult self = run_velk({"-d", "1", in.query});
    ASSERT_EQ(pair.status, 0) << pair.err;
    ASSERT_EQ(self.status, 0) << self.err;
    for (const auto& c : cases) {
        if (c.command.empty()) continue;
        SCOPED_TRACE(c.label);
        const RunResult r = run_shell(c.command);
        const RunResult& file = c.self ? self : pair;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, file.out);
        // Both passes saw every byte: same chunk counts, sizes and GC.
        EXPECT_EQ(set_lines(r.err), set_lines(file.err));
    }
}

// Pass one of the reader, written from its definition: the warnings and the
// error (if any) that a file's bytes call for.
struct Verdict {
    std::string messages;  // warnings, then the error line if there is one
    bool fails = false;
};

Verdict expected_verdict(const std::string& name, const std::string& bytes)
{
    static const std::string letters = "ABCDGHKMNRSTUVWYabcdghkmnrstuvwy";
    Verdict v;
    long line = 1, column = 1, bases = 0;
    bool reported[256] = {};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n' || b == '\r') {
            ++line;
            column = 1;
        } else if (b == '>' || b == '#' || b == ':') {
            if (column != 1) {
                v.messages += format("* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n",
                                     name.c_str(), b, line, column);
                v.fails = true;
                return v;
            }
            while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') ++i;
            ++line;
        } else if (b != 0 && letters.find(static_cast<char>(b)) != std::string::npos) {
            ++bases;
            ++column;
        } else if (b == ' ' || b == '\t') {
            ++column;
        } else {
            if (!reported[b]) {
                reported[b] = true;
                v.messages += format("* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, "
                                     "column %ld (ignored and not reported anymore on this file)\n",
                                     name.c_str(), b, b, line, column);
            }
            ++column;
        }
    }
    if (bases == 0) {
        v.messages += format("* Error : empty file \"%s\"\n", name.c_str());
        v.fails = true;
    }
    return v;
}

// `length` bytes drawn from `alphabet` (every value when empty).
std::string garbage(uint64_t seed, size_t length, const std::string& alphabet)
{
    Lcg rng{seed};
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += alphabet.empty() ? static_cast<char>(rng.next() & 0xFF) : alphabet[rng.next() % alphabet.size()];
    return s;
}

std::string bytes_except(const std::string& excluded)
{
    std::string s;
    for (int b = 0; b < 256; ++b)
        if (excluded.find(static_cast<char>(b)) == std::string::npos) s += static_cast<char>(b);
    return s;
}

TEST(CliInputs, BinaryGarbageIsWarnedAboutOrRejectedNeverACrash)
{
    const Inputs& in = inputs();
    // 0x1F is left out so that no file starts like gzip's magic bytes.
    const std::string no_headers = bytes_except(std::string(">#:\x1f", 4));
    const std::string no_letters = bytes_except(std::string(">#:\x1f", 4) + "ABCDGHKMNRSTUVWYabcdghkmnrstuvwy");
    const struct {
        const char* label;
        std::string bytes;
        bool as_subject;
    } cases[] = {
        {"every byte value", garbage(1, 5000, ""), false},
        {"every byte value, second file", garbage(2, 5000, ""), true},
        {"no header byte: letters among the noise", garbage(3, 20000, no_headers), false},
        {"no header byte, no letter", garbage(4, 20000, no_letters), true},
        {"NUL bytes only", std::string(4096, '\0'), false},
        {"a header line, then noise without letters", ">name\n" + garbage(5, 3000, no_letters), false},
        {"bases with NUL and CR inside", std::string(">r\nACGT\0TTGA\rCC\0GA\n", 20) + "ACGTACGTAC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = in.dir + "/garbage.bin";
        write_file(path, c.bytes);
        const Verdict v = expected_verdict(path, c.bytes);
        const RunResult r = c.as_subject ? run_velk({in.query, path}) : run_velk({path});
        if (v.fails) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, v.messages);
            EXPECT_TRUE(r.out.empty());
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.substr(0, v.messages.size()), v.messages);
            EXPECT_NE(r.err.find("DNA file"), std::string::npos) << "the run went to its end";
        }
    }
}

TEST(CliInputs, DirectoryInPlaceOfAFileIsAReadErrorInWords)
{
    const Inputs& in = inputs();
    const std::string dir = in.dir + "/folder.fa";
    mkdir(dir.c_str(), 0755);
    const struct {
        const char* label;
        std::vector<std::string> args;
    } cases[] = {
        {"as the only file", {dir}},
        {"as the first file", {dir, in.subject}},
        {"as the second file", {in.query, dir}},
        {"named with a trailing slash", {dir + "/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult r = run_velk(c.args);
        const std::string& named = c.args.size() == 2 && c.args[0] == in.query ? c.args[1] : c.args[0];
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, format("* Error : unable to read \"%s\" (%s) \n", named.c_str(), std::strerror(EISDIR)));
        EXPECT_TRUE(r.out.empty());
    }
}

// Standard input closed by the caller (<&-) is not taken by an input opened
// later: "-" is refused, where it would read the file opened first.
TEST(CliInputs, ClosedStandardInputIsNotTakenByAnotherFile)
{
    const Inputs& in = inputs();
    const std::string q = shell_quoted(in.query), s = shell_quoted(in.subject);
    for (const std::string& command : std::vector<std::string>{"\"$VELK\" -d 2 " + q + " - <&-",
                                                               "\"$VELK\" -d 2 - " + s + " <&-", "\"$VELK\" -d 2 - <&-"}) {
        const RunResult r = run_shell(command);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err, usage_failure("Can't open file \"-\" : standard input is closed")) << command;
    }
}

}  // namespace
