// CREATE and MODIFY: the description syntax, the exact bytes of created and
// restructured tables with their memo files and backups, value conversion by
// type, and restructures that fail or are killed without losing the table.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/structure.h"
#include "support/child.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// The table file as a header write today leaves it.
std::string dated_today(const std::string& bytes) {
    // The record count is taken from the given bytes, so the count stays and the date of today
    // replaces the builder's fixed one. Expected tables need this because CREATE and MODIFY stamp
    // the current date.
    return written_today(bytes, get_le32(reinterpret_cast<const unsigned char*>(bytes.data()) + HDR_RECORD_COUNT));
}

// An empty FoxPro memo file with blocks of 256 bytes.
std::string empty_fpt() { return MemoBuilder(MemoFormat::Fox, 256).bytes(); }

// Gives the description parser a stream over text instead of a file on disk. The stream is opened
// for reading, so the const_cast leads to no write into text, and it is closed before text goes
// away.
std::vector<FieldDesc> parse(const std::string& text) {
    std::vector<FieldDesc> entries;
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_TRUE(structure_parse_description(f, entries));
    std::fclose(f);
    return entries;
}

// Turns a field list into one string, so a failed comparison shows the whole list. Each field is
// "name type length decimals;".
std::string describe(const std::vector<FieldDesc>& fields) {
    std::string s;
    for (const FieldDesc& f : fields) {
        s += f.name;
        s += ' ';
        // A field without a type holds a zero byte there. Adding it would put a NUL into the
        // string that no literal in the tests has, so the place stays empty and two blanks meet,
        // as in "-AGE  0 0;".
        if (f.type) s += f.type;
        s += ' ' + std::to_string(f.length) + ' ' + std::to_string(f.decimals) + ';';
    }
    return s;
}

RunResult run_in(const TempDir& d, std::vector<std::string> args) { return run_quiltab(args, d.path()); }

// Counts the entries of d that are not in expected, to catch temporary files left behind. A listed
// name that is missing is not noticed; tests that need it read the file as well.
int entries_besides(const TempDir& d, std::initializer_list<std::string> expected) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(d.path())) {
        bool known = false;
        for (const auto& name : expected) known = known || e.path().filename() == name;
        n += !known;
    }
    return n;
}

}  // namespace

TEST(Description, LinesGiveTheirFields) {
    // Lengths and decimals keep 8 bits: 300 is 256 + 44 and leaves 44, and 99999999999 is
    // 0x174876E7FF and leaves FF, that is 255. A name is cut after 31 characters, and words after
    // the second number are ignored.
    struct Case {
        const char* line;
        const char* field;  // name type length decimals; "" for no field
    } cases[] = {
        {"PRICE N(10.2)", "PRICE N 10 2;"},
        {"PRICE,N,10,2", "PRICE N 10 2;"},
        {"PRICE N 10 2", "PRICE N 10 2;"},
        {"\t PRICE ;; N [10] (2) extra words", "PRICE N 10 2;"},
        {"NAME C(20)", "NAME C 20 0;"},
        {"LONGTEXT C 44 1", "LONGTEXT C 44 1;"},
        {"WIDE C 300", "WIDE C 44 0;"},             // 8 bits kept
        {"HUGE N 99999999999 -1", "HUGE N 255 255;"},  // atoi's reading, 8 bits
        {"AMOUNT Numeric 8x 2y", "AMOUNT N 8 2;"},
        {"[Fields]", "Fields  0 0;"},
        {"NOTES M", "NOTES M 0 0;"},
        {"-AGE", "-AGE  0 0;"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 C 5", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234 C 5 0;"},
        {"N N 10\r", "N N 10 0;"},
        {"   \t", ""},
        {"().,;[]", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        FieldDesc e;
        std::vector<FieldDesc> got;
        // When the parser reports no field, got stays empty and describes as "", the same as the
        // expected text of such lines.
        if (structure_parse_line(c.line, &e)) got.push_back(e);
        EXPECT_EQ(describe(got), c.field) << c.line;
    }
}

TEST(Description, FilesAreReadInPiecesWithCrLfLineEnds) {
    // A 300-character line is two pieces of 259 and 41 characters, each a line.
    std::string longline = "FIRST C 10" + std::string(249, ' ') + "SECOND N 4 1" + std::string(29, ' ');
    // Guards the arithmetic of the case: the first part must fill its piece exactly, 10 + 249 =
    // 259, so that SECOND begins the next one.
    ASSERT_EQ(longline.size(), 300u);
    EXPECT_EQ(describe(parse(longline + "\nTHIRD L\n")), "FIRST C 10 0;SECOND N 4 1;THIRD L 0 0;");
    // An empty line gives no field, and the last line counts although it has no line end.
    EXPECT_EQ(describe(parse("A C 5\r\n\r\n-B\r\nC\r\nD N 3")), "A C 5 0;-B  0 0;C  0 0;D N 3 0;");
    // A carriage return that ends a piece goes with a line feed after it.
    std::string piece = "-B" + std::string(256, ' ') + "\r\nF D\r";
    // "-B" and 256 blanks are 258 characters, so the carriage return is the 259th and last of the
    // piece and the line feed would start the next. The final "F D" ends in a carriage return with
    // nothing after it, which must not become part of the type.
    EXPECT_EQ(describe(parse(piece)), "-B  0 0;F D 0 0;");
}

TEST(Description, NewFieldListForCreateAndModify) {
    DbfBuilder b;
    b.field("NAME", 'C', 20).field("AGE", 'N', 5, 1).field("CITY", 'C', 10);
    TempDir d;
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 0);
    ASSERT_NE(t, nullptr);
    // One description with the field lists it gives on top of the table's NAME, AGE and CITY
    // (modify) and with no table at all (create).
    struct Case {
        const char* description;
        const char* modify;
        const char* create;
    } cases[] = {
        {"AGE N(3)", "NAME C 20 0;AGE N 3 0;CITY C 10 0;", "AGE N 3 0;"},
        {"-AGE", "NAME C 20 0;CITY C 10 0;", ""},
        {"ZIP C 5\n-city", "NAME C 20 0;AGE N 5 1;ZIP C 5 0;", "ZIP C 5 0;"},
        {"age D\nAGE N 2", "NAME C 20 0;age D 0 0;CITY C 10 0;AGE N 2 0;", "age D 0 0;AGE N 2 0;"},
        {"-AGE\nAGE N 4", "NAME C 20 0;CITY C 10 0;AGE N 4 0;", "AGE N 4 0;"},
        {"-NOSUCH", "NAME C 20 0;AGE N 5 1;CITY C 10 0;", ""},
    };
    // Names match without regard to case, and the first entry for a field decides: it changes or
    // removes it in place. Later entries of that name are appended, so "-AGE" followed by "AGE N
    // 4" moves AGE to the end.
    for (const Case& c : cases) {
        std::vector<FieldDesc> entries = parse(c.description);
        EXPECT_EQ(describe(structure_new_fields(t, entries)), c.modify) << c.description;
        // A null table means there are no old fields. Entries with a minus then drop out and the
        // rest become the new table in the order given.
        EXPECT_EQ(describe(structure_new_fields(nullptr, entries)), c.create) << c.description;
    }
    table_free(t);
}

TEST(Create, WritesTheTableAndItsMemoFileByName) {
    // 0xF5 marks a FoxPro table with a memo file, the kind CREATE writes when the description has
    // an M field.
    DbfBuilder with_memo(0xF5);
    with_memo.field("ID", 'N', 6).field("NAME", 'C', 30).field("NOTES", 'M', 10).no_eof_byte();
    const std::string table = dated_today(with_memo.bytes());
    // 1 for the deletion mark + 6 + 30 + 10. The description says just "NOTES M", so the 10 comes
    // from the type.
    ASSERT_EQ(with_memo.record_length(), 47);
    // The memo file's ending follows that of the table: .dct for a .dbc, and .fpt otherwise, also
    // when the table name has no ending.
    struct Case {
        const char* name;
        const char* memo;
    } cases[] = {{"orders.dbf", "orders.fpt"}, {"orders.dbc", "orders.dct"}, {"orders", "orders.fpt"}};
    for (const Case& c : cases) {
        TempDir d;
        write_file(d / "d.txt", "ID N 6\nNAME C 30\nNOTES M\n-IGNORED\n");
        write_file(d / c.name, "an older file of that name");  // replaced whole
        RunResult r = run_in(d, {"/create:d.txt", c.name});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(d / c.name), table) << c.name;
        EXPECT_EQ(read_file(d / c.memo), empty_fpt()) << c.memo;
        // The three expected files must be the only ones, so building the table may leave no
        // temporary file.
        EXPECT_EQ(entries_besides(d, {"d.txt", c.name, c.memo}), 0);
    }
    // Without memo fields: version 0x03 and no memo file; widths by type.
    TempDir d;
    // The widths given for D and L are overruled, 8 for 3 and 1 for 9. A C field reads its
    // decimals as the high byte of its width: 44 + 1 * 256 = 300.
    write_file(d / "d.txt", "WHEN D 3\r\nOK L 9\r\nBIG C 44 1\r\n");
    // A parameter may start with "-" as well as "/".
    run_in(d, {"-create:d.txt", "plain.dbf"});
    DbfBuilder plain(0x03);
    plain.field("WHEN", 'D', 8).field("OK", 'L', 1).field("BIG", 'C', 300).no_eof_byte();
    EXPECT_EQ(read_file(d / "plain.dbf"), dated_today(plain.bytes()));
    EXPECT_EQ(entries_besides(d, {"d.txt", "plain.dbf"}), 0);
}

// A call of the I/O seam fails (alone, or with every call after it, or a
// write is cut short) while CREATE makes a table with a memo file over older
// files: the table's name holds the older file or the whole new table, a
// run that reports nothing made both files, and no temporary is left.
TEST(Create, AFailureLeavesTheOlderFileOrTheWholeTable) {
    TempDir ref;
    write_file(ref / "d.txt", "ID N 6\nNOTES M\n");
    ASSERT_EQ(run_in(ref, {"/create:d.txt", "o.dbf"}).status, 0);
    const std::string table = read_file(ref / "o.dbf"), memo = read_file(ref / "o.fpt");
    int failures = 0;
    for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
        for (long n = 0; n < 200; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_file(d / "d.txt", "ID N 6\nNOTES M\n");
            write_file(d / "o.dbf", "an older table");
            write_file(d / "o.fpt", "an older memo file");
            const std::string description = (d / "d.txt").string(), target = (d / "o.dbf").string();
            const ChildRun r = run_in_child([&](Session& s) {
                io_fault_arm(n, plan.mask, plan.kind);
                structure_read_description(s, description.c_str(), 1, target.c_str());
            });
            const std::string now = read_file(d / "o.dbf"), now_memo = read_file(d / "o.fpt");
            EXPECT_TRUE(now == "an older table" || now == table);
            EXPECT_TRUE(now_memo == "an older memo file" || now_memo == memo);
            if (r.status == 0 && r.out.empty()) {
                EXPECT_EQ(now, table);
                EXPECT_EQ(now_memo, memo);
            } else {
                ++failures;
                EXPECT_NE(r.status, 0) << r.out;
            }
            EXPECT_EQ(entries_besides(d, {"d.txt", "o.dbf", "o.fpt"}), 0);
            if (!r.hit) {
                EXPECT_EQ(r.status, 0) << r.out;
                break;
            }
        }
    }
    EXPECT_GT(failures, 3);
}

TEST(Create, Messages) {
    TempDir d;
    write_file(d / "empty.txt", "\n  \n-A\n");
    write_file(d / "d.txt", "A C 1\n");
    struct Case {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"/create:d.txt"}, "No name was specified.\n"},
        {{"/create:missing.txt", "x.dbf"}, "Unable to open ini file missing.txt"},
        {{"/create:", "x.dbf"}, "Filename required for modify...\n"},
        {{"/create:empty.txt", "x.dbf"}, "No fields described...\n"},
        {{"/create:d.txt", "nodir/x.dbf"}, "Unable to create the target file [nodir/x.dbf]"},
    };
    for (const Case& c : cases) {
        RunResult r = run_in(d, c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.status, status_of_messages(r.out));
    }
    EXPECT_FALSE(std::filesystem::exists(d / "x.dbf"));
}

namespace {

// NAME C(20), AGE N(6,1), NOTES M in a dBase III table with its .dbt: three
// records, the last deleted; the second has no memo.
struct MemoTable {
    // The bytes of a table and of its memo file, kept together so that a test can compare both
    // with the backups later.
    std::string dbf, dbt;
};

// add() returns the number of the block where a text starts, and the record refers to it by that
// number as text. The memos therefore have to be added before the records are built.
MemoTable people() {
    MemoBuilder m(MemoFormat::Db3);
    uint32_t first = m.add("first note");
    uint32_t second = m.add("second");
    DbfBuilder b(0x83);
    b.field("NAME", 'C', 20).field("AGE", 'N', 6, 1).field("NOTES", 'M', 10);
    b.record({"Ada", "42.7", text_pointer(first)});
    b.record({"Bob", "1234.5", ""});
    // A deleted record must be copied with its mark and its memo; a copy that skipped it would
    // change the count and the order.
    b.deleted_record({"Cy", "3.0", text_pointer(second)});
    return {b.bytes(), m.bytes()};
}

// people() as t.dbf and t.dbt in d, and the description as m.txt.
MemoTable write_people(const TempDir& d, const char* description) {
    // The old contents are returned because MODIFY replaces the files on disk.
    MemoTable old = people();
    write_file(d / "t.dbf", old.dbf);
    write_file(d / "t.dbt", old.dbt);
    write_file(d / "m.txt", description);
    return old;
}

// A FoxPro memo block of 256 bytes holding a text memo.
std::string fox_block(const std::string& text) {
    // The block starts with the type 1 for text and the length, both big-endian, then the text,
    // then zeros. The 8-byte start leaves 248 bytes; a longer text would be cut by the resize().
    std::string b = be32(1) + be32(static_cast<uint32_t>(text.size())) + text;
    b.resize(256, '\0');
    return b;
}

}  // namespace

TEST(Modify, RestructuresWithExactBytesAndBackups) {
    TempDir d;
    const MemoTable old = write_people(d, "AGE N(3)\nCITY C 15\n");
    RunResult r = run_in(d, {"t.dbf", "/modify:m.txt"});
    // Progress is a whole percentage per record, cut down: 1 of 3 is 33, 2 of 3 is 66. The four
    // blanks at the end wipe the last number from the line.
    EXPECT_EQ(r.out, "\r33%\r66%\r100%\r    ");
    EXPECT_EQ(r.status, 0);
    DbfBuilder b(0xF5);
    // AGE is changed where it stands and CITY, unknown to the old table, goes to the end. NOTES
    // keeps its place but moves from the .dbt to a FoxPro memo file.
    b.field("NAME", 'C', 20).field("AGE", 'N', 3).field("NOTES", 'M', 10).field("CITY", 'C', 15);
    // 42.7 is rounded to 43 for N(3). The memo pointer becomes 2, because the 512 bytes of the new
    // memo file's header take up blocks 0 and 1 of 256 bytes.
    b.record({"Ada", "43", text_pointer(2)});
    // 1234.5 has four digits before the point and does not fit N(3), so the field is left blank
    // instead of holding a shortened, wrong number.
    b.record({"Bob", "", ""});
    b.deleted_record({"Cy", "3", text_pointer(3)});
    std::string want = dated_today(b.bytes());
    EXPECT_EQ(read_file(d / "t.dbf"), want);
    std::string fpt = empty_fpt();
    // The header names the next free block. Blocks 2 and 3 are taken by the two memos, so it is 4.
    patch(fpt, 0, be32(4));
    fpt += fox_block("first note");
    // The last memo is not padded to its block: the file ends after the 8 bytes of its start and
    // the 6 of "second".
    fpt += fox_block("second").substr(0, 8 + 6);
    EXPECT_EQ(read_file(d / "t.fpt"), fpt);
    // The backups are the old files byte for byte, .bak for the table and .bam for the memo file.
    EXPECT_EQ(read_file(d / "t.bak"), old.dbf);
    EXPECT_EQ(read_file(d / "t.bam"), old.dbt);
    EXPECT_FALSE(std::filesystem::exists(d / "t.dbt"));
    EXPECT_EQ(entries_besides(d, {"t.dbf", "t.fpt", "t.bak", "t.bam", "m.txt"}), 0);
    // The new table is the current one for the parameters after MODIFY.
    r = run_in(d, {"t.dbf", "/modify:m.txt", "/memo:text", "/select:NAME;AGE;NOTES"});
    EXPECT_EQ(r.out, "\r33%\r66%\r100%\r    Ada                 | 43|first note\nBob                 |  0|\n"
                     "Cy                  |  3|second\n");
}

TEST(Modify, ConvertsEveryValueByItsNewType) {
    DbfBuilder b(0x03);
    b.field("NUM", 'N', 6, 1).field("NUM2", 'N', 6, 1).field("TXT", 'C', 8).field("BAD", 'C', 8).field("WHEN", 'D', 8);
    b.record({"12.5", "12.5", "12.5", "abc", "20081231"});
    const char* description = "NUM C 20\nNUM2 C 5\nTXT N(6,2)\nBAD N(6.2)\n";
    DbfBuilder want(0x03);
    want.field("NUM", 'C', 20).field("NUM2", 'C', 5).field("TXT", 'N', 6, 2).field("BAD", 'N', 6, 2).field("WHEN", 'D', 8);
    want.record({"12.500000", "12.50", " 12.50", "  0.00", "20081231"});
    for (const char* mode : {"/date:asis", "/date:dmy", "/date:ymd"}) {
        TempDir d;
        write_file(d / "t.dbf", b.bytes());
        write_file(d / "m.txt", description);
        run_in(d, {"t.dbf", mode, "/modify:m.txt"});
        EXPECT_EQ(read_file(d / "t.dbf"), dated_today(want.bytes())) << mode;
    }
    // A number of the same width into other decimals is converted, not
    // copied; TRIM does not reach the values (leading blanks stay).
    DbfBuilder c(0x03);
    c.field("NAME", 'C', 8).field("AMT", 'N', 8, 2);
    c.record({"  lead", "12.25"});
    DbfBuilder kept(0x03);
    kept.field("NAME", 'C', 8).field("AMT", 'N', 8, 0);
    kept.record({"  lead", "12"});
    for (const char* trim : {"/trim:all", "/trim:left", "/trim:right"}) {
        TempDir d;
        write_file(d / "t.dbf", c.bytes());
        write_file(d / "m.txt", "NAME C 8\nAMT N 8 0\n");
        run_in(d, {"t.dbf", trim, "/modify:m.txt"});
        EXPECT_EQ(read_file(d / "t.dbf"), dated_today(kept.bytes())) << trim;
    }
}

TEST(Modify, MemoTextsIntoCharacterFields) {
    TempDir d;
    // The last line has no line end and must still count. With NOTES turned into a C field no memo
    // field is left, so the new table is version 0x03.
    write_people(d, "NOTES C 5\nAGE C 4");
    run_in(d, {"t.dbf", "/modify:m.txt"});
    DbfBuilder want(0x03);
    want.field("NAME", 'C', 20).field("AGE", 'C', 4).field("NOTES", 'C', 5);
    // The memo text itself is copied, not its block number, and cut to the width: "first note"
    // gives "first". The numbers are cut the same way, so 1234.500000 leaves 1234 in C(4).
    want.record({"Ada", "42.7", "first"});
    want.record({"Bob", "1234", ""});
    want.deleted_record({"Cy", "3.00", "secon"});
    EXPECT_EQ(read_file(d / "t.dbf"), dated_today(want.bytes()));
    EXPECT_FALSE(std::filesystem::exists(d / "t.fpt"));
}

TEST(Modify, KeepsBinaryDateTimesAndLongNames) {
    // A Visual FoxPro binary date-time (1 January 2000 12:30:15, and an empty
    // one) becomes the 14-digit form of a FoxPro table, in every date mode.
    DbfBuilder vfp(0x30);
    vfp.trailing_header_bytes(263).field("WHEN", 'T', 8).field("X", 'C', 2);
    // The first four bytes are the Julian day number, 2451545 for 1 January 2000. The next four
    // are milliseconds since midnight: (12 * 3600 + 30 * 60 + 15) * 1000 = 45015000.
    vfp.raw_record(le32(2451545) + le32(45015000) + "ab");
    // Eight zero bytes are the empty date-time and must become a blank field, not a date worked
    // out from day 0.
    vfp.raw_record(std::string(8, '\0') + "cd");
    DbfBuilder fox(0x03);
    fox.field("WHEN", 'T', 14).field("X", 'C', 3);
    fox.record({"20000101123015", "ab"});
    fox.record({"", "cd"});
    for (const char* mode : {"/date:asis", "/date:dmy"}) {
        TempDir d;
        write_file(d / "t.dbf", vfp.bytes());
        write_file(d / "m.txt", "X C 3");
        run_in(d, {"t.dbf", mode, "/modify:m.txt"});
        EXPECT_EQ(read_file(d / "t.dbf"), dated_today(fox.bytes())) << mode;
    }
    // dBase 7 names longer than 10 characters: each value reaches the field
    // named by the name's first 10 characters, even when two names share them.
    DbfBuilder db7(0x04, true);
    db7.field("CUSTOMER_NAME", 'C', 12).field("CUSTOMER_NUMBER", 'N', 6);
    db7.record({"Maple Ltd", "4711"});
    DbfBuilder want(0x03);
    // Both long names are cut to CUSTOMER_N. The values must still reach their own fields, which a
    // lookup by name alone could not do, as it would find the first one twice.
    want.field("CUSTOMER_N", 'C', 12).field("CUSTOMER_N", 'N', 6).field("EXTRA", 'C', 1);
    want.record({"Maple Ltd", "4711"});
    TempDir d;
    write_file(d / "t.dbf", db7.bytes());
    write_file(d / "m.txt", "EXTRA C 1");
    run_in(d, {"t.dbf", "/modify:m.txt"});
    EXPECT_EQ(read_file(d / "t.dbf"), dated_today(want.bytes()));
}

// The percentage goes out when its figure changes: for 3 records at every
// record, for 250 records each figure from 0 to 100 once.
TEST(Modify, PrintsEachPercentageOnce) {
    std::string every_figure;
    for (int percent = 0; percent <= 100; ++percent) every_figure.append("\r").append(std::to_string(percent)).append("%");
    const std::pair<int, std::string> cases[] = {{3, "\r33%\r66%\r100%"}, {250, every_figure}};
    for (const auto& [records, progress] : cases) {
        DbfBuilder b(0x03);
        b.field("N", 'N', 4);
        for (int i = 0; i < records; ++i) b.record({std::to_string(i)});
        TempDir d;
        write_file(d / "t.dbf", b.bytes());
        write_file(d / "m.txt", "EXTRA C 1");
        EXPECT_EQ(run_in(d, {"t.dbf", "/modify:m.txt"}).out, progress + "\r    ") << records;
    }
}

// A description with CR LF line ends: the carriage return is no part of the
// last word, so "-QTY" drops QTY, "NAME C 10" widens NAME, and the one-word
// line adds a field named ZIP (not "ZIP" and a carriage return).
TEST(Modify, CrLfLineEndsLeaveNoCarriageReturnOnTheLastWord) {
    TempDir d;
    DbfBuilder old;
    old.field("NAME", 'C', 5).field("QTY", 'N', 3).field("CITY", 'C', 4).record({"Ada", "7", "Rome"});
    write_file(d / "t.dbf", old.bytes());
    write_file(d / "m.txt", "-QTY\r\nNAME C 10\r\nZIP\r\n");
    RunResult r = run_in(d, {"t.dbf", "/modify:m.txt"});
    EXPECT_EQ(r.out, "\r100%\r    ");
    EXPECT_EQ(r.status, 0);
    DbfBuilder want(0x03);
    want.field("NAME", 'C', 10).field("CITY", 'C', 4).field("ZIP", '\0', 0).record({"Ada", "Rome", ""});
    EXPECT_EQ(read_file(d / "t.dbf"), dated_today(want.bytes()));
}

TEST(Modify, CopiesTheViewAndRefusesReadOnlyTables) {
    TempDir d;
    const MemoTable old = write_people(d, "-NOTES\n");
    RunResult r = run_quiltab({"#t.dbf", "/modify:m.txt"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / "t.dbf"), old.dbf);
    r = run_in(d, {"t.dbf", "/verbose", "/filter:AGE>40", "/modify:m.txt", "/count"});
    EXPECT_EQ(r.out,
              "Processing of parameter [/filter:AGE>40]\nEnter Filter\nLeave Filter\n"
              "Processing of parameter [/modify:m.txt]\nEnter Modify\n\r50%\r100%\r    Leave Modify\n"
              "Processing of parameter [/count]\nEnter Count\n2\nLeave Count\n");
    DbfBuilder want(0x03);
    want.field("NAME", 'C', 20).field("AGE", 'N', 6, 1);
    want.record({"Ada", "42.7"});
    want.record({"Bob", "1234.5"});
    EXPECT_EQ(read_file(d / "t.dbf"), dated_today(want.bytes()));
    // No memo field is left: the old memo file is the backup.
    EXPECT_EQ(read_file(d / "t.bam"), old.dbt);
    EXPECT_FALSE(std::filesystem::exists(d / "t.dbt"));
    EXPECT_FALSE(std::filesystem::exists(d / "t.fpt"));
    // An ORDER view is copied in its order.
    write_file(d / "m.txt", "AGE C 6\n");
    r = run_in(d, {"t.dbf", "/desc", "/order:NAME", "/modify:m.txt"});
    DbfBuilder ordered(0x03);
    ordered.field("NAME", 'C', 20).field("AGE", 'C', 6);
    ordered.record({"Bob", "1234.500000"});
    ordered.record({"Ada", "42.700000"});
    EXPECT_EQ(read_file(d / "t.dbf"), dated_today(ordered.bytes()));
}

TEST(Modify, UnderPswTheNewTableIsEnciphered) {
    TempDir d;
    DbfBuilder b(0x03);
    b.field("NAME", 'C', 10).field("AMT", 'N', 6, 2);
    b.record({"Plaintext", "1.25"});
    b.record({"Secret", "7.50"});
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "m.txt", "AMT N 8 3\nTAG C 4\n");
    // The table is enciphered in a run of its own, so the MODIFY below starts from a file whose
    // records can be read only with the password.
    run_in(d, {"t.dbf", "/encode:pw"});
    // The parameters after "/modify" update and read the new table, which shows that the password
    // was carried over to it.
    RunResult r = run_in(d, {"t.dbf", "/psw:pw", "/modify:m.txt", "/field:TAG=new", "/update", "/select:NAME;AMT;TAG"});
    EXPECT_EQ(r.out, "\r50%\r100%\r    Plaintext |   1.250|new \nSecret    |   7.500|new \n");
    const std::string file = read_file(d / "t.dbf");
    // The old values must not appear in the raw file. A new table written in plain form would
    // still pass the check of the output above.
    EXPECT_EQ(file.find("Secret"), std::string::npos);
    EXPECT_EQ(file.find("1.250"), std::string::npos);
    // Deciphering with the same password must give exactly the plain table, which shows that the
    // whole new file was enciphered in one consistent way.
    run_in(d, {"t.dbf", "/decode:pw"});
    DbfBuilder want(0x03);
    want.field("NAME", 'C', 10).field("AMT", 'N', 8, 3).field("TAG", 'C', 4);
    want.record({"Plaintext", "1.250", "new"});
    want.record({"Secret", "7.500", "new"});
    EXPECT_EQ(read_file(d / "t.dbf"), dated_today(want.bytes()));
}

TEST(Modify, BackupNamesTakenAndATableNamedTemp) {
    DbfBuilder b(0x03);
    b.field("A", 'C', 3);
    b.record({"one"});
    const std::string plain = b.bytes();
    DbfBuilder changed(0x03);
    changed.field("A", 'C', 3).field("B", 'N', 2);
    changed.record({"one"});
    // .bak taken by a directory: refused, reported, nothing changed.
    {
        TempDir d;
        write_file(d / "t.dbf", plain);
        write_file(d / "m.txt", "B N 2");
        // A file cannot be renamed over a directory, so the backup step fails after all records
        // have been copied. The output therefore shows 100% before the message.
        std::filesystem::create_directory(d / "t.bak");
        RunResult r = run_in(d, {"t.dbf", "/modify:m.txt"});
        EXPECT_EQ(r.out, "\r100%\r    Write failed: t.dbf (Modify): Is a directory\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(read_file(d / "t.dbf"), plain);
        // The new table that was already complete has to be removed again as well.
        EXPECT_EQ(entries_besides(d, {"t.dbf", "t.bak", "m.txt"}), 0);
    }
    // .bak a read-only file: replaced by the old table.
    {
        TempDir d;
        write_file(d / "t.dbf", plain);
        write_file(d / "t.bak", "older");
        // Renaming over a file depends on the rights of the directory, not on those of the file,
        // so a read-only backup is no obstacle.
        chmod((d / "t.bak").c_str(), 0444);
        write_file(d / "m.txt", "B N 2");
        EXPECT_EQ(run_in(d, {"t.dbf", "/modify:m.txt"}).status, 0);
        EXPECT_EQ(read_file(d / "t.dbf"), dated_today(changed.bytes()));
        EXPECT_EQ(read_file(d / "t.bak"), plain);
    }
    // .bam taken by a directory while the new memo file replaces the old one.
    {
        TempDir d;
        MemoBuilder m(MemoFormat::Fox, 64);
        uint32_t block = m.add("kept");
        DbfBuilder fox(0xF5);
        fox.field("A", 'C', 3).field("NOTES", 'M', 10);
        fox.record({"one", text_pointer(block)});
        write_file(d / "t.dbf", fox.bytes());
        write_file(d / "t.fpt", m.bytes());
        // The table and its memo file have to be exchanged together. When the old memo file cannot
        // be moved away, the table must keep its old contents too, or its block numbers would
        // point into the wrong memo file.
        std::filesystem::create_directory(d / "t.bam");
        write_file(d / "m.txt", "B N 2");
        RunResult r = run_in(d, {"t.dbf", "/modify:m.txt"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(read_file(d / "t.dbf"), fox.bytes());
        EXPECT_EQ(read_file(d / "t.fpt"), m.bytes());
        // t.bak is not in the list, so a backup of the table made before the failure must be gone
        // again.
        EXPECT_EQ(entries_besides(d, {"t.dbf", "t.fpt", "t.bam", "m.txt"}), 0);
    }
    // A table named $temp$.dbf is restructured like any other.
    {
        TempDir d;
        write_file(d / "$temp$.dbf", plain);
        write_file(d / "m.txt", "B N 2");
        EXPECT_EQ(run_in(d, {"$temp$.dbf", "/modify:m.txt"}).status, 0);
        EXPECT_EQ(read_file(d / "$temp$.dbf"), dated_today(changed.bytes()));
        EXPECT_EQ(read_file(d / "$temp$.bak"), plain);
    }
}

namespace {

// Temporary directories of one test in memory (where the machine has
// /dev/shm): the fault loops below flush files to disk hundreds of times.
struct TempDirsInMemory {
    std::string old;
    // Tells a TMPDIR that was not set from one that was set to an empty text; the destructor
    // restores the one state with unsetenv() and the other with setenv().
    bool had = false;
    TempDirsInMemory() {
        if (const char* t = getenv("TMPDIR")) {
            had = true;
            old = t;
        }
        if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    }
    ~TempDirsInMemory() {
        if (had)
            setenv("TMPDIR", old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
};

}  // namespace

TEST(Modify, FailingCallsLeaveTheWholeOldTable) {
    TempDirsInMemory in_memory;
    // From the n-th call of the I/O seam on, every call of the kinds fails:
    // the table's name holds the old table or the whole new one, and a failed
    // MODIFY leaves the old table, its memo file and the current table as
    // they were, with no temporary file behind.
    TempDir ref;
    const MemoTable old = write_people(ref, "AGE N(3)\n");
    run_in(ref, {"t.dbf", "/modify:m.txt"});
    const std::string new_dbf = read_file(ref / "t.dbf"), new_fpt = read_file(ref / "t.fpt");
    for (const FaultPlan& plan : fault_plans({IO_FAULT_WRITE | IO_FAULT_SYNC, IO_FAULT_OPEN, IO_FAULT_RENAME,
                                              IO_FAULT_LINK | IO_FAULT_ATTR, IO_FAULT_SYNC, IO_FAULT_LINK,
                                              IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
        int failures = 0;
        for (long n = 0;; ++n) {
            TempDir d;
            write_people(d, "AGE N(3)\n");
            Table* t = table_open((d / "t.dbf").c_str(), 0);
            ASSERT_NE(t, nullptr);
            Session s;
            s.table = t;
            io_write_failed_clear(s.engine);
            testing::internal::CaptureStdout();
            io_fault_arm(n, plan.mask, plan.kind);
            cmd_modify(s, (d / "m.txt").c_str());
            const bool hit = io_fault_hit();
            io_fault_clear();
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string dbf = read_file(d / "t.dbf");
            SCOPED_TRACE(plan.label(n) + ": " + out);
            if (s.table == t) {
                ++failures;
                EXPECT_EQ(dbf, old.dbf);
                EXPECT_EQ(read_file(d / "t.dbt"), old.dbt);
                EXPECT_FALSE(std::filesystem::exists(d / "t.fpt"));
                EXPECT_TRUE(out.find("Write failed: ") != std::string::npos ||
                            out.find("Unable to create the target file [") != std::string::npos);
                EXPECT_EQ(entries_besides(d, {"t.dbf", "t.dbt", "m.txt", "t.bak", "t.bam"}), 0);
                ASSERT_TRUE(view_read(t, 0));
                EXPECT_EQ(std::string(reinterpret_cast<char*>(t->record_buffer.data()) + 21, 6), "  42.7");
            } else {
                EXPECT_FALSE(io_write_failed(s.engine));
                EXPECT_EQ(dbf, new_dbf);
                EXPECT_EQ(read_file(d / "t.fpt"), new_fpt);
                EXPECT_EQ(read_file(d / "t.bak"), old.dbf);
            }
            table_free(s.table);
            s.table = nullptr;
            if (!hit) break;
        }
        if (plan.kind != IO_FAULT_SHORT) {
            EXPECT_GT(failures, 0) << plan.label(0);
        }
    }
}

TEST(Modify, KilledAtAnyPointLeavesAWholeTable) {
    // A large MODIFY killed at random moments: the table's name holds the
    // old table or the whole new one, never anything else.
    DbfBuilder b(0x03);
    b.field("NAME", 'C', 24).field("AMOUNT", 'N', 10, 2).field("WHEN", 'D', 8);
    // The table has to be large enough for a run to last a while; with a few records nearly every
    // kill would come too late.
    for (int i = 0; i < 100000; ++i)
        b.record({"customer " + std::to_string(i), std::to_string(i % 9973) + ".25", "20240131"});
    const std::string old = b.bytes();
    TempDir ref;
    write_file(ref / "t.dbf", old);
    write_file(ref / "m.txt", "AMOUNT N 12 3\nNOTE C 6\n");
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    ASSERT_EQ(run_in(ref, {"t.dbf", "/modify:m.txt"}).status, 0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const std::string fresh = read_file(ref / "t.dbf");
    // The time of one undisturbed run in microseconds, used below to spread the kills over its
    // length.
    const long span_us = (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;
    // The fixed seed repeats the same delays for a given span, but where the program is at that
    // moment still varies between runs.
    std::mt19937 random(12345);
    int old_seen = 0, new_seen = 0;
    for (int round = 0; round < 12; ++round) {
        TempDir d;
        write_file(d / "t.dbf", old);
        write_file(d / "m.txt", "AMOUNT N 12 3\nNOTE C 6\n");
        pid_t pid = fork();
        // The child must leave by execl() or _exit(). Returning from here would run the rest of
        // the tests a second time in the copied process.
        if (pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            if (chdir(d.path().c_str()) != 0) _exit(127);
            execl(QUILTAB_BIN, QUILTAB_BIN, "t.dbf", "/modify:m.txt", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The delay goes up to 110% of the measured time, so kills fall on all stages and some may
        // come after the end, when the new table is in place.
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, span_us * 11 / 10)(random)));
        // SIGKILL cannot be caught, so the program gets no chance to clean up; the order of its
        // file operations alone must protect the table.
        kill(pid, SIGKILL);
        // Waiting makes sure that the process is gone and can change nothing while the file is
        // read.
        waitpid(pid, nullptr, 0);
        const std::string now = read_file(d / "t.dbf");
        if (now == old)
            ++old_seen;
        else if (now == fresh)
            ++new_seen;
        else
            ADD_FAILURE() << "round " << round << ": the table is neither the old nor the new one";
    }
    // Only the sum is checked. How many rounds end on either side depends on the speed of the
    // machine.
    EXPECT_EQ(old_seen + new_seen, 12);
}

TEST(Modify, IndependentReadersReadTheNewTables) {
    // The import is tried as well as the interpreter, because python3 may be there without the
    // module.
    if (access("/usr/bin/python3", X_OK) != 0 ||
        run_program("/usr/bin/python3", {"-c", "import dbfread"}, "/").status != 0)
        GTEST_SKIP() << "python3-dbfread not installed";
    TempDir d;
    write_people(d, "AGE N(3)\nCITY C 15\n");
    write_file(d / "c.txt", "ID N 6\nNAME C 30\nNOTES M\n");
    ASSERT_EQ(run_in(d, {"t.dbf", "/modify:m.txt"}).status, 0);
    ASSERT_EQ(run_in(d, {"/create:c.txt", "orders.dbf"}).status, 0);
    ASSERT_EQ(run_in(d, {"orders.dbf", "/field:ID=7;NAME=Maple;NOTES=a memo text", "/append"}).status, 0);
    // With ignore_missing_memofile=False the reader raises an error when it cannot find the .fpt,
    // so the memo file's name is tested along with its contents.
    RunResult r = run_program("/usr/bin/python3", {"-c", R"(
import dbfread
for name in ('t.dbf', 'orders.dbf'):
    for rec in dbfread.DBF(name, encoding='latin-1', ignore_missing_memofile=False):
        print(dict(rec))
)"}, d.path());
    // Cy is absent because dbfread leaves out deleted records. Bob's AGE is None because the value
    // that did not fit was stored as blanks.
    EXPECT_EQ(r.out,
              "{'NAME': 'Ada', 'AGE': 43, 'NOTES': 'first note', 'CITY': ''}\n"
              "{'NAME': 'Bob', 'AGE': None, 'NOTES': None, 'CITY': ''}\n"
              "{'ID': 7, 'NAME': 'Maple', 'NOTES': 'a memo text'}\n");
}

TEST(Modify, FieldsKeptAsTheyWereStillPassTheirValues) {
    // Unchanged fields keep plain values byte for byte; values that are not
    // in their plain form pass as every value does, by their text or number.
    DbfBuilder b(0x03);
    b.field("C", 'C', 4).field("N", 'N', 5, 2).field("D", 'D', 8);
    // The length 4 is passed because the string would otherwise end at the NUL. C ends at that NUL
    // and gives "a", " 1.5 " is written anew as " 1.50", and month 13 is no date, so D becomes
    // blank.
    b.raw_record(std::string("a\0bc", 4) + " 1.5" + " " + "20081331");
    // The blank number is read as 0 and written as " 0.00", while the text and the valid date pass
    // unchanged.
    b.raw_record(std::string("ab c") + "     " + "20240131");
    // Bytes above 127 belong to the text and must pass as they are; an empty date stays empty.
    b.raw_record(std::string("\xe9t\xe9 ") + " 9.99" + "        ");
    DbfBuilder want(0x03);
    want.field("C", 'C', 4).field("N", 'N', 5, 2).field("D", 'D', 8).field("X", 'C', 1);
    want.raw_record(std::string("a   ") + " 1.50" + "        " + " ");
    want.raw_record(std::string("ab c") + " 0.00" + "20240131" + " ");
    want.raw_record(std::string("\xe9t\xe9 ") + " 9.99" + "        " + " ");
    TempDir d;
    write_file(d / "t.dbf", b.bytes());
    // The one new field makes MODIFY rewrite every record although C, N and D are not mentioned in
    // the description.
    write_file(d / "m.txt", "X C 1");
    run_in(d, {"t.dbf", "/modify:m.txt"});
    EXPECT_EQ(read_file(d / "t.dbf"), dated_today(want.bytes()));
}
