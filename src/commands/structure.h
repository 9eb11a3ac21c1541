// CREATE and MODIFY: tables from a structure description file.
#pragma once

void structure_read_description(const char* path, int create, const char* new_table_path);
