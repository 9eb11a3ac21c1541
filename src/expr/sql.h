// The SQL statement front end.
#pragma once

struct SqlColumns;

void sql_execute(const char* statement);
void sql_columns_free(SqlColumns* c);
// Number of computed columns (0 when none).
int sql_column_count(const SqlColumns* c);
