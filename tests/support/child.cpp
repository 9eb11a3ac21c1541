/*
 * Forks a child that runs the body with standard output sent into one pipe and tells over a second
 * pipe whether the planted fault was reached. The parent reads both pipes to their end before it
 * collects the exit status.
 */
#include "support/child.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/session.h"
#include "table/io.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int hit_fd = -1;

void tell_hit() {
    const char c = io_fault_hit() ? 'h' : '-';
    if (write(hit_fd, &c, 1) != 1) _exit(99);
}

std::string read_all(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

}  // namespace

ChildRun run_in_child(const std::function<void(Session&)>& body) {
    ChildRun r;
    int out[2], hit[2];
    if (pipe(out) != 0) return r;
    if (pipe(hit) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    // Text still buffered here would be copied by fork and could be written twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
#if defined(__SANITIZE_ADDRESS__)
        // The child may end the program from inside a command (a fatal
        // error exits), leaving what the test allocated: not leaks of quiltab.
        __lsan_disable();
#endif
        close(out[0]);
        close(hit[0]);
        dup2(out[1], 1);
        close(out[1]);
        hit_fd = hit[1];
        // As an exit handler it also runs when the body itself ends the program through exit.
        std::atexit(tell_hit);
        int status = 0;
        {
            Session session;
            body(session);
            status = io_write_failed(session.engine) ? 2 : 0;
        }
        std::exit(status);
    }
    // As long as the parent held a write end, its reads would never see the end of the data.
    close(out[1]);
    close(hit[1]);
    // Read before waitpid: a child with much output blocks on a full pipe until someone reads it.
    r.out = read_all(out[0]);
    r.hit = read_all(hit[0]) == "h";
    close(out[0]);
    close(hit[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by signal 11 gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
