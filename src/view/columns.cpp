/*
 * Routes a column by comparing it with field_count: with 5 fields, column 4 goes to the field
 * functions and column 5, its index unshifted, to the SQL side.
 */
#include "view/columns.h"

#include "expr/sql.h"
#include "table/field.h"
#include "table/table.h"

int column_count(const Table* t) {
    const int n = sql_column_count(sql_columns_of(t));
    return n > 0 ? n : t->field_count;
}

int column_display_width(const Table* t, int column) {
    // Without SQL columns, an index past the fields takes no width.
    if (column >= t->field_count) return t->sql_columns ? 20 : 0;
    return field_display_width(t, column);
}

int column_is_numeric(const Table* t, int column) {
    if (column >= t->field_count) return sql_column_is_numeric(t, column);
    return field_is_numeric(t, column);
}

const char* column_text(Table* t, int column) {
    if (column >= t->field_count) return sql_column_text(t, column);
    return field_get_text(t, column);
}

double column_number(Table* t, int column) {
    // A computed column that is not numeric counts as 0; its text is never parsed here.
    if (column >= t->field_count) return sql_column_is_numeric(t, column) ? sql_column_number(t, column) : 0;
    return field_get_number(t, column);
}
