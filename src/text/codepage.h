// OEM and ANSI code pages: conversion of texts between the two and the case
// folding used by case-insensitive comparisons.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

struct Table;

// Explicit conversion of every output value (the OEM/ANSI output switches).
enum CodepageDirection { CODEPAGE_KEEP = 0, CODEPAGE_TO_ANSI = 1, CODEPAGE_TO_OEM = 2 };

// The built-in tables, each the inverse of the other; bytes below 0x80 map
// to themselves. The upper half rotates four ranges (the Cyrillic letters of
// code pages 866 and 1251, the other upper-half bytes moved into the gaps):
//   OEM 0x80-0xAF -> ANSI 0xC0-0xEF      ANSI 0x80-0xAF -> OEM 0xB0-0xDF
//   OEM 0xB0-0xDF -> ANSI 0x80-0xAF      ANSI 0xB0-0xBF -> OEM 0xF0-0xFF
//   OEM 0xE0-0xEF -> ANSI 0xF0-0xFF      ANSI 0xC0-0xEF -> OEM 0x80-0xAF
//   OEM 0xF0-0xFF -> ANSI 0xB0-0xBF      ANSI 0xF0-0xFF -> OEM 0xE0-0xEF
extern const std::array<unsigned char, 256> OEM_TO_ANSI_TABLE;
extern const std::array<unsigned char, 256> ANSI_TO_OEM_TABLE;

// Convert the first `length` bytes of a text in place, through the table's
// list maps when it has them, else (also for no table) the built-in table.
void codepage_oem_to_ansi(const Table* t, unsigned char* text, size_t length);
void codepage_ansi_to_oem(const Table* t, unsigned char* text, size_t length);
// Upper-cases a NUL-terminated text in place: a-z, and the OEM Cyrillic
// lower-case letters 0xA0-0xAF and 0xE0-0xEF to 0x80-0x8F and 0x90-0x9F.
void codepage_builtin_upper(unsigned char* text);
// Upper-cases a NUL-terminated text in place when the table's case switch is
// on, through the table's upper-case map when it has one.
void codepage_upper(const Table* t, unsigned char* text);
// Stores a character list (cut to 255 bytes) unless the list is already set.
void codepage_store_chars(const char* value, std::optional<std::string>& list);
// Builds the table's list maps (t->settings.codepage_maps) from the character
// lists, each pair only when both of its lists are set:
//   TableOEM=/TableAnsi=  a byte of the one list (its first occurrence) becomes
//                         the byte at the same position of the other list, or
//                         "." where that list is shorter;
//   Normal=/Uppercase=    a-z to A-Z, a byte of Normal= to its partner in
//                         Uppercase= (unchanged where that list is shorter).
// Other bytes, and the zero byte, stay. The maps are complete when this
// returns: conversions only read them, on any thread.
void codepage_install_lists(Table* t, const std::optional<std::string>& table_oem,
                            const std::optional<std::string>& table_ansi, const std::optional<std::string>& normal,
                            const std::optional<std::string>& upper);
