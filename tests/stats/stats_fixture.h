// Helpers shared by the statistics tests: a four-cost scoring matrix written
// from the definition of the scoring scheme, joint tables from two frequency
// vectors, and a way to watch a routine that ends the process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/failure.h"
#include "core/process_state.h"

namespace stats_test {

// Codes 0-5 and 16-21 (A C G T R Y, either case) are scored; U and u score as T.
inline void build_four_cost_matrix(int match, int transversion, int transition, int other)
{
    auto scored = [](int code) { return (code & 15) <= 5; };
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            int v = other;
            if (scored(r) && scored(c)) v = (r & 15) == (c & 15) ? match : ((r & 1) == (c & 1) ? transition : transversion);
            gv_matrix[r][c] = v;
        }
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const bool ru = r == 7 || r == 23, cu = c == 7 || c == 23;
            if (ru && cu) gv_matrix[r][c] = gv_matrix[3][3];
            else if (cu) gv_matrix[r][c] = gv_matrix[r][3];
            else if (ru) gv_matrix[r][c] = gv_matrix[3][c];
        }
}

// Rows and columns A, C, G, T.
struct Joint {
    double cells[4][4];
    double* rows[4] = {cells[0], cells[1], cells[2], cells[3]};
    Joint(const double* f1, const double* f2)
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) cells[i][j] = f1[i] * f2[j];
    }
    double** table() { return rows; }
};

struct Ended {
    int status;
};
[[noreturn]] inline void throw_on_exit(int status) { throw Ended{status}; }

struct Outcome {
    bool ended = false;
    int status = -1;
    std::string err;
};

// Runs `body` with standard error captured; an exit of the process becomes a
// return with `ended` set.
inline Outcome watch(const std::function<void()>& body)
{
    Outcome outcome;
    set_exit_hook(throw_on_exit);
    testing::internal::CaptureStderr();
    try {
        body();
    } catch (const Ended& e) {
        outcome.ended = true;
        outcome.status = e.status;
    }
    outcome.err = testing::internal::GetCapturedStderr();
    set_exit_hook(nullptr);
    return outcome;
}

}  // namespace stats_test
