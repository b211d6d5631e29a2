// In-process harness for the driver's units: a process exit becomes an
// exception carrying the status, and the parameter set, matrix and seed table
// are reset to the start-up state before each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/parameter_set.h"
#include "driver/scoring.h"
#include "post/sorting.h"
#include "seed/seed_patterns.h"

struct ProcessExit {
    int status;
};

inline void throw_on_exit(int status) { throw ProcessExit{status}; }

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_exit_hook(throw_on_exit);
        gv_param = ParameterSet{};
        install_default_motifs();
        build_cost_matrix();
        gv_param.sort_key = sort_key_of_digit(0);
        gv_param.chunk_key = chunk_key_of_digit(7);
    }
    void TearDown() override { set_exit_hook(nullptr); }
};

// What one call of a routine that may end the process did.
struct Outcome {
    int status = -1;  // -1: returned normally
    std::string err;
};

template <typename Body>
Outcome capture(Body body)
{
    Outcome outcome;
    ::testing::internal::CaptureStderr();
    try {
        body();
    } catch (const ProcessExit& e) {
        outcome.status = e.status;
    }
    outcome.err = ::testing::internal::GetCapturedStderr();
    return outcome;
}

// argv = "velk" + args; index starts at 1.
struct Arguments {
    explicit Arguments(const std::vector<std::string>& args) : storage(args)
    {
        storage.insert(storage.begin(), "velk");
        for (auto& a : storage) pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }
    char** argv() { return pointers.data(); }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};
