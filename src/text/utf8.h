// Text in UTF-8: the table's single-byte code page (from the language-driver
// mark in byte 29 of the header, or set by CODEPAGE:) and the conversion of
// texts from it, by a table lookup per byte. The code points of each code
// page are data in utf8_tables.cpp, written by scripts/make_codepages.py.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Table;

// The upper half (bytes 0x80 to 0xFF) of one code page as Unicode code
// points; the lower half is ASCII in all of them. U+FFFD stands for a byte
// the code page leaves undefined.
struct CodepageTable {
    uint16_t number;  // the Windows code page number (10000 up: Macintosh)
    const char* codec;
    uint16_t upper[128];
};
// A language-driver mark and its code page.
struct CodepageMark {
    unsigned char mark;
    uint16_t number;
};
extern const CodepageTable CODEPAGE_TABLES[];
extern const size_t CODEPAGE_TABLE_COUNT;
extern const CodepageMark CODEPAGE_MARKS[];
extern const size_t CODEPAGE_MARK_COUNT;

// Code pages for a table without a known mark: OEM United States, or
// Windows Latin 1 for a table switched to ANSI.
constexpr int CODEPAGE_DEFAULT_OEM = 437;
constexpr int CODEPAGE_DEFAULT_ANSI = 1252;

// The table of a code page number; nullptr when it is not one of them.
const CodepageTable* codepage_table(int number);
// The code page of a language-driver mark; 0 for none known.
int codepage_of_mark(unsigned char mark);
// The code page of a table's text: CODEPAGE: when given, else its mark,
// else the default for its ANSI switch.
int codepage_of_table(const Table* t);

// Per byte of a code page, the bytes written for it (at most 6 of them).
struct ByteMap {
    unsigned char length[256];
    char bytes[256][6];
    bool same[256];  // written as the byte itself
};
// The UTF-8 form of every byte of a code page (known to codepage_table).
const ByteMap& utf8_map(int number);
// The form of every byte inside a JSON string: UTF-8, with the quote, the
// backslash and the control characters escaped.
const ByteMap& json_map(int number);
// Appends the mapped form of every byte of `in` to `out`.
void bytemap_append(const ByteMap& map, std::string_view in, std::string& out);
