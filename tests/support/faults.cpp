#include "support/faults.h"

std::string FaultPlan::label(long at) const {
    static const char* const names[] = {"from", "once", "short", "full"};
    return std::string(names[kind]) + " of mask " + std::to_string(mask) + " at " + std::to_string(at);
}

bool reports_failure(const std::string& out) {
    for (const char* start : {"Write failed: ", "Read failed: ", "Not run: "})
        if (out.rfind(start, 0) == 0 || out.find(std::string("\n") + start) != std::string::npos) return true;
    return false;
}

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
