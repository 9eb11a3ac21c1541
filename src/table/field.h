// Field values: rendering each type as text, reading it as a number and
// storing a new value, by the table's date and trim modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Table;

constexpr int32_t JULIAN_DAY_BASE = 1721059;

// DATE_MODE_ISO (DATE:iso) renders YYYY-MM-DD and YYYY-MM-DDThh:mm:ss and
// reads texts at the positions of DATE_MODE_YMD.
enum DateMode { DATE_MODE_ASIS = 0, DATE_MODE_DMY = 1, DATE_MODE_MDY = 2, DATE_MODE_YMD = 3, DATE_MODE_ISO = 4 };

extern const char* const DATE_FORMATS[8];
extern const char* const LOGICAL_WORDS[4];  // "TRUE ", "FALSE", "1", "0"

// Broken-down date or date-time; month counts from 0, year is the full year.
struct DateParts {
    int32_t second = 0;
    int32_t minute = 0;
    int32_t hour = 0;
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
};

// The value as text in t->field_text, valid until the next call.
const char* field_get_text(Table* t, int field);
double field_get_number(Table* t, int field);
// Stores a value: C, D, T, @ and L take the text; numeric types the number;
// memo types the text as content and the number as its length (<= 0: up to
// the first zero byte).
void field_set(Table* t, int field, const char* text, double number);
int field_is_numeric(const Table* t, int field);
double field_stored_number(const Table* t, int field);

struct FieldDesc;
enum PlainNumber { PLAIN_NONE, PLAIN_VALUE, PLAIN_TEXT };
// Whether the stored bytes p of an N or F field are a plain decimal text
// (PLAIN_VALUE: *value is exactly what the decimal conversion gives) that
// is moreover its own rendering (PLAIN_TEXT).
PlainNumber field_plain_number(const FieldDesc& d, const unsigned char* p, double* value);
// field_plain_number(...) == PLAIN_TEXT without working out the value;
// *zero tells whether it is a zero.
bool field_number_is_rendered(const FieldDesc& d, const unsigned char* p, bool* zero);
// The same test for the `length` stored bytes p of a field with `decimals`
// decimals, read from the end: the digits after the point (which stands
// where those digits leave it), the integer digits before it, a "-", and
// blanks up to the start. `from` is where the text starts after the blanks.
inline bool field_number_text(const unsigned char* p, size_t length, size_t decimals, size_t& from, bool& zero) {
    size_t end = length;  // the end of the integer digits
    unsigned digit_bits = 0;
    if (decimals > 0) {
        if (decimals >= length) return false;
        end = length - decimals - 1;
        if (p[end] != '.') return false;
        for (size_t k = end + 1; k < length; ++k) {
            const unsigned v = static_cast<unsigned>(p[k]) - '0';
            if (v > 9) return false;
            digit_bits |= v;
        }
    }
    size_t k = end;
    for (unsigned v; k > 0 && (v = static_cast<unsigned>(p[k - 1]) - '0') <= 9; --k) digit_bits |= v;
    const size_t int_start = k, int_digits = end - k;
    // Fifteen digits at most (the value is exact then).
    if (int_digits + decimals > 15) return false;
    if (k > 0 && p[k - 1] == '-') --k;
    from = k;
    while (k > 0)
        if (p[--k] != ' ') return false;
    zero = digit_bits == 0;
    // A width that leaves no room before the point holds no integer digits
    // (end is 0 then); otherwise at least one, without a leading zero.
    if (decimals > 0 && length - decimals == 1) return true;
    return int_digits >= 1 && (p[int_start] != '0' || int_digits == 1);
}
void field_set_char(Table* t, int field, const char* text);

// Visual FoxPro null bits. null_flags_layout finds _NullFlags and numbers
// the bits (table_read_fields keeps the result in Table::null_flags).
struct NullFlagsLayout null_flags_layout(const Table* t);
// Whether _NullFlags of the record (record_buffer when nullptr) marks the
// field as null.
bool field_null_flagged(const Table* t, int field, const unsigned char* record = nullptr);
// The bytes of the value a field holds: its width, but for a V or Q field
// whose length bit is set the count in its last byte (never more than the
// bytes before it). 0 for a field outside the record.
size_t field_stored_length(const Table* t, int field, const unsigned char* record = nullptr);
// Stores n bytes as the value of a V or Q field of record_buffer: a value
// shorter than the field gets its length in the last byte and its length
// bit set in _NullFlags (without a length bit the value fills the field,
// zero bytes after it); a longer one is cut. The field's null bit is
// cleared: it holds a value now. field_set stores a text so.
void field_set_stored(Table* t, int field, const char* bytes, size_t n);
// The value of a numeric field as a number text that keeps every digit it
// holds, in the syntax that JSON, SQL and PostgreSQL read: N and F as
// stored (exponent form included; blanks, a "+" and leading zeros dropped,
// "0" put before a leading point and after a trailing one), B and O
// doubles in the shortest form that reads back the same, I and + as
// integers, Y with its four decimals exact. Appends it to `out` and returns
// true; false (nothing appended) for a null: a blank N or F field, NaN, an
// infinity, or a text in which no number can be read. A text that only
// begins with a number gives that number, as every other reading of the
// field does.
bool field_exact_number(const Table* t, int field, const unsigned char* record, std::string& out);
void field_set_numeric(Table* t, int field, double number);
void field_set_date_text(Table* t, int field, const char* text);
void field_set_datetime_text(Table* t, int field, const char* text);
void field_set_datetime(Table* t, int field, int year, int month, int day, int hour, int minute, int second);
DateParts date_breakdown(Table* t, int field);
int date_is_valid(const DateParts& d);
int is_leap_year(int year);
