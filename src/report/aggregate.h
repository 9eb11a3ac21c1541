// COUNT, SUM and AVG.
#pragma once

enum AggregateKind { AGGREGATE_SUM = 0, AGGREGATE_AVG = 1 };

void aggregate_count();
void aggregate_sum_avg(const char* list, int kind);
