// Runs a piece of a test in a child process: for commands that may end the
// program (a file that cannot be created ends the run with status 1).
#pragma once

#include <functional>
#include <string>

struct Session;

struct ChildRun {
    int status = -1;   // the child's exit status: 2 when a write failure was reported, else 0, or its own
    std::string out;   // its standard output
    bool hit = false;  // the planted fault of the I/O seam was reached (io_fault_hit)
};

// Forks; the child runs `body` on a session of its own with standard output
// into a pipe and ends as the program would (status 2 when the session's
// run saw a failure). The parent waits for it.
ChildRun run_in_child(const std::function<void(Session&)>& body);
