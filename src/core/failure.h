// Failure reporting: every message text and exit status in one place, so that
// every caller reports the same way.
//
// Every error ends the process with status 1 (help and version end with 0).
// The process ends through velk_exit, which flushes all streams and leaves at
// once without running destructors, so it is safe from any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

// Replaces the process exit (a test or fuzz harness may throw from it).
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);

[[noreturn]] void velk_exit(int status);

// A file that velk_exit removes (the results being written beside their
// target, not yet renamed onto it); nullptr forgets it.
void remove_at_exit(const char* path);

// "* Allocation Error :\"<variable>\", function \"<routine>()\"\n", status 1.
[[noreturn]] void allocation_error(const char* variable, const char* routine);

// A line that allocation_error and thread_error print after their message
// (the thread count that would fit a limited address space); set before the
// workers start, "" for none.
void set_allocation_note(const char* note);

// "* Error : " + text + " \n", status 1 (computation errors).
[[noreturn]] void computation_error(const char* text);

// A printf-formatted message on standard error, then status 1 (input errors).
[[noreturn]] void input_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "ERROR :  cant create thread\n" "please use mono-threaded velk\n", status 1.
[[noreturn]] void thread_error();

// "* Warning : \"<text>\" \n"; the run goes on.
void warning(const char* text);

// The -O warning of a strand whose score threshold rose to `threshold`
// (one write, so that it stays whole beside other threads' output); the run
// keeps the thresholds, in the order printed, for the shard file it saves.
// Any thread.
void threshold_raised(int32_t threshold);
std::vector<int32_t> raised_thresholds();

// Processor time of the whole process, in microseconds.
long long process_clock();
