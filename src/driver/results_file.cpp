#include "driver/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/debug_dump.h"
#include "core/failure.h"
#include "core/parameter_set.h"
#include "driver/options.h"

namespace {

// The temporary file for a results target: beside it (rename stays within one
// file system), a name no other file has (O_EXCL), the mode a new file gets.
int create_beside(const std::string& target, std::string& temporary)
{
    const size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + "." + base + ".velk-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

FILE* open_without_truncation(const std::string& name)
{
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    FILE* stream = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!stream) {
        if (fd >= 0) close(fd);
        usage_error("Can't create file \"" + name + "\"");
    }
    return stream;
}

bool same_file(const struct stat& out_info, int input_descriptor)
{
    struct stat in_info{};
    if (!S_ISREG(out_info.st_mode) || fstat(input_descriptor, &in_info) != 0) return false;
    return out_info.st_dev == in_info.st_dev && out_info.st_ino == in_info.st_ino;
}

// The file that a rename must replace: a symbolic link's target, so that the
// link keeps pointing at the results; a link whose target does not exist yet
// names the file to be. Empty when the results go in place: anything but a
// regular file, and links through /proc (/dev/stdout, /dev/fd/N), which name
// a descriptor that is already open, not a file.
std::string rename_target(const std::string& name)
{
    std::string path = name;
    struct stat info{};
    for (int hops = 0;; ++hops) {
        if (path.rfind("/proc/", 0) == 0) return std::string();
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? path : std::string();
        if (!S_ISLNK(info.st_mode)) break;
        if (hops == 40) return std::string();
        char link[4096];
        const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length <= 0) return std::string();
        link[length] = '\0';
        const size_t slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? std::string(link) : path.substr(0, slash + 1) + link;
    }
    return S_ISREG(info.st_mode) ? path : std::string();
}

// The temporary file being written, for the signal handler: a run stopped by
// a signal removes it, as velk_exit does on any error.
char g_temporary[4096] = "";

// Every signal whose default action ends the process and that can be caught,
// but the faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS), which keep their default handling and the sanitizers'
// reports. SIGPIPE is ignored from the start, and a file-size limit
// (SIGXFSZ) fails the write instead.
constexpr int kStoppingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGABRT,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

extern "C" void remove_temporary_and_stop(int signal_number)
{
    const int error = errno;
    if (g_temporary[0]) unlink(g_temporary);
    errno = error;
    // The disposition is the default again (SA_RESETHAND): this ends the run.
    raise(signal_number);
}

void remove_on_signals(const std::string& temporary)
{
    if (temporary.size() >= sizeof g_temporary) return;
    std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
    struct sigaction action{};
    action.sa_handler = remove_temporary_and_stop;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    std::vector<int> signals(std::begin(kStoppingSignals), std::end(kStoppingSignals));
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) signals.push_back(signal_number);
    for (int signal_number : signals) {
        struct sigaction old{};
        // A signal the caller had velk ignore (nohup, a background job) stays ignored.
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    }
}

// A regular target (or a link to one) for results renamed onto it once
// complete, checked now: nothing is created, and the target keeps its
// content until the rename. Empty for a target written in place.
std::string replaceable_target(const std::string& name)
{
    const std::string target = rename_target(name);
    if (target.empty()) return target;
    std::string probe;
    const int fd =
        access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0 ? -1 : create_beside(target, probe);
    if (fd < 0) usage_error("Can't create file \"" + name + "\"");
    close(fd);
    unlink(probe.c_str());
    return target;
}

// The stream of a new temporary file beside `target`, removed by any exit or
// stopping signal until move_into_place; nullptr with errno set on failure.
FILE* create_temporary(const std::string& target, std::string& temporary)
{
    const int fd = create_beside(target, temporary);
    if (fd < 0) return nullptr;
    remove_at_exit(temporary.c_str());
    remove_on_signals(temporary);
    FILE* stream = fdopen(fd, "w");
    if (!stream) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

// Every byte on disk, then the rename that makes it the target's content;
// 0, or the error that left the target as it was.
int move_into_place(FILE* stream, const std::string& temporary, const std::string& target)
{
    if (fsync(fileno(stream)) != 0) return errno;
    if (fclose(stream) != 0) return errno;
    if (rename(temporary.c_str(), target.c_str()) != 0) return errno;
    g_temporary[0] = '\0';
    remove_at_exit(nullptr);
    return 0;
}

[[noreturn]] void write_error(const std::string& where, int error)
{
    fprintf(stderr, "* Error : could not write the results to %s (%s) \n", where.c_str(),
            std::strerror(error ? error : EIO));
    velk_exit(1);
}

// --save-results to a regular file: written beside `target`, as -o is.
struct SavedResultsFile {
    std::string target;
    std::string temporary;
} g_saved;

}  // namespace

void open_debug_dump(const std::string& name)
{
    // A repeated option replaces the earlier file, which nothing writes to.
    FILE* stream = open_without_truncation(name);
    if (gv_debug_dump.file) std::fclose(gv_debug_dump.file);
    gv_debug_dump.file = stream;
    gv_debug_dump.name = name;
}

void open_results_file(const std::string& name)
{
    ParameterSet& p = gv_param;
    if (name == "-") {
        // The standard output, as without -o: an earlier -o is forgotten.
        p.output = nullptr;
        p.output_target.clear();
        p.output_name.clear();
        return;
    }
    const std::string target = replaceable_target(name);
    if (!target.empty()) {
        // An earlier -o stream stays open but is no longer used.
        p.output = nullptr;
        p.output_target = target;
        p.output_name = name;
        return;
    }
    p.output = open_without_truncation(name);
    p.output_target.clear();
    p.output_name = name;
}

void open_save_results_file(const std::string& name)
{
    if (name == "-") {
        g_saved.target.clear();
        gv_param.save_results = stdout;
        gv_param.save_results_name = name;
        return;
    }
    g_saved.target = replaceable_target(name);
    gv_param.save_results = g_saved.target.empty() ? open_without_truncation(name) : nullptr;
    gv_param.save_results_name = name;
}

bool saving_results() { return !gv_param.save_results_name.empty(); }

FILE* start_save_results_file()
{
    if (g_saved.target.empty()) return gv_param.save_results;
    FILE* stream = create_temporary(g_saved.target, g_saved.temporary);
    if (!stream) write_error("\"" + gv_param.save_results_name + "\"", errno);
    gv_param.save_results = stream;
    return stream;
}

void finish_save_results_file()
{
    FILE* stream = gv_param.save_results;
    gv_param.save_results = nullptr;
    const bool standard_output = stream == stdout;
    int error = 0;
    if (!g_saved.target.empty()) error = move_into_place(stream, g_saved.temporary, g_saved.target);
    else if ((standard_output ? fflush(stream) : fclose(stream)) != 0) error = errno;
    if (error)
        write_error(standard_output ? std::string("the standard output") : "\"" + gv_param.save_results_name + "\"",
                    error);
}

void check_results_file_against(const std::string& input_name, int input_descriptor)
{
    const ParameterSet& p = gv_param;
    struct stat out_info{};
    std::string output_name = "\"" + p.output_name + "\"";
    bool known = false;
    if (!p.output_target.empty()) {
        known = stat(p.output_target.c_str(), &out_info) == 0;
    } else if (p.output) {
        known = fstat(fileno(p.output), &out_info) == 0;
    } else if (!saving_results()) {
        known = fstat(STDOUT_FILENO, &out_info) == 0;
        // Redirected by the shell: the input is the name the user knows.
        output_name = "\"" + input_name + "\" (standard output)";
    }
    if (known && same_file(out_info, input_descriptor))
        usage_error("output file " + output_name + " is also an input file");
    if (!g_saved.target.empty() && stat(g_saved.target.c_str(), &out_info) == 0 &&
        same_file(out_info, input_descriptor))
        usage_error("output file \"" + p.save_results_name + "\" is also an input file");
    const struct {
        FILE* stream;
        const std::string& name;
    } others[] = {{p.save_results, p.save_results_name}, {gv_debug_dump.file, gv_debug_dump.name}};
    for (const auto& other : others)
        if (other.stream && fstat(fileno(other.stream), &out_info) == 0 && same_file(out_info, input_descriptor))
            usage_error("output file \"" + other.name + "\" is also an input file");
}

void check_results_file_content()
{
    if (gv_param.overwrite_fasta) return;
    const struct {
        const std::string& target;
        const std::string& name;
    } files[] = {{gv_param.output_target, gv_param.output_name},
                 {g_saved.target, gv_param.save_results_name},
                 {gv_param.report_name, gv_param.report_name}};
    for (const auto& file : files) {
        if (file.target.empty() || file.target == "-") continue;
        FILE* stream = std::fopen(file.target.c_str(), "rb");
        if (!stream) continue;
        const int first = std::fgetc(stream);
        std::fclose(stream);
        if (first == '>')
            usage_error("output file \"" + file.name + "\" begins with \">\" as a FASTA file does: "
                        "--overwrite-fasta replaces it");
    }
}

void truncate_debug_dump()
{
    FILE* stream = gv_debug_dump.file;
    if (stream && ftruncate(fileno(stream), 0) == 0) rewind(stream);
}

namespace {

[[noreturn]] void results_write_error(int error)
{
    // A reader that went away (velk ... | head) is no failure worth a message.
    if (error == EPIPE) velk_exit(1);
    write_error(gv_param.output || !gv_param.output_target.empty() ? "\"" + gv_param.output_name + "\""
                                                                   : std::string("the standard output"),
                error);
}

}  // namespace

void start_results_file()
{
    ParameterSet& p = gv_param;
    if (p.output_target.empty()) {
        // A regular file reached through /proc is written in place, afresh.
        struct stat info{};
        if (!p.output || fstat(fileno(p.output), &info) != 0 || !S_ISREG(info.st_mode)) return;
        if (ftruncate(fileno(p.output), 0) != 0) results_write_error(errno);
        rewind(p.output);
        return;
    }
    p.output = create_temporary(p.output_target, p.output_temporary);
    if (!p.output) results_write_error(errno);
}

void finish_results_stream()
{
    ParameterSet& p = gv_param;
    FILE* stream = results_stream();
    const int flushed = fflush(stream);
    int error = errno;
    if (flushed != 0 || ferror(stream)) results_write_error(error);
    if (!p.output) return;
    // Nothing is written to the closed stream afterwards.
    p.output = nullptr;
    if (p.output_target.empty()) {
        if (fclose(stream) != 0) results_write_error(errno);
        return;
    }
    if (const int failed = move_into_place(stream, p.output_temporary, p.output_target)) results_write_error(failed);
}

