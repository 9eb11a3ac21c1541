/*
 * Ties the tables, engine run and output of one run together and turns options into writer
 * settings. A table put in place receives the condition quotes and a pointer to the session's
 * engine. Refusing a parameter only marks the run and lets it go on, while the two fail functions
 * end the process.
 */
#include "commands/session.h"

#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <cstdlib>

#include "table/table.h"

namespace {

void print_engine_line(void*, const std::string& line) { std::printf("%s\n", line.c_str()); }

}  // namespace

// The output keeps a pointer to this object's own engine member, which a copied session would
// leave aimed at the original.
Session::Session() {
    engine.sink = print_engine_line;
    output.engine = &engine;
}

Session::~Session() {
    table_free(table);
    table_free(compare_table);
}

void Session::replace_table(Table* fresh) {
    // Putting the same table back must not free it, or the session would hold a dangling pointer.
    // A null table just empties the place.
    if (table != fresh) table_free(table);
    table = fresh;
    if (fresh) {
        give_quotes(fresh);
        join_run(fresh);
    }
}

// The table holds a pointer into the session, so it must not use its run after the session is
// gone.
void Session::join_run(Table* t) { t->run.engine = &engine; }

void Session::give_quotes(Table* t) const {
    t->settings.condition_quotes[0] = options.condition_quotes[0];
    t->settings.condition_quotes[1] = options.condition_quotes[1];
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
    // The path's present state outranks the caller's error: a missing file gives stat's own reason
    // whatever error was passed. An error of 0 on an existing non-directory means its content was
    // not accepted as a table.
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

// Returns to the caller, which must itself stop handling the command.
void Session::refuse(const char* format, ...) {
    parameter_refused = true;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

OutputSettings Session::output_settings() const {
    OutputSettings s;
    s.show_delete_flag = options.show_delete_flag != 0;
    s.show_name = options.show_name != 0;
    s.show_header = options.show_header != 0;
    s.memo_as_text = options.memo_as_text != 0;
    s.memo_given = options.memo_given != 0;
    s.sql2000 = options.sql2000 != 0;
    s.utf8 = options.utf8 != 0;
    s.nulls = options.nulls != 0;
    s.csv_header = options.csv_header != 0;
    s.exact = options.exact != 0;
    s.quote_char = options.quote_char;
    s.escape_char = options.escape_char;
    s.output_codepage = options.output_codepage;
    s.target_kind = options.target_kind;
    // Points at the session's own list instead of copying it, so the settings must not outlive the
    // session; nullptr means no range was given.
    s.range = options.has_range ? &options.range_list : nullptr;
    s.threads = options.threads;
    return s;
}

void fail_run(const char* message, const char* path) {
    std::printf("%s %s", message, path);
    std::fflush(stdout);
    std::exit(1);
}
