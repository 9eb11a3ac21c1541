// OEM and ANSI code pages: conversion of texts between the two and the case
// folding used by case-insensitive comparisons.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

struct Table;

// Explicit conversion of every output value (run_options.output_codepage).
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

// Convert the first `length` bytes of a text in place, through the current
// table's hook when one is set, else through the built-in table.
void codepage_oem_to_ansi(unsigned char* text, size_t length);
void codepage_ansi_to_oem(unsigned char* text, size_t length);
// Upper-cases a NUL-terminated text in place: a-z, and the OEM Cyrillic
// lower-case letters 0xA0-0xAF and 0xE0-0xEF to 0x80-0x8F and 0x90-0x9F.
void codepage_builtin_upper(unsigned char* text);
// Upper-cases a NUL-terminated text in place when the table's case switch is
// on, through the table's upper_case_hook when set.
void codepage_upper(Table* t, unsigned char* text);
// Stores a character list into one of the RunOptions lists unless already set.
void codepage_store_chars(const char* value, std::optional<std::string>& list);
// The list-based hooks: a byte of the one list (its first occurrence) becomes
// the byte at the same position of the other list, or "." where that list is
// shorter; other bytes, and the zero byte, stay.
void codepage_pair_oem_to_ansi(const unsigned char* src, unsigned char* dst, size_t length);
void codepage_pair_ansi_to_oem(const unsigned char* src, unsigned char* dst, size_t length);
// Upper-cases a NUL-terminated text in place: a-z to A-Z, a byte of
// Normal= to its partner in Uppercase= (unchanged where that list is shorter).
void codepage_pair_upper(unsigned char* text);
// Installs the table-driven hooks into a table when the lists are set.
void codepage_install_hooks(Table* t);
