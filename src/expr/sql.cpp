#include "expr/sql.h"

// The SQL front end is not built yet.
void sql_execute(const char*) {}
void sql_columns_free(SqlColumns*) {}
int sql_column_count(const SqlColumns*) { return 0; }
