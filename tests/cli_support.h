// Runs the real velk binary and captures what it writes and its exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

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

// Pieces of text between separators (an empty text gives one empty piece).
inline std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// Lines of a text, without the empty piece after its final line end.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Random bases from a linear congruential generator: the same state gives
// the same sequence on every machine.
inline std::string random_bases(uint64_t& state, size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        s += "ACGT"[(state >> 33) & 3];
    }
    return s;
}

// A SAM text without its @PG lines, which hold the run's own command line.
inline std::string without_program_line(const std::string& text)
{
    std::string kept;
    for (const std::string& line : lines_of(text))
        if (line.rfind("@PG\t", 0) != 0) kept += line + "\n";
    return kept;
}

// Runs a program (argv[0] is its path, no shell lookup) in `cwd` when not
// empty, with standard input from /dev/null and velk's path in $VELK;
// captures standard output, standard error and the exit status.
inline RunResult run_captured(const std::vector<std::string>& command, const std::string& cwd = "")
{
    static int counter = 0;
    const std::string base = temp_root() + "/velk-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const std::string out_path = base + ".out", err_path = base + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (!freopen(out_path.c_str(), "w", stdout) || !freopen(err_path.c_str(), "w", stderr) ||
            !freopen("/dev/null", "r", stdin))
            _exit(127);
        setenv("VELK", VELK_BINARY, 1);
        std::vector<std::string> copy = command;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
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

// Runs velk with the given arguments (no shell), in `cwd` when not empty.
inline RunResult run_velk(const std::vector<std::string>& args, const std::string& cwd = "")
{
    std::vector<std::string> command{VELK_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return run_captured(command, cwd);
}

// Runs a bash command line, with velk's path in $VELK.
inline RunResult run_shell(const std::string& command) { return run_captured({"/bin/bash", "-c", command}); }
