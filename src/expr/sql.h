// The SQL statement front end: SQL=SELECT ... FROM ... [WHERE ...] [ORDER BY ...].
//
// A statement is translated into the program's own machinery: the column
// list rearranges the table's field_map and may define computed columns
// (expression AS alias), WHERE becomes a filter in the condition language,
// ORDER BY an order, and the result is written by the SELECT writer with
// the column list "!". INSERT, UPDATE, DELETE and CREATE TABLE are
// recognised and ignored; nothing prints a message.
//
// Column indexes 0 .. field_count - 1 are the table's fields; indexes from
// field_count up to SQL_MAX_COLUMNS - 1 are computed columns, held in the
// table's sql_columns. The view's column functions (view/columns.h) hand
// such indexes here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "expr/cond.h"

struct Table;

constexpr int SQL_MAX_COLUMNS = 2048;
// Separators of the column list.
constexpr char SQL_SEPARATORS[] = ";, \t\n\r";

// One computed column: "expression AS alias".
struct SqlColumnSlot {
    std::string alias;       // empty: the slot is free
    std::string expression;  // the token before AS
    bool sort_key = false;   // an ORDER or SORT key takes the column's whole text
    bool numeric = false;    // the expression names a numeric field
    // The expression prepared once for expansion against each record, and
    // the condition quotes it was prepared under.
    CondText prepared;
    bool is_prepared = false;
    char quotes[2] = {};
};

// The computed columns of a table (the Table's sql_columns).
struct SqlColumns : TableAttachment {
    int output_count = 0;                // output columns of the last SELECT statement
    std::vector<SqlColumnSlot> slots;    // SQL_MAX_COLUMNS, by column index; used from field_count up
    std::string expanded, scratch;       // work buffers reused for every record
};

// The table's computed columns, or nullptr.
inline SqlColumns* sql_columns_of(const Table* t) { return static_cast<SqlColumns*>(t->sql_columns.get()); }

// 0 when the statement was handled or ignored as a known verb, nonzero
// otherwise; *selected (when given) becomes true when a SELECT statement has
// built its column list.
int sql_run_statement(Table* t, const char* statement, const ScanSettings& threads, bool* selected = nullptr);
// SELECT, given the text after the verb: 0 on success; nonzero when FROM or
// the column list is missing.
int sql_select(Table* t, std::string_view text, const ScanSettings& threads, bool* selected = nullptr);
// Position of the keyword as a whole word (case ignored, bounded by blanks,
// tabs, line breaks or the ends of the text), or npos.
size_t sql_find_keyword(std::string_view text, std::string_view keyword);
// Places the column at output position i of field_map: 1 when it now stands
// there, 0 when it stands at an earlier position already.
int sql_add_column(Table* t, int position, int column);
// Stores a computed column in the first free slot from field_count up: its
// column index, or -1 (no sql_columns, an empty alias or expression, no free slot).
int sql_add_computed(Table* t, std::string_view alias, std::string_view expression);
// Creates the table's sql_columns when it has none.
SqlColumns* sql_columns_create(Table* t);

// The column index (>= field_count) of the first computed column whose alias
// is `name`, case ignored; -1 when there is none or the table has no
// computed columns.
int sql_column_index(const Table* t, const char* name);
// The alias of a computed column ("" when the index names none).
const char* sql_column_alias(const Table* t, int column);
// 1 when the column's expression names a numeric field.
int sql_column_is_numeric(const Table* t, int column);
// The computed value for the record in record_buffer, or 0.
double sql_column_number(Table* t, int column);
// The computed text for the record in record_buffer, in field_text.
const char* sql_column_text(Table* t, int column);

// The output column count of the last SELECT statement (0 when none).
int sql_column_count(const SqlColumns* c);
