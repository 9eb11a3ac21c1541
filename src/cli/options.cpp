/*
 * Prints trace lines around a command when run_options.verbose is set.
 */
#include "cli/options.h"

#include <cstdio>

void trace_enter(const char* command) {
    if (run_options.verbose) std::printf("Enter %s\n", command);
}

void trace_leave(const char* command) {
    if (run_options.verbose) std::printf("Leave %s\n", command);
}

