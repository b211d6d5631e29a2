// The three flavours rebuild the same columns: on seeded random related MAs
// the statistics, the PSL lists, the column letters and the printed text
// must agree.
#include <random>
#include <sstream>

#include "sequence/sequence_set.h"
#include "traceback/alignment_columns.h"
#include "traceback/alignment_display.h"
#include "traceback/alignment_stats.h"
#include "traceback/psl_blocks.h"
#include "traceback_support.h"

using namespace tbtest;

namespace {

std::string random_bases(std::mt19937& rng, int len)
{
    std::string s;
    for (int i = 0; i < len; ++i) s += "ACGT"[rng() % 4];
    return s;
}

// A copy with substitutions and short indels; with `limit` >= 0 its length
// stays within limit of the original's.
std::string mutate(std::mt19937& rng, const std::string& a, int limit)
{
    // Redraws the whole copy until it is accepted. A non-empty original never yields an empty
    // copy, and an empty one returns empty on the first pass.
    for (;;) {
        std::string b;
        for (char ch : a) {
            // Of 100 values, 12 redraw the letter (possibly the same one), 4 drop it, 4 put one or
            // two random bases before it and 80 keep it.
            const unsigned r = rng() % 100;
            if (r < 12) b += "ACGT"[rng() % 4];
            else if (r < 16) continue;
            else if (r < 20) b += random_bases(rng, 1 + rng() % 2) + ch;
            else b += ch;
        }
        const int diff = static_cast<int>(b.size()) - static_cast<int>(a.size());
        if ((limit < 0 || std::abs(diff) <= limit) && (a.empty() == b.empty())) return b;
    }
}

// The lists end in a comma, and getline yields no item after it: "3,13," gives 3 and 13.
std::vector<long> numbers(const std::string& list)
{
    std::vector<long> v;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) v.push_back(std::stol(item));
    return v;
}

}  // namespace

// The printed text is the reference: it is first checked to spell q and s, then the letters,
// statistics and blocks are compared with its columns.
TEST(FlavourAgreement, RandomRelatedMAs)
{
    default_scoring();
    std::mt19937 rng(7);
    // Read after default_scoring, which sets gv_delta to 6, so border regions may differ in length
    // by at most 7.
    const int c1 = gv_delta + 1;
    for (int trial = 0; trial < 200; ++trial) {
        // left + anchor (+ middle + anchor)* + right, the anchors identical.
        const int nb_anchors = 1 + static_cast<int>(rng() % 3);
        const std::string left = random_bases(rng, rng() % 3 == 0 ? 0 : 1 + rng() % 25);
        std::string q = left, s = mutate(rng, left, c1);
        std::vector<Anchor> anchors;
        for (int k = 0; k < nb_anchors; ++k) {
            if (k > 0) {
                const std::string middle = random_bases(rng, rng() % 30);
                q += middle;
                // Middle regions have no length limit. The extra T is drawn apart from the copy,
                // so an empty middle can still leave one unpaired subject base between two
                // anchors.
                s += mutate(rng, middle, -1) + (rng() % 4 == 0 ? "T" : "");
            }
            const std::string anchor = random_bases(rng, 6 + rng() % 15);
            // Taken before the anchor is appended, so the sizes are its start offsets in both
            // sequences.
            anchors.push_back({static_cast<int32_t>(q.size()), static_cast<int32_t>(s.size()),
                               static_cast<int32_t>(anchor.size())});
            q += anchor;
            s += anchor;
        }
        const std::string right = random_bases(rng, rng() % 3 == 0 ? 0 : 1 + rng() % 25);
        q += right;
        s += mutate(rng, right, c1);
        const auto qc = encode(q);
        const auto sc = encode(s);
        // Lengths come from the strings, since encode appends one more code after the last letter.
        const int32_t qe = static_cast<int32_t>(q.size());
        const int32_t se = static_cast<int32_t>(s.size());
        gv_query_set.chunksize = {qe};
        const std::string label = q + " / " + s;

        MA* ma = make_ma(0, 0, qe, se, anchors);
        FeatureFixture fx;
        alignment_SG_stats_MA(qc.data(), sc.data(), *ma, fx.feature);
        const std::string psl = capture([&](FILE* out) {
            for (int selector : {4, 3, 1, 2}) {
                alignment_SG_PSL_MA(qc.data(), sc.data(), *ma, selector, out);
                fputc('\t', out);
            }
        });
        const std::string text =
            capture([&](FILE* out) { display_alignment_SG_MA(qc.data(), sc.data(), *ma, out); });

        // Printed text: spell both sequences; list the substitution columns.
        std::string top, marks, bottom;
        std::istringstream in(text);
        std::string line[6];
        while (std::getline(in, line[0])) {
            for (int k = 1; k < 6; ++k) std::getline(in, line[k]);
            ASSERT_EQ(line[5], "") << label;
            top += line[1];
            marks += line[2];
            bottom += line[3];
        }
        ASSERT_EQ(top.size(), bottom.size()) << label;
        std::string qs, ss;
        std::vector<std::pair<long, long>> text_pairs;
        long gaps = 0, identities = 0, transitions = 0;
        for (size_t k = 0; k < top.size(); ++k) {
            // The strings grow only afterwards, so their sizes are this column's zero-based
            // positions: AC-G over ACTG gives (0,0), (1,1), (2,3).
            if (top[k] != '-' && bottom[k] != '-') text_pairs.push_back({(long)qs.size(), (long)ss.size()});
            else ++gaps;
            identities += marks[k] == '|';
            transitions += marks[k] == ':';
            if (top[k] != '-') qs += top[k];
            if (bottom[k] != '-') ss += bottom[k];
        }
        ASSERT_EQ(qs, q) << label;
        ASSERT_EQ(ss, s) << label;

        // Column letters: the text's columns, '|' marks as '='.
        std::string letters;
        for (size_t k = 0; k < top.size(); ++k)
            letters += top[k] == '-' ? 'D' : bottom[k] == '-' ? 'I' : marks[k] == '|' ? '=' : 'X';
        EXPECT_EQ(alignment_columns_MA(qc.data(), sc.data(), *ma), letters) << label;

        // Statistics.
        const long subs = ((qe - 0) + (se - 0) - ma->gap_columns) / 2;
        // A substitution column uses a base from each sequence and a gap column from only one, so
        // lengths 36 and 37 with 3 gap columns give subs = (73 - 3) / 2 = 35.
        EXPECT_EQ(ma->gap_columns, gaps) << label;
        EXPECT_EQ(ma->gap_columns, ma->query_gap_bases + ma->subject_gap_bases) << label;
        EXPECT_EQ(static_cast<long>(text_pairs.size()), subs) << label;
        EXPECT_EQ(subs - ma->transitions - ma->transversions, identities) << label;
        EXPECT_EQ(ma->transitions, transitions) << label;

        // PSL lists: the blocks cover exactly the substitution columns.
        std::stringstream lists(psl);
        std::string count, sizes, qstarts, sstarts;
        std::getline(lists, count, '\t');
        std::getline(lists, sizes, '\t');
        std::getline(lists, qstarts, '\t');
        std::getline(lists, sstarts, '\t');
        const auto size_v = numbers(sizes), q_v = numbers(qstarts), s_v = numbers(sstarts);
        // Each gap opening ends one block and starts another, so three openings make four blocks,
        // and an ungapped MA still has one.
        EXPECT_EQ(std::stol(count), 1 + ma->query_gap_opens + ma->subject_gap_opens) << label;
        ASSERT_EQ(static_cast<long>(size_v.size()), std::stol(count)) << label;
        ASSERT_EQ(q_v.size(), size_v.size()) << label;
        ASSERT_EQ(s_v.size(), size_v.size()) << label;
        std::vector<std::pair<long, long>> psl_pairs;
        // A block of 3 at (0,0) and the next at (4,3) expand to (0,0), (1,1), (2,2), (4,3) and on;
        // query base 3 is the gap and has no pair.
        for (size_t b = 0; b < size_v.size(); ++b)
            for (long k = 0; k < size_v[b]; ++k) psl_pairs.push_back({q_v[b] + k, s_v[b] + k});
        EXPECT_EQ(psl_pairs, text_pairs) << label << "\n" << psl;
        free_MA(ma);
    }
}
