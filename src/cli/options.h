// The run-wide option state, on its way into the session (commands/session.h).
#pragma once

#include "commands/session.h"

// Prints "Enter %s\n" / "Leave %s\n" when verbose is on.
void trace_enter(const char* command);
void trace_leave(const char* command);
