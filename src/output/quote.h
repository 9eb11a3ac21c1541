// Names and texts written into SQL statements and xBase program code, in
// forms that cannot end their quoting or their command early. Each appends
// to `out`.
#pragma once

#include <string>
#include <string_view>

// Whether a name is made of ASCII letters, digits and underscores only.
bool quote_plain_identifier(std::string_view s);
// A name from the table inside double quotes: the double quote doubled and
// the `escape` character (ESCAPE; 0: none) doubled.
void quote_sql_name(std::string& out, std::string_view s, char escape);
// A column name: bare when it is a plain identifier, else as quote_sql_name.
void quote_sql_column(std::string& out, std::string_view s, char escape);
// An xBase string literal: between a delimiter ("...", '...' or [...]) that
// the text does not contain, else joined from pieces with chr().
void quote_xbase_literal(std::string& out, std::string_view s);
// A name in program code, where no quoting exists: a line break would start
// a command of its own, so it is written as "_".
void quote_xbase_name(std::string& out, std::string_view s);
// A field name in an xBase command: an ASCII character other than a letter,
// a digit or "_" (blanks, punctuation, "&" macros, "&&" comments, line
// breaks) is written as "_"; bytes above 0x7F stay.
void quote_xbase_identifier(std::string& out, std::string_view s);
