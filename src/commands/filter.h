// FILTER: and F: narrow the view to the records that pass a condition;
// DELETED shows or hides deleted records.
#pragma once

#include "commands/session.h"

void cmd_filter(Session& s, const char* rest);
void cmd_deleted(Session& s, const char* rest);
