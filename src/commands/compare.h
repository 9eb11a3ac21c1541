// Table comparison: CMP. The first CMP:file.dbf opens a second table
// (read-only); FILTER and ORDER given while it is pending narrow and order
// both tables; the second CMP[:[i][s][c]] prints the header summary (i),
// the structure comparison (s) and the value comparison (c), then closes
// the second table. Neither table is ever written.
#pragma once

#include <string>

#include "commands/session.h"

struct Table;

// How a field of one table stands against the field of the same name in
// another; the markers print in the structure comparison.
enum FieldMatch {
    MATCH_NONE = 0,  // "--": no field of that name
    MATCH_TYPE,      // "<>": another type letter
    MATCH_SIZE,      // "~=": same type, another length or decimals
    MATCH_PLACE,     // "= ": same type and size, another offset in the record
    MATCH_SAME       // "==": same type, size and offset
};

// CMP: the text after the keyword.
void cmd_cmp(Session& s, const char* rest);
// The grade of field i of a against b; *index becomes the matching field of
// b (the first of that name, case ignored), or -1.
FieldMatch field_match(const Table* a, int i, const Table* b, int* index);
// Name, type name and size in 32 characters (for names and type names of
// up to 11 characters).
std::string field_description(const Table* t, int i);
