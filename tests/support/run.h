// Runs the built quiltab program for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status
};

// Runs QUILTAB_BIN with the arguments in the directory `cwd`, with no
// standard input; arguments are passed as they are (no shell).
RunResult run_quiltab(const std::vector<std::string>& args, const std::filesystem::path& cwd);
// The same with another program path (for the INI file beside the program).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd);
// The same with environment variables set for the program (an empty value
// removes the variable).
RunResult run_program_env(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd,
                          const std::vector<std::pair<std::string, std::string>>& env);
// Runs a shell command line; its standard output.
std::string shell_output(const std::string& command);
// The output without the lines that start with one of the prefixes (the
// driver's "Processing" trace lines, for example).
std::string without_lines(const std::string& out, const std::vector<std::string>& prefixes);

// The status of a run whose output is `out`: 2 when it holds the message of
// a failed write (or of a file that could not be opened or created), else 3
// when it holds the message of a refused parameter, else 0.
int status_of_messages(const std::string& out);
