// Temporary folders of the tests: under $TMPDIR (else /tmp), each removed with
// all it holds when the test process that made it ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Where temporary files go: $TMPDIR when set, else /tmp.
inline std::string temp_root()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? std::string(dir) : std::string("/tmp");
}

// A fresh folder named PREFIX-XXXXXX under temp_root(). Only the process that
// made it removes it, so that a forked child that ends does not take its
// parent's files along.
inline std::string make_temp_dir(const std::string& prefix = "velk-test")
{
    struct Made {
        pid_t owner = getpid();
        std::vector<std::string> dirs;
        ~Made()
        {
            if (getpid() != owner) return;
            std::error_code ignored;
            for (const std::string& dir : dirs) std::filesystem::remove_all(dir, ignored);
        }
    };
    static Made made;
    std::string pattern = temp_root() + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return temp_root();
    made.dirs.push_back(pattern);
    return pattern;
}
