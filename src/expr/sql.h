// Computed SQL columns: "expression AS alias" of an SQL=SELECT column list
// (the statement itself is view/select.h).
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

// Calls fn with each piece of the text between runs of separator characters.
template <class Fn>
void for_each_piece(std::string_view text, std::string_view separators, Fn fn) {
    size_t i = 0;
    while ((i = text.find_first_not_of(separators, i)) != std::string_view::npos) {
        size_t end = text.find_first_of(separators, i);
        if (end == std::string_view::npos) end = text.size();
        fn(text.substr(i, end - i));
        i = end;
    }
}

// The table's computed columns, or nullptr.
inline SqlColumns* sql_columns_of(const Table* t) { return static_cast<SqlColumns*>(t->sql_columns.get()); }

// Stores a computed column in the first free slot from field_count up: its
// column index, or -1 (no sql_columns, an empty alias or expression, no free slot).
int sql_add_computed(Table* t, std::string_view alias, std::string_view expression);
// The slot holding exactly this alias and expression, or -1.
int sql_computed_slot(const Table* t, std::string_view alias, std::string_view expression);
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
