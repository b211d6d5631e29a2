#include "stats/karlin_altschul.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "core/direct_table.h"
#include "core/failure.h"
#include "core/process_state.h"

// Both point to the very table last returned to the caller, not to a copy, so releasing the
// returned table leaves them dangling.
double** gv_base_frequencies = nullptr;
double** gv_joint_probabilities = nullptr;

namespace {

constexpr double kLn16 = 2.772588722239781145;

// Beyond this factor the adjustment formula is diverging (one base above a
// frequency of about 0.99 in both sets, where ln(P + 0.01) tends to 0).
constexpr double kMaxAdjustFactor = 1024.0;

// With 20 steps' room per score value, this admits a score range (highest minus lowest) of at most
// 209714.
constexpr int64_t kMaxConvolutionCells = 4194304;
constexpr int kConvolutions = 19;

// The advice on lines of their own, under the message.
const char kLambdaError[] =
    "Lambda value cannot be computed\n"
    " Most common reason is a strong AT/GC sequence bias ...\n"
    " Please fix it with the -L option, or change the scoring system with the -C parameter\n"
    " Example : -C 5,-4";
const char kKTooLargeError[] = "compute K is not possible, because the scores given (-C parameter) are too large";

// Truncation towards zero of a value that may lie outside the 32-bit range.
int32_t truncate_clamped(double value)
{
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined.
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);  // truncates towards zero
}

// A rare pair (small P) gets a larger factor on the diagonal and a smaller one off it, so rare
// matches earn more and rare mismatches cost less. Adding or subtracting 0.5 before truncation
// rounds positive matches and negative mismatches to nearest. With P = 1/16, l is about -2.624: a
// match of 5 becomes 4.73 + 0.5, hence 5, and a mismatch of -4 becomes -4.23 - 0.5, hence -4.
int32_t adjusted_entry(int32_t b, double p, bool diagonal)
{
    const double l = std::log(p + 0.01);
    double factor;
    if (diagonal) {
        factor = l / -kLn16;
        // l turns positive once P exceeds 0.99; the sign is flipped so that the factor does not
        // reverse the score.
        if (!(factor > 0)) factor = l / kLn16;
    } else {
        factor = -kLn16 / l;
        if (!(factor > 0)) factor = kLn16 / l;  // +inf when l is 0
    }
    factor = std::min(factor, kMaxAdjustFactor);
    const double value = diagonal ? factor * b + 0.5 : factor * b - 0.5;
    return truncate_clamped(value);
}

// Sum over the sixteen A, C, G, T pairs of P(i, j) exp(x M(i, j)).
double moment(double** P, double x)
{
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) sum += P[i][j] * std::exp(x * gv_matrix[i][j]);
    return sum;
}

}  // namespace

double** compute_base_frequencies(int64_t counts[8])
{
    double** frequencies = double_directtable(2, 4);
    for (int set = 0; set < 2; ++set) {
        int64_t* c = counts + 4 * set;
        int64_t sum = c[0] + c[1] + c[2] + c[3];
        if (sum == 0) {
            // Equal counts give 0.25 for each base instead of 0/0, and the caller's array keeps
            // the ones.
            c[0] = c[1] = c[2] = c[3] = 1;
            sum = 4;
        }
        for (int b = 0; b < 4; ++b) frequencies[set][b] = static_cast<double>(c[b]) / static_cast<double>(sum);
    }
    gv_base_frequencies = frequencies;
    return frequencies;
}

double** compute_joint_probabilities(double** frequencies)
{
    double** P = double_directtable(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) P[i][j] = frequencies[0][i] * frequencies[1][j];
    gv_joint_probabilities = P;
    return P;
}

int adjust_matrix_to_composition(double** P)
{
    // Offset 16 selects the lowercase codes, so the blocks cover each mix of upper and lower case.
    // All four use the same P, but each scales its own entries.
    constexpr int kBlockRow[4] = {0, 0, 16, 16};
    constexpr int kBlockColumn[4] = {0, 16, 0, 16};
    constexpr int kT = 3, kU = 7;
    int changed = 0;
    for (int block = 0; block < 4; ++block) {
        const int r0 = kBlockRow[block], c0 = kBlockColumn[block];
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 4; ++c) {
                // The new score is derived from the one it replaces, so a second call would scale
                // the already adjusted scores again.
                int32_t& entry = gv_matrix[r0 + k][c0 + c];
                const int32_t updated = adjusted_entry(entry, P[k][c], c == k);
                if (updated != entry) changed = 1;
                entry = updated;
            }
        }
        // U scores exactly as T in this block, the U-U entry included.
        for (int c = 0; c < 4; ++c) gv_matrix[r0 + kU][c0 + c] = gv_matrix[r0 + kT][c0 + c];
        for (int k = 0; k < 4; ++k) gv_matrix[r0 + k][c0 + kU] = gv_matrix[r0 + k][c0 + kT];
        // The two loops above stop at base 3 and never reach the U-U corner, so it is copied
        // separately.
        gv_matrix[r0 + kU][c0 + kU] = gv_matrix[r0 + kT][c0 + kT];
    }
    return changed;
}

double solve_lambda(double** P)
{
    double expected = 0.0;
    bool reachable = false;  // some pair of positive probability scores above 0
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            expected += P[i][j] * gv_matrix[i][j];
            if (P[i][j] > 0 && gv_matrix[i][j] > 0) reachable = true;
        }
    }
    if (!(expected < 0)) return 0.0;
    // Without a reachable positive score f never climbs back to 1.
    if (!reachable) return -1.0;

    double lower = 0.0, upper = 1.0;
    while (moment(P, upper) < 1.0) {
        lower = upper;
        upper = 2.0 * upper;
    }
    double mid = upper;
    while (upper - lower > 1e-9) {
        mid = (lower + upper) / 2.0;
        if (moment(P, mid) > 1.0)
            upper = mid;
        else
            lower = mid;
    }
    return mid;
}

double compute_lambda(double** P)
{
    const double lambda = solve_lambda(P);
    if (!(lambda > 0)) computation_error(kLambdaError);
    return lambda;
}

double computeK(double** P, double lambda)
{
    // Starting both at 0 keeps lo <= 0 <= hi, so the origin computed below is never negative.
    int32_t hi = 0, lo = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            hi = std::max(hi, gv_matrix[i][j]);
            lo = std::min(lo, gv_matrix[i][j]);
        }
    }
    const int64_t range = static_cast<int64_t>(hi) - lo;  // up to 2^32 - 1
    // The array holds every sum of 20 pair scores, one step more than the loop takes, so indexing
    // needs no bounds test. For scores +5/-4 the range is 9, n is 201 and the origin 80; after 19
    // steps the support is 4 to 175.
    const int64_t n = (range + 1) * (kConvolutions + 1) + 1;
    if (n > kMaxConvolutionCells) computation_error(kKTooLargeError);

    // lo is widened before it is negated, since the lowest 32-bit value has no 32-bit negative.
    const int64_t origin = static_cast<int64_t>(kConvolutions + 1) * -static_cast<int64_t>(lo);
    std::vector<double> pr, pr_new;
    try {
        pr.assign(static_cast<size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        allocation_error("pr", "computeK");
    }
    try {
        pr_new.assign(static_cast<size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        allocation_error("pr_new", "computeK");
    }
    pr[origin] = 1.0;

    // The distribution after k - 1 pairs is zero outside [first, last]; the
    // zeros add nothing, so only that support is visited.
    int64_t first = origin, last = origin;
    double sigma = 0.0;
    for (int k = 1; k <= kConvolutions; ++k) {
        for (int64_t x = first; x <= last; ++x) {
            const double p = pr[x];
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) pr_new[x + gv_matrix[i][j]] += p * P[i][j];
        }
        // pr is cleared so that, after the swap, pr_new is all zeros again.
        std::fill(pr.begin() + first, pr.begin() + (last + 1), 0.0);
        pr.swap(pr_new);
        first += lo;
        last += hi;

        // Step k adds (E[exp(lambda S); S < 0] + P(S >= 0)) / k to sigma, S being the sum of k
        // pair scores. A sum of exactly 0 belongs to the second part.
        double below = 0.0, above = 0.0;
        for (int64_t x = first; x <= last; ++x) {
            const int64_t s = x - origin;
            if (s < 0)
                below += std::exp(lambda * static_cast<double>(s)) * pr[x];
            else
                above += pr[x];
        }
        sigma += (below + above) / k;
    }

    // D is the slope of moment() at lambda. It is positive because f crosses 1 upwards there,
    // which keeps the division below defined.
    double D = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) D += P[i][j] * gv_matrix[i][j] * std::exp(lambda * gv_matrix[i][j]);
    return (std::exp(-2.0 * sigma) / (lambda * D)) * lambda / (1.0 - std::exp(-lambda));
}
