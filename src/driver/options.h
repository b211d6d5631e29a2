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
