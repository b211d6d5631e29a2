// The command line: the option parser, its value readers, the usage text and
// the version line.
//
// To use: call parse_option for every argument that begins with "-"; it
// handles the option at argv[index], consumes the values that the option
// reads (whatever they look like) and leaves index on the last consumed
// argument. Options act at once, in command-line order. Every error ends the
// process through usage_error (status 1); -h and -v end it with status 0.
#pragma once

#include <cstdint>
#include <string>

// "** ERROR:\n  " + pieces + "\n" + the usage text on standard error, status 1.
[[noreturn]] void usage_error(const std::string& pieces);

// The usage text with the current values of the parameter set and seed table.
std::string usage_text();

// Writes the usage text to standard error and ends the process with `status`.
[[noreturn]] void print_usage(int status);

// Handles the option at argv[index].
void parse_option(int argc, char** argv, int& index);

// Value readers: advance index to the value and convert it; any failure is a
// usage error naming the option (argv[index] on entry). Bounds are inclusive.
long read_integer(int argc, char** argv, int& index, long minimum, long maximum);
double read_real(int argc, char** argv, int& index, double minimum, double maximum);
// Stores both fields only when both are readable and within their bounds.
void read_integer_pair(int argc, char** argv, int& index, long minimum1, long maximum1, long minimum2, long maximum2,
                       int32_t& first, int32_t& second);

// -o. A regular file (or a link to one), existing or not, is only checked
// here: the results are written beside it and renamed onto it once complete,
// so that no failure or kill leaves it half-written or destroys its old
// content, and a failed run creates nothing. Any other target (/dev/null,
// /dev/stdout, a pipe) is opened now and written in place.
void open_results_file(const std::string& name);

// --save-results: opened now, in place, without truncation.
void open_save_results_file(const std::string& name);

// --debug-dump: opened now, in place, without truncation.
void open_debug_dump(const std::string& name);

// After the inputs are opened: refuses a results file (the -o target, or
// standard output when it is a regular file, the --save-results and
// --debug-dump files) that is one of the inputs.
void check_results_file_against(int input_descriptor);

// Before the search: empties the --debug-dump file, if any.
void truncate_debug_dump();

// Right before printing: creates the file beside a regular -o target, or
// truncates a regular file that -o opened in place.
void start_results_file();

// After printing: flushes the results stream and, for -o, closes it and
// renames a file written beside its target onto it; a write failure is
// reported with the output's name and the system error (status 1) and leaves
// the target as it was; a closed pipe ends the process quietly with status 1.
void finish_results_stream();
