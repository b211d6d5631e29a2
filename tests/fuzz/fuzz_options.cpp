// Arbitrary argument vectors (NUL-separated) through the option parser: every
// argument that begins with "-" goes to parse_option, as the driver does.
// Options that open files are left out so the harness writes nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "core/process_state.h"
#include "driver/options.h"
#include "driver/scoring.h"
#include "fuzz/fuzz_support.h"
#include "seed/seed_patterns.h"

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
    for (const std::string& w : words)
        if (w == "-o" || w == "--output") return 0;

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
    return 0;
}
