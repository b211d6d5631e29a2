// The multi-FASTA reader on small fixtures: chunk tables, codes, counts,
// warnings and the input errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sequence/sequence_set.h"
#include "sequence_test_support.h"

namespace {

// Small FASTA texts are written to fixture files, read into a SequenceSet, and the result is
// compared with values worked out by hand. Most tests go through read_capturing, which hands back
// a status and the captured error text: -1 is expected when the read completes and 1 when an input
// error stops it. Tables of cases drive the checks on chunk tables, letter codes, base and word
// counts, warnings and error messages. Since a fixture's path is known only after it is written,
// the tables hold placeholders such as "@FILE" that each loop swaps for the real path before
// comparing.
struct LayoutCase {
    const char* label;
    std::string text;
    std::vector<std::string> names;  // "@FILE" stands for the fixture's path
    std::vector<int32_t> sizes;
    std::string letters;             // the codes of `data`, as letters
};

TEST(FastaReader, ChunkTablesAndCodes)
{
    // A chunk appears only once a record has letters, so ">a", ">b", ">c" with nothing under b
    // gives the chunks a and c. Letters ahead of the first header are dropped if a later record
    // has letters, but become a chunk named after the file if only empty headers follow:
    // "ACG\n>s\n>t\n" gives one chunk of size 3.
    const LayoutCase cases[] = {
        {"one record", ">a\nACGT\n", {"a"}, {4}, "ACGT"},
        {"three header characters", ">a\nAC\n#b\nGT\n:c\nTT\n", {"a", "b", "c"}, {2, 2, 2}, "ACGTTT"},
        {"CR LF line ends", ">x\r\nAC\r\nGT\r\n", {"x"}, {4}, "ACGT"},
        {"CR line ends", ">x\rAC\rGT\r>y\rC\r", {"x", "y"}, {4, 1}, "ACGTC"},
        {"no final line end", ">a\nAC", {"a"}, {2}, "AC"},
        {"letters before the first header are dropped", "AAAA\n>s\nCC\n", {"s"}, {2}, "CC"},
        {"consecutive headers keep the last name", ">a\n>b\nACG\n", {"b"}, {3}, "ACG"},
        {"empty record between two", ">a\nAC\n>b\n>c\nGT\n", {"a", "c"}, {2, 2}, "ACGT"},
        {"header at the end adds no chunk", ">a\nAC\n>b\n", {"a"}, {2}, "AC"},
        {"no header: one chunk named after the file", "ACGT\nAC\n", {"@FILE"}, {6}, "ACGTAC"},
        {"only header follows the letters", "ACG\nT\n>s\n", {"@FILE"}, {4}, "ACGT"},
        {"only empty headers follow the letters", "ACG\n>s\n>t\n", {"@FILE"}, {3}, "ACG"},
        {"blanks and tabs in names", ">a b\tc \nA\n", {"a_b_c_"}, {1}, "A"},
        {"name starting with a blank", "> x\nA\n", {"_x"}, {1}, "A"},
        {"header characters inside a name", ">a>b#c:d\nA\n", {"a>b#c:d"}, {1}, "A"},
        {"empty name", ">\nAC\n", {""}, {2}, "AC"},
        {"blanks inside sequence lines", ">a\nA C\tG T\n", {"a"}, {4}, "ACGT"},
        {"U and lowercase keep their codes", ">u\nUuacgtn\n", {"u"}, {7}, "Uuacgtn"},
        {"every IUPAC letter", ">i\nRYKMSWBDHVNrykmswbdhvn\n", {"i"}, {22}, "RYKMSWBDHVNrykmswbdhvn"},
        {"header within a CR LF file after letters", "AC\r\n>s\r\nG\r\n", {"s"}, {1}, "G"},
    };
    for (const LayoutCase& c : cases) {
        // Adds the case label to any failure below, since the cases share the same lines.
        SCOPED_TRACE(c.label);
        const std::string path = write_fixture("layout.fa", c.text);
        SequenceSet set;
        const ReadOutcome outcome = read_capturing(path, set);
        // Stops here on a failed read, because the checks that follow would compare a set that was
        // not filled properly.
        ASSERT_EQ(outcome.status, -1) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(set.filename, path);
        std::vector<std::string> names = c.names;
        for (std::string& name : names)
            if (name == "@FILE") name = path;
        EXPECT_EQ(set.nbchunks, static_cast<int32_t>(names.size()));
        EXPECT_EQ(set.chunkname, names);
        EXPECT_EQ(set.chunksize, c.sizes);
        // The expected starts are the running sum of the sizes. Sizes 2, 2, 2 give starts 0, 2, 4
        // and leave 6 in start, which is then the expected total size.
        std::vector<int64_t> starts;
        int64_t start = 0;
        for (int32_t size : c.sizes) {
            starts.push_back(start);
            start += size;
        }
        EXPECT_EQ(set.chunkstart, starts);
        EXPECT_EQ(set.size, start);
        // The extra element holds the sentinel. This has to be an ASSERT, because the lines below
        // index data up to set.size and would read out of bounds if the vector were shorter.
        ASSERT_EQ(set.data.size(), static_cast<size_t>(set.size) + 1);
        // The total size bounds the conversion, so the sentinel is left out of the letters and
        // checked on its own.
        EXPECT_EQ(letters_of(set.data.data(), set.size), c.letters);
        EXPECT_EQ(set.data[set.size], kCodeN) << "sentinel after the last chunk";
    }
}

TEST(FastaReader, LongNamesKeepTheirFirst1024Characters)
{
    std::string name;
    for (int i = 0; i < 2000; ++i) name.push_back(static_cast<char>('a' + i % 26));
    // The blank lies past the 1024 characters that are kept, so it must leave no trace in the
    // stored name.
    name[1500] = ' ';
    // The second header is exactly 1024 characters long, which covers the limit itself as well as
    // a name beyond it. It also makes both names equal, and two records with the same name must
    // stay two chunks.
    const std::string path = write_fixture("long_name.fa", ">" + name + "\nACGT\n>" + name.substr(0, 1024) + "\nA\n");
    SequenceSet set;
    const ReadOutcome outcome = read_capturing(path, set);
    ASSERT_EQ(outcome.status, -1) << outcome.err;
    ASSERT_EQ(set.nbchunks, 2);
    EXPECT_EQ(set.chunkname[0], name.substr(0, 1024));
    EXPECT_EQ(set.chunkname[1], name.substr(0, 1024));
    // A size of 4 for the first chunk shows that the cut-off tail of the header is skipped up to
    // the line end. Had it been read as sequence, its letters would have added to the count.
    EXPECT_EQ(set.chunksize, (std::vector<int32_t>{4, 1}));
}

TEST(FastaReader, FirstWordNamesStopAtTheFirstBlank)
{
    // 2000 letters without a blank, so under the first-word rule it is the length limit and not a
    // blank that ends the name.
    std::string long_word;
    for (int i = 0; i < 2000; ++i) long_word.push_back(static_cast<char>('a' + i % 26));
    const struct {
        const char* label;
        std::string text;
        std::vector<std::string> whole;  // the default rule; "@FILE" stands for the fixture's path
        std::vector<std::string> first_word;
    } cases[] = {
        {"description after a blank", ">chr1 Homo sapiens chromosome 1\nAC\n", {"chr1_Homo_sapiens_chromosome_1"},
         {"chr1"}},
        {"description after a tab", ">chr2\tplasmid\nAC\n", {"chr2_plasmid"}, {"chr2"}},
        {"leading blanks are skipped", "> \t lead word\nAC\n", {"___lead_word"}, {"lead"}},
        {"blanks only", ">  \nAC\n", {"__"}, {""}},
        {"CR LF line end", ">x y\r\nAC\r\n", {"x_y"}, {"x"}},
        {"other punctuation stays in the word", ">gi|42|ref:1.2 d\nAC\n", {"gi|42|ref:1.2_d"}, {"gi|42|ref:1.2"}},
        {"every record starts a new word", ">a one\nAC\n>b two\nGT\n>c\nT\n", {"a_one", "b_two", "c"},
         {"a", "b", "c"}},
        {"no header: named after the file", "ACGT\n", {"@FILE"}, {"@FILE"}},
        {"a long first word keeps 1024 characters", ">" + long_word + " d\nAC\n", {long_word.substr(0, 1024)},
         {long_word.substr(0, 1024)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_fixture("names.fa", c.text);
        // Reads the same file under both naming rules. For "> \t lead word" the whole header turns
        // its three leading blanks into underscores, "___lead_word", while the first-word rule
        // skips them and yields "lead".
        for (const ChunkNaming naming : {ChunkNaming::kWholeHeader, ChunkNaming::kFirstWord}) {
            std::vector<std::string> names = naming == ChunkNaming::kFirstWord ? c.first_word : c.whole;
            for (std::string& name : names)
                if (name == "@FILE") name = path;
            SequenceSet set;
            // The size limit comes before the naming rule in the parameter list, so it has to be
            // spelled out here to reach the last argument.
            CreateData(path, set, kMaxChunkSize, naming);
            EXPECT_EQ(set.chunkname, names);
        }
    }
}

// Trinucleotide index of three bases given as letters of "ACGT".
int tri(const char* bases)
{
    // Anything other than A, C or G maps to 3, so a mistyped letter in a case would be counted as
    // T without notice. With these values "ACG" is 16 * 0 + 4 * 1 + 2 = 6 and "CGT" is 16 * 1 + 4
    // * 2 + 3 = 27.
    auto value = [](char b) { return b == 'A' ? 0 : b == 'C' ? 1 : b == 'G' ? 2 : 3; };
    return 16 * value(bases[0]) + 4 * value(bases[1]) + value(bases[2]);
}

// One text with its expected counts. An empty word list means that the 64 word counters must all
// be zero.
struct CountCase {
    const char* label;
    std::string text;
    std::vector<int64_t> bases;             // A, C, G, T
    std::vector<const char*> trinucleotides;  // every counted word, repeats included
};

TEST(FastaReader, BaseAndTrinucleotideCounts)
{
    // The three-base window slides over bases only: line ends, blanks, N and other ambiguity
    // letters neither enter nor break it, so "ARCYKG" still yields ACG. A header does empty it, so
    // AC and GT in separate records give no word. Letters before the first header are counted here
    // even though the layout test shows them dropped from the data, so the counts can exceed what
    // the chunks hold.
    const CountCase cases[] = {
        {"three overlapping words", ">a\nACGTA\n", {2, 1, 1, 1}, {"ACG", "CGT", "GTA"}},
        {"across a line end", ">a\nAC\nGT\n", {1, 1, 1, 1}, {"ACG", "CGT"}},
        {"a run of N does not break the window", ">a\nACNNNG\n", {1, 1, 1, 0}, {"ACG"}},
        {"ambiguity letters are skipped", ">a\nARCYKG\n", {1, 1, 1, 0}, {"ACG"}},
        {"a header resets the window", ">a\nAC\n>b\nGT\n", {1, 1, 1, 1}, {}},
        {"case is ignored", ">a\naCgT\n", {1, 1, 1, 1}, {"ACG", "CGT"}},
        {"U counts as T", ">a\nACUu\n", {1, 1, 0, 2}, {"ACT", "CTT"}},
        {"letters before the first header stay counted", "ACG\n>a\nTT\n", {1, 1, 1, 2}, {"ACG"}},
        {"blanks and invalid bytes are not bases", ">a\nA C\tG\n", {1, 1, 1, 0}, {"ACG"}},
        {"homopolymer", ">a\nAAAAA\n", {5, 0, 0, 0}, {"AAA", "AAA", "AAA"}},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_fixture("counts.fa", c.text);
        SequenceSet set;
        ASSERT_EQ(read_capturing(path, set).status, -1);
        EXPECT_EQ(std::vector<int64_t>(set.base_count, set.base_count + 4), c.bases);
        std::vector<int64_t> expected(64, 0);
        // Repeated words add up in one slot: the three AAA of "AAAAA" make slot 0 equal to 3.
        for (const char* word : c.trinucleotides) ++expected[tri(word)];
        // Comparing the full table also catches words counted in a slot where none is expected.
        EXPECT_EQ(std::vector<int64_t>(set.trinucleotide_count, set.trinucleotide_count + 64), expected);
    }
}

TEST(FastaReader, CountsStartFromZeroOnEveryRead)
{
    const std::string path = write_fixture("twice.fa", ">a\nACGT\n");
    // The same set is filled twice on purpose. If the second read added to the first, each base
    // count would be 2 and there would be two chunks.
    SequenceSet set;
    ASSERT_EQ(read_capturing(path, set).status, -1);
    ASSERT_EQ(read_capturing(path, set).status, -1);
    EXPECT_EQ(std::vector<int64_t>(set.base_count, set.base_count + 4), (std::vector<int64_t>{1, 1, 1, 1}));
    EXPECT_EQ(set.trinucleotide_count[tri("ACG")], 1);
    EXPECT_EQ(set.nbchunks, 1);
}

std::string invalid_warning(const std::string& file, char byte, const char* hex, long line, long column)
{
    // The byte goes in as a one-character std::string, so a NUL stays part of the expected text;
    // appended as a C string it would vanish. The caller supplies hex already padded to two
    // characters, such as " 1" for the byte 1.
    return "* Warning : file \"" + file + "\" : invalid character '" + std::string(1, byte) + "' (\"0x" + hex +
           "\") on line " + std::to_string(line) + ", column " + std::to_string(column) +
           " (ignored and not reported anymore on this file)\n";
}

// One text with the letters that survive and the warnings it must raise. Empty letters mean that
// the text has no letter to store, and the test then appends a valid line.
struct WarningCase {
    const char* label;
    std::string text;
    std::string letters;
    struct Expected {
        char byte;
        const char* hex;
        long line, column;
    };
    // Listed in the order the bytes occur, since the test joins them into one expected output.
    std::vector<Expected> warnings;
};

TEST(FastaReader, InvalidBytesWarnOncePerValue)
{
    const WarningCase cases[] = {
        {"z and a digit", ">a\nAzCz9\nz\n", "AC", {{'z', "7A", 2, 2}, {'9', "39", 2, 5}}},
        {"uppercase letters outside the code", ">a\nEFIJLOPQXZ\n", "",
         {{'E', "45", 2, 1}, {'F', "46", 2, 2}, {'I', "49", 2, 3}, {'J', "4A", 2, 4}, {'L', "4C", 2, 5},
          {'O', "4F", 2, 6}, {'P', "50", 2, 7}, {'Q', "51", 2, 8}, {'X', "58", 2, 9}, {'Z', "5A", 2, 10}}},
        {"lowercase letters outside the code", ">a\nAefijlopqx\n", "A",
         {{'e', "65", 2, 2}, {'f', "66", 2, 3}, {'i', "69", 2, 4}, {'j', "6A", 2, 5}, {'l', "6C", 2, 6},
          {'o', "6F", 2, 7}, {'p', "70", 2, 8}, {'q', "71", 2, 9}, {'x', "78", 2, 10}}},
        {"a byte below 0x10 is padded with a blank", ">a\nA\x01G\n", "AG", {{'\x01', " 1", 2, 2}}},
        {"a NUL byte", std::string(">a\nA\0G\n", 7), "AG", {{'\0', " 0", 2, 2}}},
        {"columns count blanks; CR LF counts two lines", ">a\r\nA G*\r\n*\n", "AG", {{'*', "2A", 3, 4}}},
        {"invalid byte before any header", "A.C\n>a\nG\n", "G", {{'.', "2E", 1, 2}}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A text without valid letters would end as an empty file, so a line of good sequence is
        // added. It goes at the end, where it cannot shift the expected line and column numbers.
        const std::string path = write_fixture("warnings.fa", c.text + (c.letters.empty() ? "ACGT\n" : ""));
        SequenceSet set;
        const ReadOutcome outcome = read_capturing(path, set);
        ASSERT_EQ(outcome.status, -1) << outcome.err;
        std::string expected;
        for (const auto& w : c.warnings) expected += invalid_warning(path, w.byte, w.hex, w.line, w.column);
        // The whole error output is compared, so a repeated or misplaced warning fails as well as
        // a missing one.
        EXPECT_EQ(outcome.err, expected);
        EXPECT_EQ(letters_of(set.data.data(), set.size), c.letters.empty() ? "ACGT" : c.letters);
    }
}

struct ErrorCase {
    const char* label;
    std::string text;
    std::string message;  // "@FILE" stands for the fixture's path
};

TEST(FastaReader, InputErrorsEndWithStatusOne)
{
    const ErrorCase cases[] = {
        {"empty file", "", "* Error : empty file \"@FILE\"\n"},
        {"header only", ">a\n", "* Error : empty file \"@FILE\"\n"},
        {"headers and blanks only", ">a\n \n#b\n\t\n", "* Error : empty file \"@FILE\"\n"},
        {"invalid bytes only", "zzz\n", "@WARN* Error : empty file \"@FILE\"\n"},
        {"> inside a sequence line", ">a\nAC>G\n", "* Error : file \"@FILE\" : invalid header char '>' on line 2, column 3\n"},
        {"# after a blank", ">a\n #\n", "* Error : file \"@FILE\" : invalid header char '#' on line 2, column 2\n"},
        {": after CR LF lines", ">a\r\nAC\r\nA:\n", "* Error : file \"@FILE\" : invalid header char ':' on line 5, column 2\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_fixture("errors.fa", c.text);
        SequenceSet set;
        const ReadOutcome outcome = read_capturing(path, set);
        EXPECT_EQ(outcome.status, 1);
        std::string message = c.message;
        const size_t warn = message.find("@WARN");
        if (warn != std::string::npos) message.replace(warn, 5, invalid_warning(path, 'z', "7A", 1, 1));
        // Each message must contain "@FILE": replace throws std::out_of_range if find returns
        // npos.
        message.replace(message.find("@FILE"), 5, path);
        EXPECT_EQ(outcome.err, message);
    }
}

// A file that does not open gives the open error with its number; a
// directory opens, and its reading fails, said in words.
TEST(FastaReader, UnopenableInputsGiveTheOpenError)
{
    const std::string missing = write_fixture("present.fa", ">a\nA\n") + ".missing";
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, "* Error : unable to open \"" + missing + "\": errno = " + std::to_string(ENOENT) + " \n"},
        {"/tmp", "* Error : unable to read \"/tmp\" (" + std::string(std::strerror(EISDIR)) + ") \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SequenceSet set;
        const ReadOutcome outcome = read_capturing(c.path, set);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.message);
    }
}

TEST(FastaReader, RecordLongerThanTheLimitIsAnInputError)
{
    // The limit applies to each record and is inclusive: five letters pass with a limit of 5, six
    // do not. An oversized record must be caught whether another record follows it or the file
    // ends.
    struct Case {
        const char* label;
        std::string text;
        int64_t limit;
        bool accepted;
        std::string named;  // the record named in the message ("@FILE": the file)
    } cases[] = {
        {"at the limit", ">big\nACGTA\n", 5, true, ""},
        {"one past the limit", ">big\nACGTAC\n>small\nA\n", 5, false, "big"},
        {"the last record", ">small\nA\n>last\nACGTAC\n", 5, false, "last"},
        {"a file without header", "ACGTAC\n", 5, false, "@FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = write_fixture("limit.fa", c.text);
        SequenceSet set;
        const ReadOutcome outcome = read_capturing(path, set, c.limit);
        if (c.accepted) {
            EXPECT_EQ(outcome.status, -1) << outcome.err;
            continue;
        }
        EXPECT_EQ(outcome.status, 1);
        const std::string named = c.named == "@FILE" ? path : c.named;
        // rfind with position 0 can match only at the start, so this is a prefix test. The wording
        // after the record name is left unchecked.
        EXPECT_EQ(outcome.err.rfind("* Error : file \"" + path + "\" : record \"" + named + "\"", 0), 0u)
            << outcome.err;
    }
}

}  // namespace
