// The results file's life: the -o target, the --save-results and
// --debug-dump files, from the command line to the last byte.
//
// A regular -o target (or a link to one), existing or not, is only checked
// when the option is read: the results are written to a temporary file beside
// it and renamed onto it once complete, so that no failure or kill leaves it
// half-written or destroys its old content, and a failed run, or one stopped
// by any signal that can be caught, creates nothing; a link whose target does
// not exist yet is such a target too. --save-results does the same. "-" is
// the standard output. Any other target (/dev/null, /dev/stdout, a pipe) is
// opened at once and written in place. Every refusal is a usage error
// (status 1) naming the file.
//
// To use: open_* while the options are read; check_results_file_against for
// each input once opened; truncate_debug_dump before the search;
// start_results_file right before printing and finish_results_stream after.
//
// runs on: the main thread only; writes: gv_param's output fields and
// gv_debug_dump.
#pragma once

#include <cstdio>
#include <string>

// -o: checks a regular target now (creates nothing), opens any other.
void open_results_file(const std::string& name);

// --save-results: like -o, a regular file is only checked now and written
// beside its target, anything else opened now in place.
void open_save_results_file(const std::string& name);

// Whether the run saves its results (--save-results) instead of printing them.
bool saving_results();

// Right before saving: the stream to save into (a new file beside a regular
// target). After saving, which flushes it: closes it and renames a file
// written beside its target onto it; a failure names the file (status 1).
FILE* start_save_results_file();
void finish_save_results_file();

// --debug-dump: opened now, in place, without truncation; a repeated option
// closes the stream of the earlier one.
void open_debug_dump(const std::string& name);

// After the inputs are opened: refuses a results file (the -o target, or
// standard output when it is a regular file, the --save-results and
// --debug-dump files) that is one of the inputs. input_name: the input as
// the command line names it, which the message gives for standard output.
void check_results_file_against(const std::string& input_name, int input_descriptor);

// After the command line: refuses a regular results file (-o,
// --save-results, --report) that exists and begins with ">", as FASTA does, unless
// --overwrite-fasta was given: a forgotten file name (velk -o query.fa
// subject.fa) must not cost the query.
void check_results_file_content();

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
