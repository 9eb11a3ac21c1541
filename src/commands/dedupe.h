// Duplicate record removal.
#pragma once

#include "commands/session.h"

// DELDUPES.
void cmd_deldupes(Session& s, const char* rest);
