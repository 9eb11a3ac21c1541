/*
 * Runs a statement on the session's table and passes control to cmd_select only when it succeeded
 * and set the selected flag.
 */
#include "commands/sql.h"

#include <cstdio>

#include "commands/output.h"
#include "expr/sql.h"
#include "table/table.h"
#include "view/select.h"

// With no computed columns, the count printed is the table's own field count.
void cmd_sql(Session& s, const char* rest) {
    Table* t = s.table;
    if (!t) return;
    bool selected = false;
    if (sql_run_statement(t, rest, s.options.threads, &selected) != 0) return;
    if (!selected) return;
    const int computed = sql_column_count(sql_columns_of(t));
    std::printf("%d\n", computed > 0 ? computed : t->field_count);
    cmd_select(s, "!");
}
