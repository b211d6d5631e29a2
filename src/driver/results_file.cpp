#include "driver/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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
// link keeps pointing at the results. Empty when the results go in place:
// anything but a regular file, and links through /proc (/dev/stdout,
// /dev/fd/N), which name a descriptor that is already open, not a file.
std::string rename_target(const std::string& name)
{
    std::string path = name;
    struct stat info{};
    for (int hops = 0;; ++hops) {
        if (path.rfind("/proc/", 0) == 0) return std::string();
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT && hops == 0 ? name : std::string();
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

}  // namespace

void open_debug_dump(const std::string& name)
{
    gv_debug_dump.file = open_without_truncation(name);
    gv_debug_dump.name = name;
}

void open_results_file(const std::string& name)
{
    ParameterSet& p = gv_param;
    const std::string target = rename_target(name);
    if (!target.empty()) {
        // Written beside the target and renamed onto it at the end: nothing
        // is created now, and the target keeps its content until the rename.
        std::string probe;
        const int fd = access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0
                           ? -1
                           : create_beside(target, probe);
        if (fd < 0) usage_error("Can't create file \"" + name + "\"");
        close(fd);
        unlink(probe.c_str());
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
    gv_param.save_results = open_without_truncation(name);
    gv_param.save_results_name = name;
}

void check_results_file_against(int input_descriptor)
{
    const ParameterSet& p = gv_param;
    struct stat out_info{};
    std::string output_name = p.output_name;
    bool known = false;
    if (!p.output_target.empty()) {
        known = stat(p.output_target.c_str(), &out_info) == 0;
    } else if (p.output) {
        known = fstat(fileno(p.output), &out_info) == 0;
    } else if (!p.save_results) {
        known = fstat(STDOUT_FILENO, &out_info) == 0;
        output_name = "/dev/stdout";
    }
    if (known && same_file(out_info, input_descriptor))
        usage_error("output file \"" + output_name + "\" is also an input file");
    const struct {
        FILE* stream;
        const std::string& name;
    } others[] = {{p.save_results, p.save_results_name}, {gv_debug_dump.file, gv_debug_dump.name}};
    for (const auto& other : others)
        if (other.stream && fstat(fileno(other.stream), &out_info) == 0 && same_file(out_info, input_descriptor))
            usage_error("output file \"" + other.name + "\" is also an input file");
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
    const std::string where =
        gv_param.output || !gv_param.output_target.empty() ? "\"" + gv_param.output_name + "\""
                                                           : std::string("the standard output");
    fprintf(stderr, "* Error : could not write the results to %s (%s) \n", where.c_str(),
            std::strerror(error ? error : EIO));
    velk_exit(1);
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
    const int fd = create_beside(p.output_target, p.output_temporary);
    if (fd < 0) results_write_error(errno);
    remove_at_exit(p.output_temporary.c_str());
    p.output = fdopen(fd, "w");
    if (!p.output) {
        const int error = errno;
        close(fd);
        results_write_error(error);
    }
}

void finish_results_stream()
{
    ParameterSet& p = gv_param;
    FILE* stream = results_stream();
    const int flushed = fflush(stream);
    int error = errno;
    if (flushed != 0 || ferror(stream)) results_write_error(error);
    if (!p.output) return;
    // Every byte is on disk before the rename makes it the target's content.
    if (!p.output_target.empty() && fsync(fileno(stream)) != 0) results_write_error(errno);
    if (fclose(stream) != 0) results_write_error(errno);
    // Nothing is written to the closed stream afterwards.
    p.output = nullptr;
    if (p.output_target.empty()) return;
    if (rename(p.output_temporary.c_str(), p.output_target.c_str()) != 0) results_write_error(errno);
    remove_at_exit(nullptr);
}

