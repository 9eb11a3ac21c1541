// Table creation: writing a new table file (and its memo file).
#pragma once

#include <string>
#include <vector>

struct FieldDesc;

// Writes a new, empty table at path (created, or emptied when it exists):
// the fields with the widths their types have in the kind, the version byte
// by kind and memo need, and with `with_memo` an empty memo file when a
// field needs one. 1 when the table file was written completely; the memo
// file's own success is not part of the result.
int table_create(const char* path, const FieldDesc* fields, int field_count, int kind, int memo_block_size,
                 int with_memo);
// As table_create; *memo_result becomes 1 when the memo file was written,
// 0 when it was needed and could not be, -1 when none was written. The memo
// file is written at `memo_path` when it is given, else beside the table.
int table_create_with_memo(const char* path, const FieldDesc* fields, int field_count, int kind, int memo_block_size,
                           int with_memo, int* memo_result, const char* memo_path = nullptr);
// As table_create_with_memo, but the table and its memo file are written
// under fresh temporary names beside their names and renamed into place
// only when both are whole: a failure leaves no partial file, and the files
// at the names as they were. 1 on success; 0 (errno set, and the name of
// the file that failed in *failed when given) on a failure.
int table_create_whole(const char* path, const FieldDesc* fields, int field_count, int kind, int memo_block_size,
                       int with_memo, std::string* failed = nullptr);
// The bytes table_create writes (empty when the fields do not fit a header
// and a record); *needs_memo tells whether a field keeps its data in a memo file.
std::vector<unsigned char> table_create_image(const FieldDesc* fields, int field_count, int kind, bool* needs_memo);
// The kind of the memo file that table_create makes for a table of `kind`.
int table_create_memo_kind(int kind);
