// ORDER and SORT.
#pragma once

#include "commands/session.h"


void cmd_order(Session& s, const char* rest);
// The sorted table takes the place of the one being processed.
void cmd_sort(Session& s, const char* rest);
