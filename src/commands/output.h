// OUT chooses the target of the record output, QUOTES the quote of SQL
// texts, SELECT: and S: write chosen columns of every record of the view:
// the session's output context and the writers' settings from its options.
#pragma once

#include "commands/session.h"

// OUT: the text after the keyword (":name", or nothing for the screen).
void cmd_out(Session& s, const char* rest);
// QUOTES: "single" or "double".
void cmd_quotes(Session& s, const char* rest);
// SELECT: and S:, the list after the colon ("*", "!" or field names), on
// the table being processed.
void cmd_select(Session& s, const char* rest);
