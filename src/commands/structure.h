// CREATE and MODIFY: tables from a structure description file.
//
// A description has one field a line; its words, separated by any run of
// DESCRIPTION_SEPARATORS, are the name, the type (its first character), the
// length and the decimals (both as atoi reads them, kept as 8 bits):
//     ID N 6
//     PRICE N(10.2)
//     LONGTEXT C 44 1      (a C field 44 + 256 * 1 = 300 wide)
//     -OLDFIELD            (MODIFY: drops OLDFIELD)
// Lines are read in pieces of at most DESCRIPTION_LINE_MAX - 1 characters,
// each piece a line of its own. A line without a word is skipped.
#pragma once

#include <cstdio>
#include <vector>

#include "commands/session.h"
#include "table/table.h"

constexpr int DESCRIPTION_LINE_MAX = 260;
extern const char DESCRIPTION_SEPARATORS[];
// Names of entries keep at most this many characters.
constexpr int DESCRIPTION_NAME_MAX = 31;
// More entries than this make the description unusable (a table holds at
// most 2046 fields).
constexpr size_t DESCRIPTION_ENTRIES_MAX = 65536;

// The entry a line describes; 0 when the line has no word.
int structure_parse_line(const char* line, FieldDesc* entry);
// Reads every line of `f` into entries, in line order; 0 when there are
// more than DESCRIPTION_ENTRIES_MAX.
int structure_parse_description(FILE* f, std::vector<FieldDesc>& entries);
// The field list of the new table. Without a table (CREATE): every entry
// whose name does not begin with "-". With one (MODIFY): each field of the
// table in order, dropped by the first entry naming it as "-NAME", replaced
// by the first naming it as NAME (its type, length and decimals; the entry's
// name), or kept; then every entry that matched no field and does not begin
// with "-", in description order.
std::vector<FieldDesc> structure_new_fields(const Table* t, const std::vector<FieldDesc>& entries);

// CREATE (create 1: a new table at new_table_path) and MODIFY (create 0: the
// table being processed, replaced by the new one) from the description file
// at `path`.
void structure_read_description(Session& s, const char* path, int create, const char* new_table_path);
// 0 when done (or refused with a message), 1 when the new table could not be made.
int structure_apply(Session& s, const std::vector<FieldDesc>& entries, int create, const char* new_table_path);
// MODIFY: with the description file's name.
void cmd_modify(Session& s, const char* rest);
