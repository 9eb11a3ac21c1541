// Structure export: STRUCT writes the table's structure as a text
// report (screen or .txt), a SQL CREATE TABLE statement (.sql), Clipper
// DBCREATE code (.prg), a FoxPro CREATE TABLE command (.fox) or a dBase III
// structure table with one record per field (.dbf).
#pragma once

#include <string>

#include "commands/session.h"

struct FieldDesc;
struct Table;

// STRUCT: the text after the keyword (":name", or nothing for the screen).
void cmd_struct(Session& s, const char* rest);
// The SQL column type of a field; `sql2000` picks "Bit" and "Text" forms.
std::string sql_type_name(const Table* t, int field, bool sql2000);
// "dBase III", "FoxPro", "dBase IV", "Visual FoxPro", else "Unknown".
const char* table_type_name(int kind);
// Whether a field's size is shown with its decimals: N and F fields with a
// length, and D fields whose decimal byte is 8.
bool field_shows_decimals(const FieldDesc& f);
// The length shown where a form prints one number for the size: a C field's
// whole 16-bit width, the length byte for every other type.
int field_shown_length(const Table* t, int i);
