// The SQL statement front end: SQL=SELECT ... FROM ... [WHERE ...] [ORDER BY ...].
//
// A statement is translated into the program's own machinery: the column
// list rearranges the table's field_map and may define computed columns
// (expression AS alias, expr/sql.h), WHERE becomes a filter in the
// condition language, ORDER BY an order, and the command writes the result
// with the SELECT writer and the column list "!". INSERT, UPDATE, DELETE
// and CREATE TABLE are recognised and ignored; nothing prints a message.
#pragma once

#include <cstddef>
#include <string_view>

#include "table/scan.h"

struct Table;

// 0 when the statement was handled or ignored as a known verb, nonzero
// otherwise; *selected (when given) becomes true when a SELECT statement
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
