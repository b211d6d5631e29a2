/*
 * Fills gv_matrix cell by cell and later tests whether the scores it can produce fit in 32 bits.
 * Both builds take the cells in the same order: write the entry, add it to the running maximum,
 * then let the U rule overwrite it from cells already done. They share gv_param.max_cost, which
 * the sixteen-value build also reads for its unscored cells. The range test needs the final
 * matrix, the loaded records and gv_rho_delta.
 */
#include "driver/scoring.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "sequence/sequence_set.h"

namespace {

// A lower-case code is its upper-case code plus 16.
constexpr int kCodeU = 7;
constexpr int kCodeLowerU = 23;
constexpr int kCodeT = 3;

bool is_u(int code) { return code == kCodeU || code == kCodeLowerU; }

void note_cost(int32_t entry)
{
    const int32_t magnitude = std::abs(entry);
    if (magnitude > gv_param.max_cost) gv_param.max_cost = magnitude;
}

// U scores exactly as T: rows and columns before r, c are already final, so
// the copy reads the T entry of this build.
void apply_u_rule(int r, int c)
{
    // Cell (0, 7) copies (0, 3), written four columns earlier, and (23, 2) copies (3, 2), written
    // twenty rows earlier.
    if (is_u(r) && is_u(c))
        gv_matrix[r][c] = gv_matrix[kCodeT][kCodeT];
    else if (is_u(c))
        gv_matrix[r][c] = gv_matrix[r][kCodeT];
    else if (is_u(r))
        gv_matrix[r][c] = gv_matrix[kCodeT][c];
}

}  // namespace

bool is_scored_code(int code) { return (code >= 0 && code <= 5) || (code >= 16 && code <= 21); }

void build_cost_matrix()
{
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            // Kept unless both codes are scored. Then 0 against 16 is a match, 0 against 2 a
            // transition (both even) and 0 against 1 a transversion.
            int32_t entry = gv_param.cost_other;
            if (is_scored_code(r) && is_scored_code(c)) {
                // Purines (A, G, R) have even codes, pyrimidines (C, T, Y) odd ones.
                if (r % 16 == c % 16)
                    entry = gv_param.cost_match;
                else if ((r & 1) == (c & 1))
                    entry = gv_param.cost_transition;
                else
                    entry = gv_param.cost_transversion;
            }
            gv_matrix[r][c] = entry;
            // Noting the entry before the U rule loses nothing: the T entry that replaces it was
            // noted at its own cell.
            note_cost(entry);
            apply_u_rule(r, c);
        }
    }
}

// G against t is codes 2 and 19, so it reads values[4 * 2 + 3], the twelfth value.
void build_full_matrix(const int32_t values[16])
{
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            // R and r read as A, Y and y as C.
            const int32_t entry = (is_scored_code(r) && is_scored_code(c)) ? values[4 * (r % 4) + (c % 4)]
                                                                           : -gv_param.max_cost;
            gv_matrix[r][c] = entry;
            // An unscored cell cannot raise the maximum, since its magnitude is the maximum
            // itself.
            note_cost(entry);
            apply_u_rule(r, c);
        }
    }
}

void check_score_range(const SequenceSet& query, const SequenceSet& subject)
{
    int64_t entry = 0;
    // Scans the matrix rather than using max_cost, which may still hold a larger cost from an
    // earlier build.
    for (const auto& row : gv_matrix)
        for (const int32_t value : row) entry = std::max<int64_t>(entry, std::llabs(value));
    const int64_t cost = std::max<int64_t>({entry, std::llabs(gv_param.gap_open), std::llabs(gv_param.gap_extend)});
    const auto longest = [](const SequenceSet& set) {
        // An empty set counts as 0, because max_element would return an end iterator that cannot
        // be read.
        return set.chunksize.empty() ? int64_t{0}
                                     : int64_t{*std::max_element(set.chunksize.begin(), set.chunksize.end())};
    };
    const int64_t shorter = std::min(longest(query), longest(subject));
    const int64_t window = gv_rho_delta;
    char text[512];
    // Bounding the cost first keeps the products below within 64 bits.
    if (cost > kCostBound) {
        snprintf(text, sizeof text, "the largest cost (%" PRId64 ") exceeds %" PRId64 ", the most that 32-bit scores allow",
                 cost, kCostBound);
        computation_error(text);
    }
    if (cost * 2 * window > kScoreBound) {
        snprintf(text, sizeof text,
                 "scores could overflow: the largest cost (%" PRId64 ") times the two extension windows (2 x %" PRId64
                 " bases) exceeds %" PRId64,
                 cost, window, kScoreBound);
        computation_error(text);
    }
    // With a shorter record of 400,000,000 bases and a window of 100, an entry of 5 gives
    // 2,000,001,000 and passes; 6 gives 2,400,001,200 and stops the run.
    if (entry * (shorter + 2 * window) > INT32_MAX) {
        snprintf(text, sizeof text,
                 "scores could overflow: the largest substitution cost (%" PRId64 ") times the longest alignment (%" PRId64
                 " bases of the shorter longest record, plus 2 x %" PRId64
                 " of extension) exceeds 2147483647; lower the costs or split the records",
                 entry, shorter, window);
        computation_error(text);
    }
}
