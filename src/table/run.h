// What the engine keeps for one run of the program, over every table it
// opens: the failures reported (the run then ends with status 2), the
// backups made, how long a lock is waited for, and where the engine's
// message lines go. The caller owns it and hands it to the engine: a table
// reaches it through its run state, other calls take it as a parameter.
#pragma once

#include <string>
#include <vector>

// How long a lock is waited for unless the run says otherwise (10 s).
constexpr int ENGINE_LOCK_WAIT_MS = 10000;

// Takes one message line of the engine (without its line feed).
using EngineLineSink = void (*)(void* context, const std::string& line);

struct EngineRun {
    // A failure was reported in this run (exit status 2).
    bool failed = false;
    // The files whose failures were reported since io_report_mark (at most
    // 64), so that a command's own report is not made twice.
    std::vector<std::string> reported_since_mark;
    // The backups made in this run, in absolute normal form: a later table
    // never overwrites one.
    std::vector<std::string> backups_made;
    // How long a lock of a table file is waited for, over the whole run of
    // one table.
    int lock_wait_ms = ENGINE_LOCK_WAIT_MS;
    // Where the message lines go; none: they are dropped (the failures
    // still count).
    EngineLineSink sink = nullptr;
    void* sink_context = nullptr;

    void say(const std::string& line) const {
        if (sink) sink(sink_context, line);
    }
};
