#include "report/aggregate.h"

// Stubs until the aggregates are built.
void aggregate_count() {}
void aggregate_sum_avg(const char*, int) {}
