#include "core/failure.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {
ExitHook g_exit_hook = nullptr;
char g_remove_at_exit[4096] = "";
char g_allocation_note[512] = "";
}

void set_allocation_note(const char* note)
{
    std::snprintf(g_allocation_note, sizeof g_allocation_note, "%s", note);
}

void remove_at_exit(const char* path)
{
    // A path too long for the buffer with its terminator is forgotten like nullptr, so a truncated
    // name is never unlinked.
    if (!path || std::strlen(path) >= sizeof g_remove_at_exit) {
        g_remove_at_exit[0] = '\0';
        return;
    }
    std::strcpy(g_remove_at_exit, path);
}

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

void velk_exit(int status)
{
    // _exit does not flush stdio, so buffered output would be lost without this.
    fflush(nullptr);
    if (g_remove_at_exit[0]) unlink(g_remove_at_exit);
    // A hook that throws keeps _exit from running; one that returns falls through to it.
    if (g_exit_hook) g_exit_hook(status);
    _exit(status);
}

void allocation_error(const char* variable, const char* routine)
{
    fprintf(stderr, "* Allocation Error :\"%s\", function \"%s()\"\n", variable, routine);
    fputs(g_allocation_note, stderr);
    velk_exit(1);
}

void computation_error(const char* text)
{
    fprintf(stderr, "* Error : %s \n", text);
    velk_exit(1);
}

void input_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    velk_exit(1);
}

void thread_error()
{
    fputs("ERROR :  cant create thread\n", stderr);
    fputs("please use mono-threaded velk\n", stderr);
    fputs(g_allocation_note, stderr);
    velk_exit(1);
}

void warning(const char* text) { fprintf(stderr, "* Warning : \"%s\" \n", text); }

namespace {
std::mutex g_raised_lock;
std::vector<int32_t> g_raised;
}  // namespace

void threshold_raised(int32_t threshold)
{
    const std::lock_guard<std::mutex> hold(g_raised_lock);
    g_raised.push_back(threshold);
    fprintf(stderr,
            "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
            "the score threshold is now = %ld\n",
            static_cast<long>(threshold));
}

std::vector<int32_t> raised_thresholds()
{
    const std::lock_guard<std::mutex> hold(g_raised_lock);
    return g_raised;
}

long long process_clock()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // 2 s and 5000 ns give 2000005.
    return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}
