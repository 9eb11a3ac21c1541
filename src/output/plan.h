// Column plans and the threaded renderer: records rendered from their bytes
// through the writer's plan_value, the values a plan cannot take the general
// way in their place.
#pragma once

#include <cstdint>

#include "output/writer.h"
#include "table/scan.h"

struct Table;

// The plan of every column of the SELECT into work.plan.
void plan_build(SelectWork& work, Table* t);
// Writes the record at one view position by the plans.
void output_planned_record(SelectWork& work, unsigned position);
// Whether the records of the view may go in blocks rendered by the block
// scanner (the scanner decides whether the table is large enough), what
// the workers do per record, and that rendering.
bool plan_threads_apply(const SelectWork& work, const Table* t);
ScanWork plan_scan_work(const SelectWork& work);
void plan_output_threaded(SelectWork& work, Table* t, BlockScanner& scan);
