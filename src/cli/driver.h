// The program driver: argument layout, the per-table loop, list files,
// usage and version texts, fatal exits.
#pragma once

#include <string>

struct Session;

constexpr unsigned ENGINE_VERSION = 0x0114;
constexpr int LIST_LINE_MAX = 1024;
// Nested "@" list files open at once; one more counts as not openable.
constexpr size_t LIST_NESTING_MAX = 1000;
extern const char BUILD_STAMP[];

int cli_main(int argc, char** argv);
// Reads a list file and dispatches its parameters on the session.
int cli_read_list_file(Session& session, const char* path);
// The list-file reader with the parameters handed to `dispatch`.
int cli_read_list_lines(Session& session, const char* path, void (*dispatch)(Session& session, const char* parameter));
void cli_print_usage();
void cli_print_version();
std::string cli_ini_path(const char* program_path);
// 0: ENGINE_VERSION; 1: BUILD_STAMP (as a pointer value cast by the caller).
long engine_info(int query);
// The text of the "Processing of parameter" trace line for a command-line
// argument: the argument without its first character, passwords masked.
std::string cli_trace_text(const char* text);
