// Columns as commands see them: indexes 0 .. field_count - 1 are the table's
// fields, indexes from field_count up its computed SQL columns (expr/sql.h).
// Commands, order keys and writers read values through these, so that the
// engine's field functions only ever see fields.
#pragma once

struct Table;

// The output column count of the last SELECT statement, else the field count.
int column_count(const Table* t);
// The width a column takes on the screen; 20 for a computed column.
int column_display_width(const Table* t, int column);
int column_is_numeric(const Table* t, int column);
// The value of the record in record_buffer, as text in t->field_text (valid
// until the next call) or as a number.
const char* column_text(Table* t, int column);
double column_number(Table* t, int column);
