// SQL=: runs a statement on the table being processed and prints the result
// ("%d\n" with the column count, then the records).
#pragma once

#include "commands/session.h"

void cmd_sql(Session& s, const char* rest);
