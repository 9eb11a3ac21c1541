// The parameters that set an option of the run (VERBOSE, NAME, HDR, ...) or a
// setting of the table being processed (BROWSE, CASE, BAK, ...), and the
// character lists of quiltab.ini (Normal=, TableOEM=, ...).
//
// A switch is on when its keyword is followed by "+" or by nothing, and off
// otherwise ("DEL+", "DEL" on; "DEL-", "DELX" off): `rest` is the text after
// the keyword.
#pragma once

#include "commands/session.h"

void cmd_ignorequotes(Session& s, const char* rest);
void cmd_verbose(Session& s, const char* rest);
void cmd_sql2000(Session& s, const char* rest);
void cmd_escape(Session& s, const char* rest);
void cmd_2ansi(Session& s, const char* rest);
void cmd_2oem(Session& s, const char* rest);
void cmd_name(Session& s, const char* rest);
void cmd_memo(Session& s, const char* rest);
void cmd_del(Session& s, const char* rest);
void cmd_hdr(Session& s, const char* rest);
void cmd_utf8(Session& s, const char* rest);
void cmd_nulls(Session& s, const char* rest);
void cmd_csvhdr(Session& s, const char* rest);
void cmd_overwrite(Session& s, const char* rest);
void cmd_exact(Session& s, const char* rest);

// Settings of the table being processed; without one they change nothing.
void cmd_browse(Session& s, const char* rest);
void cmd_fields(Session& s, const char* rest);
void cmd_desc(Session& s, const char* rest);
void cmd_asc(Session& s, const char* rest);
void cmd_ansi(Session& s, const char* rest);
void cmd_oem(Session& s, const char* rest);
void cmd_case(Session& s, const char* rest);
void cmd_bak(Session& s, const char* rest);

// The character lists; the first of each kind is kept.
void cmd_normal_chars(Session& s, const char* rest);
void cmd_lower_chars(Session& s, const char* rest);
void cmd_upper_chars(Session& s, const char* rest);
void cmd_table_oem_chars(Session& s, const char* rest);
void cmd_table_ansi_chars(Session& s, const char* rest);
