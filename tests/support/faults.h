// The planned faults a fault loop runs through. For each plan the loop arms
// the seam with the call numbered 0, 1, ... of the plan's kinds, until a run
// no longer reaches the numbered call (io_fault_hit).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "table/io.h"

struct FaultPlan {
    IoFaultKind kind;
    unsigned mask;
    // "once of mask 4 at 3", for a trace.
    std::string label(long at) const;
};

// The position in the call log of the first call of `kind` on `path`, or
// on the descriptor an open of `path` returned while it is open (for a lock,
// one that asks for `lock_type` when that is not 0); -1 if none.
long io_log_find(const std::vector<IoCall>& log, unsigned kind, const std::string& path, int lock_type = 0);

// Whether the output holds a line that reports a failure with status 2
// ("Write failed: ", "Read failed: ", "Not run: ").
bool reports_failure(const std::string& out);
// The most such lines that name one file (a failure is reported once).
int failure_lines_per_file(const std::string& out);

// For each mask: every call failing from the numbered one on, and the
// numbered one failing alone; then a short write, and a short write on a
// disk that is full afterwards.
std::vector<FaultPlan> fault_plans(std::initializer_list<unsigned> masks = {IO_FAULT_ALL});
