// Field values: every type rendered as text, read as a number and stored,
// in every date mode; date breakdown and validity.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "support/dbf_builder.h"
#include "table/field.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Bytes from hex digits ("80 00 00 01"; blanks are ignored).
std::string H(const char* hex) {
    // A digit waits in hi until its partner arrives, and -1 means that none is waiting, so "80"
    // gives 8 * 16 + 0 = 128 as one byte. Because blanks are skipped without touching hi, they may
    // stand anywhere, even inside a pair.
    std::string out;
    int hi = -1;
    for (const char* p = hex; *p; ++p) {
        if (*p == ' ') continue;
        // Setting bit 0x20 folds upper-case letters to lower case, so 'F' and 'f' both give 15.
        // Nothing checks that the character is a hex digit, so callers must pass digits and blanks
        // alone.
        int v = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out += static_cast<char>(hi * 16 + v);
            hi = -1;
        }
    }
    // A last digit without a partner is dropped, so the text needs an even number of digits.
    return out;
}

// Shifting the bit pattern out from the low end gives little-endian bytes on any host. For example
// 3.25 is 0x400A000000000000 and comes out as six zero bytes, then 0A and 40.
std::string le_double(double v) {
    uint64_t u = std::bit_cast<uint64_t>(v);
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(u >> (8 * i));
    return s;
}

// A table of one field holding `stored` in its only record, opened and read.
struct OneField {
    TempDir d;
    // It stays null when the table cannot be opened, so a test has to assert on it before using
    // the other methods, which dereference it.
    Table* t = nullptr;
    // The whole path runs here: build the file, write it, open it and load record 0 into
    // record_buffer. After that a test can change the settings or the buffer and call the field
    // functions directly, without reading the record again.
    OneField(char type, int length, int decimals, const std::string& stored, unsigned char version = 0x03,
             bool level7 = false) {
        DbfBuilder b(version, level7);
        b.field("F", type, length, decimals).field("Z", 'C', 1);  // Z keeps unknown letters openable
        b.raw_record(stored);
        write_file(d / "t.dbf", b.bytes());
        t = table_open((d / "t.dbf").c_str(), 1);
        if (t) view_read(t, 0);
    }
    // A destructor body runs before the members are destroyed, so the table is released while the
    // directory object that holds its file still exists.
    ~OneField() { table_free(t); }
    std::string bytes() const {
        // Byte 0 of the record buffer is the delete flag and F is the first field, so its value
        // starts at byte 1. The string is built with an explicit length because binary values
        // contain zero bytes.
        return std::string(reinterpret_cast<const char*>(t->record_buffer.data()) + 1, field_width(t, 0));
    }
};

// One row gives the field's definition and its stored bytes, then the text and number expected
// from them. The two members with defaults stand last so that rows for a plain version 0x03 table
// can leave them out.
struct RenderCase {
    char type;
    int length, decimals;
    std::string stored;
    // Goes into settings.date_mode. As the rows show, 0 gives the digits without separators, 1
    // day.month.year, 2 month.day.year and 3 year.month.day. It has no effect on the expected text
    // of the other types' rows, which use 0.
    int mode;
    const char* text;
    // What field_get_number must return. It is 0 for dates, logicals, memos and characters, and
    // also for numeric bytes that hold no finite number.
    double number;
    unsigned char version = 0x03;
    bool level7 = false;
};

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

}  // namespace

// Text and number are checked from the same stored bytes, since the two readings can differ: a
// blank N field of 5.2 prints " 0.00" and an O field holding NaN prints "nan", yet both give the
// number 0.
TEST(FieldValue, RendersEveryTypeAsTextAndNumber) {
    // The second half counts milliseconds since midnight: 12 * 3600000 + 30 * 60000 + 15 * 1000 =
    // 45015000.
    const std::string day_2000 = le32(2451545) + le32(45015000);  // 2000-01-01 12:30:15
    // The hex rows show the byte forms. Y is a little-endian integer of ten-thousandths: 39 30 is
    // 0x3039 = 12345, hence 1.2345. Level 7 integers are big-endian with the sign bit flipped, so
    // 80 00 00 01 is 1. O is a big-endian double whose sign bit is flipped when positive and whose
    // bits are all inverted when negative: 2.5 is 40 04 and is stored as c0 04, while -2.5 is c0
    // 04 and is stored as 3f fb ff and so on.
    const RenderCase cases[] = {
        {'C', 10, 0, "Smith     ", 0, "Smith     ", 0},
        {'N', 8, 2, "   12.50", 0, "   12.50", 12.5},
        {'N', 8, 2, "12.5    ", 0, "   12.50", 12.5},  // taken as a number, printed in the field's format
        {'N', 5, 2, "     ", 0, " 0.00", 0},           // blank renders as zero
        {'N', 2, 1, ".5", 0, ".5", 0.5},               // length - decimals 1: the leading 0 goes
        {'N', 2, 1, "-1", 0, "-1.0", -1},               // wider than the field, as printed
        {'N', 10, 0, "       -42", 0, "       -42", -42},
        {'N', 3, 0, "abc", 0, "  0", 0},
        {'F', 6, 2, "  3.14", 0, "  3.14", 3.14},
        {'L', 1, 0, "T", 0, "T", 0},
        {'L', 1, 0, " ", 0, " ", 0},
        {'D', 8, 0, "20081231", 0, "20081231", 0},
        {'D', 8, 0, "20081231", 1, "31.12.2008", 0},
        {'D', 8, 0, "20081231", 2, "12.31.2008", 0},
        {'D', 8, 0, "20081231", 3, "2008.12.31", 0},
        {'D', 8, 0, "        ", 0, "        ", 0},
        {'D', 8, 0, "        ", 1, "          ", 0},
        {'D', 8, 0, "20080231", 0, "        ", 0},  // no such day
        {'D', 8, 0, "20080231", 3, "          ", 0},
        {'D', 8, 0, "20080010", 1, "          ", 0},  // month 00
        {'D', 8, 0, "20081301", 1, "          ", 0},  // month 13
        {'D', 8, 0, "20000229", 1, "29.02.2000", 0},
        {'D', 8, 0, "19000229", 1, "          ", 0},
        {'D', 8, 0, "00000229", 1, "29.02.0000", 0},  // year 0 is a leap year
        {'T', 14, 0, "20081231235959", 0, "20081231235959", 0},
        {'T', 14, 0, "20081231235959", 1, "31.12.2008 23:59:59", 0},
        {'T', 14, 0, "20081231235959", 2, "12.31.2008 23:59:59", 0},
        {'T', 14, 0, "20081231246000", 0, "              ", 0},
        {'T', 14, 0, "20081231235960", 3, "                   ", 0},
        {'T', 8, 0, day_2000, 3, "2000.01.01 12:30:15", 0},
        {'T', 8, 0, day_2000, 1, "01.01.2000 12:30:15", 0},
        {'T', 8, 0, std::string(8, '\0'), 0, "              ", 0},
        {'T', 8, 0, std::string(8, '\0'), 1, "                   ", 0},
        {'T', 8, 0, le32(5373484) + le32(0), 3, "9999.12.31 00:00:00", 0},
        {'T', 8, 0, le32(5373485) + le32(0), 3, "                   ", 0},
        {'T', 8, 0, le32(1721060) + le32(86399000), 3, "0000.01.01 23:59:59", 0},
        {'T', 8, 0, le32(2451604) + le32(0), 1, "29.02.2000 00:00:00", 0},
        {'T', 8, 0, le32(2451545) + le32(86400000), 3, "                   ", 0},  // hour 24
        {'@', 8, 0, "abcdefgh", 1, "00.01.0000 00:00:00", 0},
        {'@', 8, 0, "abcdefgh", 3, "0000.01.00 00:00:00", 0},
        {'@', 8, 0, "abcdefgh", 0, "abcdefgh", 0},
        {'I', 4, 0, H("05 00 00 00"), 0, "         5", 5},
        {'I', 4, 0, H("ff ff ff ff"), 0, "        -1", -1},
        {'I', 4, 0, H("00 00 00 80"), 0, "-2147483648", -2147483648.0},
        {'+', 4, 0, H("2a 00 00 00"), 0, "        42", 42},
        {'I', 4, 0, H("80 00 00 01"), 0, "         1", 1, 0x04, true},
        {'I', 4, 0, H("7f ff ff ff"), 0, "        -1", -1, 0x04, true},
        {'+', 4, 0, H("80 00 00 00"), 0, "         0", 0, 0x04, true},
        {'Y', 8, 0, H("39 30 00 00 00 00 00 00"), 0, "                  1.2345", 1.2345},
        {'Y', 8, 0, H("68 c5 ff ff ff ff ff ff"), 0, "                 -1.5000", -1.5},
        {'O', 8, 0, H("c0 04 00 00 00 00 00 00"), 0, "          2.50000000", 2.5},
        {'O', 8, 0, H("3f fb ff ff ff ff ff ff"), 0, "         -2.50000000", -2.5},
        {'O', 8, 0, H("80 00 00 00 00 00 00 00"), 0, "          0.00000000", 0},
        {'O', 8, 0, H("ff f8 00 00 00 00 00 00"), 0, "                 nan", 0},  // not finite: number 0
        {'B', 8, 2, le_double(3.25), 0, "                3.25", 3.25, 0x30},
        {'B', 8, 0, le_double(-7), 0, "                  -7", -7, 0x30},
        {'B', 10, 0, blanks(10), 0, "Empty memo", 0},
        {'B', 10, 0, "         7", 0, "Full memo ", 0},
        {'M', 10, 0, blanks(10), 0, "Empty memo", 0},
        {'M', 10, 0, "         0", 0, "Empty memo", 0},
        {'M', 10, 0, "        42", 0, "Full memo ", 0},
        {'G', 10, 0, "         1", 0, "Full memo ", 0},
        {'M', 10, 0, std::string(10, '\0'), 0, "Empty memo", 0, 0xE5},
        {'M', 10, 0, H("00 00 05 00 00 00 01 00 00 00"), 0, "Full memo ", 0, 0xE5},
        {'M', 4, 0, H("00 00 00 00"), 0, "Empty memo", 0, 0x30},
        {'M', 4, 0, H("05 00 00 00"), 0, "Full memo ", 0, 0x30},
        {'M', 4, 0, H("80 00 00 00"), 0, "Empty memo", 0, 0x04, true},
        {'M', 4, 0, H("00 00 00 00"), 0, "Empty memo", 0, 0x04, true},
        {'M', 4, 0, H("80 00 00 03"), 0, "Full memo ", 0, 0x04, true},
        {'P', 10, 0, "picture   ", 0, "", 0},
        {'0', 4, 0, "abcd", 0, "abcd", 0},
        {'X', 3, 0, "abc", 0, "", 0},
        {'Q', 3, 0, "abc", 0, "abc", 0},  // no _NullFlags: the whole field
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.length << "." << c.decimals << " mode " << c.mode
                                        << " text [" << c.text << "]");
        // A new table for every row keeps the settings and buffer of one case from reaching the
        // next.
        OneField f(c.type, c.length, c.decimals, c.stored, c.version, c.level7);
        ASSERT_NE(f.t, nullptr);
        // The mode is set after the record was loaded, which works because the text is made when
        // field_get_text is called.
        f.t->settings.date_mode = c.mode;
        EXPECT_STREQ(field_get_text(f.t, 0), c.text);
        EXPECT_DOUBLE_EQ(field_get_number(f.t, 0), c.number);
    }
}

// Unlike the character form, a binary date-time in mode 0 comes back as its eight raw bytes. The
// all-zero value is the exception: the table of rendered cases expects 14 blanks for it.
TEST(FieldValue, BinaryDateTimeInModeZeroShowsTheStoredBytes) {
    const std::string stored = le32(2451545) + le32(45015000);
    OneField f('T', 8, 0, stored);
    ASSERT_NE(f.t, nullptr);
    const char* text = field_get_text(f.t, 0);
    // The comparison goes by length because the value contains zero bytes: 2451545 is 0x00256859,
    // stored as 59 68 25 00, and a C string comparison would stop after three bytes.
    EXPECT_EQ(std::string(text, 8), stored);
}

TEST(FieldValue, TrimModesShapeCharacterText) {
    OneField f('C', 8, 0, "  ab c  ");
    ASSERT_NE(f.t, nullptr);
    // The index is the trim mode: 1 drops trailing blanks, 2 leading blanks and 3 both, so the
    // mode acts like two bits. The blank between "ab" and "c" stays in every mode.
    const char* expected[] = {"  ab c  ", "  ab c", "ab c  ", "ab c"};
    for (int mode = 0; mode < 4; ++mode) {
        f.t->settings.trim_mode = mode;
        EXPECT_STREQ(field_get_text(f.t, 0), expected[mode]) << mode;
    }
}

// Both text and number go to field_set, and the field's type decides which one counts: C, L and
// dates take the text, N, F and the binary numbers take the number. Rows leave the unused one
// empty or 0.
struct StoreCase {
    char type;
    int length, decimals;
    int mode;
    // Mostly filled with x so that the result tells a refused value from a stored one: a store
    // that is refused leaves the x bytes standing, while one that blanks or zeroes the field
    // replaces them.
    std::string before;
    const char* text;
    double number;
    std::string after;
    unsigned char version = 0x03;
    bool level7 = false;
};

TEST(FieldValue, StoresValuesAsTheTypeSays) {
    // Neither NaN nor infinity has a form that an N field can hold, so the old bytes stay. A
    // binary integer has no such refusal and stores 0 for NaN, as it does for 3000000000, which is
    // beyond 32 bits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string zero8(8, '\0');
    // An N value must fit whole: 3.14159 in 5.2 becomes " 3.14", but 1234.50 needs seven
    // characters and is refused. With one place before the decimals the leading zero is dropped,
    // so 0.5 in 3.2 is ".50", while -0.5 has no room for its sign. Integers and currency cut
    // instead of rounding: -7.9 is stored as -7, and 1.23456 as 12345 ten-thousandths, not 12346.
    const StoreCase cases[] = {
        {'C', 5, 0, 0, "xxxxx", "ab", 0, "abxxx"},  // the rest keeps its bytes
        {'C', 5, 0, 0, "xxxxx", "abcdefg", 0, "abcde"},
        {'C', 300, 0, 0, blanks(300), "z", 0, "z" + blanks(299)},
        {'N', 5, 2, 0, "xxxxx", "", 3.14159, " 3.14"},
        {'N', 5, 2, 0, "xxxxx", "", 1234.5, "xxxxx"},  // 1234.50 does not fit
        {'N', 5, 2, 0, "xxxxx", "", -9.99, "-9.99"},
        {'N', 4, 2, 0, "xxxx", "", -9.99, "xxxx"},
        {'N', 2, 1, 0, "xx", "", 0.5, ".5"},
        {'N', 2, 1, 0, "xx", "", 5.5, "xx"},
        {'N', 3, 2, 0, "xxx", "", 0.5, ".50"},
        {'N', 3, 2, 0, "xxx", "", -0.5, "xxx"},
        {'N', 3, 0, 0, "xxx", "", 999.6, "xxx"},  // rounds to 1000
        {'N', 3, 0, 0, "xxx", "", -99.4, "-99"},
        {'N', 3, 0, 0, "xxx", "", 999.4, "999"},
        {'N', 5, 0, 0, "xxxxx", "", 0, "    0"},
        {'N', 2, 3, 0, "xx", "", 0.1, "xx"},  // more decimals than length never fits
        {'N', 8, 2, 0, "xxxxxxxx", "", nan, "xxxxxxxx"},
        {'N', 8, 0, 0, "xxxxxxxx", "", inf, "xxxxxxxx"},
        {'F', 10, 4, 0, "xxxxxxxxxx", "", -1.5, "   -1.5000"},
        {'L', 1, 0, 0, "?", "yes", 0, "Y"},
        {'L', 1, 0, 0, "?", "t", 0, "T"},
        {'L', 1, 0, 0, "?", "False", 0, "F"},
        {'L', 1, 0, 0, "?", "n", 0, "N"},
        {'L', 1, 0, 0, "?", "1", 0, " "},
        {'L', 1, 0, 0, "?", "", 0, " "},
        {'D', 8, 0, 1, "xxxxxxxx", "31.12.2008", 0, "20081231"},
        {'D', 8, 0, 0, "xxxxxxxx", "20081231", 0, "20081231"},
        {'D', 8, 0, 0, "xxxxxxxx", "2008123199", 0, "20081231"},
        {'D', 8, 0, 2, "xxxxxxxx", "12/31/2008", 0, "20081231"},
        {'D', 8, 0, 3, "xxxxxxxx", "2008-12-31", 0, "20081231"},
        {'D', 8, 0, 1, "20010101", "00.00.0000", 0, "        "},
        {'D', 8, 0, 1, "20010101", "", 0, "        "},
        {'D', 8, 0, 1, "20010101", "1.2.2008", 0, "        "},  // month ".2" reads 0
        {'D', 8, 0, 1, "xxxxxxxx", "31.13.2008", 0, "20081331"},  // no range test
        {'D', 8, 0, 1, "xxxxxxxx", " 5.01.2008", 0, "20080105"},
        {'T', 14, 0, 1, blanks(14), "31.12.2008 23:59:58", 0, "20081231235958"},
        {'T', 14, 0, 3, blanks(14), "2008.12.31", 0, "20081231000000"},
        {'T', 14, 0, 0, blanks(14), "20081231235958", 0, "20081231235958"},
        {'T', 14, 0, 1, "20081231235958", "00.00.0000", 0, blanks(14)},
        {'T', 14, 0, 1, blanks(14), "31.13.2008 10:00:00", 0, "20081331100000"},  // no range test
        {'T', 8, 0, 3, zero8, "2000.01.01 12:30:15", 0, le32(2451545) + le32(45015000)},
        {'T', 8, 0, 1, zero8, "01.01.0000", 0, le32(1721060) + le32(0)},
        {'T', 8, 0, 1, zero8, "31.12.9999 23:59:59", 0, le32(5373484) + le32(86399000)},
        {'T', 8, 0, 1, "abcdefgh", "00.00.0000", 0, zero8},
        {'@', 8, 0, 1, "abcdefgh", "31.12.2008", 0, "abcdefgh"},
        {'@', 8, 0, 1, "abcdefgh", "00.00.0000", 0, zero8},
        {'I', 4, 0, 0, "xxxx", "", 3000000000.0, H("00 00 00 00")},
        {'I', 4, 0, 0, "xxxx", "", -7.9, H("f9 ff ff ff")},
        {'I', 4, 0, 0, "xxxx", "", 2147483647.0, H("ff ff ff 7f")},
        {'I', 4, 0, 0, "xxxx", "", -2147483648.0, H("00 00 00 80")},
        {'I', 4, 0, 0, "xxxx", "", nan, H("00 00 00 00")},
        {'+', 4, 0, 0, "xxxx", "", 42, H("2a 00 00 00")},
        {'I', 4, 0, 0, "xxxx", "", 1, H("80 00 00 01"), 0x04, true},
        {'I', 4, 0, 0, "xxxx", "", -1, H("7f ff ff ff"), 0x04, true},
        {'I', 4, 0, 0, "xxxx", "", 5, H("80 00 00 05"), 0x04, true},
        {'I', 4, 0, 0, "xxxx", "", -5, H("7f ff ff fb"), 0x04, true},
        {'Y', 8, 0, 0, "xxxxxxxx", "", 1.23456, H("39 30 00 00 00 00 00 00")},
        {'Y', 8, 0, 0, "xxxxxxxx", "", -1.5, H("68 c5 ff ff ff ff ff ff")},
        {'Y', 8, 0, 0, "xxxxxxxx", "", 1e300, zero8},
        {'O', 8, 0, 0, "xxxxxxxx", "", -2.5, H("3f fb ff ff ff ff ff ff")},
        {'O', 8, 0, 0, "xxxxxxxx", "", 2.5, H("c0 04 00 00 00 00 00 00")},
        {'O', 8, 0, 0, "xxxxxxxx", "", 0, H("80 00 00 00 00 00 00 00")},
        {'B', 8, 2, 0, "xxxxxxxx", "", 3.25, le_double(3.25), 0x30},
        {'B', 4, 0, 0, "xxxx", "", 3.25, "xxxx", 0x30},
        {'M', 10, 0, 0, "        42", "", 0, "        42"},  // an empty memo keeps the pointer
        {'P', 4, 0, 0, "xxxx", "abc", 1, "xxxx"},
        {'0', 4, 0, 0, "xxxx", "abc", 1, "xxxx"},
        {'X', 4, 0, 0, "xxxx", "abc", 1, "xxxx"},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.length << "." << c.decimals << " mode " << c.mode
                                        << " text [" << c.text << "] number " << c.number);
        // The table is opened on the old bytes, so whatever field_set leaves alone is still there
        // to compare.
        OneField f(c.type, c.length, c.decimals, c.before, c.version, c.level7);
        ASSERT_NE(f.t, nullptr);
        f.t->settings.date_mode = c.mode;
        field_set(f.t, 0, c.text, c.number);
        EXPECT_EQ(f.bytes(), c.after);
        EXPECT_EQ(f.t->record_buffer[0], ' ');  // the delete flag is never touched
    }
}

TEST(FieldValue, StoredNumbersReadBack) {
    struct {
        char type;
        int length, decimals;
        double value;
        bool level7;
    } cases[] = {
        {'I', 4, 0, -123456, false}, {'I', 4, 0, 2147483647, true}, {'I', 4, 0, -2147483648.0, true},
        {'Y', 8, 0, 123456789.1234, false}, {'O', 8, 0, -1e-300, false}, {'O', 8, 0, 1e300, false},
        {'B', 8, 3, -0.125, false}, {'N', 20, 4, -12345678.125, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
        OneField f(c.type, c.length, c.decimals, std::string(static_cast<size_t>(c.length), ' '), c.level7 ? 0x04 : 0x30,
                   c.level7);
        ASSERT_NE(f.t, nullptr);
        field_set(f.t, 0, "", c.value);
        EXPECT_DOUBLE_EQ(field_get_number(f.t, 0), c.value);
        EXPECT_TRUE(field_is_numeric(f.t, 0));
    }
}

// The letter alone does not settle the class of a B field: in the same kind of table, a B of 8
// bytes is a double and a B of 10 is a memo pointer. All rows use version 0x30 so that the length
// is what differs between those two.
TEST(FieldValue, NumericAndMemoClasses) {
    struct {
        char type;
        int length, decimals;
        bool numeric, memo;
    } cases[] = {
        {'N', 5, 0, true, false}, {'F', 5, 2, true, false}, {'I', 4, 0, true, false}, {'+', 4, 0, true, false},
        {'O', 8, 0, true, false}, {'Y', 8, 0, true, false}, {'B', 8, 2, true, false}, {'B', 10, 0, false, true},
        {'M', 10, 0, false, true}, {'G', 4, 0, false, true}, {'C', 5, 0, false, false}, {'D', 8, 0, false, false},
        {'L', 1, 0, false, false}, {'T', 8, 0, false, false},
    };
    for (const auto& c : cases) {
        OneField f(c.type, c.length, c.decimals, std::string(static_cast<size_t>(c.length), ' '), 0x30);
        ASSERT_NE(f.t, nullptr);
        EXPECT_EQ(field_is_numeric(f.t, 0), c.numeric) << c.type << c.length;
        EXPECT_EQ(field_is_memo(f.t, 0), c.memo) << c.type << c.length;
    }
    // OneField adds Z after F, so the valid indexes are 0 and 1. Index 2 is the first one past the
    // end and -1 lies before the start; both must give a neutral answer, not a read outside the
    // field array.
    OneField f('N', 5, 0, "    1");
    ASSERT_NE(f.t, nullptr);
    EXPECT_EQ(field_is_numeric(f.t, 2), 0);  // beyond the fields
    EXPECT_STREQ(field_get_text(f.t, 2), "");
    EXPECT_EQ(field_get_number(f.t, -1), 0);
}

TEST(FieldValue, DateBreakdownAndValidity) {
    OneField d('D', 8, 0, "20081231");
    ASSERT_NE(d.t, nullptr);
    // DateParts counts months from 0 and days from 1, so December 31 is month 11, day 31. Code
    // that passes the parts on to field_set_datetime has to add 1 to the month.
    DateParts p = date_breakdown(d.t, 0);
    EXPECT_EQ(p.year, 2008);
    EXPECT_EQ(p.month, 11);
    EXPECT_EQ(p.day, 31);
    EXPECT_EQ(p.hour, 0);

    OneField t('T', 14, 0, "19991130235958");
    ASSERT_NE(t.t, nullptr);
    p = date_breakdown(t.t, 0);
    EXPECT_EQ(p.year, 1999);
    EXPECT_EQ(p.month, 10);
    EXPECT_EQ(p.day, 30);
    EXPECT_EQ(p.hour, 23);
    EXPECT_EQ(p.minute, 59);
    EXPECT_EQ(p.second, 58);

    OneField blank('D', 8, 0, "        ");
    ASSERT_NE(blank.t, nullptr);
    // The blank month text reads as 0, and taking off 1 for the zero-based month leaves -1. That
    // puts the parts out of range, so the validity test rejects a blank date without a special
    // case here.
    p = date_breakdown(blank.t, 0);
    EXPECT_EQ(p.month, -1);
    EXPECT_EQ(date_is_valid(p), -1);

    struct {
        int year, month, day, hour, minute, second;
        // The expected return value is 0 for a valid date and -1 for an invalid one, so it must
        // not be used as a boolean.
        int valid;
    } cases[] = {
        {2000, 1, 29, 0, 0, 0, 0},   {1900, 1, 29, 0, 0, 0, -1},  {2004, 1, 29, 0, 0, 0, 0},
        {2001, 1, 28, 23, 59, 59, 0}, {2001, 0, 31, 24, 0, 0, -1}, {2001, 0, 31, 0, 60, 0, -1},
        {2001, 0, 31, 0, 0, 60, -1}, {2001, 3, 31, 0, 0, 0, -1},  {2001, 11, 31, 0, 0, 0, 0},
        {2001, 12, 1, 0, 0, 0, -1},  {2001, -1, 1, 0, 0, 0, -1},  {2001, 0, 0, 0, 0, 0, -1},
        {9999, 11, 31, 0, 0, 0, 0},  {10000, 0, 1, 0, 0, 0, -1},  {0, 1, 29, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        DateParts q;
        q.year = c.year;
        q.month = c.month;
        q.day = c.day;
        q.hour = c.hour;
        q.minute = c.minute;
        q.second = c.second;
        EXPECT_EQ(date_is_valid(q), c.valid) << c.year << "-" << c.month << "-" << c.day;
    }
    // Year 0 is divisible by 400 and so counts as a leap year, while 1900 is divisible by 100 but
    // not by 400 and does not.
    EXPECT_EQ(is_leap_year(0), 1);
    EXPECT_EQ(is_leap_year(1900), 0);
    EXPECT_EQ(is_leap_year(2000), 1);
    EXPECT_EQ(is_leap_year(2023), 0);
}

// The binary date-time day number, decoded by the year-by-year, month-by-month
// walk that defines it, agrees with the engine across the whole range, and
// storing the parts gives the same day number back.
TEST(FieldValue, BinaryDayNumbersAgreeWithTheCalendarWalk) {
    // Lengths for a common year. February is index 1, and the walk below replaces its 28 by 29 in
    // leap years.
    static const int months[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    OneField f('T', 8, 0, std::string(8, '\0'));
    ASSERT_NE(f.t, nullptr);
    // The range starts three days before the base, to cover numbers that lie before the calendar,
    // and stops before 5373485, the day after 9999-12-31. A step of 997 days is two years and
    // roughly nine months, so the samples move through the months while the loop stays short.
    for (int64_t dn = JULIAN_DAY_BASE - 3; dn < 5373485; dn += 997) {
        // The count is one-based: n = 1 is January 1 of year 0.
        int64_t n = dn - JULIAN_DAY_BASE;
        // The year is found first, then the month. Both loops compare with > so that the last day
        // stays in its period: n = 366 is December 31 of the leap year 0, and n = 367 becomes day
        // 1 of year 1. For n below 1 neither loop runs, so year and month stay 0 and the expected
        // day is n itself.
        int year = 0, month = 0;
        while (n > 0 && n > (is_leap_year(year) ? 366 : 365)) n -= is_leap_year(year++) ? 366 : 365;
        // For n = 60 in a leap year, 31 is taken off for January and 29 remains, which is not more
        // than February's 29 days: February 29.
        while (n > 0 && n > (month == 1 && is_leap_year(year) ? 29 : months[month])) {
            n -= month == 1 && is_leap_year(year) ? 29 : months[month];
            ++month;
        }
        // The day number and the milliseconds are placed straight into the buffer, in bytes 1 to 4
        // and 5 to 8 behind the delete flag, so the decoding is tested without help from the
        // storing code.
        std::memcpy(f.t->record_buffer.data() + 1, le32(static_cast<uint32_t>(dn)).data(), 4);
        std::memcpy(f.t->record_buffer.data() + 5, le32(3723000).data(), 4);  // 01:02:03
        DateParts p = date_breakdown(f.t, 0);
        ASSERT_EQ(p.year, year) << dn;
        ASSERT_EQ(p.month, month) << dn;
        ASSERT_EQ(p.day, n) << dn;
        EXPECT_EQ(p.hour, 1);
        EXPECT_EQ(p.minute, 2);
        EXPECT_EQ(p.second, 3);
        // The first sample, n = -3, is no calendar day, so it is checked for reading but has no
        // parts that could be stored.
        if (n < 1) continue;
        // Clearing the field first makes sure that the bytes compared below come from
        // field_set_datetime and are not left over from the memcpy.
        field_blank(f.t, 0);
        field_set_datetime(f.t, 0, year, month + 1, static_cast<int>(n), 1, 2, 3);
        EXPECT_EQ(f.bytes(), le32(static_cast<uint32_t>(dn)) + le32(3723000)) << dn;
    }
}

TEST(FieldValue, DateSeparatorsFollowTheTableFormats) {
    OneField f('D', 8, 0, "20081231");
    ASSERT_NE(f.t, nullptr);
    for (int i : {1, 2, 3, 5, 6, 7}) {
        // Characters 4 and 9 of a format are its two date separators; with a slash in both, mode 1
        // renders 31/12/2008.
        f.t->date_formats[i][4] = '/';
        f.t->date_formats[i][9] = '/';
    }
    f.t->settings.date_mode = 1;
    EXPECT_STREQ(field_get_text(f.t, 0), "31/12/2008");
    // Reading ignores the separators: parts are taken by position.
    field_set(f.t, 0, "01-02-2003", 0);
    EXPECT_EQ(f.bytes(), "20030201");
}

// Number and date texts are read without the standard conversions where
// their form allows; the results must be those of atof, printf and atoi.
TEST(FieldValue, FastReadingsAgreeWithTheStandardConversions) {
    // A fixed seed repeats the same texts on every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    // Signs, points, exponents, blanks and tabs are mixed in so that most texts are malformed or
    // only begin with a number. That is where a hand-written reader is most likely to part from
    // atof.
    const char alphabet[] = "0123456789 -.+e\t";
    struct Shape {
        int length, decimals;
    } shapes[] = {{1, 0}, {2, 1}, {3, 1}, {5, 2}, {8, 2}, {10, 0}, {12, 4}, {17, 3}, {20, 15}, {19, 2}};
    for (const Shape& sh : shapes) {
        OneField f('N', sh.length, sh.decimals, std::string(static_cast<size_t>(sh.length), ' '));
        ASSERT_NE(f.t, nullptr);
        // Texts are copied directly to the field's bytes. Going through field_set would normalise
        // them, and the odd forms would never reach the reader.
        unsigned char* p = f.t->record_buffer.data() + 1;
        for (int round = 0; round < 4000; ++round) {
            std::string text(static_cast<size_t>(sh.length), ' ');
            if (round % 2) {
                // A plain number, right-aligned: the common case.
                char buf[64];
                // The first factor covers the signed 32-bit range and the divisor runs from 1 to
                // 10^11, so the numbers range from ten digits before the point to almost nothing
                // but decimals.
                double v = (static_cast<double>(rng()) - 2147483648.0) / std::pow(10.0, rng() % 12);
                std::snprintf(buf, sizeof buf, "%*.*f", sh.length, sh.decimals, v);
                // snprintf pads to the field's length but does not cut, so a longer result means
                // that the number does not fit. The text then stays all blanks, which is a case
                // worth reading too.
                if (std::strlen(buf) == static_cast<size_t>(sh.length)) text = buf;
            } else {
                for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
            }
            std::memcpy(p, text.data(), text.size());
            double expected = std::atof(text.c_str());
            // The buffer is far larger than the field because a short text can stand for a huge
            // number: "1e300" prints 301 digits before its decimals.
            char want[1024];
            int n = std::snprintf(want, sizeof want, "%*.*f", sh.length, sh.decimals, expected);
            // With one place before the decimals the field drops a leading zero: "0.5" in 2.1
            // becomes ".5". Here n is the old length, so moving n bytes from the second character
            // on takes the terminator along.
            if (sh.decimals && sh.length - sh.decimals == 1 && n > 0 && want[0] == '0')
                std::memmove(want, want + 1, static_cast<size_t>(n));
            // Comparing the bit patterns demands the very same double and also tells -0.0 from
            // 0.0, which an ordinary comparison treats as equal.
            ASSERT_EQ(std::bit_cast<uint64_t>(field_get_number(f.t, 0)), std::bit_cast<uint64_t>(expected))
                << "[" << text << "]";
            ASSERT_STREQ(field_get_text(f.t, 0), want) << "[" << text << "]";
            // A number is its own rendering exactly when the rendering is
            // the stored text and it has at most 15 digits (the plain form).
            bool zero = false;
            const bool rendered = field_number_is_rendered(f.t->fields[0], p, &zero);
            // Any decimal of up to 15 digits survives a trip through a double, so beyond that the
            // plain form is not claimed even if the texts happen to agree.
            const size_t digits = static_cast<size_t>(std::count_if(text.begin(), text.end(), ::isdigit));
            ASSERT_EQ(rendered, text == want && digits <= 15) << "[" << text << "]";
            if (rendered) {
                ASSERT_EQ(zero, expected == 0) << "[" << text << "]";
            }
        }
    }
    OneField d('D', 8, 0, "20240102");
    ASSERT_NE(d.t, nullptr);
    const char digits[] = "0123456789 -+\t0";
    for (int round = 0; round < 20000; ++round) {
        char text[9];
        for (int k = 0; k < 8; ++k) text[k] = digits[rng() % (sizeof digits - 1)];
        text[8] = 0;
        std::memcpy(d.t->record_buffer.data() + 1, text, 8);
        DateParts parts = date_breakdown(d.t, 0);
        // Each part is cut out before atoi sees it, because atoi would otherwise read on into the
        // next one: from position 4 of "20240102" it would read 102 instead of month 01.
        auto part = [&](int from, int n) { return std::atoi(std::string(text + from, static_cast<size_t>(n)).c_str()); };
        ASSERT_EQ(parts.year, part(0, 4)) << text;
        ASSERT_EQ(parts.month, part(4, 2) - 1) << text;
        ASSERT_EQ(parts.day, part(6, 2)) << text;
    }
}

namespace {

// What a numeric field of this length and decimals holds after storing v,
// worked out with printf's "%<length>.<decimals>f" and the fitting rules:
// an empty text when the number does not fit.
std::string printf_numeric(double v, int length, int decimals) {
    char text[1100];
    int n = std::snprintf(text, sizeof text, "%*.*f", length, decimals, v);
    const char* p = text;
    // The printed width is a minimum, so n exceeds length exactly when the number needs more room
    // than the field has.
    if (decimals == 0) {
        if (n > length) return "";
    } else {
        // For 0.5 in 2.1 the text "0.5" becomes ".5". A negative number starts with its sign, so
        // "-0.5" keeps its zero and fails the test below.
        if (length - decimals == 1 && p[0] == '0') {
            ++p;
            --n;
        }
        // A fitting number has at most length - decimals - 1 characters before the point. In 5.2
        // that is two: " 3.14" has its point at index 2 and passes, while "1234.50" has it at 4
        // and is refused. If decimals exceed the length, the limit is negative and nothing fits.
        const char* dot = std::strchr(p, '.');
        if (!dot || dot - p >= length - decimals) return "";
    }
    std::string s(p, static_cast<size_t>(std::min(n, length)));
    s.resize(static_cast<size_t>(length), ' ');
    return s;
}

}  // namespace

// Stored numbers have printf's digits: random values of every magnitude,
// halfway cases, negative zero, in fields of many lengths and decimals.
TEST(FieldStore, NumbersHavePrintfDigits) {
    TempDir d;
    DbfBuilder b;
    std::vector<std::pair<int, int>> shapes = {{1, 0}, {2, 1}, {3, 1}, {5, 2}, {8, 2}, {10, 0}, {12, 4}, {20, 6}, {20, 15}, {40, 30}};
    for (size_t i = 0; i < shapes.size(); ++i) {
        std::string name = "F";
        name += std::to_string(i);
        b.field(name, 'N', shapes[i].first, shapes[i].second);
    }
    b.record({});
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    std::mt19937_64 rng(7);
    // Chosen for rounding: 0.5, 1.5 and 2.5 are exact halves, which printf rounds to the even
    // digit (0, 2, 2) in the default mode, whereas 1.005 lies slightly below the half as a double
    // and gives 1.00. The negative zero keeps its sign, so "-0" is too wide for N 1.0.
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, 0.125, 0.005, 1.005, 9.995, 99.5, 1e15, -1e15, 123456789.125,
                                  std::numeric_limits<double>::denorm_min(), 1e300, -1e-300};
    for (int k = 0; k < 20000; ++k) {
        // Magnitudes run from 10^-8 to 10^15, so the same value can vanish to zeros in one shape
        // and overflow another.
        const double mag = std::pow(10.0, static_cast<double>(rng() % 24) - 8.0);
        double v = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000000.0 * mag;
        if (k % 5 == 0) v = std::round(v * 1000.0) / 1000.0 + 0.0005;  // near halfway at three decimals
        values.push_back(v);
    }
    for (double v : values) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            const int width = shapes[i].first;
            unsigned char* p = t->record_buffer.data() + t->fields[i].offset;
            // Blanks are laid down first because a refused number leaves the field untouched.
            // Without this the previous value would remain and be mistaken for the result.
            std::memset(p, ' ', static_cast<size_t>(width));
            field_set_numeric(t, static_cast<int>(i), v);
            const std::string got(reinterpret_cast<const char*>(p), static_cast<size_t>(width));
            std::string want = printf_numeric(v, width, shapes[i].second);
            // The empty text stands for a number that does not fit, and the field then still holds
            // the blanks set above.
            if (want.empty()) want.assign(static_cast<size_t>(width), ' ');
            ASSERT_EQ(got, want) << v << " in N(" << width << "," << shapes[i].second << ")";
        }
    }
    table_free(t);
}

// Numbers for other programs keep every digit the field holds: N and F as
// stored (exponent form too) in JSON's syntax, doubles in their shortest
// round-trip form, binary integers and currency exact; null where the field
// holds no number.
TEST(FieldValue, ExactNumbersKeepEveryDigit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char type;
        int length, decimals;
        std::string stored;
        const char* exact;  // nullptr: null
        unsigned char version = 0x03;
        bool level7 = false;
    };
    // Text numbers are changed just as far as JSON's syntax requires: "+007" loses its sign and
    // zeros, ".5" gains a zero and "5." becomes "5.0", while the trailing zeros of "250.00" stay.
    // Currency is written from its integer, so -15000 ten-thousandths gives "-1.5", and both ends
    // of the 64-bit range keep digits that a double would lose.
    const Case cases[] = {
        {'N', 20, 5, "1.42948681360561E+03", "1.42948681360561E+03"},
        {'N', 8, 2, "  250.00", "250.00"},
        {'N', 8, 2, " -0.50  ", "-0.50"},
        {'N', 6, 0, "  +007", "7"},
        {'N', 4, 1, "  .5", "0.5"},
        {'N', 4, 1, " -.5", "-0.5"},
        {'N', 4, 0, "  5.", "5.0"},
        {'N', 24, 15, "123456789.123456789012345", "123456789.12345678901234"},  // what its 24 bytes hold
        {'N', 25, 15, "123456789.123456789012345", "123456789.123456789012345"},
        {'F', 12, 3, "-1.5e-7     ", "-1.5e-7"},
        {'N', 6, 2, "12e   ", "12"},       // an exponent without digits is no exponent
        {'N', 6, 2, "1.5-  ", "1.5"},      // the number the text begins with
        {'N', 6, 2, "      ", nullptr},
        {'N', 6, 2, std::string(6, '\0'), nullptr},
        {'N', 6, 2, "******", nullptr},
        {'N', 6, 2, "   nan", nullptr},
        {'N', 6, 2, "  -   ", nullptr},
        {'B', 8, 0, le_double(-0.125), "-0.125", 0x30},
        {'B', 8, 0, le_double(105.539), "105.539", 0x30},
        {'B', 8, 2, le_double(0.1 + 0.2), "0.30000000000000004", 0x30},
        {'B', 8, 2, le_double(nan), nullptr, 0x30},
        {'B', 8, 2, le_double(-std::numeric_limits<double>::infinity()), nullptr, 0x30},
        {'O', 8, 0, H("c0 2d 99 99 99 99 99 9a"), "14.8", 0x04, true},  // 14.8
        {'O', 8, 0, H("ff f8 00 00 00 00 00 00"), nullptr, 0x04, true},                        // NaN
        {'I', 4, 0, H("00 00 00 80"), "-2147483648", 0x30},
        {'+', 4, 0, H("80 00 00 2a"), "42", 0x04, true},
        {'Y', 8, 0, H("39 30 00 00 00 00 00 00"), "1.2345", 0x30},
        {'Y', 8, 0, H("68 c5 ff ff ff ff ff ff"), "-1.5", 0x30},
        {'Y', 8, 0, H("ff ff ff ff ff ff ff 7f"), "922337203685477.5807", 0x30},
        {'Y', 8, 0, H("00 00 00 00 00 00 00 80"), "-922337203685477.5808", 0x30},
        {'Y', 8, 0, H("00 00 00 00 00 00 00 00"), "0", 0x30},
        {'C', 4, 0, "1234", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.length << "." << c.decimals << " [" << c.stored << "]");
        OneField f(c.type, c.length, c.decimals, c.stored, c.version, c.level7);
        ASSERT_NE(f.t, nullptr);
        // Starting with text in place shows that the function appends to the string, and that it
        // adds nothing when the field holds no number.
        std::string out = "x";
        // The pointer is to the start of the record, delete flag included, not to the field.
        const bool number = field_exact_number(f.t, 0, f.t->record_buffer.data(), out);
        EXPECT_EQ(number, c.exact != nullptr);
        EXPECT_EQ(out, std::string("x") + (c.exact ? c.exact : ""));
    }
}

// Visual FoxPro V and Q fields: the length bit of _NullFlags says that the
// last byte holds the length; without it the value fills the field. The
// bits go in field order, a length bit before a field's null bit.
TEST(FieldValue, VariableLengthFieldsReadTheirStoredLength) {
    TempDir d;
    DbfBuilder b(0x30);
    b.field("NAME", 'V', 10).field("N", 'N', 3).field("RAW", 'Q', 6).field("_NullFlags", '0', 1);
    b.trailing_header_bytes(263);
    const std::string raw("\0\x01\x02\x03\x04\x05", 6);
    struct Case {
        std::string name, raw;
        // Bit 0 is NAME's length bit, bit 1 its null bit and bit 2 RAW's length bit. N takes no
        // bit, being neither of variable length nor nullable.
        unsigned char flags;
        size_t name_length, raw_length;
        bool name_null;
    };
    // In the first row bit 0 is set and NAME's last byte is 4, so the value is "Test". In the
    // second NAME has no length bit and uses all ten bytes, while bit 2 makes RAW's last byte, 2,
    // its length. The third stores 15, which is held to the 9 bytes before the length byte.
    const Case cases[] = {
        {std::string("Test\0\0\0\0\0\x04", 10), raw, 0x01, 4, 6, false},
        {"0123456789", std::string("\x09\x08\0\0\0\x02", 6), 0x04, 10, 2, false},
        {std::string("ab\0\0\0\0\0\0\0\x0F", 10), raw, 0x01, 9, 6, false},  // 15: no more than the bytes before it
        {std::string(10, '\0'), raw, 0x03, 0, 6, true},                       // bit 1: NAME's null bit
    };
    for (const Case& c : cases) b.raw_record(c.name + "  1" + c.raw + std::string(1, static_cast<char>(c.flags)));
    std::string bytes = b.bytes();
    // Descriptors follow the 32-byte header at 32 bytes each, and byte 18 of each one is patched.
    // This value gives NAME its null bit; RAW, left unpatched, gets none, and with it the bit
    // positions of later fields would change.
    bytes[32 + 18] = 0x02;           // NAME may be null
    bytes[32 + 3 * 32 + 18] = 0x05;  // _NullFlags
    write_file(d / "v.dbf", bytes);
    Table* t = table_open((d / "v.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->null_flags.field, 3);
    // One entry per field, with -1 where the field has no such bit.
    EXPECT_EQ(t->null_flags.length_bit, (std::vector<int16_t>{0, -1, 2, -1}));
    EXPECT_EQ(t->null_flags.null_bit, (std::vector<int16_t>{1, -1, -1, -1}));
    for (size_t r = 0; r < std::size(cases); ++r) {
        SCOPED_TRACE(r);
        const Case& c = cases[r];
        view_read(t, static_cast<uint32_t>(r));
        EXPECT_EQ(field_stored_length(t, 0), c.name_length);
        EXPECT_EQ(field_stored_length(t, 2), c.raw_length);
        EXPECT_EQ(field_stored_length(t, 1), 3u);  // other types: their width
        // Both sides end at the first zero byte, so the text check says nothing about zeros inside
        // the value. The length checks above cover those, as in the third row, where nine bytes
        // are stored but "ab" is compared.
        EXPECT_STREQ(field_get_text(t, 0), c.name.substr(0, c.name_length).c_str());
        EXPECT_EQ(std::string(field_get_text(t, 2)), c.raw.substr(0, c.raw_length).c_str());
        EXPECT_EQ(field_null_flagged(t, 0), c.name_null);
        EXPECT_FALSE(field_null_flagged(t, 2));
    }
    // Storing sets the length byte and bit, or clears the bit for a full value.
    for (const char* text : {"xyz", "0123456789", "", "0123456789AB"}) {
        SCOPED_TRACE(text);
        // The buffer still holds the last record, whose NAME is flagged null, so the first store
        // must also clear the null bit. "xyz" then needs the length byte 3 and its bit, ten
        // characters need the bit cleared, and twelve are cut to ten.
        field_set(t, 0, text, 0);
        const std::string want = std::string(text).substr(0, 10);
        EXPECT_EQ(field_stored_length(t, 0), want.size());
        EXPECT_EQ(std::string(field_get_text(t, 0)), want);
        EXPECT_FALSE(field_null_flagged(t, 0));
    }
    // The length is passed explicitly because the value begins with a zero byte and would look
    // empty as a C string. The unused bytes are zeroed and the last one becomes the length, 2.
    field_set_stored(t, 2, "\0\x01", 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->record_buffer.data()) + t->fields[2].offset, 6),
              std::string("\0\x01\0\0\0\x02", 6));
    EXPECT_EQ(field_stored_length(t, 2), 2u);
    table_free(t);
}
