/*
 * Both functions start the system Python through run_program and pass code with -c; the import
 * check counts as failed when the interpreter is not executable.
 */
#include "support/python.h"

#include <unistd.h>

bool have_python_modules(const std::string& modules) {
    return access("/usr/bin/python3", X_OK) == 0 &&
           run_program("/usr/bin/python3", {"-c", "import " + modules}, "/").status == 0;
}

RunResult run_python(const std::string& script, const std::filesystem::path& dir,
                     const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/usr/bin/python3", all, dir);
}
