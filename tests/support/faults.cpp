/*
 * Supports fault loops: it makes the list of faults to plant, finds a call in the I/O log and
 * examines program output for failure lines.
 */
#include "support/faults.h"

#include <algorithm>
#include <map>

std::string FaultPlan::label(long at) const {
    // Indexed by kind, so the order must follow the values of IoFaultKind.
    static const char* const names[] = {"from", "once", "short", "full"};
    return std::string(names[kind]) + " of mask " + std::to_string(mask) + " at " + std::to_string(at);
}

// Follows the descriptor from open to close, since its number may later serve another file. Calls
// logged without a descriptor are matched by path.
long io_log_find(const std::vector<IoCall>& log, unsigned kind, const std::string& path, int lock_type) {
    int fd = -1;
    for (size_t i = 0; i < log.size(); ++i) {
        const IoCall& c = log[i];
        if (c.kind == IO_FAULT_OPEN && c.path == path) {
            fd = c.fd;
            continue;
        }
        const bool on_it = c.fd < 0 ? c.path == path : c.fd == fd;
        if (on_it && c.kind == kind && (lock_type == 0 || c.lock_type == lock_type)) return static_cast<long>(i);
        // Forgotten only after the test above, so the close itself can be found.
        if (on_it && c.kind == IO_FAULT_CLOSE) fd = -1;
    }
    return -1;
}

bool reports_failure(const std::string& out) {
    // The text counts only at the start of the output or of a line.
    for (const char* start : {"Write failed: ", "Read failed: ", "Not run: "})
        if (out.rfind(start, 0) == 0 || out.find(std::string("\n") + start) != std::string::npos) return true;
    return false;
}

int failure_lines_per_file(const std::string& out) {
    std::map<std::string, int> lines;
    int most = 0;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (!reports_failure(line)) continue;
        // In "Write failed: a.dbf (PACK): ..." the path starts at 14 and ends before " (". Without
        // that bracket the rest of the line is taken.
        const size_t from = line.find(": ") + 2;  // "Write failed: <path> (<command>): <why>"
        const std::string path = line.substr(from, line.find(" (", from) - from);
        most = std::max(most, ++lines[path]);
    }
    return most;
}

// Gives two plans for each mask and two for writes, so one mask makes four.
std::vector<FaultPlan> fault_plans(std::initializer_list<unsigned> masks) {
    std::vector<FaultPlan> plans;
    for (unsigned mask : masks) {
        plans.push_back({IO_FAULT_FROM, mask});
        plans.push_back({IO_FAULT_ONCE, mask});
    }
    plans.push_back({IO_FAULT_SHORT, IO_FAULT_WRITE});
    plans.push_back({IO_FAULT_FULL, IO_FAULT_WRITE});
    return plans;
}
