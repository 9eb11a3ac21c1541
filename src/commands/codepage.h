// OEM2ANSI, ANSI2OEM and CODEPAGE:.
#pragma once

// OEM2ANSI (1) and ANSI2OEM (0): every record's character fields and memo
// texts converted; the table and its memo file are replaced whole.
void codepage_rewrite_table(int oem_to_ansi);
// CODEPAGE: with the rest (a number; 0 goes back to the table's mark).
void codepage_set(const char* rest);
