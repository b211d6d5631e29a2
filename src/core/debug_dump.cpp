/*
 * Holds the single dump record and prints each line to it under its lock.
 */
#include "core/debug_dump.h"

#include <cstdarg>

DebugDump gv_debug_dump;

void debug_dump_line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::lock_guard<std::mutex> guard(gv_debug_dump.lock);
    vfprintf(gv_debug_dump.file, format, args);
    va_end(args);
}
