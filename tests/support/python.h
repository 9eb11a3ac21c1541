// Runs /usr/bin/python3 (where the Debian packages of the independent
// readers live) for interop tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"

// Whether /usr/bin/python3 runs and imports the modules (a Python import
// statement's list, "dbf, dbfread").
bool have_python_modules(const std::string& modules);
// Runs the script in `dir` with the arguments after it (sys.argv[1:]).
RunResult run_python(const std::string& script, const std::filesystem::path& dir,
                     const std::vector<std::string>& args = {});
