// OEM and ANSI code pages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct Table;

void codepage_oem_to_ansi(unsigned char* text, size_t length);
void codepage_ansi_to_oem(unsigned char* text, size_t length);
void codepage_builtin_upper(unsigned char* text);
// Upper-cases a NUL-terminated text in place when the table's case switch is on.
void codepage_upper(Table* t, unsigned char* text);
// Stores a character list into one of the RunOptions lists unless already set.
void codepage_store_chars(const char* value, std::optional<std::string>& list);
// Installs the table-driven hooks into a table when the lists are set.
void codepage_install_hooks(Table* t);
void codepage_rewrite_table(int oem_to_ansi);
