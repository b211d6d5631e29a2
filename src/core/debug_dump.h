// The debugging dump of --debug-dump FILE: one tab-separated line per chain,
// chain-resolution candidate and MA with its fate, for bench/coverage_gaps.py
// to tell where an alignment was lost. Off unless the option opened a file;
// every hook tests `gv_debug_dump.file` before doing anything, so a run
// without the option pays one load and branch per chain or candidate.
//
// Lines come from several threads, each written whole under the lock, so
// their order depends on timing; readers must not rely on it.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

struct DebugDump {
    FILE* file = nullptr;
    std::string name;
    std::mutex lock;
};

extern DebugDump gv_debug_dump;

// Writes one printf-formatted line (the caller gives the "\n").
void debug_dump_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
