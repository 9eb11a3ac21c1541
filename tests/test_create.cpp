// New tables: header and descriptor bytes by kind, width normalisation,
// memo files, limits, and that every new table reopens as what it was made.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/run.h"
#include "commands/make.h"
#include "table/create.h"
#include "table/io.h"
#include "table/table.h"

namespace {

// A zeroed descriptor filled in by field_desc_set. The length word holds the width in its low byte
// and the decimals in its high byte, so 0x020C asks for width 12 with 2 decimals. For a C field
// the same 16 bits are one number: 300 is 0x012C, stored as 44 and 1.
FieldDesc fd(const char* name, char type, int length_word) {
    FieldDesc f{};
    field_desc_set(&f, name, type, static_cast<uint16_t>(length_word));
    return f;
}

// Today's date bytes as a header stores them.
std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and has to fit one byte, so a year past 255 drops by hundreds until
    // it does: 124 stays 124, while 256 becomes 156. tm_mon counts from 0, hence the 1 added to it
    // below.
    int y = local.tm_year;
    while (y > 255) y -= 100;
    return {static_cast<char>(y), static_cast<char>(local.tm_mon + 1), static_cast<char>(local.tm_mday)};
}

// Built from a count, because a plain literal would end at its first zero byte.
std::string zeros(size_t n) { return std::string(n, '\0'); }

// A 32-byte dBase III-family descriptor.
std::string desc32(const std::string& name, char type, int offset, int length, int decimals) {
    // Bytes not patched below stay zero and are compared too, so a stray value anywhere in a
    // descriptor fails the test. The offset counts from the start of the record, where byte 0 is
    // the delete flag: the first field is at 1, and one after a 10-byte field at 11.
    std::string d = zeros(32);
    patch(d, 0, name);
    d[11] = type;
    patch(d, 12, le16(static_cast<uint16_t>(offset)));
    d[16] = static_cast<char>(length);
    d[17] = static_cast<char>(decimals);
    return d;
}

// A level-7 descriptor. The name slot is 32 bytes, which moves type, length and decimals to 32, 33
// and 34. It takes no offset argument, as the expected bytes hold none.
std::string desc48(const std::string& name, char type, int length, int decimals) {
    std::string d = zeros(48);
    patch(d, 0, name);
    d[32] = type;
    d[33] = static_cast<char>(length);
    d[34] = static_cast<char>(decimals);
    return d;
}

// The fixed part of a header, with today's date and zeros in what is not set here, the record
// count among them. The caller appends the descriptors and the 0x0D. The lengths are passed in as
// plain numbers rather than worked out, so that the tests don't repeat the arithmetic they check.
std::string header(unsigned char version, size_t size, int header_length, int record_length) {
    std::string h = zeros(size);
    h[0] = static_cast<char>(version);
    patch(h, 1, today());
    patch(h, 8, le16(static_cast<uint16_t>(header_length)));
    patch(h, 10, le16(static_cast<uint16_t>(record_length)));
    return h;
}

// Owns an opened table and frees it at the end of the scope, also when an ASSERT leaves the test
// early. It must not be copied, or two owners would free the same table.
struct Opened {
    Table* t = nullptr;
    ~Opened() { table_free(t); }
};

}  // namespace

// The whole file, byte for byte, for each header layout.
TEST(TableCreate, ExactBytesByKind) {
    TempDir d;
    // NOTES is given width 0 on purpose: the expected descriptors show it widened to 10, or to 4
    // for Visual FoxPro. The record length follows: 1 + 10 + 10 = 21, or 1 + 10 + 4 = 15. With two
    // 32-byte descriptors the header is 32 + 64 + 1 = 97 bytes.
    const FieldDesc memo_table[] = {fd("NAME", 'C', 10), fd("NOTES", 'M', 0)};
    const FieldDesc plain[] = {fd("NAME", 'C', 10)};
    struct Case {
        int kind;
        const FieldDesc* fields;
        int count;
        std::string bytes;
    } cases[] = {
        {KIND_DB3, plain, 1, header(0x03, 32, 65, 11) + desc32("NAME", 'C', 1, 10, 0) + "\x0D"},
        {KIND_DB3, memo_table, 2,
         header(0x83, 32, 97, 21) + desc32("NAME", 'C', 1, 10, 0) + desc32("NOTES", 'M', 11, 10, 0) + "\x0D"},
        {KIND_FOX, memo_table, 2,
         header(0xF5, 32, 97, 21) + desc32("NAME", 'C', 1, 10, 0) + desc32("NOTES", 'M', 11, 10, 0) + "\x0D"},
        {KIND_DB4, memo_table, 2,
         header(0x8B, 32, 97, 21) + desc32("NAME", 'C', 1, 10, 0) + desc32("NOTES", 'M', 11, 10, 0) + "\x0D"},
        {KIND_SMT, memo_table, 2,
         header(0xE5, 32, 97, 21) + desc32("NAME", 'C', 1, 10, 0) + desc32("NOTES", 'M', 11, 10, 0) + "\x0D"},
        // Visual FoxPro: 32 + 32 + 1 + 263 = 328, the backlink area zero.
        {KIND_VFP, plain, 1, header(0x03, 32, 328, 11) + desc32("NAME", 'C', 1, 10, 0) + "\x0D" + zeros(263)},
        {KIND_VFP, memo_table, 2,
         header(0x30, 32, 360, 15) + desc32("NAME", 'C', 1, 10, 0) + desc32("NOTES", 'M', 11, 4, 0) + "\x0D" +
             zeros(263)},
        // dBase 7: 68 + 48 + 1 = 117.
        {KIND_DB7, plain, 1, header(0x03, 68, 117, 11) + desc48("NAME", 'C', 10, 0) + "\x0D"},
        {KIND_DB7, memo_table, 2,
         header(0x8C, 68, 165, 21) + desc48("NAME", 'C', 10, 0) + desc48("NOTES", 'M', 10, 0) + "\x0D"},
        // An unknown kind number writes a dBase III header.
        {5, plain, 1, header(0x03, 32, 65, 11) + desc32("NAME", 'C', 1, 10, 0) + "\x0D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", fields " + std::to_string(c.count));
        auto path = d / "new.dbf";
        // The last argument switches the memo file off. The version byte must still announce a
        // memo field, since it depends on the fields and not on whether the memo file is written.
        ASSERT_EQ(table_create(path.c_str(), c.fields, c.count, c.kind, 128, 0), 1);
        // Comparing the whole file also shows that nothing follows the header, so a new table
        // carries no end-of-file byte.
        EXPECT_EQ(read_file(path), c.bytes);
    }
}

TEST(TableCreate, MemoFileByKind) {
    TempDir d;
    const FieldDesc fields[] = {fd("NOTES", 'M', 10)};
    std::string db3 = zeros(512), db4 = zeros(512), fox = zeros(512), smt = zeros(512), fox64 = zeros(512);
    // The first four bytes hold the next free block. The header fills the first 512 bytes, which
    // is one block here, so the first free one is 1.
    patch(db3, 0, le32(1));
    // With 128-byte blocks the 512-byte header covers blocks 0 to 3, so the next free one is 512 /
    // 128 = 4. The block size itself is stored at byte 20.
    patch(db4, 0, le32(4));
    patch(db4, 18, "\x02\x01");
    patch(db4, 20, le16(128));
    // FoxPro memo headers are big-endian: next free block 4, then block size 0x80. The explicit
    // length of 8 is needed because the literal begins with a zero byte.
    patch(fox, 0, std::string("\0\0\0\x04\0\0\0\x80", 8));
    // Smaller blocks move the first free one: 512 / 64 = 8, with 0x40 as the block size.
    patch(fox64, 0, std::string("\0\0\0\x08\0\0\0\x40", 8));
    patch(smt, 0, le32(4));
    patch(smt, 4, le16(128));
    patch(smt, 6, std::string("SIxMemo\0", 8));
    // A block larger than 512 bytes makes the header grow to a whole block, so the file is 1024
    // bytes long and the next free block is 1.
    std::string db4_1024 = zeros(1024);
    patch(db4_1024, 0, le32(1));
    patch(db4_1024, 18, "\x02\x01");
    patch(db4_1024, 20, le16(1024));
    struct Case {
        int kind, block_size;
        const char* memo_name;
        std::string bytes;
    } cases[] = {
        {KIND_DB3, 128, "new.dbt", db3},  // dBase III memo files have 512-byte blocks
        {KIND_DB4, 128, "new.dbt", db4},   {KIND_DB7, 128, "new.dbt", db4},
        {KIND_DB7, 1024, "new.dbt", db4_1024}, {KIND_FOX, 128, "new.fpt", fox},
        {KIND_VFP, 64, "new.fpt", fox64},  {KIND_SMT, 128, "new.smt", smt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.block_size));
        // A directory for each case: several kinds write new.dbt, and a file left by an earlier
        // case could otherwise pass for the one expected now.
        TempDir k;
        ASSERT_EQ(table_create((k / "new.dbf").c_str(), fields, 1, c.kind, c.block_size, 1), 1);
        EXPECT_EQ(read_file(k / c.memo_name), c.bytes);
    }
    // No memo field, or the memo switch off: no memo file.
    const FieldDesc plain[] = {fd("A", 'C', 1)};
    // Two separate reasons for having no memo file: a.dbf has the switch on but no memo field,
    // b.dbf has the field but the switch off.
    ASSERT_EQ(table_create((d / "a.dbf").c_str(), plain, 1, KIND_FOX, 128, 1), 1);
    ASSERT_EQ(table_create((d / "b.dbf").c_str(), fields, 1, KIND_FOX, 128, 0), 1);
    EXPECT_FALSE(std::filesystem::exists(d / "a.fpt"));
    EXPECT_FALSE(std::filesystem::exists(d / "b.fpt"));
}

// Widths by type and kind, and which fields make the table need a memo file.
TEST(TableCreate, WidthNormalisation) {
    struct Case {
        int kind;
        char type;
        int in;           // 16-bit length word given
        int length, decimals;
        unsigned char version;  // the table's version byte (0x03: no memo needed)
    } cases[] = {
        {KIND_FOX, 'D', 3, 8, 0, 0x03},     {KIND_FOX, 'Y', 0x0408, 8, 0, 0x03},
        {KIND_FOX, 'I', 9, 4, 0, 0x03},     {KIND_DB7, '+', 0, 4, 0, 0x03},
        {KIND_FOX, 'L', 5, 1, 0, 0x03},     {KIND_VFP, 'T', 0, 8, 0, 0x03},
        {KIND_FOX, 'T', 0, 14, 0, 0x03},    {KIND_VFP, 'T', 14, 14, 0, 0x03},
        {KIND_FOX, 'T', 14, 14, 0, 0x03},   {KIND_DB7, '@', 8, 14, 0, 0x03},
        {KIND_VFP, 'M', 10, 4, 0, 0x30},    {KIND_FOX, 'M', 4, 10, 0, 0xF5},
        {KIND_VFP, 'G', 0, 4, 0, 0x30},     {KIND_DB4, 'G', 0, 10, 0, 0x8B},
        {KIND_FOX, 'B', 5, 8, 0, 0x03},     {KIND_DB4, 'B', 5, 10, 0, 0x8B},
        {KIND_DB4, 'B', 8, 8, 0, 0x03},     {KIND_FOX, 'B', 10, 10, 0, 0xF5},
        {KIND_VFP, 'B', 0x0205, 8, 2, 0x03},  // decimals kept
        {KIND_DB7, 'O', 3, 8, 0, 0x03},
        {KIND_FOX, 'C', 300, 44, 1, 0x03},  {KIND_FOX, 'N', 0x020C, 12, 2, 0x03},
        {KIND_FOX, 'P', 0x0107, 7, 1, 0x03}, {KIND_FOX, 'X', 3, 3, 0, 0x03},
    };
    TempDir d;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.in) + " kind " + std::to_string(c.kind));
        // The second field shows whether the corrected width was used for the layout and not just
        // stored: its offset and the record length both depend on it.
        const FieldDesc fields[] = {fd("F", c.type, c.in), fd("NEXT", 'C', 2)};
        bool memo = false;
        // Builds the header bytes in memory without touching a file, and reports through memo
        // whether the fields need a memo file.
        std::vector<unsigned char> image = table_create_image(fields, 2, c.kind, &memo);
        // Stops here on an empty image, because the checks below index into it.
        ASSERT_FALSE(image.empty());
        const size_t ds = c.kind == KIND_DB7 ? 48 : 32, hs = c.kind == KIND_DB7 ? 68 : 32;
        const unsigned char* f = image.data() + hs;
        const int length_at = c.kind == KIND_DB7 ? 33 : 16;
        EXPECT_EQ(image[0], c.version);
        // The flag and the version byte must agree. Type B shows how kind and width decide: width
        // 5 becomes an 8-byte field without memo in FoxPro, but a 10-byte memo field in dBase IV.
        EXPECT_EQ(memo, c.version != 0x03);
        EXPECT_EQ(f[length_at], c.length);
        EXPECT_EQ(f[length_at + 1], c.decimals);
        // For a C field the decimals byte is the high byte of the width: 44 + 256 * 1 = 300. For
        // the other types it adds nothing to the width.
        const int width = c.type == 'C' ? c.length + 256 * c.decimals : c.length;
        // The delete flag, the field under test and the two bytes of NEXT.
        EXPECT_EQ(get_le16(image.data() + 10), 1 + width + 2);
        if (c.kind != KIND_DB7) {
            EXPECT_EQ(get_le16(f + ds + 12), 1 + width);  // the next field's offset
        }
    }
}

TEST(TableCreate, NamesAndWorkArea) {
    FieldDesc long_name = fd("A_VERY_LONG_FIELD_NAME_OF_32_CH", 'C', 4);
    // The name array has room for a terminator after the 32 bytes, which the next line sets.
    std::memset(long_name.name, 'N', 32);  // a name filling its whole slot, no NUL inside
    long_name.name[32] = '\0';
    long_name.work_area = 7;
    bool memo = false;
    std::vector<unsigned char> db3 = table_create_image(&long_name, 1, KIND_DB3, &memo);
    ASSERT_EQ(db3.size(), 65u);
    // A 32-byte descriptor keeps 10 characters of the name and a zero in the 11th byte, so the
    // name cannot run into the type byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(db3.data() + 32), 11), std::string(10, 'N') + '\0');
    EXPECT_EQ(db3[32 + 20], 7);
    std::vector<unsigned char> db7 = table_create_image(&long_name, 1, KIND_DB7, &memo);
    ASSERT_EQ(db7.size(), 117u);
    // The level-7 slot takes all 32 characters and has no terminator, so the name ends only where
    // the type byte begins.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(db7.data() + 68), 32), std::string(32, 'N'));
    EXPECT_EQ(db7[68 + 32], 'C');
}

TEST(TableCreate, Limits) {
    TempDir d;
    auto path = d / "big.dbf";
    // 2046 fields fit a 32-byte-descriptor header, 2038 a Visual FoxPro one, 1363 a level-7 one.
    struct Case {
        int kind, fit;
    } cases[] = {{KIND_FOX, 2046}, {KIND_VFP, 2038}, {KIND_DB7, 1363}};
    // The header length is a 16-bit number, which sets these limits. FoxPro: 32 + 2046 * 32 + 1 =
    // 65505 fits, one more descriptor gives 65537. Visual FoxPro adds 263 bytes: 65512 against
    // 65544. Level 7: 68 + 1363 * 48 + 1 = 65493 against 65541.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // One field more than fits, so the same array serves both calls. With one-byte fields the
        // record stays short and the header is the limit that is reached.
        std::vector<FieldDesc> fields(static_cast<size_t>(c.fit) + 1, fd("F", 'L', 1));
        bool memo = false;
        EXPECT_FALSE(table_create_image(fields.data(), c.fit, c.kind, &memo).empty());
        EXPECT_TRUE(table_create_image(fields.data(), c.fit + 1, c.kind, &memo).empty());
    }
    // Records of at most 65535 bytes, the delete flag included.
    const FieldDesc wide[] = {fd("A", 'C', 65000), fd("B", 'C', 534)};
    EXPECT_EQ(table_create(path.c_str(), wide, 2, KIND_DB3, 0, 0), 1);
    const FieldDesc wider[] = {fd("A", 'C', 65000), fd("B", 'C', 535)};
    // Replaces the table just made, so that the refusals below can be seen to leave the file's
    // content alone.
    write_file(path, "kept");
    EXPECT_EQ(table_create(path.c_str(), wider, 2, KIND_DB3, 0, 0), 0);
    // A count of 0 is refused too: a table needs at least one field.
    EXPECT_EQ(table_create(path.c_str(), wider, 0, KIND_DB3, 0, 0), 0);
    // A nameless second field would put a zero at byte 64: the file would read as level 7.
    const FieldDesc nameless[] = {fd("A", 'C', 1), fd("", 'C', 1)};
    EXPECT_EQ(table_create(path.c_str(), nameless, 2, KIND_FOX, 0, 0), 0);
    // Level 7 accepts the same list, because its descriptors start at byte 68 and an empty name
    // does not land on byte 64.
    EXPECT_EQ(table_create((d / "seven.dbf").c_str(), nameless, 2, KIND_DB7, 0, 0), 1);
    EXPECT_EQ(read_file(path), "kept");  // a refused list leaves the file alone
    EXPECT_EQ(table_create((d / "no/such/dir.dbf").c_str(), wide, 1, KIND_DB3, 0, 0), 0);
}

// A new table reopens as the kind it was made, with the same layout; a
// level-7 table with one short field is under 128 bytes.
TEST(TableCreate, ReopensAsMade) {
    TempDir d;
    // The name is longer than 10 characters, so only level 7 gives it back whole; the other kinds
    // return LONG_NAME_.
    const FieldDesc fields[] = {fd("LONG_NAME_OF_SEVEN", 'C', 3), fd("NOTES", 'M', 10)};
    const int kinds[] = {KIND_DB3, KIND_FOX, KIND_DB4, KIND_VFP, KIND_SMT, KIND_DB7};
    // A count of 1 leaves out NOTES and makes a table without memo, a count of 2 includes it.
    for (int kind : kinds)
        for (int count : {1, 2}) {
            SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(count));
            auto path = d / (std::to_string(kind * 10 + count) + ".dbf");
            ASSERT_EQ(table_create(path.c_str(), fields, count, kind, 64, 1), 1);
            Opened o{table_open(path.c_str(), 0)};
            ASSERT_NE(o.t, nullptr);
            EXPECT_EQ(o.t->flags, 0);
            EXPECT_EQ(o.t->field_count, count);
            EXPECT_EQ(o.t->level7, kind == KIND_DB7);
            EXPECT_STREQ(o.t->fields[0].name, kind == KIND_DB7 ? "LONG_NAME_OF_SEVEN" : "LONG_NAME_");
            int reopened = table_kind(o.t);
            // Without a memo field the version byte is 0x03: a dBase III table,
            // unless the header says level 7.
            EXPECT_EQ(reopened, count == 1 && kind != KIND_DB7 ? KIND_DB3 : kind);
            if (count == 2) {
                // A block size of 64 was asked for. dBase III ignores it and has 512, the others
                // must read it back from the memo file's header.
                EXPECT_EQ(table_memo_block_size(o.t), kind == KIND_DB3 ? 512 : 64);
            }
        }
}

TEST(MakeCommand, EmptyCopyOfTheStructure) {
    TempDir d;
    DbfBuilder b(0xF5);
    b.field("NAME", 'C', 10).field("NOTES", 'M', 10).field("WHEN", 'T', 14).record({"Ada", "         1", ""});
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.fpt", zeros(512));
    // One run with a good name, an empty one and one in a missing directory: a failed command does
    // not stop the commands after it.
    RunResult r = run_quiltab({"t.dbf", "/verbose", "/make:copy.dbf", "/make:", "/make:no/such/dir/x.dbf"}, d.path());
    EXPECT_EQ(r.status, 2);  // MAKE: without a name is refused (3), the one that fails a failed write (2)
    EXPECT_NE(r.out.find("[/make:copy.dbf]\nEnter Make\nLeave Make\nProcessing of parameter [/make:]\nEnter Make\n"
                         "Filename required for make...\nProcessing of parameter [/make:no/such/dir/x.dbf]\n"
                         "Enter Make\nCan't create \"no/such/dir/x.dbf\"\n"),
              std::string::npos)
        << r.out;
    // The header is 32 + 3 * 32 + 1 = 129 bytes and the record 1 + 10 + 10 + 14 = 35. The source's
    // record is not copied: the file ends at the 0x0D and the record count is zero.
    EXPECT_EQ(read_file(d / "copy.dbf"), header(0xF5, 32, 129, 35) + desc32("NAME", 'C', 1, 10, 0) +
                                             desc32("NOTES", 'M', 11, 10, 0) + desc32("WHEN", 'T', 21, 14, 0) +
                                             "\x0D");
    std::string fpt = zeros(512);
    // The source's memo header is all zeros, yet the copy gets a proper one: 128-byte blocks, with
    // the first free block at 4.
    patch(fpt, 0, std::string("\0\0\0\x04\0\0\0\x80", 8));
    EXPECT_EQ(read_file(d / "copy.fpt"), fpt);
}

TEST(MakeCommand, NeverEmptiesItsOwnTableAndReportsAMissingMemoFile) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 10).field("NOTES", 'M', 10).record({"Ada", ""});
    const std::string table = b.bytes();
    write_file(d / "t.dbf", table);
    std::filesystem::create_directory(d / "m.dbt");  // the memo file cannot be created
    RunResult r = run_quiltab({"t.dbf", "/make:t.dbf", "/make:./T.DBF", "/make:m.dbf"}, d.path());
    EXPECT_EQ(r.status, 2);
    // The first message is the refusal to write over the open table. The second names the memo
    // file, since that is what could not be created.
    EXPECT_EQ(r.out, "Can't create \"t.dbf\"\nCan't create \"m.dbt\"\n");
    EXPECT_EQ(read_file(d / "t.dbf"), table);
    EXPECT_FALSE(std::filesystem::exists(d / "m.dbf"));  // no table without its memo file
    EXPECT_TRUE(std::filesystem::is_empty(d / "m.dbt"));
    // ./T.DBF is another file here (names are case-sensitive): made.
    EXPECT_TRUE(std::filesystem::exists(d / "T.DBF"));
}

// A table made whole (MAKE, OUT to a new table) either replaces what was at
// its names with the complete table and memo file, or leaves the names as
// they were and no other file behind, whichever call fails.
TEST(MakeCommand, AFailureAtAnyCallLeavesNoPartialFile) {
    FieldDesc fields[2]{};
    field_desc_set(&fields[0], "NAME", 'C', 10);
    field_desc_set(&fields[1], "NOTES", 'M', 10);
    // The last plan spares the remove call: cleaning up after a failure depends on it, and were it
    // to fail as well, a leftover file could not be ruled out.
    for (const FaultPlan& plan : fault_plans({IO_FAULT_OPEN, IO_FAULT_WRITE, IO_FAULT_SYNC, IO_FAULT_CLOSE,
                                              IO_FAULT_RENAME, IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
        bool made = false;
        // Moves the fault along with n until a run ends without meeting it, which means that the
        // calls of the operation have been passed. The 50 only bounds the loop.
        for (long n = 0; n < 50; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_file(d / "x.dbf", "an older file");
            const std::string path = (d / "x.dbf").string();
            io_fault_arm(n, plan.mask, plan.kind);
            const int ok = table_create_whole(path.c_str(), fields, 2, KIND_FOX, 64, 1);
            // Read before the fault is cleared. Clearing comes before the checks, so that they run
            // with no fault armed.
            const bool hit = io_fault_hit();
            io_fault_clear();
            int files = 0;
            // Counts regular files whatever their names, so a temporary file left behind is
            // noticed too.
            for (const auto& e : std::filesystem::directory_iterator(d.path())) files += e.is_regular_file();
            // A fault that was hit does not have to mean failure: the test accepts either result,
            // as long as the files match it.
            if (ok) {
                made = true;
                EXPECT_EQ(read_file(d / "x.dbf").size(), 32u + 2 * 32 + 1);
                EXPECT_EQ(read_file(d / "x.fpt").size(), 512u);
                EXPECT_EQ(files, 2);
            } else {
                EXPECT_EQ(read_file(d / "x.dbf"), "an older file");
                EXPECT_EQ(files, 1);
            }
            if (!hit) {
                EXPECT_TRUE(ok);
                break;
            }
        }
        // Without a success in each plan, the checks of the finished table would never have run.
        EXPECT_TRUE(made);
    }
}

TEST(TypeCommand, SetsTheTargetKind) {
    struct Case {
        const char* text;
        int kind;
        const char* out;
    } cases[] = {
        {":db3", KIND_DB3, ""}, {":FOX", KIND_FOX, ""}, {":Db4", KIND_DB4, ""}, {":vfp", KIND_VFP, ""},
        {":smt", KIND_SMT, ""}, {":db7", KIND_DB7, ""}, {":xyz", KIND_DB7, "Invalid memo type...\n"},
        {":", KIND_DB7, "Invalid memo type...\n"}, {"", -1, ""}, {"x", -1, ""},
    };
    Session s;
    s.options.target_kind = KIND_SMT;
    // The cases share one session, so their order counts. The two invalid names expect KIND_DB7,
    // which is also what the case before them left. Text without a colon gives -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStdout();
        cmd_type(s, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(s.options.target_kind, c.kind);
        // Moves the kind away from -1, so that the next case passes only if the command sets -1
        // itself.
        if (c.kind == -1) s.options.target_kind = KIND_DB7;
    }
    s.options.target_kind = -1;
}
