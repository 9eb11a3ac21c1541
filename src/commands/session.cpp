#include "commands/session.h"

#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <cstdlib>

#include "table/table.h"

RunOptions run_options;
Table* current_table = nullptr;

void Session::replace_table(Table* fresh) {
    if (table != fresh) table_free(table);
    table = fresh;
    if (fresh) session_give_quotes(*this, fresh);
}

void session_give_quotes(const Session& s, Table* t) {
    t->settings.condition_quotes[0] = s.options.condition_quotes[0];
    t->settings.condition_quotes[1] = s.options.condition_quotes[1];
}

void Session::trace_enter(const char* command) const {
    if (options.verbose) std::printf("Enter %s\n", command);
}

void Session::trace_leave(const char* command) const {
    if (options.verbose) std::printf("Leave %s\n", command);
}

void fail_open(const char* path, int error) {
    struct stat st {};
    const char* reason;
    if (stat(path, &st) != 0)
        reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        reason = std::strerror(EISDIR);
    else if (error)
        reason = std::strerror(error);
    else
        reason = "not a table that can be read";
    std::printf("Can't open %s: %s\n", path, reason);
    std::fflush(stdout);
    std::exit(1);
}

void fail_run(const char* message, const char* path) {
    std::printf("%s %s", message, path);
    std::fflush(stdout);
    std::exit(1);
}

void refuse(const char* format, ...) {
    run_options.parameter_refused = 1;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}
