// OEM2ANSI, ANSI2OEM and CODEPAGE:.
#pragma once

#include "commands/session.h"

// OEM2ANSI and ANSI2OEM: every record's character fields and memo texts
// converted; the table and its memo file are replaced whole.
void cmd_oem2ansi(Session& s, const char* rest);
void cmd_ansi2oem(Session& s, const char* rest);
// CODEPAGE: with the rest (a number; 0 goes back to the table's mark).
void cmd_codepage(Session& s, const char* rest);
