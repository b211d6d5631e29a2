// The chaining rules as plainly as they can be written, the reference of
// the scan tests.
#pragma once

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "core/records.h"
#include "seed/key_list.h"
#include "seed/seed_patterns.h"
#include "seed_test_support.h"

namespace seedtest {

// Tables indexed by
// the whole diagonal, every chain kept with its latest end, a reference
// treated as none once its chain's end lies before the latest hand-off's
// limit, and the extension worker's walk done at the hand-off itself.
struct ReferenceScan {
    // A hit of subject chunk `chunk`: its position, query end and seed.
    using HitKey = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // chunk, pos, e1, seed
    struct Chain {
        std::vector<TupleValue> tuples;
        int32_t end;
        bool resolved = false;
    };
    struct Ref {
        int32_t chain = -1;
        size_t tuple = 0;
    };
    std::vector<uint8_t> query;
    int32_t threshold;
    int32_t period;
    std::vector<KeyList> keys;
    ScanResult result;
    // The hits that take part in a chain: those that find a neighbour, and
    // those whose end a later hit finds as its neighbour.
    std::set<HitKey> chained;

    ReferenceScan(std::vector<uint8_t> q, int32_t score_threshold, int32_t handoff_period) : query(std::move(q)), threshold(score_threshold), period(handoff_period)
    {
        Feature feature;
        keys.resize(gv_nb_motifs);
        for (int i = 0; i < gv_nb_motifs; ++i)
            CreateKeyList(query.data(), static_cast<int32_t>(query.size()), i, keys[i], feature, IndexLayout::kDense);
    }

    int32_t ungapped_best(const std::vector<uint8_t>& s, int32_t e1, int32_t e, int32_t& start, int32_t& end) const
    {
        const int32_t ql = static_cast<int32_t>(query.size()), sl = static_cast<int32_t>(s.size());
        int32_t best = 0, best_back = 0, sum = 0;
        end = start = e;
        for (int32_t k = 0; e + k < sl && e1 + k < ql; ++k) {
            sum += gv_matrix[query[e1 + k]][s[e + k]];
            if (sum > best) best = sum, end = e + k + 1;
            else if (sum < -gv_param.xdrop - best) break;
        }
        sum = 0;
        for (int32_t k = 1; e1 - k >= 0 && e - k >= 0; ++k) {
            sum += gv_matrix[query[e1 - k]][s[e - k]];
            if (sum > best_back) best_back = sum, start = e - k;
            else if (sum < -gv_param.xdrop - best_back) break;
        }
        return best + best_back;
    }

    void chunk(const std::vector<uint8_t>& s, int32_t index)
    {
        const int32_t ql = static_cast<int32_t>(query.size()), sl = static_cast<int32_t>(s.size());
        std::vector<int32_t> pos(static_cast<size_t>(ql + sl + 1), -1);
        std::vector<Ref> ref(pos.size());
        std::vector<HitKey> setter(pos.size());  // the hit that last wrote pos[d]
        std::vector<Chain> chains;
        int32_t stale_limit = INT32_MIN;
        auto emit = [&](Chain& c, int32_t handoff) {
            ++result.align_tested;
            result.chains.push_back({{handoff, index}, c.tuples});
            c.resolved = true;
        };
        auto new_chain = [&](TupleValue t, int32_t d) {
            ++result.chains_built;
            chains.push_back({{t}, std::get<0>(t)});
            pos[d] = std::get<0>(t);
            ref[d] = {static_cast<int32_t>(chains.size() - 1), 0};
        };
        for (int32_t p = 0; p < sl; ++p) {
            for (int i = 0; i < gv_nb_motifs; ++i) {
                uint32_t code;
                if (p > sl - gv_motif_span[i] || !seed_code(s.data() + p, i, code)) continue;
                const int32_t e = p + gv_motif_span[i];
                for (int32_t k = keys[i].first[code]; k < keys[i].first[code + 1]; ++k) {
                    const int32_t e1 = keys[i].listcompress[k], d = e - e1 + ql;
                    ++result.single_hit;
                    int32_t dj = -1;
                    for (int32_t j = 0; j <= 2 * gv_delta && dj < 0; ++j) {
                        const int32_t m = j == 0 ? d : std::min(d + gv_delta_shift[j], p + ql);
                        const int32_t c = j == 0 ? d : std::max(m, e);
                        const int32_t l = pos[c];
                        if (l >= 0 && l >= e - gv_rho && l - c >= e - d - gv_rho) dj = c;
                    }
                    const HitKey key{index, p, e1, i};
                    if (dj >= 0) {
                        chained.insert(key);
                        chained.insert(setter[dj]);
                        Ref r = ref[dj];
                        if (r.chain >= 0 && chains[r.chain].end < stale_limit) r.chain = -1;
                        if (r.chain < 0) {
                            new_chain({pos[dj], dj, gv_motif_min_span}, dj);
                            r = ref[dj];
                        }
                        Chain& c = chains[r.chain];
                        size_t u = r.tuple;
                        for (; u < c.tuples.size(); ++u) {
                            auto& [end, diag, size] = c.tuples[u];
                            if (diag == d && e - end <= gv_motif_span[i] + 1) break;
                        }
                        if (u < c.tuples.size()) {
                            auto& [end, diag, size] = c.tuples[u];
                            if (e - end < 0) continue;
                            size += e - end;
                            end = e;
                        } else {
                            c.tuples.emplace_back(e, d, gv_motif_span[i]);
                            ref[d] = {r.chain, u};
                        }
                        pos[d] = e;
                        setter[d] = key;
                        c.end = std::max(c.end, e);
                        continue;
                    }
                    setter[d] = key;
                    if (gv_param.hitcriterion == 1 && !(pos[d] >= 0 && pos[d] >= e - gv_rho)) {
                        int32_t start, end;
                        const int32_t score = ungapped_best(s, e1, e, start, end);
                        ++result.single_hit_tests;
                        if (score > threshold) {
                            ++result.single_hit_ext;
                            new_chain({end, d, end - start}, d);
                            continue;
                        }
                    }
                    pos[d] = e;
                    ref[d].chain = -1;
                }
            }
            if (p % period != 0) continue;
            result.handoffs.push_back(p);
            stale_limit = p - gv_rho_delta;
            int budget = 5;
            for (size_t k = 0; k + 1 < chains.size(); ++k) {  // the worker stops at the tail
                Chain& c = chains[k];
                if (c.resolved) continue;
                if (c.end >= stale_limit) {
                    if (--budget == 0) break;
                    continue;
                }
                emit(c, p);
            }
        }
        for (Chain& c : chains)
            if (!c.resolved) emit(c, -1);
    }
};


// Match +5, anything else -4, X-drop 25: what the lone-hit extension scores with.
inline void set_plain_scoring()
{
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b)
            gv_matrix[a][b] = (a == b && a < 4) ? 5 : -4;
    gv_param.xdrop = 25;
}

// Repeats in the query make hits of one subject stretch fall on several
// diagonals at once, so that chains meet, merge into each other's tuples and
// outlive hand-offs; long and short copies cross the hand-offs.
struct RepeatedQuery {
    std::string query;
    std::vector<std::string> chunks;
};

inline RepeatedQuery repeated_query()
{
    const std::string unit = random_bases(3000, 31);
    RepeatedQuery r;
    r.query = random_bases(4000, 32) + unit + random_bases(500, 33) + unit.substr(0, 2000) + random_bases(3000, 34) +
              unit + random_bases(2000, 35);
    std::mt19937 rng(7);
    auto diverged = [&rng](const std::string& x, unsigned subst) {
        std::string out;
        for (char ch : x) {
            const unsigned roll = rng() % 100;
            if (roll < 2) continue;
            if (roll < 4) out += "ACGT"[rng() & 3];
            out += rng() % 100 < subst ? "ACGT"[rng() & 3] : ch;
        }
        return out;
    };
    std::string chunk0;
    for (int k = 0; k < 12; ++k)
        chunk0 += diverged(r.query.substr((k * 1700) % 15000, 3000 + 400 * k), 6 + 2 * k) + random_bases(700, 40 + k);
    r.chunks = {chunk0, diverged(r.query, 10), random_bases(5000, 60)};
    return r;
}

}  // namespace seedtest
