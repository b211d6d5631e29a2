// Fixtures shared by the traceback tests: the default scoring set up from its
// definition, sequences encoded from letters, MAs built from anchor lists, an
// independent rectangle-sized reference programme and an alignment checker.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "core/direct_table.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "traceback/banded_traceback.h"

namespace tbtest {

inline const std::string kLetters = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

inline std::vector<uint8_t> encode(const std::string& s)
{
    std::vector<uint8_t> codes;
    for (char ch : s) codes.push_back(static_cast<uint8_t>(kLetters.find(ch)));
    codes.push_back(6);  // the N that follows every set's data
    return codes;
}

// Match 5 for the same letter (case ignored, U as T), transition -3 for two
// purines or two pyrimidines among A C G T R Y, transversion -4, other -4;
// gap_open -16, gap_extend -4; delta 6.
inline void default_scoring(int delta = 6)
{
    auto letter = [](int code) { return (code & 15) == 7 ? 3 : (code & 15); };
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const int lr = letter(r);
            const int lc = letter(c);
            int v = -4;
            if (lr <= 5 && lc <= 5) v = lr == lc ? 5 : ((lr & 1) == (lc & 1) ? -3 : -4);
            gv_matrix[r][c] = v;
        }
    }
    gv_param = ParameterSet();
    gv_delta = delta;
}

struct Anchor {
    int32_t query_pos;
    int32_t subject_pos;
    int32_t size;
};

// An MA over [qs, qe) x [ss, se) through the given anchors. Release with free_MA.
inline MA* make_ma(int32_t qs, int32_t ss, int32_t qe, int32_t se, const std::vector<Anchor>& anchors)
{
    MA* ma = new MA;
    ma->query_start = qs;
    ma->subject_start = ss;
    ma->query_end = qe;
    ma->subject_end = se;
    Tuple** tail = &ma->tuples;
    for (const Anchor& a : anchors) {
        Tuple* t = new Tuple;
        t->end = a.subject_pos + a.size;
        t->diag = a.subject_pos - a.query_pos;
        t->size = a.size;
        *tail = t;
        tail = &t->next;
    }
    return ma;
}

// A Feature with a zeroed joint table; the tables inside are zeroed too.
struct FeatureFixture {
    Feature feature;
    FeatureFixture()
    {
        feature.joint_tri_count = int_directtable(64, 64);
        for (int r = 0; r < 64; ++r) memset(feature.joint_tri_count[r], 0, 64 * sizeof(int32_t));
    }
    ~FeatureFixture() { free_directtable(feature.joint_tri_count); }
    long joint_total() const
    {
        long t = 0;
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c) t += feature.joint_tri_count[r][c];
        return t;
    }
};

inline long total(const int32_t* table) { return std::accumulate(table, table + 64, 0L); }

// Runs f with a memory stream and returns what it wrote.
template <class F>
std::string capture(F&& f)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    f(out);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// Gapped rows of a list of columns: query letters and '-' over subject ones.
inline std::pair<std::string, std::string> rows(const std::vector<TracedColumn>& cols, const std::string& q,
                                                const std::string& s)
{
    std::string top, bottom;
    for (const TracedColumn& c : cols) {
        const bool qb = c.code <= 2 || c.code == 3 || c.code == 5;
        const bool sb = c.code <= 2 || c.code == 4 || c.code == 6;
        top += qb ? q[c.query_pos] : '-';
        bottom += sb ? s[c.subject_pos] : '-';
    }
    return {top, bottom};
}

// Checks that the columns spell query [q0, q0 + m) and subject [s0, s0 + n)
// in order, that each code names the table of its predecessor (the previous
// column, or for a left region the next one; the origin counts as mt), and
// returns the alignment's score (-1e18 when the check fails).
inline long long check_alignment(const std::vector<TracedColumn>& cols, RegionKind kind, const uint8_t* query,
                                 int32_t q0, int32_t m, const uint8_t* subject, int32_t s0, int32_t n)
{
    constexpr long long kBad = -1000000000000000000LL;
    int32_t qi = q0, sj = s0;
    long long score = 0;
    for (size_t k = 0; k < cols.size(); ++k) {
        const TracedColumn& c = cols[k];
        if (c.code < 1 || c.code > 6) return kBad;
        if (c.query_pos != qi || c.subject_pos != sj) return kBad;
        // The predecessor towards the origin.
        const bool forward = kind != RegionKind::left;
        const TracedColumn* pred = nullptr;
        if (forward && k > 0) pred = &cols[k - 1];
        if (!forward && k + 1 < cols.size()) pred = &cols[k + 1];
        const bool pred_in = pred && pred->code >= 3;
        const bool says_in = c.code == 2 || c.code == 5 || c.code == 6;
        if (pred_in != says_in) return kBad;
        if (c.code <= 2) {
            score += gv_matrix[query[qi]][subject[sj]];
            ++qi;
            ++sj;
        } else {
            score += (c.code <= 4) ? gv_param.gap_open : gv_param.gap_extend;
            if (c.code == 3 || c.code == 5) ++qi;
            else ++sj;
        }
    }
    if (qi != q0 + m || sj != s0 + n) return kBad;
    return score;
}

// Best global score of query [q0, q0 + m) against subject [s0, s0 + n) over the
// full rectangle, restricted to diagonals lo .. hi, with one gap state for both
// directions; self pairs of the same stored base are forbidden when self.
inline long long reference_score(const uint8_t* query, int32_t q0, int32_t m, const uint8_t* subject, int32_t s0,
                                 int32_t n, int lo, int hi, bool self)
{
    constexpr long long NEG = -(1LL << 50);
    std::vector<std::vector<long long>> M(m + 1, std::vector<long long>(n + 1, NEG)), G = M;
    for (int x = 0; x <= m; ++x) {
        for (int y = 0; y <= n; ++y) {
            if (y - x < lo || y - x > hi) continue;
            if (x == 0 && y == 0) {
                M[0][0] = 0;
                continue;
            }
            if (x > 0 && y > 0 && !(self && q0 + x - 1 == s0 + y - 1))
                M[x][y] = gv_matrix[query[q0 + x - 1]][subject[s0 + y - 1]] +
                          std::max(M[x - 1][y - 1], G[x - 1][y - 1]);
            long long g = NEG;
            if (x > 0) g = std::max({g, G[x - 1][y] + gv_param.gap_extend, M[x - 1][y] + gv_param.gap_open});
            if (y > 0) g = std::max({g, G[x][y - 1] + gv_param.gap_extend, M[x][y - 1] + gv_param.gap_open});
            if (x == 0 || y == 0) g = gv_param.gap_open + (std::max(x, y) - 1) * static_cast<long long>(gv_param.gap_extend);
            G[x][y] = std::max(G[x][y], g);
        }
    }
    return std::max(M[m][n], G[m][n]);
}

}  // namespace tbtest

namespace tbtest {

// The MA of the worked examples: GATTACA ACGTACGTAC TTGA CCGGTTAACC GATCA
// against GATACA ACGTACGTAC TTTGA CCGGTTAACC GAATCA, both chunks whole.
inline const std::string kGattacaQuery = "GATTACAACGTACGTACTTGACCGGTTAACCGATCA";
inline const std::string kGattacaSubject = "GATACAACGTACGTACTTTGACCGGTTAACCGAATCA";
inline MA* gattaca_ma() { return make_ma(0, 0, 36, 37, {{7, 6, 10}, {21, 21, 10}}); }

}  // namespace tbtest
