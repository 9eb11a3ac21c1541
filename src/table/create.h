// Table creation: writing a new table file (and its memo file).
#pragma once

struct FieldDesc;

int table_create(const char* path, const FieldDesc* fields, int field_count, int kind, int memo_block_size,
                 int with_memo);
void make_command(const char* rest);
void type_command(const char* rest);
