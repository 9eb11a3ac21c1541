// Pieces of a psql script: quoted identifiers and values in COPY's text
// format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// An identifier in double quotes, a double quote inside doubled. A zero
// byte, which no identifier can hold, is left out.
void pg_quote_identifier(std::string& out, std::string_view name);
// A text value of a COPY text-format line: backslash, tab, line feed and
// carriage return escaped (\\, \t, \n, \r). PostgreSQL text cannot hold a
// zero byte: each is left out and counted in `dropped_nul`.
void pg_copy_text(std::string& out, std::string_view text, size_t& dropped_nul);
// Bytes for a bytea column of a COPY line: the hex form "\x0a1b..." with
// its backslash escaped for COPY ("\\x0a1b...").
void pg_copy_bytea(std::string& out, std::string_view bytes);
