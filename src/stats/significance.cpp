/*
 * Converts raw scores to thresholds, E-values and bit scores, measures the composition of
 * trinucleotide tables, and picks the search-space sizes. The score functions depend only on their
 * arguments, whereas the others may read shared state: the options in gv_param, the loaded
 * sequence sets, and the background table that computeWordMutationProbabilities must have filled
 * for off-diagonal cells to count.
 */
#include "stats/significance.h"

#include <cmath>
#include <limits>

#include "core/parameter_set.h"
#include "sequence/sequence_set.h"
#include "stats/sensitivity.h"

namespace {
constexpr double kLn2 = 0.6931471805599453;
}

int32_t compute_score_threshold(double K, double lambda, int64_t m, int64_t n, double E)
{
    // Solves E = K m n exp(-lambda S) for S and rounds down. With K m n = 1e6, lambda = 1 and E =
    // 10, ln(1e5) = 11.51 gives 11. The product is formed in doubles so that large sizes do not
    // overflow.
    const double space = static_cast<double>(m) * K * static_cast<double>(n);
    const double threshold = std::floor((std::log(space) - std::log(E)) * (1.0 / lambda));
    // Extreme -L or -E values put the threshold beyond 32 bits: clamp, so that
    // "no score passes" and "every score passes" survive the conversion.
    if (!(threshold < 2147483647.0)) return std::numeric_limits<int32_t>::max();  // NaN too
    if (threshold <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(threshold);
}

double compute_evalue(double K, double lambda, int64_t m, int64_t n, int32_t S)
{
    return std::exp(-lambda * S) * (K * static_cast<double>(m) * static_cast<double>(n));
}

// In bits, K and lambda are absorbed: the E-value equals m n 2^-bits.
double compute_bitscore(double K, double lambda, int32_t S) { return (lambda * S - std::log(K)) / kLn2; }

double trinucleotide_entropy(const int32_t counts[64])
{
    int64_t s = 0;
    for (int i = 0; i < 64; ++i) s += counts[i];
    if (s == 0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < 64; ++i) {
        // Empty cells are skipped because 0 x ln 0 would be NaN. The result runs from 0 bits for a
        // single trinucleotide to 6 bits for 64 equal counts.
        if (counts[i] == 0) continue;
        const double q = static_cast<double>(counts[i]) / static_cast<double>(s);
        sum += q * std::log(q);
    }
    return -sum / kLn2;
}

double compute_mutual_information(int32_t** table)
{
    int64_t s = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) s += table[i][j];
    if (s == 0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            if (table[i][j] == 0) continue;
            // A diagonal cell contributes its observed share of the table; a non-empty cell off
            // the diagonal contributes its background probability instead, whatever its count.
            const double q = i == j ? static_cast<double>(table[i][j]) / static_cast<double>(s)
                                    : (gv_trinucleotide_background ? gv_trinucleotide_background[i][j] : 0.0);
            // A background of 0 (a set without trinucleotides) adds nothing:
            // q ln q tends to 0.
            if (q > 0) sum += q * std::log(q);
        }
    }
    return sum / kLn2;
}

int64_t search_space_query(int32_t query_chunk)
{
    const ParameterSet& p = gv_param;
    // A positive size from the options overrides the real one. Otherwise query_chunk is used as an
    // index only when a chunk is selected, and must then be valid.
    if (p.search_query_size > 0) return p.search_query_size;
    return p.selected_chunk != 0 ? gv_query_set.chunksize[static_cast<size_t>(query_chunk)] : gv_query_set.size;
}

int64_t search_space_subject()
{
    if (gv_param.search_subject_size > 0) return gv_param.search_subject_size;
    // gp_subject_set may point to the query set itself, in which case the query's size serves for
    // both sides.
    return gp_subject_set->size;
}
