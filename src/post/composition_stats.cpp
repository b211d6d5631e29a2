#include "post/composition_stats.h"

#include <cmath>

#include "core/records.h"
#include "stats/karlin_altschul.h"
#include "traceback/banded_traceback.h"

namespace {

// A, C, G, T as 0 to 3 (U read as T); -1 for every other code.
inline int base(uint8_t code)
{
    const int l = code & 15;
    if (l == 7) return 3;
    return l < 4 ? l : -1;
}

struct PairState {
    const uint8_t* query = nullptr;
    const uint8_t* subject = nullptr;
    int64_t first = 0;   // the MA's first query position
    int64_t length = 1;  // its query length
    std::vector<PhasePairs> stretches;
};

inline void add_pair(PairState& st, int32_t q, int32_t s)
{
    const int a = base(st.query[q]);
    const int b = base(st.subject[s]);
    if (a < 0 || b < 0) return;
    const int64_t n = static_cast<int64_t>(st.stretches.size());
    int64_t k = (q - st.first) * n / st.length;
    k = k < 0 ? 0 : (k >= n ? n - 1 : k);
    ++st.stretches[static_cast<size_t>(k)].count[(q % 3) * 3 + s % 3][a][b];
}

void add_column(void* state, RegionKind, int code, int32_t q, int32_t s)
{
    if (code <= 2) add_pair(*static_cast<PairState*>(state), q, s);
}

void add_anchor(void* state, int32_t q, int32_t s, int32_t size)
{
    PairState& st = *static_cast<PairState*>(state);
    for (int32_t k = 0; k < size; ++k) add_pair(st, q + k, s + k);
}

// Each class's compositions start from kCompositionPrior pseudo-pairs of the
// sets' own composition, so that the few pairs of a short alignment's class
// do not pass for a bias of their own.
double background(int side, int letter)
{
    return gv_base_frequencies ? gv_base_frequencies[side][letter] : 0.25;
}

// P(i, j) gains w x p(i) x q(j): w the class's share of all pairs, p and q
// its query and subject compositions.
void add_class(double (&table)[4][4], const int64_t (&counts)[4][4], int64_t total, double prior)
{
    int64_t n = 0, query[4] = {}, subject[4] = {};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            query[i] += counts[i][j];
            subject[j] += counts[i][j];
            n += counts[i][j];
        }
    }
    if (n == 0) return;
    double p[4], q[4];
    const double size = static_cast<double>(n) + prior;
    for (int i = 0; i < 4; ++i) {
        p[i] = (static_cast<double>(query[i]) + prior * background(0, i)) / size;
        q[i] = (static_cast<double>(subject[i]) + prior * background(1, i)) / size;
    }
    const double w = static_cast<double>(n) / static_cast<double>(total);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) table[i][j] += w * p[i] * q[j];
}

}  // namespace

std::vector<PhasePairs> count_phase_pairs(const uint8_t* query, const uint8_t* subject, const MA& ma)
{
    PairState st;
    st.query = query;
    st.subject = subject;
    st.first = ma.query_start;
    st.length = ma.query_end > ma.query_start ? ma.query_end - ma.query_start : 1;
    const int64_t n = (st.length + kCompositionStretch / 2) / kCompositionStretch;
    st.stretches.resize(static_cast<size_t>(n < 1 ? 1 : n));
    ColumnSink sink;
    sink.state = &st;
    sink.column = add_column;
    sink.anchor = add_anchor;
    sink.member[0] = sink.bk_routine[0] = "composition_stats_middle";
    sink.member[1] = sink.bk_routine[1] = "composition_stats_right";
    sink.member[2] = sink.bk_routine[2] = "composition_stats_left";
    ma_walk(query, subject, ma, sink);
    return st.stretches;
}

double phase_lambda(const std::vector<PhasePairs>& stretches)
{
    int64_t total = 0;
    for (const PhasePairs& pairs : stretches)
        for (const auto& counts : pairs.count)
            for (const auto& row : counts)
                for (int64_t c : row) total += c;
    if (total == 0) return -1.0;
    const double prior = kCompositionPrior / static_cast<double>(stretches.size());
    double table[4][4] = {};
    for (const PhasePairs& pairs : stretches)
        for (const auto& counts : pairs.count) add_class(table, counts, total, prior);
    double* rows[4] = {table[0], table[1], table[2], table[3]};
    return solve_lambda(rows);
}

int32_t rescale_score(int32_t score, double local_lambda, double global_lambda)
{
    if (local_lambda < 0 || !(local_lambda < global_lambda) || score <= 0) return score;
    return static_cast<int32_t>(std::floor(static_cast<double>(score) * (local_lambda / global_lambda)));
}
