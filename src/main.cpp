/*
 * Passes the command line to velk_main and returns its exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return velk_main(argc, argv); }
