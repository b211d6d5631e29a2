// Helpers of the seed-stage tests: a guard that restores the process-wide
// tables, a seed-table setter, sequence builders, and a scan runner that
// records every chain handed to the resolution.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "seed/scan.h"
#include "seed/tuple_list.h"
#include "sequence/sequence_set.h"

namespace seedtest {

// Saves and restores everything the seed stage reads from process-wide state.
struct GlobalsGuard {
    std::string motif[kMaxMotifs];
    int32_t weight[kMaxMotifs], span[kMaxMotifs], nb, min_span, rho, delta, rho_delta;
    std::vector<int32_t> shift;
    ParameterSet param;
    int32_t matrix[32][32];
    uint8_t excluded[32];
    GlobalsGuard()
    {
        for (int i = 0; i < kMaxMotifs; ++i) {
            motif[i] = gp_motif[i];
            weight[i] = gv_motif_weight[i];
            span[i] = gv_motif_span[i];
        }
        nb = gv_nb_motifs;
        min_span = gv_motif_min_span;
        rho = gv_rho;
        delta = gv_delta;
        rho_delta = gv_rho_delta;
        shift = gv_delta_shift;
        param = gv_param;
        std::memcpy(matrix, gv_matrix, sizeof matrix);
        std::memcpy(excluded, seed_excluded, sizeof excluded);
    }
    ~GlobalsGuard()
    {
        for (int i = 0; i < kMaxMotifs; ++i) {
            gp_motif[i] = motif[i];
            gv_motif_weight[i] = weight[i];
            gv_motif_span[i] = span[i];
        }
        gv_nb_motifs = nb;
        gv_motif_min_span = min_span;
        gv_rho = rho;
        gv_delta = delta;
        gv_rho_delta = rho_delta;
        gv_delta_shift = shift;
        gv_param = param;
        std::memcpy(gv_matrix, matrix, sizeof matrix);
        std::memcpy(seed_excluded, excluded, sizeof excluded);
    }
};

// Installs normalised patterns in the given order (callers list them by span).
inline void set_seeds(const std::vector<std::string>& patterns)
{
    gv_nb_motifs = static_cast<int32_t>(patterns.size());
    gv_motif_min_span = 1056964608;
    for (size_t i = 0; i < patterns.size(); ++i) {
        gp_motif[i] = patterns[i];
        int32_t w = 0;
        for (char c : patterns[i]) w += c == '#' ? 2 : c == '@' ? 1 : 0;
        gv_motif_weight[i] = w;
        gv_motif_span[i] = static_cast<int32_t>(patterns[i].size());
        gv_motif_min_span = std::min(gv_motif_min_span, gv_motif_span[i]);
    }
}

inline void set_distances(int32_t rho, int32_t delta)
{
    gv_rho = rho;
    gv_delta = delta;
    gv_rho_delta = rho + delta + 1;
    gv_delta_shift.clear();
    initialise_deltashift();
}

inline uint8_t letter_code(char c)
{
    static const char* letters = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
    return static_cast<uint8_t>(std::strchr(letters, c) - letters);
}

inline std::vector<uint8_t> encode(const std::string& s)
{
    std::vector<uint8_t> v;
    for (char c : s) v.push_back(letter_code(c));
    return v;
}

inline std::string random_bases(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() & 3];
    return s;
}

// The complementary base of an upper-case letter.
inline char complement(char c) { return c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c; }

inline std::string reverse_complement(const std::string& s)
{
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = complement(c);
    return r;
}

// A subject set of the given chunks (each chunk's codes follow the previous
// one's, then the N sentinel).
inline SequenceSet make_set(const std::vector<std::string>& chunks)
{
    SequenceSet set;
    for (size_t i = 0; i < chunks.size(); ++i) {
        set.chunkname.push_back("s" + std::to_string(i));
        set.chunkstart.push_back(static_cast<int64_t>(set.data.size()));
        set.chunksize.push_back(static_cast<int32_t>(chunks[i].size()));
        for (uint8_t c : encode(chunks[i])) set.data.push_back(c);
    }
    set.size = static_cast<int64_t>(set.data.size());
    set.data.push_back(kCodeN);
    set.nbchunks = static_cast<int32_t>(chunks.size());
    return set;
}

using TupleValue = std::tuple<int32_t, int32_t, int32_t>;  // end, diag, size

struct ChainRecord {
    ChainOrigin origin;
    std::vector<TupleValue> tuples;
    bool operator==(const ChainRecord& o) const
    {
        return origin.handoff == o.origin.handoff && origin.subject_chunk == o.origin.subject_chunk &&
               tuples == o.tuples;
    }
};

struct ScanResult {
    std::vector<ChainRecord> chains;
    std::vector<int32_t> handoffs;
    int64_t single_hit = 0, single_hit_tests = 0, single_hit_ext = 0, align_tested = 0, chains_built = 0;
};

// Options that record the chains (each sink call optionally runs `delay`).
inline ScanOptions recording_options(ScanResult& result, void (*delay)(const ChainOrigin&) = nullptr)
{
    ScanOptions options;
    options.sink = [&result, delay](TupleList* chain, const uint8_t*, int32_t, const uint8_t*, int32_t, Feature&,
                                    const ChainOrigin& origin) {
        if (delay) delay(origin);
        ChainRecord r{origin, {}};
        for (Tuple* t = chain->first; t; t = t->next) r.tuples.emplace_back(t->end, t->diag, t->size);
        result.chains.push_back(r);
    };
    options.on_handoff = [&result](int32_t p0) { result.handoffs.push_back(p0); };
    return options;
}

inline void copy_counters(const Feature& f, ScanResult& r)
{
    r.single_hit = f.single_hit;
    r.single_hit_tests = f.single_hit_tests;
    r.single_hit_ext = f.single_hit_ext;
    r.align_tested = f.align_tested;
    r.chains_built = f.chains_built;
}

// How a strand's search is split over a pool (none: not split).
struct SplitSettings {
    const WorkPool* pool = nullptr;
    int32_t bands = 1;
    int32_t round = 16384;
};

inline ScanResult run_assemble(const std::string& query, const std::vector<std::string>& subject_chunks,
                               int32_t threshold = 0, void (*delay)(const ChainOrigin&) = nullptr,
                               int32_t handoff_period = 16384, const SplitSettings& split = {})
{
    const std::vector<uint8_t> q = encode(query);
    const SequenceSet subject = make_set(subject_chunks);
    Feature feature;
    feature.score_threshold = threshold;
    ScanResult result;
    ScanOptions options = recording_options(result, delay);
    options.handoff_period = handoff_period;
    options.pool = split.pool;
    options.bands = split.bands;
    options.band_round = split.round;
    options.min_band_length = 1;
    Assemble(q.data(), static_cast<int32_t>(q.size()), subject, feature, options);
    copy_counters(feature, result);
    EXPECT_EQ(feature.tl_head, nullptr);
    return result;
}

// True when every window of `span` bases of s is distinct and uses at least
// three different bases (so no seed word is repeated or excluded).
inline bool distinct_rich_words(const std::string& s, size_t span)
{
    std::set<std::string> seen;
    for (size_t p = 0; p + span <= s.size(); ++p) {
        const std::string w = s.substr(p, span);
        if (!seen.insert(w).second) return false;
        std::set<char> bases(w.begin(), w.end());
        if (bases.size() < 3) return false;
    }
    return true;
}

}  // namespace seedtest
