// Field values: how each type letter lies in the record, renders as text,
// reads as a number and takes a new value.
//
// Stored forms (little-endian unless said otherwise):
//   TYPE    WIDTH  FORM
//   C       16-bit text, blank-padded
//   N F     len    decimal text right-aligned, `decimals` digits after "."
//   L       1      T F Y N, or a blank for unknown
//   D       8      YYYYMMDD
//   T       14     YYYYMMDDhhmmss
//   T       8      int32 day number (JULIAN_DAY_BASE + day of the era), int32 ms of day
//   @       8/14   not decoded
//   M G     10     block number as text; 4: int32 block; SIx tables: 10-byte pointer
//   B       8      IEEE double; width 10: memo pointer as M
//   I +     4      int32; level 7: big-endian with the top bit inverted
//   Y       8      int64 amount * 10000
//   O       8      IEEE double, big-endian; sign bit set for values >= 0,
//                  all 64 bits inverted for negative values (level-7 order)
//
// Every access is clamped to the record buffer, so a damaged descriptor (an
// offset or width beyond the buffer) can never read or write outside it.
#include "table/field.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"

const char* const DATE_FORMATS[8] = {"%10s",
                                     "%02d.%02d.%04d",
                                     "%02d.%02d.%04d",
                                     "%04d.%02d.%02d",
                                     "%14s",
                                     "%02d.%02d.%04d %02d:%02d:%02d",
                                     "%02d.%02d.%04d %02d:%02d:%02d",
                                     "%04d.%02d.%02d %02d:%02d:%02d"};
const char* const LOGICAL_WORDS[4] = {"TRUE ", "FALSE", "1", "0"};

namespace {

const int MONTH_LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char EMPTY_TEXT[1] = {0};

// Character positions of the date parts in a date text, by date mode:
// {year, month, day} start positions (each part 2 characters, the year 4).
struct DatePositions {
    int year, month, day, hour, minute, second;
};
const DatePositions TEXT_POSITIONS[5] = {
    {0, 4, 6, 8, 10, 12},    // as stored: YYYYMMDDhhmmss
    {6, 3, 0, 11, 14, 17},   // dd.mm.yyyy hh:mm:ss
    {6, 0, 3, 11, 14, 17},   // mm.dd.yyyy hh:mm:ss
    {0, 5, 8, 11, 14, 17},   // yyyy.mm.dd hh:mm:ss
    {0, 5, 8, 11, 14, 17},   // yyyy-mm-ddThh:mm:ss
};

bool valid_index(const Table* t, int i) {
    return i >= 0 && i < t->field_count && t->record_buffer.size() >= static_cast<size_t>(RECORD_BUFFER_SIZE) &&
           t->field_text.size() >= static_cast<size_t>(FIELD_TEXT_SIZE);
}

int mode_of(const Table* t) {
    int m = t->settings.date_mode;
    return m >= 0 && m <= DATE_MODE_ISO ? m : 0;
}

// The field's bytes in the record buffer, clamped to the buffer.
struct Span {
    unsigned char* p;
    size_t width;
};

Span span_of(const Table* t, int i) {
    auto* buf = const_cast<unsigned char*>(t->record_buffer.data());
    size_t off = t->fields[i].offset;
    size_t w = static_cast<size_t>(field_width(t, i));
    size_t size = t->record_buffer.size();
    if (off >= size) return {buf, 0};
    if (w > size - off) w = size - off;
    return {buf + off, w};
}

// atoi over characters [from, from + n) of a text of `len` characters (n is
// at most 4): leading white space, an optional sign, then digits up to the
// first other character, as the standard conversion reads them.
int text_part(const char* text, size_t len, size_t from, size_t n) {
    size_t end = std::min(len, from + n), i = from;
    while (i < end && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int value = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

int month_length(int month0, int year) {
    if (month0 < 0 || month0 > 11) return 0;
    return month0 == 1 && is_leap_year(year) ? 29 : MONTH_LENGTHS[month0];
}

// Days from 1970-01-01 to a proleptic Gregorian date (month from 1).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil.
void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Day number of 1 January of year 0 is JULIAN_DAY_BASE + 1; this is the
// offset between day numbers and days_from_civil.
const int64_t DAY_NUMBER_AT_EPOCH = JULIAN_DAY_BASE + 1 - days_from_civil(0, 1, 1);
// The day number after 31 December 9999: values from here on are not decoded.
constexpr int32_t DAY_NUMBER_LIMIT = 5373485;

int32_t get_i32le(const unsigned char* p) { return static_cast<int32_t>(get_le32(p)); }

uint64_t get_u64le(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t get_u64be(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}
void put_u64le(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_u64be(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

constexpr uint64_t SIGN_BIT = 0x8000000000000000ull;

double level7_double(const unsigned char* p) {
    uint64_t v = get_u64be(p);
    if (v & SIGN_BIT) return std::bit_cast<double>(v & ~SIGN_BIT);
    return -std::bit_cast<double>(~v & ~SIGN_BIT);
}

uint64_t level7_double_bits(double x) {
    if (x < 0) return ~(std::bit_cast<uint64_t>(-x) | SIGN_BIT);
    return std::bit_cast<uint64_t>(x) | SIGN_BIT;
}

int32_t get_integer(const Table* t, const unsigned char* p) {
    if (t->level7) return static_cast<int32_t>(get_be32(p) ^ 0x80000000u);
    return get_i32le(p);
}

void put_integer(const Table* t, unsigned char* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    if (t->level7)
        put_be32(p, u ^ 0x80000000u);
    else
        put_le32(p, u);
}

// The field's bytes as text, trimmed by the trim mode (as field_raw_text
// does, within the record buffer).
const char* raw_text(Table* t, int i, size_t stored = SIZE_MAX) {
    Span s = span_of(t, i);
    char* out = t->field_text.data();
    size_t width = std::min({s.width, stored, static_cast<size_t>(FIELD_TEXT_SIZE - 1)});
    std::memcpy(out, s.p, width);
    out[width] = 0;
    int mode = t->settings.trim_mode;
    if (mode == 1 || mode == 3)
        while (width > 0 && out[width - 1] == ' ') out[--width] = 0;
    if (mode == 2 || mode == 3) {
        size_t lead = 0;
        while (lead < width && out[lead] == ' ') ++lead;
        if (lead) std::memmove(out, out + lead, width - lead + 1);
    }
    return out;
}

// Writes `n` blanks and a NUL into the field text.
const char* blank_text(Table* t, size_t n) {
    char* out = t->field_text.data();
    std::memset(out, ' ', n);
    out[n] = 0;
    return out;
}

// Builds "%<width>.<decimals>f" into fmt.
void number_format(char* fmt, size_t size, int width, int decimals) {
    std::snprintf(fmt, size, "%%%d.%df", width, decimals);
}

// Renders the date parts by the table's date format for `mode` (1..3), or
// in the fixed ISO 8601 form (mode 4). The format's separator (set by DATE
// with one character) is taken as a plain character: it never becomes part
// of a printf format.
const char* render_date(Table* t, const DateParts& d, int mode, bool with_time) {
    if (mode == DATE_MODE_ISO) {
        char* iso = t->field_text.data();
        if (with_time)
            std::snprintf(iso, FIELD_TEXT_SIZE, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month + 1, d.day, d.hour,
                          d.minute, d.second);
        else
            std::snprintf(iso, FIELD_TEXT_SIZE, "%04d-%02d-%02d", d.year, d.month + 1, d.day);
        return iso;
    }
    const std::string& format = t->date_formats[mode + (with_time ? 4 : 0)];
    const char sep = format.size() > 9 ? format[4] : '.';
    char* out = t->field_text.data();
    int month = d.month + 1;
    int a = d.day, b = month, c = d.year;  // mode 1
    if (mode == DATE_MODE_MDY) {
        a = month;
        b = d.day;
    } else if (mode == DATE_MODE_YMD) {
        a = d.year;
        c = d.day;
    }
    const char* parts = mode == DATE_MODE_YMD ? "%04d%c%02d%c%02d" : "%02d%c%02d%c%04d";
    int n = std::snprintf(out, FIELD_TEXT_SIZE, parts, a, sep, b, sep, c);
    if (with_time && n > 0 && n < FIELD_TEXT_SIZE)
        std::snprintf(out + n, static_cast<size_t>(FIELD_TEXT_SIZE - n), " %02d:%02d:%02d", d.hour, d.minute, d.second);
    return out;
}

// A memo pointer holds no memo.
bool memo_pointer_empty(const Table* t, int i) {
    Span s = span_of(t, i);
    if (table_version(t) == 0xE5) {
        for (size_t k = 0; k < s.width && k < 10; ++k)
            if (s.p[k]) return false;
        return true;
    }
    if (field_width(t, i) == 4) {
        if (s.width < 4) return true;
        // All zero bytes is the blank value of a 4-byte pointer in every
        // table, also in level 7 where block 0 is stored as 80 00 00 00.
        if (get_le32(s.p) == 0) return true;
        return get_integer(t, s.p) == 0;
    }
    return field_stored_number(t, i) == 0;
}

bool is_numeric_type(char type, int length) {
    switch (type) {
        case '+': case 'F': case 'I': case 'N': case 'O': case 'Y': return true;
        case 'B': return length == 8;
        default: return false;
    }
}

}  // namespace

int is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int date_is_valid(const DateParts& d) {
    if (d.second > 59 || d.minute > 59 || d.hour > 23) return -1;
    if (d.month < 0 || d.month > 11) return -1;
    if (d.day < 1 || d.day > month_length(d.month, d.year)) return -1;
    if (d.year > 9999) return -1;
    return 0;
}

DateParts date_breakdown(Table* t, int i) {
    DateParts d;
    if (!valid_index(t, i)) return d;
    const FieldDesc& f = t->fields[i];
    Span s = span_of(t, i);
    if (f.type == 'T' && field_width(t, i) == 8) {
        if (s.width < 8) return d;
        int32_t day_number = get_i32le(s.p);
        int32_t ms = get_i32le(s.p + 4);
        if (day_number >= DAY_NUMBER_LIMIT) return d;
        int64_t n = static_cast<int64_t>(day_number) - JULIAN_DAY_BASE;
        if (n > 0) {
            int64_t y;
            civil_from_days(n - 1 + days_from_civil(0, 1, 1), y, d.month, d.day);
            d.year = static_cast<int32_t>(y);
            d.month -= 1;
        } else {
            d.day = static_cast<int32_t>(n);  // year 0, January, day not above 0
        }
        int32_t sec = ms / 1000;
        d.hour = sec / 3600;
        d.minute = (sec % 3600) / 60;
        d.second = sec % 60;
        return d;
    }
    const char* text = reinterpret_cast<const char*>(s.p);
    size_t len = s.width;
    d.year = text_part(text, len, 0, 4);
    d.month = text_part(text, len, 4, 2) - 1;
    d.day = text_part(text, len, 6, 2);
    if (f.type == 'T' || f.type == '@') {
        d.hour = text_part(text, len, 8, 2);
        d.minute = text_part(text, len, 10, 2);
        d.second = text_part(text, len, 12, 2);
    }
    return d;
}

const double POWERS_OF_TEN[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A stored number text in its plain form: blanks, an optional "-", digits,
// and a point with exactly `decimals` digits, at most 15 digits in all. Its
// mantissa is below 2^53 and the power of ten is exact, so their quotient is
// the correctly rounded double that the decimal conversion gives. When the
// text is also right-aligned without a leading zero (the rendering drops the
// one "0" before the point only when the width leaves no room for it), its
// rendering by "%<length>.<decimals>f" is the stored text itself.
PlainNumber field_plain_number(const FieldDesc& d, const unsigned char* p, double* value) {
    size_t n = d.length, i = 0;
    while (i < n && p[i] == ' ') ++i;
    bool negative = i < n && p[i] == '-';
    if (negative) ++i;
    size_t int_start = i;
    int digits = 0, fraction = -1;
    // Fifteen digits at most, so the integer is exact as a double too.
    uint64_t mantissa = 0;
    for (; i < n; ++i) {
        if (p[i] >= '0' && p[i] <= '9') {
            mantissa = mantissa * 10 + static_cast<uint64_t>(p[i] - '0');
            ++digits;
            if (fraction >= 0) ++fraction;
        } else if (p[i] == '.' && fraction < 0 && d.decimals > 0) {
            fraction = 0;
        } else {
            return PLAIN_NONE;
        }
    }
    if (digits == 0 || digits > 15 || fraction != (d.decimals > 0 ? d.decimals : -1)) return PLAIN_NONE;
    double v = static_cast<double>(mantissa) / POWERS_OF_TEN[d.decimals];
    *value = negative ? -v : v;
    size_t int_digits = static_cast<size_t>(digits - (fraction > 0 ? fraction : 0));
    bool tight = d.decimals > 0 && d.length - d.decimals == 1;
    bool same_text;
    if (tight)
        same_text = int_digits == 0 && !negative;
    else
        same_text = int_digits >= 1 && (p[int_start] != '0' || int_digits == 1);
    return same_text ? PLAIN_TEXT : PLAIN_VALUE;
}

bool field_number_is_rendered(const FieldDesc& d, const unsigned char* p, bool* zero) {
    size_t from;
    return field_number_text(p, d.length, d.decimals, from, *zero);
}

double field_stored_number(const Table* t, int i) {
    if (!valid_index(t, i)) return 0;
    Span s = span_of(t, i);
    const FieldDesc& f = t->fields[i];
    double plain;
    if (f.type != 'C' && s.width >= f.length && field_plain_number(f, s.p, &plain) != PLAIN_NONE) return plain;
    char text[257];
    size_t n = t->fields[i].length;  // the 8-bit length, also for C fields
    if (n > s.width) n = s.width;
    std::memcpy(text, s.p, n);
    text[n] = 0;
    return std::atof(text);
}

int field_is_numeric(const Table* t, int i) {
    if (i < 0 || i >= t->field_count) return 0;
    return is_numeric_type(t->fields[i].type, field_width(t, i));
}

const char* field_get_text(Table* t, int i) {
    if (!valid_index(t, i)) {
        if (t->field_text.empty()) return EMPTY_TEXT;
        t->field_text[0] = 0;
        return t->field_text.data();
    }
    const FieldDesc& f = t->fields[i];
    char* out = t->field_text.data();
    Span s = span_of(t, i);
    int mode = mode_of(t);
    char fmt[32];
    switch (f.type) {
        case 'C':
        case '0':
            return raw_text(t, i);
        case 'V':
        case 'Q':
            return raw_text(t, i, field_stored_length(t, i));
        case 'N':
        case 'F': {
            double plain;
            if (s.width >= f.length && field_plain_number(f, s.p, &plain) == PLAIN_TEXT) {
                std::memcpy(out, s.p, f.length);  // the rendering would print the same bytes
                out[f.length] = 0;
                return out;
            }
            number_format(fmt, sizeof fmt, f.length, f.decimals);
            int n = std::snprintf(out, FIELD_TEXT_SIZE, fmt, field_stored_number(t, i));
            if (f.decimals != 0 && f.length - f.decimals == 1 && n > 0 && out[0] == '0')
                std::memmove(out, out + 1, static_cast<size_t>(n));  // also moves the NUL
            return out;
        }
        case 'L':
            out[0] = s.width ? static_cast<char>(s.p[0]) : '\0';
            out[1] = 0;
            return out;
        case 'D': {
            DateParts d = date_breakdown(t, i);
            if (date_is_valid(d) != 0) return blank_text(t, mode == 0 ? 8 : 10);
            if (mode == 0) return raw_text(t, i);
            return render_date(t, d, mode, false);
        }
        case 'T': {
            DateParts d = date_breakdown(t, i);
            if (date_is_valid(d) != 0) return blank_text(t, mode == 0 ? 14 : 19);
            if (mode == 0) return raw_text(t, i);
            return render_date(t, d, mode, true);
        }
        case '@':
            if (mode == 0) return raw_text(t, i);
            return render_date(t, DateParts{}, mode, true);
        case 'I':
        case '+':
            std::snprintf(out, FIELD_TEXT_SIZE, "%10ld", s.width >= 4 ? static_cast<long>(get_integer(t, s.p)) : 0L);
            return out;
        case 'Y':
            std::snprintf(out, FIELD_TEXT_SIZE, "%24.4f", field_get_number(t, i));
            return out;
        case 'O':
            std::snprintf(out, FIELD_TEXT_SIZE, "%20.8f", s.width >= 8 ? level7_double(s.p) : 0.0);
            return out;
        case 'B':
            if (field_width(t, i) == 8) {
                number_format(fmt, sizeof fmt, 20, f.decimals);
                std::snprintf(out, FIELD_TEXT_SIZE, fmt, field_get_number(t, i));
                return out;
            }
            [[fallthrough]];
        case 'G':
        case 'M':
            std::snprintf(out, FIELD_TEXT_SIZE, "%-10s", memo_pointer_empty(t, i) ? "Empty memo" : "Full memo");
            return out;
        default:
            out[0] = 0;
            return out;
    }
}

double field_get_number(Table* t, int i) {
    if (!valid_index(t, i)) return 0;
    Span s = span_of(t, i);
    switch (t->fields[i].type) {
        case 'I':
        case '+':
            return s.width >= 4 ? get_integer(t, s.p) : 0;
        case 'B':  // only the double of width 8 has a number, not a memo pointer
            return field_width(t, i) == 8 && s.width >= 8 ? std::bit_cast<double>(get_u64le(s.p)) : 0;
        case 'N':
        case 'F':
            return field_stored_number(t, i);
        case 'O': {
            if (s.width < 8) return 0;
            double v = level7_double(s.p);
            return std::isfinite(v) ? v : 0;
        }
        case 'Y':
            return s.width >= 8 ? static_cast<double>(static_cast<int64_t>(get_u64le(s.p))) / 10000 : 0;
        default:
            return 0;
    }
}

void field_set_char(Table* t, int i, const char* text) {
    if (!valid_index(t, i) || !text) return;
    Span s = span_of(t, i);
    size_t n = std::strlen(text);
    std::memcpy(s.p, text, n < s.width ? n : s.width);
}

void field_set_numeric(Table* t, int i, double number) {
    if (!valid_index(t, i)) return;
    // A value that is not finite prints as a word, never as a number that
    // fits; the field keeps its value.
    if (!std::isfinite(number)) return;
    const FieldDesc& f = t->fields[i];
    Span s = span_of(t, i);
    int length = f.length;
    int decimals = f.decimals;
    char text[1024];  // the widest: 309 integer digits, sign, ".", 255 decimals
    // The digits of "%<length>.<decimals>f": to_chars gives the same
    // correctly rounded fixed form, without parsing a format.
    std::to_chars_result r = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return;
    int n = static_cast<int>(r.ptr - text);
    if (n < length) {
        std::memmove(text + (length - n), text, static_cast<size_t>(n));
        std::memset(text, ' ', static_cast<size_t>(length - n));
        n = length;
    }
    const char* p = text;
    if (decimals == 0) {
        if (n > length) return;
    } else {
        if (length - decimals == 1 && p[0] == '0') {
            ++p;
            --n;
        }
        const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(n)));
        if (!dot || dot - p >= length - decimals) return;
    }
    size_t copy = static_cast<size_t>(length);
    if (copy > static_cast<size_t>(n)) copy = static_cast<size_t>(n);
    if (copy > s.width) copy = s.width;
    std::memcpy(s.p, p, copy);
}

void field_set_datetime(Table* t, int i, int year, int month, int day, int hour, int minute, int second) {
    if (!valid_index(t, i)) return;
    const FieldDesc& f = t->fields[i];
    Span s = span_of(t, i);
    if (f.type == 'T' && field_width(t, i) == 8) {
        if (s.width < 8) return;
        // Months beyond the year roll over into the next years.
        int64_t m0 = static_cast<int64_t>(month) - 1;
        int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
        m0 -= (y - year) * 12;
        int64_t day_number = days_from_civil(y, m0 + 1, 1) + (static_cast<int64_t>(day) - 1) + DAY_NUMBER_AT_EPOCH;
        int64_t ms = static_cast<int64_t>(hour) * 3600000 + static_cast<int64_t>(minute) * 60000 +
                     static_cast<int64_t>(second) * 1000;
        put_le32(s.p, static_cast<uint32_t>(day_number));
        put_le32(s.p + 4, static_cast<uint32_t>(ms));
        return;
    }
    char text[96];
    int n = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
    if (f.type == 'D') {
        text[8 < n ? 8 : n] = 0;
        field_set_char(t, i, text);
    } else if (f.type == 'T' && n == 14) {
        field_set_char(t, i, text);
    }
}

void field_set_date_text(Table* t, int i, const char* text) {
    if (!valid_index(t, i) || !text) return;
    int mode = mode_of(t);
    size_t len = std::strlen(text);
    size_t limit = mode == 0 ? 8 : 10;
    if (len > limit) len = limit;
    const DatePositions& pos = TEXT_POSITIONS[mode];
    int year = text_part(text, len, pos.year, 4);
    int month = text_part(text, len, pos.month, 2);
    int day = text_part(text, len, pos.day, 2);
    if (month == 0 || day == 0) {
        field_blank(t, i);
        return;
    }
    field_set_datetime(t, i, year, month, day, 0, 0, 0);
}

void field_set_datetime_text(Table* t, int i, const char* text) {
    if (!valid_index(t, i) || !text) return;
    const DatePositions& pos = TEXT_POSITIONS[mode_of(t)];
    size_t len = std::strlen(text);
    int year = text_part(text, len, pos.year, 4);
    int month = text_part(text, len, pos.month, 2);
    int day = text_part(text, len, pos.day, 2);
    int hour = text_part(text, len, pos.hour, 2);
    int minute = text_part(text, len, pos.minute, 2);
    int second = text_part(text, len, pos.second, 2);
    if (month == 0 || day == 0) {
        field_blank(t, i);
        return;
    }
    if (t->fields[i].type == 'T') field_set_datetime(t, i, year, month, day, hour, minute, second);
}

void field_set(Table* t, int i, const char* text, double number) {
    if (!valid_index(t, i)) return;
    const FieldDesc& f = t->fields[i];
    Span s = span_of(t, i);
    if (!text) text = EMPTY_TEXT;
    switch (f.type) {
        case 'C':
            field_set_char(t, i, text);
            return;
        case 'N':
        case 'F':
            field_set_numeric(t, i, number);
            return;
        case 'L': {
            if (!s.width) return;
            char c = text[0];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            s.p[0] = (c == 'Y' || c == 'N' || c == 'F' || c == 'T') ? static_cast<unsigned char>(c) : ' ';
            return;
        }
        case 'D':
            field_set_date_text(t, i, text);
            return;
        case 'T':
        case '@':
            field_set_datetime_text(t, i, text);
            return;
        case 'I':
        case '+': {
            if (s.width < 4) return;
            // Out of range (and not a number at all) stores 0.
            int32_t v = number >= -2147483648.0 && number <= 2147483647.0 ? static_cast<int32_t>(number) : 0;
            put_integer(t, s.p, v);
            return;
        }
        case 'Y': {
            if (s.width < 8) return;
            double scaled = std::trunc(number * 10000);
            // Amounts beyond the 64-bit range (and not a number) store 0.
            int64_t v = scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0
                            ? static_cast<int64_t>(scaled)
                            : 0;
            put_u64le(s.p, static_cast<uint64_t>(v));
            return;
        }
        case 'O':
            if (s.width < 8) return;
            put_u64be(s.p, level7_double_bits(number));
            return;
        case 'B':
            if (field_width(t, i) == 8) {
                if (s.width < 8) return;
                put_u64le(s.p, std::bit_cast<uint64_t>(number));
                return;
            }
            if (!field_is_memo(t, i)) return;
            [[fallthrough]];
        case 'G':
        case 'M':
            if (number > 0 && number < 4294967296.0)
                memo_write(t, i, text, static_cast<size_t>(number));
            else
                memo_write_text(t, i, text);
            return;
        case 'V':
        case 'Q':
            field_set_stored(t, i, text, std::strlen(text));
            return;
        default:
            return;
    }
}

// ---- Visual FoxPro null bits and variable-length fields ----------------------

NullFlagsLayout null_flags_layout(const Table* t) {
    NullFlagsLayout l;
    for (int i = 0; i < t->field_count && l.field < 0; ++i)
        if (t->fields[i].type == '0' && strcasecmp(t->fields[i].name, "_NullFlags") == 0) l.field = i;
    if (l.field < 0) return l;
    l.length_bit.assign(t->field_count, -1);
    l.null_bit.assign(t->field_count, -1);
    int16_t bit = 0;
    for (int i = 0; i < t->field_count; ++i) {
        if (i == l.field) continue;
        if (t->fields[i].type == 'V' || t->fields[i].type == 'Q') l.length_bit[i] = bit++;
        if (t->fields[i].field_flags & FIELD_FLAG_NULLABLE) l.null_bit[i] = bit++;
    }
    return l;
}

namespace {

// Bit `bit` of the record's _NullFlags (false when the bits lie outside).
bool null_flags_bit(const Table* t, const unsigned char* record, int bit) {
    const NullFlagsLayout& l = t->null_flags;
    if (bit < 0 || l.field < 0) return false;
    const FieldDesc& f = t->fields[l.field];
    const size_t byte = static_cast<size_t>(bit) / 8;
    if (byte >= static_cast<size_t>(field_width(t, l.field)) || f.offset + byte >= t->record_buffer.size()) return false;
    return (record[f.offset + byte] >> (bit % 8)) & 1;
}

const unsigned char* record_or_buffer(const Table* t, const unsigned char* record) {
    return record ? record : t->record_buffer.data();
}

}  // namespace

bool field_null_flagged(const Table* t, int i, const unsigned char* record) {
    const NullFlagsLayout& l = t->null_flags;
    if (i < 0 || static_cast<size_t>(i) >= l.null_bit.size()) return false;
    return null_flags_bit(t, record_or_buffer(t, record), l.null_bit[i]);
}

size_t field_stored_length(const Table* t, int i, const unsigned char* record) {
    if (i < 0 || i >= t->field_count) return 0;
    const FieldDesc& f = t->fields[i];
    size_t w = static_cast<size_t>(field_width(t, i));
    if (f.offset >= t->record_buffer.size()) return 0;
    w = std::min(w, t->record_buffer.size() - f.offset);
    const NullFlagsLayout& l = t->null_flags;
    if ((f.type != 'V' && f.type != 'Q') || w == 0 || static_cast<size_t>(i) >= l.length_bit.size()) return w;
    const unsigned char* rec = record_or_buffer(t, record);
    if (!null_flags_bit(t, rec, l.length_bit[i])) return w;
    return std::min<size_t>(rec[f.offset + w - 1], w - 1);
}

namespace {

// Sets or clears bit `bit` of _NullFlags in record_buffer (none: nothing).
void set_null_flags_bit(Table* t, int bit, bool on) {
    const NullFlagsLayout& l = t->null_flags;
    if (bit < 0 || l.field < 0) return;
    const size_t byte = t->fields[l.field].offset + static_cast<size_t>(bit) / 8;
    if (static_cast<size_t>(bit) / 8 >= static_cast<size_t>(field_width(t, l.field)) || byte >= t->record_buffer.size()) return;
    const unsigned char mask = static_cast<unsigned char>(1u << (bit % 8));
    if (on)
        t->record_buffer[byte] |= mask;
    else
        t->record_buffer[byte] &= static_cast<unsigned char>(~mask);
}

}  // namespace

void field_set_stored(Table* t, int i, const char* bytes, size_t n) {
    if (!valid_index(t, i)) return;
    Span s = span_of(t, i);
    if (s.width == 0) return;
    const NullFlagsLayout& l = t->null_flags;
    const int bit = static_cast<size_t>(i) < l.length_bit.size() ? l.length_bit[i] : -1;
    // Without a length bit the value fills the field, zero bytes after it.
    const bool short_value = n < s.width && bit >= 0;
    n = std::min(n, short_value ? s.width - 1 : s.width);
    std::memset(s.p, 0, s.width);
    std::memcpy(s.p, bytes, n);
    if (short_value) s.p[s.width - 1] = static_cast<unsigned char>(n);
    set_null_flags_bit(t, bit, short_value);
    set_null_flags_bit(t, static_cast<size_t>(i) < l.null_bit.size() ? l.null_bit[i] : -1, false);
}

// ---- exact numbers -----------------------------------------------------------

namespace {

// The longest number at the start of s (after blanks and zero bytes), in
// JSON's syntax, appended to out; false when s begins with none.
bool append_number_text(std::string_view s, std::string& out) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\0')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    const size_t int_from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    std::string_view int_digits = s.substr(int_from, i - int_from);
    std::string_view fraction;
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        const size_t from = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        fraction = s.substr(from, i - from);
    }
    if (int_digits.empty() && fraction.empty()) return false;
    std::string_view exponent;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t digits = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        if (j > digits) exponent = s.substr(i, j - i);
    }
    while (int_digits.size() > 1 && int_digits[0] == '0') int_digits.remove_prefix(1);
    if (negative) out.push_back('-');
    if (int_digits.empty())
        out.push_back('0');
    else
        out.append(int_digits);
    if (point) {
        out.push_back('.');
        if (fraction.empty())
            out.push_back('0');
        else
            out.append(fraction);
    }
    out.append(exponent);
    return true;
}

bool append_double(double v, std::string& out) {
    if (!std::isfinite(v)) return false;
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
    return true;
}

}  // namespace

bool field_exact_number(const Table* t, int i, const unsigned char* record, std::string& out) {
    if (i < 0 || i >= t->field_count) return false;
    const FieldDesc& f = t->fields[i];
    const size_t w = field_stored_length(t, i, record);
    const unsigned char* p = record_or_buffer(t, record) + f.offset;
    switch (f.type) {
        case 'N':
        case 'F':
            return append_number_text(std::string_view(reinterpret_cast<const char*>(p), std::min<size_t>(w, f.length)), out);
        case 'B':
            return w == 8 && append_double(std::bit_cast<double>(get_u64le(p)), out);
        case 'O':
            return w >= 8 && append_double(level7_double(p), out);
        case 'I':
        case '+': {
            if (w < 4) return false;
            char text[16];
            auto r = std::to_chars(text, text + sizeof text, get_integer(t, p));
            out.append(text, r.ptr);
            return true;
        }
        case 'Y': {
            if (w < 8) return false;
            const int64_t v = static_cast<int64_t>(get_u64le(p));
            // The amount in ten-thousandths, without a rounding through a double.
            const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            char text[32];
            auto r = std::to_chars(text, text + sizeof text, magnitude / 10000);
            if (v < 0) out.push_back('-');
            out.append(text, r.ptr);
            unsigned fraction = static_cast<unsigned>(magnitude % 10000);
            if (fraction) {
                char digits[5] = {char('0' + fraction / 1000), char('0' + fraction / 100 % 10), char('0' + fraction / 10 % 10),
                                  char('0' + fraction % 10), 0};
                size_t n = 4;
                while (digits[n - 1] == '0') --n;
                out.push_back('.');
                out.append(digits, n);
            }
            return true;
        }
        default: return false;
    }
}
