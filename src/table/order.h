// Sorting: ORDER builds a view permutation, SORT rewrites the table.
#pragma once

struct Table;

void order_command(const char* rest);
void sort_command(const char* rest);
