#include "commands/sql.h"

#include "expr/sql.h"

void cmd_sql(Session&, const char* rest) { sql_execute(rest); }
