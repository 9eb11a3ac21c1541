/*
 * Prints the visible record count of the current table, after its name under show_name; with no
 * current table only the trace calls run.
 */
#include "report/aggregate.h"

#include <cstdio>

#include "cli/options.h"
#include "table/table.h"

void aggregate_count() {
    trace_enter("Count");
    Table* t = current_table;
    if (t) {
        uint32_t n = table_visible_count(t);
        if (run_options.show_name)
            std::printf("%8u|%s\n", n, t->name.c_str());
        else
            std::printf("%u\n", n);
    }
    trace_leave("Count");
}

// Stub until SUM and AVG are built.
void aggregate_sum_avg(const char*, int) {}
