// ORDER and SORT.
#pragma once

#include <cstddef>

#include "commands/session.h"

// SORT writes the new table in pieces of up to this many bytes of records,
// each filled from one sequential pass over the old records (a table larger
// than one piece is read once for every piece). Tests make it small.
extern size_t sort_piece_bytes;

void cmd_order(Session& s, const char* rest);
// The sorted table takes the place of the one being processed.
void cmd_sort(Session& s, const char* rest);
