/*
 * Starts programs for the tests and collects their output, and sorts that output afterwards. The
 * quiltab runner and the plain runner both end in the environment variant, which forks, drains
 * standard output through a pipe, waits, and then reads standard error from a temporary file. With
 * only one pipe to drain, a child that writes much to both streams cannot block the parent. The
 * text helpers at the end work on captured output alone.
 */
#include "support/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd) {
    return run_program_env(program, args, cwd, {});
}

RunResult run_program_env(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd,
                          const std::vector<std::pair<std::string, std::string>>& env) {
    RunResult r;
    int pipefd[2];
    if (pipe(pipefd) != 0) return r;
    // Standard error goes to an unnamed file, read once the program ended.
    FILE* err = std::tmpfile();
    if (!err) return r;
    pid_t pid = fork();
    if (pid == 0) {
        // Descriptors 1, 2 and 0 are replaced before execv, since the new program inherits them as
        // its standard streams.
        dup2(pipefd[1], 1);
        dup2(fileno(err), 2);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        close(pipefd[0]);
        close(pipefd[1]);
        // Status 127 stands for a child that never became the program, whether chdir or execv
        // failed.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop below would never see end of file.
    close(pipefd[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    // A child killed by a signal gets 128 plus its number, so signal 11 gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child wrote through a duplicate descriptor that shares this file offset, so it now
    // stands at the end.
    std::rewind(err);
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, err)) > 0) r.err.append(buf, got);
    std::fclose(err);
    return r;
}

RunResult run_quiltab(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return run_program(QUILTAB_BIN, args, cwd);
}

std::string shell_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string without_lines(const std::string& out, const std::vector<std::string>& prefixes) {
    std::string kept;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        // A last line without a newline ends at out.size(), which also ends the loop.
        size_t next = end == std::string::npos ? out.size() : end + 1;
        std::string_view line(out.data() + at, next - at);
        bool drop = false;
        for (const std::string& p : prefixes) drop |= line.substr(0, p.size()) == p;
        if (!drop) kept.append(line);
        at = next;
    }
    return kept;
}

int status_of_messages(const std::string& out) {
    for (const char* f : {"Write failed: ", "Can't open ", "Can't create ", "Unable to create the target file ["})
        if (out.find(f) != std::string::npos) return 2;
    // Fragments match anywhere in the output: "Invalid field" also finds "Invalid field[s]...".
    static const char* const REFUSALS[] = {"Unknown function: [", "Invalid field", "required for ",
                                           "Invalid filter...",   "Unknown code page: ", "Unknown date format: ",
                                           "Invalid pack parameter...", "Invalid output format...",
                                           "Invalid memo type...", "Invalid condition...", "Fields must be specified...",
                                           "Password required...", "Password too long...", "No name was specified."};
    for (const char* r : REFUSALS)
        if (out.find(r) != std::string::npos) return 3;
    return 0;
}
