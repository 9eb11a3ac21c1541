// Appending the records of another table.
#pragma once

#include "commands/session.h"

// "+name.dbf": appends the records of that table.
void cmd_append_from(Session& s, const char* path);
