#include "traceback/banded_traceback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/direct_table.h"
#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"

namespace {

// mt values are clamped here: a self-comparison cell adds a sentinel to
// values that may already hold one, and the clamp keeps every later sum
// (at most one more sentinel or gap cost) inside 32 bits. Only impossible
// cells ever reach it.
constexpr int32_t kFloor = 2 * kScoreSentinel;
static_assert(3LL * kScoreSentinel < INT32_MIN, "the clamp is needed");

enum TableState { kMt = 1, kIn = 2 };

// Geometry of one region: its bases, its band and the self-comparison diagonal.
struct Region {
    const uint8_t* query;
    const uint8_t* subject;
    int64_t query_base;  // index of base x - 1 is query_base + step * x
    int64_t subject_base;
    int step;
    int32_t m, n;
    int32_t lo, hi, w;
    int64_t self_diag;  // outside [lo, hi] unless self-comparison

    uint8_t qb(int32_t x) const { return query[query_base + step * static_cast<int64_t>(x)]; }
    uint8_t sb(int32_t y) const { return subject[subject_base + step * static_cast<int64_t>(y)]; }
};

Region make_region(const uint8_t* query, int32_t qpos, int32_t m, const uint8_t* subject, int32_t spos,
                   int32_t n, RegionKind kind)
{
    Region r{};
    r.query = query;
    r.subject = subject;
    r.m = m;
    r.n = n;
    const int32_t c = gv_delta + 1;
    // Right and left regions use the extension's band; an end corner outside
    // it (an MA the extension cannot produce) gets the middle region's band.
    if (kind == RegionKind::middle || std::abs(n - m) > c) {
        r.lo = std::min(0, n - m) - c;
        r.hi = std::max(0, n - m) + c;
    } else {
        r.lo = -c;
        r.hi = c;
    }
    r.w = r.hi - r.lo + 1;
    if (kind == RegionKind::left) {
        r.step = -1;
        r.query_base = qpos;
        r.subject_base = spos;
        r.self_diag = static_cast<int64_t>(spos) - qpos;  // qpos - x == spos - y
    } else {
        r.step = 1;
        r.query_base = static_cast<int64_t>(qpos) - 1;
        r.subject_base = static_cast<int64_t>(spos) - 1;
        r.self_diag = static_cast<int64_t>(qpos) - spos;  // qpos + x == spos + y
    }
    if (query != subject) r.self_diag = static_cast<int64_t>(r.lo) - 1;
    return r;
}

inline int32_t clamp_mt(int64_t v) { return v < kFloor ? kFloor : static_cast<int32_t>(v); }

// Layer 0, then layers 1 .. min(m, n): corner, query arm outwards, subject arm
// outwards. A neighbour outside the band is left out of both maxima.
void fill(const Region& r, int32_t** mt, int32_t** in, const int32_t (*matrix)[32])
{
    const int32_t open = gv_param.gap_open;
    const int32_t ext = gv_param.gap_extend;
    const int32_t lo = r.lo;
    const int32_t hi = r.hi;
    for (int32_t d = lo; d <= hi; ++d) {
        const int32_t k = d < 0 ? -d : d;
        mt[0][d - lo] = d == 0 ? 0 : kScoreSentinel;
        in[0][d - lo] = d == 0 ? kScoreSentinel : open + (k - 1) * ext;
    }
    const int32_t layers = std::min(r.m, r.n);
    for (int32_t t = 1; t <= layers; ++t) {
        int32_t* mc = mt[t];
        int32_t* ic = in[t];
        const int32_t* mp = mt[t - 1];
        const int32_t* ip = in[t - 1];
        const int32_t j0 = -lo;
        // Corner (t, t): both neighbours lie in the previous layer.
        {
            const int32_t s = r.self_diag == 0 ? kScoreSentinel : matrix[r.qb(t)][r.sb(t)];
            mc[j0] = clamp_mt(static_cast<int64_t>(s) + std::max(mp[j0], ip[j0]));
            ic[j0] = std::max(ext + std::max(ip[j0 + 1], ip[j0 - 1]), open + std::max(mp[j0 + 1], mp[j0 - 1]));
        }
        // Query arm (t - d, t), d < 0: inner neighbour (x - 1, y) in this
        // layer, outer neighbour (x, y - 1) in the previous one.
        const int32_t qlow = std::max(lo, t - r.m);
        const uint8_t sbase = r.sb(t);
        for (int32_t d = -1; d >= qlow; --d) {
            const int32_t j = d - lo;
            const int32_t x = t - d;
            const int32_t s = d == r.self_diag ? kScoreSentinel : matrix[r.qb(x)][sbase];
            mc[j] = clamp_mt(static_cast<int64_t>(s) + std::max(mp[j], ip[j]));
            int32_t gi = ic[j + 1];
            int32_t gm = mc[j + 1];
            if (d > lo) {
                gi = std::max(gi, ip[j - 1]);
                gm = std::max(gm, mp[j - 1]);
            }
            ic[j] = std::max(ext + gi, open + gm);
        }
        // Subject arm (t, t + d), d > 0: inner neighbour (x, y - 1) in this
        // layer, outer neighbour (x - 1, y) in the previous one.
        const int32_t shigh = std::min(hi, r.n - t);
        const int32_t* row = matrix[r.qb(t)];
        for (int32_t d = 1; d <= shigh; ++d) {
            const int32_t j = d - lo;
            const int32_t y = t + d;
            const int32_t s = d == r.self_diag ? kScoreSentinel : row[r.sb(y)];
            mc[j] = clamp_mt(static_cast<int64_t>(s) + std::max(mp[j], ip[j]));
            int32_t gi = ic[j - 1];
            int32_t gm = mc[j - 1];
            if (d < hi) {
                gi = std::max(gi, ip[j + 1]);
                gm = std::max(gm, mp[j + 1]);
            }
            ic[j] = std::max(ext + gi, open + gm);
        }
    }
}

void warn(const char* member, int number)
{
    char text[160];
    snprintf(text, sizeof text, "%s() %d", member, number);
    warning(text);
}

// Code of a column that continues the completion of a region the traceback
// could not follow (see the header).
int completion_code(int32_t x, int32_t y, int state)
{
    if (state == kMt) return (std::min(x, y) == 1 && x != y) ? 2 : 1;
    if (x > y) return x - 1 == y ? 3 : 5;
    if (y > x) return y - 1 == x ? 4 : 6;
    return 5;
}

// From cell (x, y) in table `state` towards the origin, handing each column's
// code and cell to emit, ending with the gap columns of layer 0.
template <class Emit>
void trace_back(const Region& r, int32_t** mt, int32_t** in, const int32_t (*matrix)[32], int32_t x, int32_t y,
                int state, const char* member, Emit&& emit)
{
    const int64_t open = gv_param.gap_open;
    const int64_t ext = gv_param.gap_extend;
    bool lost = false;
    while (x >= 1 && y >= 1) {
        const int32_t d = y - x;
        const int32_t j = d - r.lo;
        const int32_t row = std::min(x, y);
        int code = 0;
        if (!lost) {
            if (state == kMt) {
                const int64_t v = mt[row][j];
                const int64_t s = matrix[r.qb(x)][r.sb(y)];
                if (v == mt[row - 1][j] + s) code = 1;
                else if (v == in[row - 1][j] + s) code = 2;
            } else {
                const int64_t v = in[row][j];
                const bool left_in = d - 1 >= r.lo;  // (x, y - 1)
                const bool up_in = d + 1 <= r.hi;    // (x - 1, y)
                const int32_t lrow = std::min(x, y - 1);
                const int32_t urow = std::min(x - 1, y);
                if (left_in && v == mt[lrow][j - 1] + open) code = 4;
                else if (up_in && v == mt[urow][j + 1] + open) code = 3;
                else if (left_in && v == in[lrow][j - 1] + ext) code = 6;
                else if (up_in && v == in[urow][j + 1] + ext) code = 5;
            }
            if (code == 0) {
                warn(member, state == kMt ? 1 : 2);
                lost = true;
            }
        }
        if (lost) code = completion_code(x, y, state);
        emit(code, x, y);
        switch (code) {
        case 1: --x; --y; state = kMt; break;
        case 2: --x; --y; state = kIn; break;
        case 3: --x; state = kMt; break;
        case 4: --y; state = kMt; break;
        case 5: --x; state = kIn; break;
        default: --y; state = kIn; break;
        }
    }
    for (; y > 0; --y) emit(y == 1 ? 4 : 6, 0, y);
    for (; x > 0; --x) emit(x == 1 ? 3 : 5, x, 0);
}

void run_region(const uint8_t* query, int32_t qpos, int32_t m, const uint8_t* subject, int32_t spos, int32_t n,
                RegionKind kind, const ColumnSink& sink, const int32_t (*fill_matrix)[32],
                const int32_t (*trace_matrix)[32])
{
    if (m < 0 || n < 0) return;
    if (m == 0 && n == 0) return;
    const int k = static_cast<int>(kind);
    const Region r = make_region(query, qpos, m, subject, spos, n, kind);
    const int32_t rows = std::min(m, n) + 1;
    int32_t** mt = int_directtable(rows, r.w);
    int32_t** in = int_directtable(rows, r.w);
    fill(r, mt, in, fill_matrix);
    const int32_t corner = (n - m) - r.lo;
    const int end_state = mt[rows - 1][corner] < in[rows - 1][corner] ? kIn : kMt;

    if (kind == RegionKind::left) {
        // Forward order as found; the first column is taken as a substitution
        // at the MA's start whatever the tables say.
        auto emit = [&](int code, int32_t x, int32_t y) {
            sink.column(sink.state, kind, code, qpos - x, spos - y);
        };
        emit(end_state == kIn ? 2 : 1, m, n);
        trace_back(r, mt, in, trace_matrix, m - 1, n - 1, end_state, sink.member[k], emit);
    } else {
        const size_t entries = static_cast<size_t>(m) + static_cast<size_t>(n) + 1;
        int32_t* bk = static_cast<int32_t*>(malloc(entries * sizeof(int32_t)));
        if (!bk) allocation_error("bk", sink.bk_routine[k]);
        bk[0] = end_state;
        size_t written = 1;
        auto emit = [&](int code, int32_t, int32_t) { bk[written++] = code; };
        trace_back(r, mt, in, trace_matrix, m, n, end_state, sink.member[k], emit);
        // Replay from the region's first column to its last.
        int32_t qi = qpos;
        int32_t sj = spos;
        const int32_t qend = qpos + m;
        const int32_t send = spos + n;
        for (size_t e = written - 1; e >= 1 && (qi < qend || sj < send); --e) {
            const int code = bk[e];
            if (code < 1 || code > 6) {
                warn(sink.member[k], 3);
                continue;
            }
            sink.column(sink.state, kind, code, qi, sj);
            if (code <= 2) {
                ++qi;
                ++sj;
            } else if (code == 3 || code == 5) {
                ++qi;
            } else {
                ++sj;
            }
        }
        free(bk);
    }
    free_directtable(mt);
    free_directtable(in);
}

}  // namespace

void banded_traceback(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                      int32_t subject_pos, int32_t n, RegionKind kind, const ColumnSink& sink)
{
    run_region(query, query_pos, m, subject, subject_pos, n, kind, sink, gv_matrix, gv_matrix);
}

void banded_traceback(const uint8_t* query, int32_t query_pos, int32_t m, const uint8_t* subject,
                      int32_t subject_pos, int32_t n, RegionKind kind, const ColumnSink& sink,
                      const int32_t (*fill_matrix)[32], const int32_t (*trace_matrix)[32])
{
    run_region(query, query_pos, m, subject, subject_pos, n, kind, sink, fill_matrix, trace_matrix);
}

void ma_walk(const uint8_t* query, const uint8_t* subject, const MA& ma, const ColumnSink& sink)
{
    const Tuple* t = ma.tuples;
    if (!t) {
        // No anchor: the whole MA as one region between its two corners.
        banded_traceback(query, ma.query_start, ma.query_end - ma.query_start, subject, ma.subject_start,
                         ma.subject_end - ma.subject_start, RegionKind::middle, sink);
        return;
    }
    auto qs = [](const Tuple* u) { return u->end - u->diag - u->size; };
    auto ss = [](const Tuple* u) { return u->end - u->size; };
    const int32_t lm = qs(t) - ma.query_start;
    const int32_t ln = ss(t) - ma.subject_start;
    if (lm > 0 && ln > 0) banded_traceback(query, qs(t), lm, subject, ss(t), ln, RegionKind::left, sink);
    for (;; t = t->next) {
        sink.anchor(sink.state, qs(t), ss(t), t->size);
        const int32_t qe = t->end - t->diag;
        const int32_t se = t->end;
        if (!t->next) {
            const int32_t rm = ma.query_end - qe;
            const int32_t rn = ma.subject_end - se;
            if (rm > 0 && rn > 0) banded_traceback(query, qe, rm, subject, se, rn, RegionKind::right, sink);
            break;
        }
        banded_traceback(query, qe, qs(t->next) - qe, subject, se, ss(t->next) - se, RegionKind::middle, sink);
    }
}

namespace {
void collect_column(void* state, RegionKind, int code, int32_t q, int32_t s)
{
    static_cast<std::vector<TracedColumn>*>(state)->push_back({code, q, s});
}
void ignore_anchor(void*, int32_t, int32_t, int32_t) {}
}  // namespace

std::vector<TracedColumn> region_columns(const uint8_t* query, int32_t query_pos, int32_t m,
                                         const uint8_t* subject, int32_t subject_pos, int32_t n,
                                         RegionKind kind)
{
    std::vector<TracedColumn> columns;
    ColumnSink sink;
    sink.state = &columns;
    sink.column = collect_column;
    sink.anchor = ignore_anchor;
    for (int k = 0; k < 3; ++k) sink.member[k] = sink.bk_routine[k] = "region_columns";
    banded_traceback(query, query_pos, m, subject, subject_pos, n, kind, sink);
    return columns;
}
