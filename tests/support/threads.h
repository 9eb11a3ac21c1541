// The threaded paths in end-to-end tests. QUILTAB_THREADS=n makes the block
// scanner use n workers on any table, in blocks of a few records, so that
// FILTER, UPDATE and SELECT run their threaded paths on small tables. The
// pattern: a case names its parameters, the files the run leaves that must
// agree, and a fixture that prepare() writes afresh; expect_same_on_threads
// runs it once without the knob (one thread: the table is small) and once
// per forced worker count, and every run must give the same standard
// output, standard error, status and file bytes.
//
//   ThreadCase c{"csv", {"t.dbf", "/out:o.csv", "/s:*"}, {"o.csv"}, [&] { write_fixture(d); }};
//   expect_same_on_threads(d.path(), c);
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/run.h"

// The forced worker counts: one worker (the threaded path on its own), a
// few, and more workers than a small table has blocks.
extern const std::vector<unsigned> KNOB_THREADS;

struct ThreadCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> files;  // left by the run, compared byte for byte (removed before prepare)
    std::function<void()> prepare;   // the fixture afresh (a run may change it)
    std::string program;             // empty: QUILTAB_BIN (another path finds another INI)
};

// What one run left.
struct ThreadOutcome {
    RunResult result;
    std::vector<std::string> files;  // the case's files after the run ("<missing>" when absent)
};

// The case run in `dir` with QUILTAB_THREADS=threads (0: not set); under
// the command line in QUILTAB_TEST_WRAPPER when that is set (a full path
// and its options: "/usr/bin/valgrind --tool=helgrind -q --error-exitcode=9").
// The program the threaded cases run: QUILTAB_TEST_PROGRAM when it names
// another build of it (CI gives helgrind the dynamically linked one, whose C
// library it can watch), else the one built with the tests.
std::string tested_program();
ThreadOutcome run_on_threads(const std::filesystem::path& dir, const ThreadCase& c, unsigned threads);
// The case without the knob and on every count of KNOB_THREADS: the same
// outcome each time (failures name the case and the count).
void expect_same_on_threads(const std::filesystem::path& dir, const ThreadCase& c);
