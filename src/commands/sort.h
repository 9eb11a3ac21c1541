// ORDER and SORT.
#pragma once

#include <cstddef>

// SORT writes the new table in pieces of up to this many bytes of records,
// each filled from one sequential pass over the old records (a table larger
// than one piece is read once for every piece). Tests make it small.
extern size_t sort_piece_bytes;

void order_command(const char* rest);
void sort_command(const char* rest);
