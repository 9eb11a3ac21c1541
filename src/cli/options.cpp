#include "cli/options.h"

#include <cstdarg>
#include <cstdio>

RunOptions run_options;
Table* current_table = nullptr;

void trace_enter(const char* command) {
    if (run_options.verbose) std::printf("Enter %s\n", command);
}

void trace_leave(const char* command) {
    if (run_options.verbose) std::printf("Leave %s\n", command);
}

void refuse(const char* format, ...) {
    run_options.parameter_refused = 1;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}
