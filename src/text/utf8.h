// Text in UTF-8: the table's single-byte code page (from the language-driver
// mark in byte 29 of the header, or set by CODEPAGE:) and the conversion of
// texts from it, by a table lookup per byte. The code points of each code
// page are data in utf8_tables.cpp, written by scripts/make_codepages.py.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// Whether text in the code page can be converted: one of the built-in
// tables, or a page that iconv serves on this system (multibyte.h).
bool codepage_known(int number);
// The code page of a language-driver mark; 0 for none known.
int codepage_of_mark(unsigned char mark);
// The code page of a table's text: CODEPAGE: when given, else its mark,
// else the name in the .cpg file beside a table whose mark is 0, else the
// default for its ANSI switch.
int codepage_of_table(const Table* t);
// The code page named by the .cpg file beside the table (t.cpg or t.CPG);
// 0 when there is none or its name is not known.
int codepage_of_cpg(const Table* t);
// True when nothing names the table's code page (no CODEPAGE:, a mark of 0,
// no usable .cpg), so that codepage_of_table gives the default.
bool codepage_assumed(const Table* t);

// Per byte of a code page, the bytes written for it (at most 6 of them).
// A map is built whole before any text goes through it and is not changed
// afterwards (but for `high_seen`), so threads may share it.
struct ByteMap {
    unsigned char length[256] = {};
    char bytes[256][6] = {};
    bool same[256] = {};  // written as the byte itself
    // How bytes group into characters: one byte each; pairs led by the
    // bytes with a `lead` entry; or UTF-8 sequences.
    enum Kind : unsigned char { SINGLE, DOUBLE, UTF8 } kind = SINGLE;
    // DOUBLE: 1 + the row of a lead byte in `pairs`, 0 for a byte that
    // stands alone. A row holds the forms of the 256 trail bytes; a form of
    // length 0 is a pair that is no character.
    uint16_t lead[256] = {};
    struct Pair {
        unsigned char length;
        char bytes[7];
    };
    std::vector<Pair> pairs;
    // Set once a byte above 127 went through the map (see codepage_notice).
    mutable std::atomic<bool> high_seen{false};
};
// The UTF-8 form of every byte of a code page (codepage_known). Maps are
// built on first use and kept for the run: ask for them before worker
// threads start, and hand the workers the reference.
const ByteMap& utf8_map(int number);
// The form of every byte inside a JSON string: UTF-8, with the quote, the
// backslash and the control characters escaped.
const ByteMap& json_map(int number);
// Appends the mapped form of `in` to `out`. In a multi-byte code page a
// byte sequence that is no character becomes U+FFFD, and a character cut
// short by the end of `in` is left out.
void bytemap_append(const ByteMap& map, std::string_view in, std::string& out);
// The form of a code point below 0x10000 as a map holds it (json: escaped
// for a JSON string); returns its length, at most 6.
unsigned codepoint_form(unsigned cp, bool json, char* out);

// The line on standard error that says which code page was assumed for a
// table whose text has bytes above 127 and whose code page nothing names.
// codepage_notice_begin clears the map's record of such bytes before a
// table's records go through it; codepage_notice_end prints the line (once
// per table) when the map met one and the code page was assumed.
void codepage_notice_begin(const ByteMap& map);
void codepage_notice_end(Table* t, const ByteMap& map);
