// The SQL statement front end.
#pragma once

struct SqlColumns;

void sql_execute(const char* statement);
void sql_columns_free(SqlColumns* c);
