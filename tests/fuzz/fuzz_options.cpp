// Arbitrary argument vectors (NUL-separated) through the option parser: every
// argument that begins with "-" goes to parse_option, as the driver does.
// The files that options name (-o, --save-results, --debug-dump) are moved
// into a temporary folder of the harness: each name becomes one entry there,
// emptied after every input and removed at exit, so that nothing is written
// anywhere else.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug_dump.h"
#include "core/parameter_set.h"
#include "core/process_state.h"
#include "driver/options.h"
#include "driver/scoring.h"
#include "fuzz/fuzz_support.h"
#include "seed/seed_patterns.h"

namespace {

std::string g_folder;

void empty_folder()
{
    DIR* dir = opendir(g_folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            unlink((g_folder + "/" + entry->d_name).c_str());
    closedir(dir);
}

void remove_folder()
{
    empty_folder();
    rmdir(g_folder.c_str());
}

const std::string& folder()
{
    if (g_folder.empty()) {
        std::string pattern = fuzz_temp_dir() + "/velk-fuzz-options-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        g_folder = pattern;
        std::atexit(remove_folder);
    }
    return g_folder;
}

bool names_a_file(const std::string& option)
{
    return option == "-o" || option == "--output" || option == "--save-results" || option == "--debug-dump";
}

// The name inside the folder: one entry, never "." or "..", never a path out.
std::string inside_folder(std::string name)
{
    for (char& c : name)
        if (c == '/') c = '_';
    return folder() + "/f" + name;
}

void close_streams()
{
    for (FILE** stream : {&gv_debug_dump.file, &gv_param.output, &gv_param.save_results})
        if (*stream && *stream != stdout) std::fclose(*stream);
    gv_debug_dump.file = nullptr;
    gv_debug_dump.name.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    install_fuzz_exit_hook();
    std::vector<std::string> words(1, "velk");
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(current);
    for (size_t i = 2; i < words.size(); ++i)
        if (names_a_file(words[i - 1])) words[i] = inside_folder(words[i]);

    gv_param = ParameterSet{};
    install_default_motifs();
    build_cost_matrix();
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    try {
        for (int index = 1; index < argc; ++index)
            if (argv[index][0] == '-') parse_option(argc, argv.data(), index);
    } catch (const VelkExited&) {
    }
    close_streams();
    if (!g_folder.empty()) empty_folder();
    return 0;
}
