// Shared by the fuzz targets: the process-ending paths (every error of the
// reader and the parser) throw instead of ending the process, so that one
// input that ends a run is one finished iteration.
#pragma once

#include <cstdlib>
#include <string>

#include "core/failure.h"

struct VelkExited {
    int status;
};

inline void throw_on_exit(int status) { throw VelkExited{status}; }

inline void install_fuzz_exit_hook() { set_exit_hook(throw_on_exit); }

// Where a target keeps its scratch files: $TMPDIR as every other tool reads
// it, so that a run under a private temporary folder leaves nothing in /tmp.
inline std::string fuzz_temp_dir()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}
