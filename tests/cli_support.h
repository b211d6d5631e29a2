// Runs the real velk binary and captures what it writes and its exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh temporary directory for one test.
inline std::string make_temp_dir()
{
    char pattern[] = "/tmp/velk-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? std::string(dir) : std::string("/tmp");
}

// Runs velk with the given arguments (no shell), in `cwd` when not empty.
inline RunResult run_velk(const std::vector<std::string>& args, const std::string& cwd = "")
{
    static int counter = 0;
    const std::string base = "/tmp/velk-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const std::string out_path = base + ".out", err_path = base + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        freopen(out_path.c_str(), "w", stdout);
        freopen(err_path.c_str(), "w", stderr);
        freopen("/dev/null", "r", stdin);
        std::vector<char*> argv;
        std::string binary = VELK_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult r;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}
