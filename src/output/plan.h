// Column plans and the threaded renderer: records rendered from their bytes
// through the writer's plan_value, the values a plan cannot take the general
// way in their place.
#pragma once

#include <cstdint>

#include "output/writer.h"

struct Table;

// The plan of every column of the SELECT into work.plan.
void plan_build(SelectWork& work, Table* t);
// Writes the record at one view position by the plans.
void output_planned_record(SelectWork& work, unsigned position);
// Whether the records of the whole view go in blocks rendered on several
// threads, and that rendering.
bool plan_threads_apply(const SelectWork& work, const Table* t, uint32_t visible);
void plan_output_threaded(SelectWork& work, Table* t, uint32_t visible);
