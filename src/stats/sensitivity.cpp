/*
 * Derives the two chaining distances, rho and delta, and the trinucleotide background table.
 * waiting_time_distrib_2 sums the chances of a first run of matches until they reach 1 - alpha;
 * its rho is then the step count n of compute_delta, which builds the distribution of a random
 * walk and widens a window around its centre to the same level. Short walks use an exact
 * polynomial power and long ones a linear recurrence, both giving 2n + 1 entries centred on n.
 * Distances too large for the work buffer end in computation_error.
 */
#include "stats/sensitivity.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/failure.h"
#include "core/records.h"

double** gv_trinucleotide_background = nullptr;

static_assert(4LL * kMaxBandCells <= kBuffer01Cells, "a band of kMaxBandCells diagonals must fit buffer01");

namespace {

// Truncated product c = a x b of two coefficient arrays of degrees da and db,
// keeping coefficients 0 .. limit. Only the supports are visited: the skipped
// terms are exact zeros, so every coefficient equals the full sum over
// j = 0 .. i.
int truncated_product(const double* a, int da, const double* b, int db, double* c, int limit)
{
    // c must not overlap a or b, which are still being read while c is written.
    const int dc = std::min(limit, da + db);
    for (int i = 0; i <= dc; ++i) {
        double sum = 0.0;
        const int j_end = std::min(i, da);
        // These bounds keep both j <= da and i - j <= db: with da = db = 2, coefficient 3 uses
        // only j = 1 and 2.
        for (int j = std::max(0, i - db); j <= j_end; ++j) sum += a[j] * b[i - j];
        c[i] = sum;
    }
    // The output array is reused from one product to the next, so old coefficients above the new
    // degree have to be cleared.
    std::fill(c + dc + 1, c + limit + 1, 0.0);
    return dc;
}

double* allocate_walk_array(size_t size, const char* name)
{
    double* array = new (std::nothrow) double[size];
    if (!array) allocation_error(name, "randomwalk_probability_of_pos3");
    std::fill(array, array + size, 0.0);
    return array;
}

// Smallest j with P(n) + sum of P(n - i) + P(n + i) for i <= j at least
// 1 - alpha, or n.
template <typename Probability>
int drift_quantile(Probability P, int n, double alpha)
{
    // The walk is symmetric, so the window grows by one entry on each side. For n = 2 and x = 0.5
    // the centre is 0.375 and the next pair brings 0.875; with alpha = 0.05 that is short of 0.95,
    // so the result is n = 2. Returning n without summing the last pair also covers a total that
    // rounding leaves just below the target.
    const double target = 1.0 - alpha;
    double s = P(n);
    if (s >= target) return 0;
    int j = 1;
    for (; j < n; ++j) {
        s = s + P(n - j) + P(n + j);
        if (s >= target) return j;
    }
    return n;
}

[[noreturn]] void rho_too_large()
{
    char text[256];
    snprintf(text, sizeof text,
             "\"rho (the chaining distance) would exceed %d bases for this mutation rate, tolerance "
             "and first seed: lower -m, raise -a or give a lighter first seed with -p\"",
             kMaxRho);
    computation_error(text);
}

}  // namespace

int waiting_time_distrib_2(double p, int k, double alpha)
{
    const double target = 1.0 - alpha;
    if (target <= 0) return 0;

    // Repeated squaring leaves p^k in c; e is the chance of a mismatch followed by k matches.
    long double c = 1.0L, power = p;
    for (unsigned bits = static_cast<unsigned>(std::max(k, 0)); bits; bits >>= 1) {
        if (bits & 1u) c *= power;
        power *= power;
    }
    const double e = static_cast<double>(c * (1.0 - p));
    if (k >= kMaxRho) rho_too_large();  // no run of k completes before step k + 1

    // f(i) depends on the sum of the values up to f(i - k - 1), so k + 1 slots suffice: the slot
    // about to be overwritten holds exactly the value that now joins left. For p = 0.5 and k = 2,
    // f(2) = 0.25, f(3) = f(4) = 0.125 and f(5) = 0.125 x (1 - 0.25) = 0.09375.
    const size_t ring_size = static_cast<size_t>(std::max(k, 0)) + 1;
    double* last_k_prob = new (std::nothrow) double[ring_size];
    if (!last_k_prob) allocation_error("last_k_prob", "waiting_time_distrib_2");
    std::fill(last_k_prob, last_k_prob + ring_size, 0.0);

    // left: f(0) + ... + f(i - k - 1), the values that have left the ring.
    long double left = 0.0L, total = 0.0L;
    int rho = 0;
    for (int i = 0;; ++i) {
        // This bound also ends the loop when the total can never reach the target, as with p = 0.
        if (i >= kMaxRho) {
            delete[] last_k_prob;
            rho_too_large();
        }
        double& slot = last_k_prob[static_cast<size_t>(i) % ring_size];
        left += slot;  // f(i - k - 1), or 0 while i <= k
        double f;
        if (i < k)
            f = 0.0;
        else if (i == k)
            f = static_cast<double>(c);
        else
            f = static_cast<double>(e * (1.0L - left));
        slot = f;
        total += f;
        if (total >= target) {
            rho = i + 1;
            break;
        }
    }
    delete[] last_k_prob;
    return rho;
}

double* randomwalk_probability_of_pos3(double x, int n)
{
    const size_t size = 2 * static_cast<size_t>(n) + 1;
    const int limit = 2 * n;
    double* u = allocate_walk_array(size, "u");  // q^(2^t)
    double* f = allocate_walk_array(size, "f");  // the result
    double* t = allocate_walk_array(size, "t");  // scratch
    u[0] = x / 2;
    // For n = 0 the arrays have a single element, hence the guards; the result is then the lone
    // probability 1.
    if (limit >= 1) u[1] = 1 - x;
    if (limit >= 2) u[2] = x / 2;
    f[0] = 1.0;
    int du = std::min(2, limit), df = 0;
    // Binary powering: f collects the squares of q whose bit is set in n, so n = 5 multiplies q by
    // q^4. No degree exceeds 2n, so the limit cuts off nothing. The swaps exchange pointers, and
    // f, whichever block it ends on, is the one handed to the caller.
    for (unsigned bits = static_cast<unsigned>(n); bits; bits >>= 1) {
        if (bits & 1u) {
            df = truncated_product(f, df, u, du, t, limit);
            std::swap(f, t);
        }
        if (bits > 1u) {  // the last square would not be used
            du = truncated_product(u, du, u, du, t, limit);
            std::swap(u, t);
        }
    }
    delete[] u;
    delete[] t;
    return f;
}

std::vector<double> randomwalk_distribution_by_recurrence(double x, int n)
{
    std::vector<double> result(2 * static_cast<size_t>(n) + 1, 0.0);
    // A walk that never moves stays at the centre; returning here also avoids dividing by a = 0
    // below.
    if (n < 1 || x <= 0) {
        result[n] = 1.0;
        return result;
    }
    const long double a = x / 2.0, b = 1.0 - x, c = x / 2.0;
    // These constants need a long double with a wider exponent range than double, such as the
    // 80-bit x87 format.
    const long double kRescale = 1e-1000L;  // keeps values inside the long double range

    // r(k) up to the centre k = n, r(0) taken as 1; level(k) counts the
    // rescalings applied before r(k) was stored.
    std::vector<long double> r(static_cast<size_t>(n) + 1);
    std::vector<int> level(static_cast<size_t>(n) + 1);
    long double previous2 = 0.0L, previous1 = 1.0L;
    int current_level = 0;
    r[0] = 1.0L;
    level[0] = 0;
    for (int k = 1; k <= n; ++k) {
        // For n = 2 and x = 0.5 this gives r = 1, 4, 6; the mirrored sum z is 16, and the
        // probabilities are 0.0625, 0.25 and 0.375 up to the centre.
        long double rk = (static_cast<long double>(n - k + 1) * b * previous1 +
                          static_cast<long double>(2 * static_cast<int64_t>(n) - k + 2) * c * previous2) /
                         (a * k);
        if (rk > 1e1000L) {
            rk *= kRescale;
            // previous1 becomes previous2 in the next step, so it must be on the same scale as rk.
            previous1 *= kRescale;
            ++current_level;
        }
        r[k] = rk;
        level[k] = current_level;
        previous2 = previous1;
        previous1 = rk;
    }

    // Bring every value to the centre's level; those four or more levels
    // below lie beyond the long double range and count as 0.
    long double z = 0.0L;
    for (int k = 0; k <= n; ++k) {
        const int drop = current_level - level[k];
        long double v = 0.0L;
        if (drop < 4) {
            v = r[k];
            for (int d = 0; d < drop; ++d) v *= kRescale;
        }
        r[k] = v;
        // Entries before the centre count twice because they stand for their mirror images too.
        z += (k < n ? 2.0L : 1.0L) * v;
    }
    for (int k = 0; k <= n; ++k) {
        const double p = static_cast<double>(r[k] / z);
        result[k] = p;
        result[2 * static_cast<size_t>(n) - k] = p;
    }
    return result;
}

int compute_delta(double x, int n, double alpha)
{
    if (n < 1) return 0;
    int delta;
    if (n <= kLiteralWalkSteps) {
        double* P = randomwalk_probability_of_pos3(x, n);
        delta = drift_quantile([P](int i) { return P[i]; }, n, alpha);
        delete[] P;
    } else {
        const std::vector<double> P = randomwalk_distribution_by_recurrence(x, n);
        delta = drift_quantile([&P](int i) { return P[i]; }, n, alpha);
    }
    // Computed in 64 bits, as delta can be as large as n. The check comes after the quantile
    // because the band needs room for drift on both sides.
    if (static_cast<int64_t>(n) + 2LL * delta + 3 > kMaxBandCells) {
        char text[256];
        snprintf(text, sizeof text,
                 "\"rho = %d and delta = %d give an alignment band wider than %d diagonals: lower -m or -i, "
                 "or raise -a\"",
                 n, delta, kMaxBandCells);
        computation_error(text);
    }
    return delta;
}

double** computeWordMutationProbabilities(const int64_t counts[128])
{
    double** probabilities = new (std::nothrow) double*[64];
    if (!probabilities) allocation_error("probabilities", "computeWordMutationProbabilities");
    // All rows share one block, which row 0 points to; free_word_probabilities relies on that when
    // it deletes table[0].
    double* prtable = new (std::nothrow) double[64 * 64];
    if (!prtable) allocation_error("prtable", "computeWordMutationProbabilities");

    int64_t s1 = 0, s2 = 0;
    for (int i = 0; i < 64; ++i) {
        s1 += counts[i];
        s2 += counts[64 + i];
    }
    // The totals are multiplied as doubles, since their product could overflow 64-bit integers.
    const double d = static_cast<double>(s1) * static_cast<double>(s2);
    for (int i = 0; i < 64; ++i) {
        probabilities[i] = prtable + 64 * i;
        for (int j = 0; j < 64; ++j)
            probabilities[i][j] =
                d > 0 ? static_cast<double>(counts[i]) * static_cast<double>(counts[64 + j]) / d : 0.0;
    }
    gv_trinucleotide_background = probabilities;
    return probabilities;
}

void free_word_probabilities(double** table)
{
    if (!table) return;
    // The global is cleared only if it refers to this table, so releasing another one leaves the
    // current background usable.
    if (table == gv_trinucleotide_background) gv_trinucleotide_background = nullptr;
    delete[] table[0];
    delete[] table;
}
