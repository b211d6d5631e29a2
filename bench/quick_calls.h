// Quick-extension calls recorded from a real run (bench_quick_extension_dump
// writes them, bench_extension replays them): each call with the bases it
// may read, cut out of the run's sequences, its arguments moved onto those
// pieces, and what it returned; the file starts with the run's scores.
//
// The pieces hold every base either form may read (the vector form loads up
// to 16 bytes beyond a hop's window), and the subject piece's end stands for
// the chunk's end only where the chunk ended there: a call replayed on its
// pieces returns what it returned in the run, moved by the pieces' starts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"

namespace bench {

constexpr char kQuickCallsMagic[8] = {'v', 'q', 'u', 'i', 'c', 'k', '1', '\n'};
constexpr int32_t kQuickCallsMargin = 16;

struct QuickCallsHeader {
    char magic[8];
    int32_t delta, gap_open, gap_extend;
    int32_t matrix[32][32];
};

// One call, as the pieces see it.
struct QuickCall {
    int32_t left;
    int32_t p, m, q, n, subject_length, xdrop;
    int32_t best_in, query_in, subject_in;  // the outputs before the call
    int32_t best, query_out, subject_out;   // and after it
    int32_t query_bytes, subject_bytes;     // the pieces' lengths (the bases follow)
};

struct QuickCalls {
    QuickCallsHeader header{};
    std::vector<QuickCall> calls;
    std::vector<uint8_t> bases;         // every call's query piece, then its subject piece
    std::vector<size_t> query_at;       // where each call's pieces start in `bases`
    std::vector<size_t> subject_at;
};

inline QuickCallsHeader current_scores()
{
    QuickCallsHeader h{};
    std::memcpy(h.magic, kQuickCallsMagic, sizeof h.magic);
    h.delta = gv_delta;
    h.gap_open = gv_param.gap_open;
    h.gap_extend = gv_param.gap_extend;
    std::memcpy(h.matrix, gv_matrix, sizeof h.matrix);
    return h;
}

inline void install_scores(const QuickCallsHeader& h)
{
    gv_delta = h.delta;
    gv_param.gap_open = h.gap_open;
    gv_param.gap_extend = h.gap_extend;
    std::memcpy(gv_matrix, h.matrix, sizeof h.matrix);
}

// Cuts a call out of its run: `before` holds the outputs as the call got
// them, `after` as it left them; query and subject as the run passed them.
inline void write_quick_call(FILE* file, bool left, const uint8_t* query, int32_t p, int32_t m,
                             const uint8_t* subject, int32_t q, int32_t n, int32_t subject_length, int32_t xdrop,
                             const int32_t before[3], const int32_t after[3])
{
    const int32_t reach = gv_delta + kQuickCallsMargin;
    // The query room m lies on the call's side of p; the subject's n too,
    // and the hops reach delta (and the loads a margin) to either side.
    const int32_t q0 = left ? p - m : p;
    const int32_t s0 = std::max(0, left ? q - n - reach : q - reach);
    const int32_t s1 = std::min(subject_length, left ? q + reach : q + n + reach);
    QuickCall c{left, p - q0, m, q - s0, n, s1 - s0, xdrop,
                before[0], before[1] - q0, before[2] - s0, after[0], after[1] - q0, after[2] - s0, m, s1 - s0};
    std::fwrite(&c, sizeof c, 1, file);
    std::fwrite(query + q0, 1, static_cast<size_t>(m), file);
    std::fwrite(subject + s0, 1, static_cast<size_t>(s1 - s0), file);
}

inline void append_quick_call(QuickCalls& to, const QuickCalls& from, size_t k)
{
    const QuickCall& c = from.calls[k];
    to.calls.push_back(c);
    to.query_at.push_back(to.bases.size());
    to.bases.insert(to.bases.end(), from.bases.begin() + static_cast<std::ptrdiff_t>(from.query_at[k]),
                    from.bases.begin() + static_cast<std::ptrdiff_t>(from.query_at[k] + c.query_bytes));
    to.subject_at.push_back(to.bases.size());
    to.bases.insert(to.bases.end(), from.bases.begin() + static_cast<std::ptrdiff_t>(from.subject_at[k]),
                    from.bases.begin() + static_cast<std::ptrdiff_t>(from.subject_at[k] + c.subject_bytes));
}

// The left calls, then the right ones, each side in the run's order and its
// pieces one after the other.
inline QuickCalls left_then_right(const QuickCalls& from)
{
    QuickCalls to;
    to.header = from.header;
    for (const int32_t side : {1, 0})
        for (size_t k = 0; k < from.calls.size(); ++k)
            if (from.calls[k].left == side) append_quick_call(to, from, k);
    return to;
}

// False (with `error` saying why) when the file is missing or not one of these.
inline bool read_quick_calls(const std::string& name, QuickCalls& out, std::string& error)
{
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) {
        error = "no " + name + " (bench_quick_extension_dump writes it)";
        return false;
    }
    bool ok = std::fread(&out.header, sizeof out.header, 1, file) == 1 &&
              std::memcmp(out.header.magic, kQuickCallsMagic, sizeof kQuickCallsMagic) == 0;
    QuickCall c;
    while (ok && std::fread(&c, sizeof c, 1, file) == 1) {
        out.query_at.push_back(out.bases.size());
        out.subject_at.push_back(out.bases.size() + static_cast<size_t>(c.query_bytes));
        const size_t bytes = static_cast<size_t>(c.query_bytes) + static_cast<size_t>(c.subject_bytes);
        out.bases.resize(out.bases.size() + bytes);
        ok = c.query_bytes >= 0 && c.subject_bytes >= 0 &&
             std::fread(out.bases.data() + out.bases.size() - bytes, 1, bytes, file) == bytes;
        out.calls.push_back(c);
    }
    std::fclose(file);
    if (!ok) error = name + " is not a file of quick-extension calls, or is cut short";
    return ok;
}

}  // namespace bench
