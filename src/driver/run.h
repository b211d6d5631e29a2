// The run driver: built-in defaults, the command line, the inputs, the
// statistical preparation, the parallel search, the results and the reports.
#pragma once

// Runs velk on the process arguments; returns the exit status.
int velk_main(int argc, char** argv);
