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
    PhasePairs pairs;
};

inline void add_pair(PairState& st, int32_t q, int32_t s)
{
    const int a = base(st.query[q]);
    const int b = base(st.subject[s]);
    if (a >= 0 && b >= 0) ++st.pairs.count[q % 3][a][b];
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

}  // namespace

PhasePairs count_phase_pairs(const uint8_t* query, const uint8_t* subject, const MA& ma)
{
    PairState st;
    st.query = query;
    st.subject = subject;
    ColumnSink sink;
    sink.state = &st;
    sink.column = add_column;
    sink.anchor = add_anchor;
    sink.member[0] = sink.bk_routine[0] = "composition_stats_middle";
    sink.member[1] = sink.bk_routine[1] = "composition_stats_right";
    sink.member[2] = sink.bk_routine[2] = "composition_stats_left";
    ma_walk(query, subject, ma, sink);
    return st.pairs;
}

double phase_lambda(const PhasePairs& pairs)
{
    // P(i, j) = sum over phases of w x p(i) x q(j), with w the phase's share
    // of the pairs and p, q its query and subject compositions.
    double table[4][4] = {};
    int64_t total = 0;
    for (const auto& phase : pairs.count)
        for (const auto& row : phase)
            for (int64_t c : row) total += c;
    if (total == 0) return -1.0;
    for (const auto& phase : pairs.count) {
        int64_t n = 0, query[4] = {}, subject[4] = {};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                query[i] += phase[i][j];
                subject[j] += phase[i][j];
                n += phase[i][j];
            }
        }
        if (n == 0) continue;
        const double scale = 1.0 / (static_cast<double>(total) * static_cast<double>(n));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) table[i][j] += scale * static_cast<double>(query[i]) * static_cast<double>(subject[j]);
    }
    double* rows[4] = {table[0], table[1], table[2], table[3]};
    return solve_lambda(rows);
}

int32_t rescale_score(int32_t score, double local_lambda, double global_lambda)
{
    if (local_lambda < 0 || !(local_lambda < global_lambda) || score <= 0) return score;
    return static_cast<int32_t>(std::floor(static_cast<double>(score) * (local_lambda / global_lambda)));
}
