// COUNT, SUM and AVG.
#pragma once

#include "commands/session.h"

void cmd_count(Session& s, const char* rest);
void cmd_sum(Session& s, const char* rest);
void cmd_avg(Session& s, const char* rest);
