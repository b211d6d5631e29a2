// Helpers of the sequence tests: fixture files, a throwing exit hook so that
// the reader's process-ending paths can be observed, and code/letter helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/failure.h"
#include "temp_dir.h"
#include "sequence/sequence_set.h"

struct ProcessEnded {
    int status;
};

inline void throw_on_exit(int status) { throw ProcessEnded{status}; }

inline std::string write_fixture(const std::string& name, const std::string& bytes)
{
    static const std::string dir = make_temp_dir("velk-sequence");
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
}

// The letters of codes, through code_letter.
inline std::string letters_of(const uint8_t* codes, int64_t count)
{
    std::string text;
    for (int64_t i = 0; i < count; ++i) text.push_back(code_letter[codes[i]]);
    return text;
}

inline std::vector<uint8_t> codes_of(const std::string& letters)
{
    std::vector<uint8_t> codes;
    for (char c : letters) codes.push_back(gv_letter_code[static_cast<uint8_t>(c)]);
    return codes;
}

// What a reader run left: its status if it ended the process, and stderr.
struct ReadOutcome {
    int status = -1;  // -1: CreateData returned
    std::string err;
};

inline ReadOutcome read_capturing(const std::string& path, SequenceSet& set,
                                  int64_t max_chunk_size = kMaxChunkSize)
{
    ReadOutcome outcome;
    set_exit_hook(throw_on_exit);
    testing::internal::CaptureStderr();
    try {
        CreateData(path, set, max_chunk_size);
    } catch (const ProcessEnded& ended) {
        outcome.status = ended.status;
    }
    outcome.err = testing::internal::GetCapturedStderr();
    set_exit_hook(nullptr);
    return outcome;
}
