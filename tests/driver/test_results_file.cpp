// The files that the options open while they are read: each option opens at
// most one stream at a time, whatever the command line repeats.
#include <dirent.h>

#include <cstdio>
#include <string>

#include "core/debug_dump.h"
#include "driver/options.h"
#include "driver/results_file.h"
#include "driver_harness.h"
#include "temp_dir.h"

namespace {

using ResultsFileTest = DriverTest;

int open_descriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    int count = 0;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

// A repeated --debug-dump replaces the earlier file: the process does not run
// out of descriptors however often the option is given (a fuzz run did).
TEST_F(ResultsFileTest, RepeatedDebugDumpKeepsOneStream)
{
    const std::string dir = make_temp_dir();
    std::vector<std::string> args;
    for (int i = 0; i < 300; ++i) {
        args.push_back("--debug-dump");
        args.push_back(dir + "/dump" + std::to_string(i % 3) + ".tsv");
    }
    Arguments arguments(args);
    const int before = open_descriptors();
    const Outcome outcome = capture([&] {
        for (int index = 1; index < arguments.argc(); ++index)
            parse_option(arguments.argc(), arguments.argv(), index);
    });
    ASSERT_EQ(outcome.status, -1) << outcome.err;
    EXPECT_LE(open_descriptors(), before + 1);
    EXPECT_EQ(gv_debug_dump.name, dir + "/dump2.tsv");
    ASSERT_NE(gv_debug_dump.file, nullptr);
    std::fclose(gv_debug_dump.file);
    gv_debug_dump.file = nullptr;
    gv_debug_dump.name.clear();
}

}  // namespace
