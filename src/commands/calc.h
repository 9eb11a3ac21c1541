// CALC: prints the value of an arithmetic expression ("%f\n") or "Error".
#pragma once

#include "commands/session.h"

void cmd_calc(Session& s, const char* rest);
