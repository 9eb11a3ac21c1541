// Pieces the writers share: fields and values of the record in the table's
// buffer, and the small texts several formats write alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text/utf8.h"
#include "output/writer.h"
#include "table/field.h"
#include "table/table.h"

struct Table;

// Whether the table's layout is FIELDS (one line per field), not BROWSE.
bool layout_fields(const Table* t);
// The type letter of a column ('\0' for a computed column).
char column_type(const Table* t, int c);
// A field's name, or the alias of a computed column.
const char* column_name(const Table* t, int c);
// Visual FoxPro's system field that holds the null bits of a record.
bool is_null_flags_field(const Table* t, int i);
// The field's bytes in the record buffer (empty when they lie outside).
std::string_view field_bytes(const Table* t, int c);
// An N or F field of blanks or zero bytes only.
bool blank_number(const Table* t, int c);
// The stored letter of a logical field counts as true when it is T or Y.
bool logical_true(const Table* t, int c);
bool is_date_type(char type);
inline std::string_view trim_blanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}
// Whether the 8 stored bytes of a D field are the digits of a valid date.
// Every byte a digit and a month of the year with a day up to the 28th is
// valid at once; the later days go by the month's length.
bool stored_day_in_month(const unsigned char* p);
inline bool valid_stored_date(const unsigned char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    constexpr uint64_t HIGH = 0xF0F0F0F0F0F0F0F0u, DIGITS = 0x3030303030303030u;
    // 0x30 to 0x3F, and 0x30 to 0x39 when 6 more stays below 0x40.
    if ((x & HIGH) != DIGITS || ((x + 0x0606060606060606u) & HIGH) != DIGITS) return false;
    const int month = (p[4] - '0') * 10 + (p[5] - '0'), day = (p[6] - '0') * 10 + (p[7] - '0');
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= 28 || stored_day_in_month(p);
}
// Text for an HTML element or attribute: the four markup characters as
// entities, every other byte as it is.
void put_html_text(Sink& out, std::string_view s);
// A CSV value in double quotes, its double quotes doubled.
void put_csv_quoted(Sink& out, std::string_view s);

// Calls fn for every line of a memo text; lines end at runs of carriage
// returns and line feeds, and empty lines vanish.
template <typename Fn>
void for_each_line(std::string_view text, Fn fn) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        if (i > start) fn(text.substr(start, i - start));
    }
}

// ---- by the column plans (safe on worker threads) ------------------------------

// The text of a memo column under MEMO:text, as the general way has it: up
// to its first zero byte (whole under EXACT), in UTF-8 under UTF8, carriage
// returns dropped unless `keep_cr`.
const std::string& plan_memo_text(const SelectWork& work, const Table* t, const PlannedColumn& col,
                                  const unsigned char* rec, PlanScratch& sc, bool keep_cr);
// Bytes of a character value: bit 1 not a blank, bit 2 taken by the general
// way (a quote or CR to rewrite, a zero byte that ends the text), bit 3
// above 127 (its UTF-8 form differs).
constexpr unsigned char CSV_TEXT = 1, CSV_SPECIAL = 2, CSV_HIGH = 4;
constexpr auto CSV_BYTE_CLASS = [] {
    std::array<unsigned char, 256> a{};
    for (int b = 0; b < 256; ++b) a[b] = static_cast<unsigned char>((b == ' ' ? 0 : CSV_TEXT) | (b > 127 ? CSV_HIGH : 0));
    a['"'] |= CSV_SPECIAL;
    a['\r'] |= CSV_SPECIAL;
    a[0] |= CSV_SPECIAL;
    return a;
}();

// The classes of the bytes of a character value, or'ed together: eight
// bytes at a time where there are eight (the last word may overlap the one
// before it), the same as CSV_BYTE_CLASS byte by byte.
inline unsigned char byte_classes(const unsigned char* p, size_t width) {
    unsigned char seen = 0;
    if (width < 8) {
        for (size_t i = 0; i < width; ++i) seen |= CSV_BYTE_CLASS[p[i]];
        return seen;
    }
    constexpr uint64_t ONES = 0x0101010101010101u, TOPS = 0x8080808080808080u;
    // Nonzero when a byte of v is zero.
    auto zero_byte = [](uint64_t v) { return (v - ONES) & ~v & TOPS; };
    uint64_t text = 0, special = 0, all = 0;
    auto word = [&](size_t at) {
        uint64_t x;
        std::memcpy(&x, p + at, 8);
        text |= x ^ (ONES * ' ');
        special |= zero_byte(x) | zero_byte(x ^ (ONES * '"')) | zero_byte(x ^ (ONES * '\r'));
        all |= x;
    };
    size_t i = 0;
    for (; i + 8 <= width; i += 8) word(i);
    if (i < width) word(width - 8);
    return static_cast<unsigned char>((text ? CSV_TEXT : 0) | (special ? CSV_SPECIAL : 0) | (all & TOPS ? CSV_HIGH : 0));
}

// The part [from, to) of a character field's bytes that TRIM keeps: blanks
// cut at the end (TRIM:right), the start (TRIM:left) or both (TRIM:all), as
// the field's text has them.
inline void trim_span(const Table* t, const unsigned char* p, size_t& from, size_t& to) {
    const int mode = t->settings.trim_mode;
    if (mode == 1 || mode == 3)
        while (to > from && p[to - 1] == ' ') --to;
    if (mode == 2 || mode == 3)
        while (from < to && p[from] == ' ') ++from;
}

// Whether a plan can write dates in the table's date mode: as stored, or
// in ISO form.
inline bool plan_date_mode(const Table* t) {
    return t->settings.date_mode == DATE_MODE_ASIS || t->settings.date_mode == DATE_MODE_ISO;
}

// A valid stored date (YYYYMMDD) in the table's date mode: as stored, or
// as YYYY-MM-DD.
inline void put_stored_date(const Table* t, Sink& out, const unsigned char* p) {
    const char* d = reinterpret_cast<const char*>(p);
    if (t->settings.date_mode != DATE_MODE_ISO) {
        out.put(std::string_view(d, 8));
        return;
    }
    const char iso[10] = {d[0], d[1], d[2], d[3], '-', d[4], d[5], '-', d[6], d[7]};
    out.put(std::string_view(iso, 10));
}

// Character bytes as they stand, or in UTF-8 under UTF8.
inline void put_plain_text(const SelectWork& work, Sink& out, const unsigned char* p, size_t width) {
    std::string_view s(reinterpret_cast<const char*>(p), width);
    if (work.utf8)
        bytemap_append(*work.utf8, s, out.pending);
    else
        out.put(s);
}

// A stored number that is its own rendering: its text and whether it is zero.
inline bool rendered_number(const Table* t, const PlannedColumn& col, const unsigned char* p, std::string_view& text,
                            bool& zero) {
    const FieldDesc& f = t->fields[col.column];
    size_t from;
    if (!field_number_text(p, f.length, f.decimals, from, zero)) return false;
    text = std::string_view(reinterpret_cast<const char*>(p), f.length);
    return true;
}
