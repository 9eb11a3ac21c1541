// CALC: prints the value of an arithmetic expression.
#pragma once

#include "commands/session.h"

void cmd_calc(Session& s, const char* rest);
