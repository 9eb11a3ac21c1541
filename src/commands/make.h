// MAKE: an empty table of the same fields; TYPE: the kind of tables made.
#pragma once

#include "commands/session.h"

void cmd_make(Session& s, const char* rest);
void cmd_type(Session& s, const char* rest);
