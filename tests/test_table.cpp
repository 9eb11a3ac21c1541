// Opening tables: header check, level-7 detection, descriptor parsing and
// repairs, kinds, companion names and field properties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "support/dbf_builder.h"
#include "table/field.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Owns the table it holds and frees it at the end of the scope, also when an ASSERT leaves the
// test early. The pointer is null after a refused open, and table_free is then called with null.
// Don't copy an Opened: both copies would free the same table.
struct Opened {
    Table* t = nullptr;
    ~Opened() { table_free(t); }
};

// Writes the bytes as a file in the temporary directory and opens that file. The result is null
// when the table is refused, and otherwise the caller must free it. Calls that keep the default
// name overwrite the same "t.dbf", so a test that opens several variants frees one table before it
// writes the next.
Table* open_bytes(const TempDir& d, const std::string& bytes, const std::string& name = "t.dbf") {
    write_file(d / name, bytes);
    return table_open((d / name).c_str(), 1);
}

}  // namespace

// Checks the in-memory layout of a sound dBase III table, for which no repair flag may be set.
TEST(TableOpen, OrdinaryTableLayout) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("WHEN", 'D', 8);
    b.record({"Smith", "12.50", "20240102"}).record({"Jones", "1.00", "20231231"});
    Opened o{open_bytes(d, b.bytes())};
    ASSERT_NE(o.t, nullptr);
    Table* t = o.t;
    EXPECT_EQ(t->field_count, 3);
    EXPECT_EQ(t->flags, 0);
    EXPECT_EQ(t->level7, 0);
    // This is the fixed part in front of the descriptors, not the header length stored in the
    // file, which would also count three descriptors and the terminator.
    EXPECT_EQ(t->header_size, 32);
    EXPECT_EQ(table_record_count(t), 2u);
    // One byte for the deletion mark plus the field widths: 1 + 10 + 8 + 8 = 27. The same byte is
    // why the first field starts at offset 1, the second at 1 + 10 = 11 and the third at 11 + 8 =
    // 19.
    EXPECT_EQ(table_record_length(t), 27);
    EXPECT_EQ(t->fields[0].offset, 1);
    EXPECT_EQ(t->fields[1].offset, 11);
    EXPECT_EQ(t->fields[2].offset, 19);
    EXPECT_STREQ(t->fields[1].name, "AMOUNT");
    EXPECT_EQ(t->fields[1].decimals, 2);
    EXPECT_EQ(t->memo_field, -1);
    // The lookup ignores case but compares whole names, so a longer name that merely starts with
    // AMOUNT is not found.
    EXPECT_EQ(table_field_index(t, "amount"), 1);
    EXPECT_EQ(table_field_index(t, "AMOUNTX"), -1);
    // With no rearrangement each entry maps to itself, and the entry after the last field holds -1
    // as an end mark.
    EXPECT_EQ(t->field_map[2], 2);
    EXPECT_EQ(t->field_map[3], -1);
    EXPECT_EQ(t->backup_path, (d / "t.bak").string());
    // The memo name is derived from the table's own name at opening, even though this table has no
    // memo field.
    EXPECT_EQ(t->memo_name, (d / "t.dbt").string());
    EXPECT_EQ(view_count(t), 2u);
    EXPECT_EQ(t->field_count, 3);
    EXPECT_EQ(t->date_formats[1], "%02d.%02d.%04d");
    EXPECT_EQ(t->date_formats[7], "%04d.%02d.%02d %02d:%02d:%02d");
}

TEST(TableOpen, Level7Detection) {
    TempDir d;
    // A dBase 7 table: 68-byte header, 48-byte descriptors, byte 64 zero.
    DbfBuilder b7(0x04, true);
    b7.field("LONG_FIELD_NAME_OF_LEVEL_SEVEN", 'C', 20).field("N", 'I', 4).field("AMOUNT", 'N', 8, 2);
    for (int i = 0; i < 3; ++i) b7.record({"x", "", "12.50"});
    // A level-7 descriptor is read from its name (0-31), type (32), length
    // (33) and decimals (34) only: the bytes after them, and the places where
    // a dBase III descriptor holds its type, length and decimals, are noise.
    std::string bytes7 = b7.bytes();
    // Start of the third descriptor: 68 + 2 * 48 = 164.
    const size_t amount = 68 + 2 * 48;
    patch(bytes7, amount + 35, std::string(13, '\x7F'));
    // Bytes 11, 16 and 17 would give type C, length 5 and decimals 4 in a dBase III descriptor.
    // Here they lie inside the 32-byte name area but behind the end of "AMOUNT", so the name still
    // reads correctly.
    patch(bytes7, amount + 11, "C");
    patch(bytes7, amount + 16, "\x05\x04");
    Opened o7{open_bytes(d, bytes7, "seven.dbf")};
    ASSERT_NE(o7.t, nullptr);
    ASSERT_EQ(o7.t->field_count, 3);
    EXPECT_STREQ(o7.t->fields[2].name, "AMOUNT");
    EXPECT_EQ(o7.t->fields[2].type, 'N');
    EXPECT_EQ(field_length(o7.t, 2), 8);
    EXPECT_EQ(field_decimals(o7.t, 2), 2);
    // 1 + 20 + 4 = 25, which holds only if the two fields in front were also measured by their
    // level-7 lengths. The record then ends at 25 + 8 = 33.
    EXPECT_EQ(o7.t->fields[2].offset, 25);
    EXPECT_EQ(table_record_length(o7.t), 33);
    // The record has to be read before its text is fetched, because field_get_text takes its bytes
    // from the current record.
    ASSERT_EQ(view_read(o7.t, 0), 1);
    EXPECT_STREQ(field_get_text(o7.t, 2), "   12.50");
    EXPECT_EQ(o7.t->level7, 1);
    EXPECT_EQ(o7.t->header_size, 68);
    EXPECT_EQ(o7.t->descriptor_size, 48);
    EXPECT_STREQ(o7.t->fields[0].name, "LONG_FIELD_NAME_OF_LEVEL_SEVEN");
    EXPECT_EQ(o7.t->fields[1].offset, 21);
    EXPECT_EQ(table_kind(o7.t), KIND_DB7);  // version 0x04 alone would say dBase IV

    // A short dBase III file is not level 7, whatever byte 64 holds.
    DbfBuilder small;
    small.field("A", 'C', 1);
    std::string bytes = small.bytes();  // 32 + 32 + 1 + EOF = 66 bytes
    // Byte 64 is the header terminator of this one-field file (32 + 32). Setting it to zero
    // imitates the level-7 mark, so the test fails if detection relies on that byte alone.
    bytes[64] = '\0';
    write_file(d / "small.dbf", bytes);
    // Runs the detection step by itself, without table_open. The table lives on the stack, so it
    // is set up with table_init and given back with table_release, not with table_free.
    Table t;
    table_init(&t);
    t.dbf_fd = table_open_file_readonly((d / "small.dbf").c_str());
    table_detect_level7(&t);
    EXPECT_EQ(t.level7, 0);
    EXPECT_EQ(t.header_size, 32);
    table_release(&t);
}

// A header needs room for one descriptor and its terminator; a dBase
// III-family header of exactly one descriptor opens only when no terminator
// follows it (the records start right behind the descriptor).
TEST(TableOpen, HeaderMustLeaveRoomForOneDescriptor) {
    TempDir d;
    DbfBuilder b;
    b.field("A", 'C', 5).record({"abcde"}).record({"x"});
    std::string terminated = b.bytes();
    // Bytes 8 and 9 hold the header length. With 64 the records would start on the terminator,
    // which still stands at byte 64.
    patch(terminated, 8, le16(64));  // exactly header + one descriptor, then the terminator
    std::string roomy = terminated;
    // 32 + 32 + 1 = 65, the smallest header length that covers one descriptor and its terminator.
    patch(roomy, 8, le16(65));
    std::string bare = roomy;
    // Removing the terminator moves the first record to byte 64, so the header length has to go
    // back to 64 to match.
    bare.erase(64, 1);
    patch(bare, 8, le16(64));
    // A level-7 header too short for its one 48-byte descriptor and terminator.
    DbfBuilder b7(0x8C, true);
    b7.field("A", 'C', 5);
    for (int i = 0; i < 5; ++i) b7.record({"abcde"});
    std::string level7 = b7.bytes();
    // 116 is one byte short: a level-7 header with one descriptor needs 68 + 48 + 1 = 117.
    patch(level7, 8, le16(68 + 48));
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"header + one descriptor, terminator after it", terminated, false},
        {"room for the terminator", roomy, true},
        {"header + one descriptor, no terminator", bare, true},
        {"level 7, no room for the terminator", level7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o{open_bytes(d, c.bytes)};
        ASSERT_EQ(o.t != nullptr, c.opens);
        if (!o.t) continue;
        EXPECT_EQ(o.t->field_count, 1);
        EXPECT_EQ(table_record_count(o.t), 2u);
        ASSERT_EQ(view_read(o.t, 0), 1);
        // Proves that the records are read from the right byte. A start one byte too late would
        // give "bcde" and a blank instead of "abcde".
        EXPECT_STREQ(field_get_text(o.t, 0), "abcde");
    }
}

// An unknown version byte is replaced by 0x03, or by 0xF5 when the table has a memo field, and the
// repair is flagged. Known versions stay as they are: 0xE5 without a memo field is not changed.
TEST(TableOpen, BadVersionIsRepairedByMemoPresence) {
    struct Case {
        unsigned char version;
        bool memo;
        unsigned char repaired;
        int flags;
    } cases[] = {
        {0x00, false, 0x03, TABLE_BAD_VERSION}, {0x99, false, 0x03, TABLE_BAD_VERSION},
        {0x00, true, 0xF5, TABLE_BAD_VERSION},  {0x99, true, 0xF5, TABLE_BAD_VERSION},
        {0x83, true, 0x83, 0},                  {0xE5, false, 0xE5, 0},
    };
    for (const Case& c : cases) {
        TempDir d;
        DbfBuilder b(c.version);
        b.field("A", 'C', 5);
        if (c.memo) b.field("NOTES", 'M', 10);
        b.record({"x"});
        Opened o{open_bytes(d, b.bytes())};
        ASSERT_NE(o.t, nullptr) << int(c.version);
        // The repair shows in the header copy held in memory, which the rest of the table code
        // works from.
        EXPECT_EQ(o.t->header[0], c.repaired) << int(c.version);
        EXPECT_EQ(o.t->flags, c.flags) << int(c.version);
        EXPECT_EQ(o.t->memo_field, c.memo ? 1 : -1);
    }
}

// The count is the number of whole records that fit between the header and the end of the file.
// TABLE_BAD_COUNT is expected where the header's own count disagrees with it.
TEST(TableOpen, RecordCountComesFromTheFileSize) {
    TempDir d;
    DbfBuilder b;
    b.field("A", 'C', 4).record({"one"}).record({"two"}).record({"six"});
    // 81 bytes: 65 of header, three records of 1 + 4 bytes and the end-of-file byte. (81 - 65) / 5
    // is 3, and the odd byte is dropped by the division.
    std::string good = b.bytes();

    struct Case {
        const char* what;
        std::string bytes;
        uint32_t count;
        int flags;
    };
    std::string claims_more = good;
    // Bytes 4 to 7 hold the record count, low byte first.
    patch(claims_more, 4, le32(1000));
    // 17 bytes follow the header here, and 17 / 5 is still 3. The header's count agrees, so
    // leftover bytes alone raise no flag.
    std::string half_record = good.substr(0, good.size() - 1) + "ab";  // EOF byte replaced by half a record
    std::string no_eof = good.substr(0, good.size() - 1);
    std::string past_end = good;
    patch(past_end, 8, le16(4000));  // header length beyond the file: no records
    Case cases[] = {
        {"as written", good, 3, 0},
        {"header claims more", claims_more, 3, TABLE_BAD_COUNT},
        {"half a record", half_record, 3, 0},
        {"no end-of-file byte", no_eof, 3, 0},
        {"header length past the end", past_end, 0, TABLE_BAD_COUNT},
    };
    for (const Case& c : cases) {
        Opened o{open_bytes(d, c.bytes)};
        ASSERT_NE(o.t, nullptr) << c.what;
        EXPECT_EQ(table_record_count(o.t), c.count) << c.what;
        EXPECT_EQ(o.t->flags, c.flags) << c.what;
    }
}

// A wide C field keeps the high byte of its length in the decimals byte. The record length in the
// header decides whether that byte counts as part of the length.
TEST(TableOpen, CharacterWidthsOf16Bits) {
    TempDir d;
    DbfBuilder b;
    b.field("LONG", 'C', 300).field("N", 'N', 3);
    b.record({"x", "1"});
    std::string bytes = b.bytes();
    {
        // The inner scope frees this table before the same file is written again below.
        Opened o{open_bytes(d, bytes)};
        ASSERT_NE(o.t, nullptr);
        // 300 is 1 * 256 + 44, so the length byte holds 44 and the decimals byte 1. The raw length
        // is therefore not the width: callers need field_width, which joins the two.
        EXPECT_EQ(o.t->fields[0].length, 44);
        EXPECT_EQ(o.t->fields[0].decimals, 1);
        EXPECT_EQ(field_width(o.t, 0), 300);
        EXPECT_EQ(o.t->char_length_8bit, 0);
        EXPECT_EQ(o.t->fields[1].offset, 301);
        EXPECT_EQ(table_record_length(o.t), 304);
    }
    // The same descriptors with a record length that only adds up with
    // 8-bit lengths: the decimals byte of C fields is not a length.
    patch(bytes, 10, le16(1 + 44 + 3));
    Opened o{open_bytes(d, bytes)};
    ASSERT_NE(o.t, nullptr);
    // The record length of 48 equals 1 + 44 + 3, so the table switches to 8-bit lengths and clears
    // the decimals of the C field. Its neighbour moves from offset 301 to 45.
    EXPECT_EQ(o.t->char_length_8bit, 1);
    EXPECT_EQ(field_width(o.t, 0), 44);
    EXPECT_EQ(o.t->fields[0].decimals, 0);
    EXPECT_EQ(o.t->fields[1].offset, 45);
}

TEST(TableOpen, RecordLengthIsRecomputed) {
    TempDir d;
    DbfBuilder b;
    b.field("A", 'C', 10).field("B", 'N', 5).record({"a", "1"});
    std::string bytes = b.bytes();
    // 99 fits no reading of these fields, so the length is taken from their widths instead: 1 + 10
    // + 5 = 16.
    patch(bytes, 10, le16(99));
    Opened o{open_bytes(d, bytes)};
    ASSERT_NE(o.t, nullptr);
    EXPECT_EQ(table_record_length(o.t), 16);
}

// Known type letters are weighed against unknown ones, and the table is refused when the unknown
// ones outnumber the known.
TEST(TableOpen, UnknownTypeLetters) {
    TempDir d;
    auto with_types = [&](const std::string& types) {
        DbfBuilder b;
        for (size_t i = 0; i < types.size(); ++i) b.field(std::string("F").append(std::to_string(i)), types[i], 4);
        b.record({});
        return open_bytes(d, b.bytes());
    };
    // One known letter against three unknown gives a balance of -2, so the result is null and
    // there is nothing to free.
    EXPECT_EQ(with_types("XXXC"), nullptr);
    Opened some{with_types("XCCC")};
    ASSERT_NE(some.t, nullptr);
    EXPECT_EQ(some.t->flags, TABLE_BAD_FIELDS);
    // The field with the unknown letter is kept, so the indexes of the fields behind it don't
    // shift.
    EXPECT_EQ(some.t->field_count, 4);
    Opened balanced{with_types("XC")};  // balance 0: not negative, still usable
    ASSERT_NE(balanced.t, nullptr);
    EXPECT_EQ(balanced.t->flags, TABLE_BAD_FIELDS);
}

// The version byte sets the kind, and the kind together with the table's extension sets the memo
// extension. A ".dbc" file gets ".dct", whatever the case of its letters, and a name without an
// extension simply has one added. In "a.b.dbf" just the last part is replaced.
TEST(TableOpen, KindsAndCompanionNames) {
    struct Case {
        unsigned char version;
        const char* file;
        int kind;
        const char* memo;
    } cases[] = {
        {0x03, "orders.dbf", KIND_DB3, "orders.dbt"}, {0x83, "a.b.dbf", KIND_DB3, "a.b.dbt"},
        {0x04, "orders.dbf", KIND_DB4, "orders.dbt"}, {0x8B, "orders.dbf", KIND_DB4, "orders.dbt"},
        {0xF5, "orders.dbf", KIND_FOX, "orders.fpt"}, {0xF5, "ORDERS.DBC", KIND_FOX, "ORDERS.dct"},
        {0x30, "orders.dbc", KIND_VFP, "orders.dct"}, {0x30, "noext", KIND_VFP, "noext.fpt"},
        {0x31, "orders.dbf", KIND_VFP, "orders.fpt"},
        {0x8C, "orders.dbf", KIND_DB7, "orders.dbt"}, {0xE5, "orders.dbf", KIND_SMT, "orders.smt"},
    };
    for (const Case& c : cases) {
        TempDir d;
        DbfBuilder b(c.version);
        b.field("A", 'C', 3).record({"x"});
        Opened o{open_bytes(d, b.bytes(), c.file)};
        ASSERT_NE(o.t, nullptr) << c.file;
        EXPECT_EQ(table_kind(o.t), c.kind) << int(c.version);
        EXPECT_EQ(o.t->memo_name, (d / c.memo).string()) << int(c.version);
    }
    // The dot belongs to the directory, so it must not be taken for the start of an extension.
    EXPECT_EQ(table_companion_name("dir.x/file", KIND_DB3), "dir.x/file.dbt");
    EXPECT_EQ(table_companion_name("t.dbf", 5), "t.dbv");
    EXPECT_EQ(path_with_extension("/a/b/t.dbf", ".bak"), "/a/b/t.bak");
    EXPECT_EQ(path_with_extension("t", ".bak"), "t.bak");
}

// Where the block size is stored depends on the kind: 0x8B has it at byte 20 and 0xE5 at byte 4,
// both low byte first, while 0xF5 and 0x31 have it at byte 6, high byte first, so 00 40 means 64.
// For 0x83 it is 512 although the header is all zeros.
TEST(TableOpen, MemoBlockSizeFromTheMemoHeader) {
    struct Case {
        unsigned char version;
        // The values are built with explicit lengths, since a plain literal would end at its first
        // zero byte. The seven-byte header lacks the second size byte, and the expected 256 is a
        // default: its byte 6 would give 512.
        std::string memo_header;  // empty: no memo file
        int size;
    } cases[] = {
        {0x83, std::string(512, '\0'), 512},
        {0x8B, std::string(20, '\0') + le16(1024) + "xx", 1024},
        {0xF5, std::string("\0\0\0\x08\0\0\x00\x40", 8), 64},
        {0x30, std::string("\0\0\0\x08\0\0\x02", 7), 256},  // too short
        {0x31, std::string("\0\0\0\x08\0\0\x00\x40", 8), 64},
        {0xE5, std::string("\0\0\0\0", 4) + le16(32) + std::string(10, '\0'), 32},
        {0x02, std::string(16, '\0'), 0},
        {0xF5, "", 0},
    };
    for (const Case& c : cases) {
        TempDir d;
        DbfBuilder b(c.version);
        b.field("NOTES", 'M', 10).record({""});
        Opened o{open_bytes(d, b.bytes())};
        ASSERT_NE(o.t, nullptr);
        // The memo file is created after the table was opened, so the size has to be read when it
        // is asked for, not at opening.
        if (!c.memo_header.empty()) write_file(o.t->memo_name, c.memo_header);
        EXPECT_EQ(table_memo_block_size(o.t), c.size) << int(c.version);
        EXPECT_EQ(o.t->memo_fd, 0);
    }
}

// The length matters as well as the letter: B is a Double at 8 bytes, a memo reference at 10 and
// plain Binary at 4, and T is text at 14 bytes but binary at 8. Fields stored as text are blanked
// with spaces, binary ones with zeros.
TEST(TableOpen, FieldPropertiesByType) {
    TempDir d;
    struct Case {
        char type;
        int length;
        int decimals;
        const char* name;
        unsigned char blank;
        int display;
        int memo;
    } cases[] = {
        {'C', 12, 0, "Character", ' ', 12, 0}, {'N', 9, 2, "Numeric", ' ', 9, 0},
        {'F', 7, 1, "Float", ' ', 7, 0},       {'L', 1, 0, "Logical", ' ', 1, 0},
        {'D', 8, 0, "Date", ' ', 8, 0},        {'M', 10, 0, "Memo", ' ', 10, 1},
        {'M', 4, 0, "Memo", 0, 10, 1},         {'G', 10, 0, "General", ' ', 10, 1},
        {'T', 14, 0, "DateTime", ' ', 14, 0},  {'T', 8, 0, "DateTime", 0, 8, 0},
        {'@', 8, 0, "DateTime", 0, 8, 0},      {'B', 8, 0, "Double", 0, 20, 0},
        {'B', 10, 0, "Binary", ' ', 10, 1},    {'B', 4, 0, "Binary", 0, 20, 0},
        {'O', 8, 0, "Double", 0, 20, 0},       {'I', 4, 0, "Integer", 0, 10, 0},
        {'+', 4, 0, "Integer", 0, 10, 0},      {'Y', 8, 4, "Currency", 0, 24, 0},
        {'0', 5, 0, "System", 0, 5, 0},        {'P', 10, 0, "Picture", 0, 10, 0},
        {'Q', 3, 0, "Unknown", 0, 3, 0},
    };
    DbfBuilder b(0xF5);
    // Nearly all the fields share the name "FX", so the checks below go by index and not by name.
    for (const Case& c : cases) b.field(std::string(1, c.type == '+' ? 'P' : 'F') + "X", c.type, c.length, c.decimals);
    b.record({});
    Opened o{open_bytes(d, b.bytes())};
    ASSERT_NE(o.t, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        int idx = static_cast<int>(i);
        EXPECT_STREQ(field_type_name(o.t, idx), c.name) << c.type << c.length;
        EXPECT_EQ(field_blank_byte(o.t, idx), c.blank) << c.type << c.length;
        EXPECT_EQ(field_display_width(o.t, idx), c.display) << c.type << c.length;
        EXPECT_EQ(field_is_memo(o.t, idx), c.memo) << c.type << c.length;
    }
    // Dates widen in the day-month-year modes.
    o.t->settings.date_mode = 1;
    // Index 4 is the D field: dd.mm.yyyy takes 10 characters instead of 8. Index 8 is the 14-byte
    // T field, where a space and hh:mm:ss bring it to 10 + 1 + 8 = 19.
    EXPECT_EQ(field_display_width(o.t, 4), 10);
    EXPECT_EQ(field_display_width(o.t, 8), 19);
    // Beyond the last field.
    int past = o.t->field_count;
    // An index equal to field_count is already out of range, and these calls must answer 0 for it.
    EXPECT_EQ(field_display_width(o.t, past), 0);
    EXPECT_EQ(field_width(o.t, past), 0);
    EXPECT_EQ(field_is_memo(o.t, past), 0);

    // A 10-byte memo field of a table with ".smt" memos is blanked with zeros.
    TempDir d2;
    DbfBuilder smt(0xE5);
    smt.field("NOTES", 'M', 10).field("PIC", 'G', 10).record({});
    Opened six{open_bytes(d2, smt.bytes())};
    ASSERT_NE(six.t, nullptr);
    // Under version 0xF5 above, M and G fields of the same length are blanked with spaces, so the
    // blank byte depends on the table's kind too.
    EXPECT_EQ(field_blank_byte(six.t, 0), 0);
    EXPECT_EQ(field_blank_byte(six.t, 1), 0);
}

TEST(TableOpen, RawTextByTrimMode) {
    TempDir d;
    DbfBuilder b;
    b.field("A", 'C', 8).raw_record("  ab c  ");
    Opened o{open_bytes(d, b.bytes())};
    ASSERT_NE(o.t, nullptr);
    // Fills the current record by hand: one byte for the deletion mark, then the eight bytes of
    // the field, 9 in all.
    std::memcpy(o.t->record_buffer.data(), " " "  ab c  ", 9);
    // The mode works as two bits: 1 drops trailing blanks, 2 drops leading ones and 3 drops both.
    // The blank inside the text stays in every mode.
    const char* expected[] = {"  ab c  ", "  ab c", "ab c  ", "ab c"};
    for (int mode = 0; mode < 4; ++mode) {
        o.t->settings.trim_mode = mode;
        EXPECT_STREQ(field_raw_text(o.t, 0), expected[mode]) << mode;
    }
}

// Damaged input must either be refused with null or open with fields that stay within the record.
TEST(TableOpen, DamagedFilesNeverOpenOutOfBounds) {
    TempDir d;
    DbfBuilder b;
    b.field("A", 'C', 4).field("B", 'N', 3).record({"x", "1"});
    std::string good = b.bytes();

    std::string no_terminator = good;
    // Byte 96 is 32 + 2 * 32, the place right behind the two descriptors.
    no_terminator[96] = 'Z';  // terminator replaced: the record bytes decode as a descriptor
    std::string huge_claim = good.substr(0, 32);
    patch(huge_claim, 8, le16(65535));  // 2047 descriptors claimed, none present
    std::string too_wide;
    {
        DbfBuilder w;
        // 1 + 300 * 255 = 76501, more than the 65535 that the 16-bit record length in the header
        // can express.
        for (int i = 0; i < 300; ++i) w.field(std::string("W").append(std::to_string(i)), 'C', 255);
        too_wide = w.bytes();  // 76501-byte records cannot be laid out
    }
    // The fixed seed yields the same bytes on every run, so the expected refusal is repeatable.
    std::mt19937 rng(7);
    std::string random(4096, '\0');
    for (char& c : random) c = static_cast<char>(rng());

    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"empty", "", false},
        {"shorter than its header", good.substr(0, 20), false},
        {"header only", good.substr(0, 32), false},
        {"no terminator", no_terminator, true},
        {"2047 descriptors claimed", huge_claim, false},
        {"too wide", too_wide, false},
        {"random bytes", random, false},
    };
    for (const Case& c : cases) {
        // Freed by hand at the end of the loop, which is why the checks in between are EXPECTs: an
        // ASSERT would leave the test before table_free.
        Table* t = open_bytes(d, c.bytes);
        EXPECT_EQ(t != nullptr, c.opens) << c.what;
        if (t) {
            // Every field lies inside the record.
            for (int i = 0; i < t->field_count; ++i)
                EXPECT_LE(t->fields[i].offset + field_width(t, i), int(table_record_length(t))) << c.what;
        }
        table_free(t);
    }
    // A directory with a table's extension has to be refused like a damaged file.
    std::filesystem::create_directory(d / "dir.dbf");
    Table* dir = table_open((d / "dir.dbf").c_str(), 1);
    EXPECT_EQ(dir, nullptr);
    table_free(dir);
}

// Tables written by an independent library open with the right kind,
// fields and counts.
TEST(TableOpen, TablesWrittenByPythonDbf) {
    TempDir d;
    // Writes three tables with the same five fields and two records into the directory given as
    // argument. The second record covers a negative number, an empty date and an empty memo. Each
    // table is closed before the test opens it.
    const std::string script = R"PY(
import dbf, sys, os
os.chdir(sys.argv[1])
for name, kind in (("db3", "db3"), ("fox", "fp"), ("vfp", "vfp")):
    t = dbf.Table(name + ".dbf", "NAME C(12); QTY N(6,2); WHEN D; OK L; NOTES M", dbf_type=kind)
    t.open(dbf.READ_WRITE)
    t.append(("alpha", 1.5, dbf.Date(2024, 1, 2), True, "memo one"))
    t.append(("beta", -2, None, False, ""))
    t.close()
)PY";
    write_file(d / "make.py", script);
    std::string cmd = "/usr/bin/python3 " + (d / "make.py").string() + " " + d.path().string();
    // Stops the test here when the script fails, as there would be no tables to open.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "python3-dbf is needed (apt-get install python3-dbf)";
    struct Case {
        const char* file;
        int kind;
        const char* memo;
    } cases[] = {{"db3.dbf", KIND_DB3, "db3.dbt"}, {"fox.dbf", KIND_FOX, "fox.fpt"}, {"vfp.dbf", KIND_VFP, "vfp.fpt"}};
    for (const Case& c : cases) {
        Opened o{table_open((d / c.file).c_str(), 1)};
        ASSERT_NE(o.t, nullptr) << c.file;
        EXPECT_EQ(o.t->flags, 0) << c.file;
        EXPECT_EQ(table_kind(o.t), c.kind) << c.file;
        EXPECT_EQ(o.t->memo_name, (d / c.memo).string());
        EXPECT_EQ(table_record_count(o.t), 2u) << c.file;
        // At least five, because the checks use indexes 0 to 4; further fields behind them are
        // accepted.
        ASSERT_GE(o.t->field_count, 5) << c.file;
        EXPECT_STREQ(o.t->fields[0].name, "NAME");
        EXPECT_EQ(field_width(o.t, 0), 12);
        EXPECT_EQ(o.t->fields[1].type, 'N');
        EXPECT_EQ(o.t->fields[1].decimals, 2);
        EXPECT_EQ(o.t->memo_field, 4) << c.file;
        // The exact block size is the writing library's choice, so the test just asks for one to
        // be found.
        EXPECT_GT(table_memo_block_size(o.t), 0) << c.file;
    }
}
