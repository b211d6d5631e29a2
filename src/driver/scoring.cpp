#include "driver/scoring.h"

#include <cstdlib>

#include "core/parameter_set.h"
#include "core/process_state.h"

namespace {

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
            note_cost(entry);
            apply_u_rule(r, c);
        }
    }
}

void build_full_matrix(const int32_t values[16])
{
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            // R and r read as A, Y and y as C.
            const int32_t entry = (is_scored_code(r) && is_scored_code(c)) ? values[4 * (r % 4) + (c % 4)]
                                                                           : -gv_param.max_cost;
            gv_matrix[r][c] = entry;
            note_cost(entry);
            apply_u_rule(r, c);
        }
    }
}
