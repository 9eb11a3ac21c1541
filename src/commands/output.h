// OUT chooses the target of the record output, QUOTES the quote of SQL
// texts, SELECT: and S: write chosen columns of every record of the view.
#pragma once

#include "commands/session.h"

void cmd_out(Session& s, const char* rest);
void cmd_quotes(Session& s, const char* rest);
void cmd_select(Session& s, const char* rest);
