// Structure export: STRUCT on the screen and into each target, the safe
// forms of names, and the SQL form loaded into sqlite3 with the INSERT
// statements of record output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/session.h"
#include "commands/structexport.h"
#include "support/child.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/run.h"
#include "table/table.h"

namespace {

// Every field type of a Visual FoxPro table, a C field wider than 255 and
// a D field whose decimal byte is 8.
void write_all_types(const TempDir& d) {
    // The report below depends on this layout. The header is 32 + 20 * 32 + 1 + 263 = 936 bytes, a
    // record is 435 bytes of fields plus the deletion flag, 436, and the file is 936 + 2 * 436 + 1
    // = 1809. Adding or resizing a field changes all these figures.
    DbfBuilder b(0x30);
    b.field("NAME", 'C', 20)
        .field("BIG", 'C', 300)
        .field("AMOUNT", 'N', 10, 2)
        .field("COUNT", 'N', 5)
        .field("RATE", 'F', 8, 3)
        .field("PAID", 'L', 1)
        .field("BORN", 'D', 8)
        .field("ODDDATE", 'D', 8, 8)
        .field("STAMP", 'T', 8)
        .field("NOTES", 'M', 4)
        .field("PIC", 'G', 4)
        .field("QTY", 'I', 4)
        .field("PRICE", 'Y', 8, 4)
        .field("RATIO", 'B', 8, 2)
        .field("WHOLE", 'B', 8)
        .field("BLOB", 'B', 10)
        .field("WEIGHT", 'O', 8)
        .field("SERIAL", '+', 4)
        .field("TS", '@', 8)
        .field("NULLS", '0', 1)
        .date(124, 3, 9)
        .trailing_header_bytes(263);
    // Only NAME gets a value. STRUCT describes the fields and not their contents, so the two
    // records matter only for the record count and the file size.
    b.record({"Ann"});
    b.record({"Bob"});
    write_file(d / "all.dbf", b.bytes());
}

// A dBase 7 table with long field names.
void write_level7(const TempDir& d) {
    // Level 7 has a 68-byte header and 48-byte descriptors, so three fields give 68 + 3 * 48 + 1 =
    // 213 header bytes. With one record of 1 + 30 + 12 + 4 = 47 bytes and the end byte, the file
    // has 261.
    DbfBuilder b(0x04, true);
    b.field("CUSTOMER_NAME_LONG", 'C', 30).field("BALANCE_AT_YEAR_END", 'N', 12, 2).field("ID", 'I', 4);
    b.record({"x"});
    write_file(d / "l7.dbf", b.bytes());
}

// The program runs inside the temporary directory, so the tests can pass bare file names and find
// those same names in the output.
RunResult run_in(const TempDir& d, const std::vector<std::string>& args) { return run_quiltab(args, d.path()); }

}  // namespace

// One table with every type goes to the screen and to each text target, and the full text is
// compared. Each expected string is built first, since the file run further down checks them in
// combination.
TEST(StructExport, GoldenOutputPerTarget) {
    TempDir d;
    write_all_types(d);
    // Decimals are shown by type: Numeric and Float print them even when 0, a Date only when its
    // byte is not 0 (ODDDATE, not BORN), and Currency and Double leave them out although PRICE has
    // 4 and RATIO 2. BIG shows its joined width of 300.
    const std::string report =
        "\nDatabase name\t\t:\tall.dbf\nType\t\t\t:\tVisual FoxPro\nLast updated (m-d-y)\t:\t03-09-2024\n"
        "File size\t\t:\t      1809\nHeader size\t\t:\t       936\nRecord count\t\t:\t         2\n"
        "Field count\t\t:\t        20\nRecord length\t\t:\t       436\n\nName        Type          Length\n"
        "NAME        Character      20\n"
        "BIG         Character     300\n"
        "AMOUNT      Numeric        10  2\n"
        "COUNT       Numeric         5  0\n"
        "RATE        Float           8  3\n"
        "PAID        Logical         1\n"
        "BORN        Date            8\n"
        "ODDDATE     Date            8  8\n"
        "STAMP       DateTime        8\n"
        "NOTES       Memo            4\n"
        "PIC         General         4\n"
        "QTY         Integer         4\n"
        "PRICE       Currency        8\n"
        "RATIO       Double          8\n"
        "WHOLE       Double          8\n"
        "BLOB        Binary         10\n"
        "WEIGHT      Double          8\n"
        "SERIAL      Integer         4\n"
        "TS          DateTime        8\n"
        "NULLS       System          1\n";
    RunResult screen = run_in(d, {"all.dbf", "/struct"});
    EXPECT_EQ(screen.status, 0);
    EXPECT_EQ(screen.out, report);
    // STRUCTURE: the rest "ure" names no file, so the screen.
    EXPECT_EQ(run_in(d, {"all.dbf", "/structure"}).out, report);

    // Type B is split by length: the 8-byte RATIO and WHOLE become Numeric(20), with decimals only
    // when there are some, while the 10-byte BLOB becomes Blob(0,2). The last field has no comma
    // after it.
    const std::string sql =
        "CREATE TABLE \"all.dbf\" (\n"
        "\tNAME        Character(20),\n"
        "\tBIG         Character(300),\n"
        "\tAMOUNT      Numeric(10,2),\n"
        "\tCOUNT       Numeric(5),\n"
        "\tRATE        Float(8,3),\n"
        "\tPAID        Boolean,\n"
        "\tBORN        DateTime,\n"
        "\tODDDATE     DateTime,\n"
        "\tSTAMP       DateTime,\n"
        "\tNOTES       Blob(0,1),\n"
        "\tPIC         General,\n"
        "\tQTY         Integer,\n"
        "\tPRICE       Money,\n"
        "\tRATIO       Numeric(20,2),\n"
        "\tWHOLE       Numeric(20),\n"
        "\tBLOB        Blob(0,2),\n"
        "\tWEIGHT      Double,\n"
        "\tSERIAL      Integer,\n"
        "\tTS          DateTime,\n"
        "\tNULLS       System\n"
        "\t);\n\n";
    // The SQL2000 form differs from the plain one in just three type names, so it is derived by
    // replacement and the two cannot drift apart.
    std::string sql2000 = sql;
    // The first pair is spelled out because the list takes its element type from it; the bare
    // braces after it could not supply one. Each find must succeed, as replace throws when given
    // npos, so a type renamed in the text above has to be renamed here too.
    for (auto [from, to] : {std::pair<std::string, std::string>{"Boolean", "Bit"}, {"Blob(0,1)", "Text"}, {"Blob(0,2)", "Text"}})
        sql2000.replace(sql2000.find(from), from.size(), to);
    // DBCREATE gets the length and decimal bytes as the table stores them. BIG is therefore 44 and
    // 1, as 1 * 256 + 44 = 300, and PRICE keeps the 4 that the other forms drop.
    const std::string prg =
        "DBCREATE(\"all.dbf\", {;\n"
        "\t{ \"NAME\",        \"C\",  20,   0 },;\n"
        "\t{ \"BIG\",         \"C\",  44,   1 },;\n"
        "\t{ \"AMOUNT\",      \"N\",  10,   2 },;\n"
        "\t{ \"COUNT\",       \"N\",   5,   0 },;\n"
        "\t{ \"RATE\",        \"F\",   8,   3 },;\n"
        "\t{ \"PAID\",        \"L\",   1,   0 },;\n"
        "\t{ \"BORN\",        \"D\",   8,   0 },;\n"
        "\t{ \"ODDDATE\",     \"D\",   8,   8 },;\n"
        "\t{ \"STAMP\",       \"T\",   8,   0 },;\n"
        "\t{ \"NOTES\",       \"M\",   4,   0 },;\n"
        "\t{ \"PIC\",         \"G\",   4,   0 },;\n"
        "\t{ \"QTY\",         \"I\",   4,   0 },;\n"
        "\t{ \"PRICE\",       \"Y\",   8,   4 },;\n"
        "\t{ \"RATIO\",       \"B\",   8,   2 },;\n"
        "\t{ \"WHOLE\",       \"B\",   8,   0 },;\n"
        "\t{ \"BLOB\",        \"B\",  10,   0 },;\n"
        "\t{ \"WEIGHT\",      \"O\",   8,   0 },;\n"
        "\t{ \"SERIAL\",      \"+\",   4,   0 },;\n"
        "\t{ \"TS\",          \"@\",   8,   0 },;\n"
        "\t{ \"NULLS\",       \"0\",   1,   0 },;\n"
        "\t})\n\n";
    // Only C, N and F carry a width here, and C gives the whole 300 instead of two bytes. Each
    // line but the last ends in a semicolon, the xBase sign that the statement goes on.
    const std::string fox =
        "CREATE TABLE \"all.dbf\" ( ;\n"
        "\tNAME        C(20), ;\n"
        "\tBIG         C(300), ;\n"
        "\tAMOUNT      N(10,2), ;\n"
        "\tCOUNT       N(5), ;\n"
        "\tRATE        F(8,3), ;\n"
        "\tPAID        L, ;\n"
        "\tBORN        D, ;\n"
        "\tODDDATE     D, ;\n"
        "\tSTAMP       T, ;\n"
        "\tNOTES       M, ;\n"
        "\tPIC         G, ;\n"
        "\tQTY         I, ;\n"
        "\tPRICE       Y, ;\n"
        "\tRATIO       B, ;\n"
        "\tWHOLE       B, ;\n"
        "\tBLOB        B, ;\n"
        "\tWEIGHT      O, ;\n"
        "\tSERIAL      +, ;\n"
        "\tTS          @, ;\n"
        "\tNULLS       0 ;\n"
        "\t)\n\n";
    // Text targets are appended to; the ending is compared without regard to case.
    RunResult files = run_in(d, {"all.dbf", "/struct:r.TXT", "/struct:s.sql", "/sql2000", "/struct:s.sql",
                                 "/struct:c.prg", "/struct:f.fox", "/struct:f.fox"});
    EXPECT_EQ(files.status, 0);
    // With a file as target nothing goes to the screen.
    EXPECT_EQ(files.out, "");
    EXPECT_EQ(read_file(d / "r.TXT"), report);
    // Parameters act in the order given: the first STRUCT into s.sql comes before SQL2000 and
    // writes the plain types, the second comes after it and appends the changed ones.
    EXPECT_EQ(read_file(d / "s.sql"), sql + sql2000);
    EXPECT_EQ(read_file(d / "c.prg"), prg);
    EXPECT_EQ(read_file(d / "f.fox"), fox + fox);
}

TEST(StructExport, StructureTableBytes) {
    TempDir d;
    write_all_types(d);
    // A second STRUCT into the same .dbf leaves one structure table.
    RunResult r = run_in(d, {"all.dbf", "/struct:st.dbf", "/struct:st.dbf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The expected file is built by hand from the dBase III layout, without DbfBuilder. Its header
    // is 32 bytes, five descriptors of 32 and a terminator: 32 + 5 * 32 + 1 = 193.
    std::string want(193, '\0');
    want[0] = 3;
    // These three bytes are the last-update date as year since 1900, month and day. They are
    // constants and not today's date, which is what lets whole files be compared byte for byte
    // here and in the fault test.
    want[1] = 100;
    want[2] = 9;
    want[3] = 13;
    patch(want, 4, le32(20));
    patch(want, 8, le16(193));
    // A record is the deletion flag and the five fields: 1 + 10 + 1 + 3 + 3 + 32 = 50.
    patch(want, 10, le16(50));
    // Offsets start at 1 because byte 0 of a record is the deletion flag. Each is the one before
    // plus that field's length: 1, 11, 12, 15, 18, and 18 + 32 closes the record at 50.
    struct Desc {
        const char* name;
        char type;
        int offset, length;
    };
    const Desc descs[] = {{"FIELD_NAME", 'C', 1, 10}, {"FIELD_TYPE", 'C', 11, 1}, {"FIELD_LEN", 'N', 12, 3},
                          {"FIELD_DEC", 'N', 15, 3},  {"DESCRIPT", 'C', 18, 32}};
    for (int i = 0; i < 5; ++i) {
        // Descriptor i starts at 32 + 32 * i, so FIELD_DEC, the fourth, is at 128. Within it the
        // name is at 0, the type at 11, the offset at 12 and the length at 16; the decimals byte
        // stays 0.
        size_t at = 32 + 32 * static_cast<size_t>(i);
        patch(want, at, descs[i].name);
        want[at + 11] = descs[i].type;
        patch(want, at + 12, le32(static_cast<uint32_t>(descs[i].offset)));
        want[at + 16] = static_cast<char>(descs[i].length);
    }
    want[192] = 0x0D;
    // Each row is the 18 bytes before DESCRIPT: a blank deletion flag, the name padded to 10, the
    // type, then length and decimals right-aligned in 3. Three digits are enough, as both values
    // are single bytes; BIG is again 44 and 1.
    const char* rows[] = {" NAME      C 20  0", " BIG       C 44  1", " AMOUNT    N 10  2", " COUNT     N  5  0",
                          " RATE      F  8  3", " PAID      L  1  0", " BORN      D  8  0", " ODDDATE   D  8  8",
                          " STAMP     T  8  0", " NOTES     M  4  0", " PIC       G  4  0", " QTY       I  4  0",
                          " PRICE     Y  8  4", " RATIO     B  8  2", " WHOLE     B  8  0", " BLOB      B 10  0",
                          " WEIGHT    O  8  0", " SERIAL    +  4  0", " TS        @  8  0", " NULLS     0  1  0"};
    // DESCRIPT is left blank, which fills the row from 18 to 50 bytes.
    for (const char* row : rows) want += std::string(row) + std::string(32, ' ');
    std::string got = read_file(d / "st.dbf");
    // The size is 193 + 20 * 50 = 1193, so no end-of-file byte follows the last record.
    EXPECT_EQ(got.size(), 193u + 20 * 50);
    EXPECT_EQ(got, want);

    // An independent reader sees one record per field.
    write_file(d / "read.py",
               "import dbfread\n"
               "for r in dbfread.DBF('st.dbf'):\n"
               "    print(r['FIELD_NAME'], r['FIELD_TYPE'], r['FIELD_LEN'], r['FIELD_DEC'], repr(r['DESCRIPT']))\n");
    // Error output is merged in, so a Python failure, such as a missing dbfread module, shows up
    // in the failed comparison.
    std::string seen = shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 read.py 2>&1");
    // Only the first two lines are compared. The inner find ends line one and the outer one ends
    // line two. With fewer than two line breaks npos + 1 wraps to 0 and the substring is empty, so
    // the check fails and does not throw.
    EXPECT_EQ(seen.substr(0, seen.find('\n', seen.find('\n') + 1) + 1), "NAME C 20 0 ''\nBIG C 44 1 ''\n");
}

// Names longer than the 12-column name area are written whole and push the type to the right with
// a separating blank kept, so these expected lines do not align.
TEST(StructExport, Level7LongNames) {
    TempDir d;
    write_level7(d);
    RunResult r = run_in(d, {"l7.dbf", "/struct", "/struct:l.sql", "/struct:l.prg", "/struct:l.fox", "/struct:l.dbf"});
    EXPECT_EQ(r.status, 0);
    // The report is cut at the column heading, and its two halves are checked apart. The date is
    // the builder's own, since write_level7 sets none.
    EXPECT_EQ(r.out.substr(0, r.out.find("\nName")),
              "\nDatabase name\t\t:\tl7.dbf\nType\t\t\t:\tUnknown\nLast updated (m-d-y)\t:\t01-02-2024\n"
              "File size\t\t:\t       261\nHeader size\t\t:\t       213\nRecord count\t\t:\t         1\n"
              "Field count\t\t:\t         3\nRecord length\t\t:\t        47\n");
    EXPECT_EQ(r.out.substr(r.out.find("\nName") + 1),
              "Name        Type          Length\n"
              "CUSTOMER_NAME_LONG Character      30\n"
              "BALANCE_AT_YEAR_END Numeric        12  2\n"
              "ID          Integer         4\n");
    EXPECT_EQ(read_file(d / "l.sql"),
              "CREATE TABLE \"l7.dbf\" (\n\tCUSTOMER_NAME_LONG Character(30),\n\tBALANCE_AT_YEAR_END Numeric(12,2),\n"
              "\tID          Integer\n\t);\n\n");
    EXPECT_EQ(read_file(d / "l.prg"),
              "DBCREATE(\"l7.dbf\", {;\n\t{ \"CUSTOMER_NAME_LONG\",  \"C\",  30,   0 },;\n"
              "\t{ \"BALANCE_AT_YEAR_END\",  \"N\",  12,   2 },;\n\t{ \"ID\",          \"I\",   4,   0 },;\n\t})\n\n");
    EXPECT_EQ(read_file(d / "l.fox"),
              "CREATE TABLE \"l7.dbf\" ( ;\n\tCUSTOMER_NAME_LONG C(30), ;\n\tBALANCE_AT_YEAR_END N(12,2), ;\n"
              "\tID          I ;\n\t)\n\n");
    // The structure table cuts names to its 10-character FIELD_NAME.
    std::string st = read_file(d / "l.dbf");
    // This has to be an ASSERT: the substr calls below would throw on a file shorter than their
    // start positions. Records begin at 193 and 193 + 50 = 243.
    ASSERT_EQ(st.size(), 193u + 3 * 50);
    EXPECT_EQ(st.substr(193, 18), " CUSTOMER_NC 30  0");
    EXPECT_EQ(st.substr(243, 18), " BALANCE_ATN 12  2");
}

TEST(StructExport, MessagesAndRefusals) {
    TempDir d;
    write_all_types(d);
    write_level7(d);
    // The bytes are kept so that the end of the test can show that none of the refused or failed
    // targets touched the source table.
    const std::string before = read_file(d / "all.dbf");
    // On Linux /dev/full can be opened but fails each write with "No space left on device". The
    // link gives it a .txt name, so STRUCT picks the report form and gets as far as writing.
    std::filesystem::create_symlink("/dev/full", d / "full.txt");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // All cases run in one directory, so files made by earlier ones are still there for later
    // ones. An empty target after the colon is an invalid format, unlike a bare /struct, which
    // means the screen. Where /count follows, its "2" shows whether the run went on after the
    // error.
    const Case cases[] = {
        {{"all.dbf", "/struct:x.htm"}, "Invalid output format...\n", 3},
        {{"all.dbf", "/struct:"}, "Invalid output format...\n", 3},
        {{"all.dbf", "/verbose", "/struct:x.htm"}, "Enter Struct\nInvalid output format...\n", 3},
        {{"all.dbf", "/verbose", "/struct:v.sql"}, "Enter Struct\nLeave Struct\n", 0},
        // The current table and the comparison table are never the target.
        {{"all.dbf", "/struct:all.dbf"}, "Target is an open table: all.dbf\n", 0},
        {{"all.dbf", "/struct:./ALL.dbf"}, "", 0},  // another file on a case-sensitive file system
        {{"all.dbf", "/struct:./all.dbf"}, "Target is an open table: ./all.dbf\n", 0},
        // A failed write is reported and gives exit status 2; the run goes on.
        {{"all.dbf", "/struct:full.txt", "/count"}, "Write failed: full.txt (Struct): No space left on device\n2\n", 2},
        // A file that cannot be created ends the run.
        {{"all.dbf", "/struct:no/such/dir/x.sql", "/count"}, "Can't create file: no/such/dir/x.sql", 1},
        {{"all.dbf", "/struct:no/such/dir/x.dbf", "/count"}, "Can't create file: no/such/dir/x.dbf", 1},
    };
    for (const Case& c : cases) {
        RunResult r = run_in(d, c.args);
        // VERBOSE also announces each parameter with a "Processing" line; these are dropped so
        // that the table lists only the lines of STRUCT itself.
        std::string out = without_lines(r.out, {"Processing"});
        EXPECT_EQ(out, c.out) << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
    }
    EXPECT_EQ(read_file(d / "all.dbf"), before);
    EXPECT_EQ(read_file(d / "l7.dbf").size(), 261u);
}

// A call of the I/O seam fails (alone, or with every call after it, or a
// write is cut short) while STRUCT writes a structure table: the name holds
// the whole table or nothing (never an empty or partial file), and a
// failure is reported with status 2 (1 when the file cannot be made at all).
TEST(StructExport, AFailedStructureTableLeavesNoFile) {
    TempDir ref;
    write_all_types(ref);
    ASSERT_EQ(run_in(ref, {"all.dbf", "/struct:x.dbf"}).status, 0);
    // The structure table carries a fixed date, so this one good copy serves as the reference for
    // every round below.
    const std::string whole = read_file(ref / "x.dbf");
    int failures = 0;
    // Removal is left out of the failing calls, because the check for leftover .tmp files can hold
    // only if the cleanup itself is able to work.
    for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
        // The loop has no upper bound: it moves the fault one call further each round, in a fresh
        // directory, until the run finishes without reaching it.
        for (long n = 0;; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_all_types(d);
            // cmd_struct takes the text after the word STRUCT, so the colon belongs to the
            // argument. The path is the full one, as the child is given no working directory.
            const std::string target = std::string(":").append((d / "x.dbf").string());
            // The table is opened before the fault is armed, so only the calls made by STRUCT can
            // fail. Exit code 98 is none of the statuses expected below, which makes a broken
            // setup stand out.
            const ChildRun r = run_in_child([&](Session& s) {
                s.table = table_open((d / "all.dbf").c_str(), 1);
                if (!s.table) std::exit(98);
                io_fault_arm(n, plan.mask, plan.kind);
                cmd_struct(s, target.c_str());
            });
            const bool made = std::filesystem::exists(d / "x.dbf");
            if (made) {
                EXPECT_EQ(read_file(d / "x.dbf"), whole);
            }
            // The file on disk decides the expected status: present means 0, absent means 1 if the
            // output starts with the create message and otherwise 2. A run that made the file but
            // reported an error fails here, as does a silent loss.
            EXPECT_EQ(r.status, made ? 0 : (r.out.rfind("Can't create file:", 0) == 0 ? 1 : 2)) << r.out;
            failures += !made;
            int entries = 0;
            for (const auto& e : std::filesystem::directory_iterator(d.path())) entries += e.path().extension() == ".tmp";
            EXPECT_EQ(entries, 0);
            // The fault was never reached, so this was an undisturbed run: it must have made the
            // file, and larger values of n would only repeat it.
            if (!r.hit) {
                EXPECT_TRUE(made);
                break;
            }
        }
    }
    // Without this the test would also pass if the faults never took effect, since each plan would
    // then stop at n = 0 with a good file.
    EXPECT_GT(failures, 3);
}

// Names that hold a quote, a blank, a line break or xBase syntax are quoted
// or made harmless; the plain ones stay bare.
TEST(StructExport, SafeFormsOfNames) {
    TempDir d;
    DbfBuilder b(0x04, true);
    // The file name below holds both kinds of quote, which leaves only brackets as an xBase
    // delimiter. The field names each break one rule: a quote with a backslash, a blank, a line
    // feed, and the xBase comment sign && with a parenthesis.
    b.field("PLAIN", 'C', 5).field("A\"\\B", 'N', 4).field("X Y", 'L', 1).field("L\nDROP", 'D', 8).field("M&&(", 'I', 4);
    b.record({"v"});
    write_file(d / "q'\"n.dbf", b.bytes());
    // ESCAPE stands between the two SQL exports, so s.sql is written without it and e.sql with it.
    // The C++ literal is a single backslash.
    RunResult r = run_in(d, {"q'\"n.dbf", "/struct:s.sql", "/escape:\\", "/struct:e.sql", "/struct:c.prg", "/struct:f.fox"});
    EXPECT_EQ(r.status, 0);
    const std::string sql_head = "CREATE TABLE \"q'\"\"n.dbf\" (\n\tPLAIN       Character(5),\n";
    // Padding counts the quoted form: "X Y" with its quotes is 5 characters and gets 7 blanks to
    // reach 12. These lines hold no backslash, so both SQL files share them.
    const std::string sql_tail = "\t\"X Y\"       Boolean,\n\t\"L\nDROP\"    DateTime,\n\t\"M&&(\"      Integer\n\t);\n\n";
    EXPECT_EQ(read_file(d / "s.sql"), sql_head + "\t\"A\"\"\\B\"     Numeric(4),\n" + sql_tail);
    // The ESCAPE character is doubled inside quoted names, as in INSERT statements.
    EXPECT_EQ(read_file(d / "e.sql"), sql_head + "\t\"A\"\"\\\\B\"    Numeric(4),\n" + sql_tail);
    // xBase literals take a delimiter the text lacks, or chr() pieces.
    EXPECT_EQ(read_file(d / "c.prg"),
              "DBCREATE([q'\"n.dbf], {;\n\t{ \"PLAIN\",       \"C\",   5,   0 },;\n\t{ 'A\"\\B',        \"N\",   4,   0 },;\n"
              "\t{ \"X Y\",         \"L\",   1,   0 },;\n\t{ \"L\" + chr(10) + \"DROP\",      \"D\",   8,   0 },;\n"
              "\t{ \"M&&(\",        \"I\",   4,   0 },;\n\t})\n\n");
    // FoxPro field names have no quoting: what is not a name character becomes "_".
    EXPECT_EQ(read_file(d / "f.fox"),
              "CREATE TABLE [q'\"n.dbf] ( ;\n\tPLAIN       C(5), ;\n\tA__B        N(4), ;\n\tX_Y         L, ;\n"
              "\tL_DROP      D, ;\n\tM___        I ;\n\t)\n\n");
}

// STRUCT's CREATE TABLE and record output's INSERT statements load into
// sqlite3 and read back.
TEST(StructExport, SqlLoadsIntoSqliteWithInserts) {
    TempDir d;
    DbfBuilder b(0x30);
    // The name "\x8EX" works because X is no hex digit; a letter from A to F there would be read
    // as part of the escape. It is the ninth field, which is column 8 in the query below.
    b.field("NAME", 'C', 12).field("BIG", 'C', 300).field("AMOUNT", 'N', 8, 2).field("QTY", 'N', 4)
        .field("PAID", 'L', 1).field("BORN", 'D', 8).field("RATIO", 'B', 8, 2).field("A B", 'C', 3)
        .field("\x8EX", 'C', 2)  // an OEM letter (code page 437) in the name
        .trailing_header_bytes(263);
    b.record({"Ann", "long text", "12.50", "3", "T", "20240102", f64(2.5), "x'y"});
    // This record tests quoting with both quote characters in one value, along with negative
    // numbers and empty character fields, which come back as blanks of full width.
    b.record({"O'Neil \"J\"", "", "-0.25", "-17", "F", "19991231", f64(-1), ""});
    write_file(d / "t.dbf", b.bytes());
    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"/sql2000"}, std::vector<std::string>{"/quotes:single"},
          // Under UTF8 both statements name the columns in UTF-8.
          std::vector<std::string>{"/utf8", "/sql2000"}}) {
        // Text targets are appended to, so a file left from the round before would create the same
        // table twice.
        std::filesystem::remove(d / "load.sql");
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), switches.begin(), switches.end());
        // STRUCT comes first, so that CREATE TABLE stands ahead of the INSERT statements that the
        // output parameter adds to the same file.
        for (const char* p : {"/struct:load.sql", "/name", "/out:load.sql", "/s:*"}) args.push_back(p);
        RunResult r = run_in(d, args);
        ASSERT_EQ(r.status, 0);
        // The whole SQL is in shell single quotes, leaving double quotes free for the names "A B"
        // and "t.dbf". The last column name is fetched as hex so that its encoding can be compared
        // as bytes.
        std::string got = shell_output("cd '" + d.path().string() +
                                       "' && sqlite3 -separator '|' :memory: '.read load.sql' "
                                       "'select t.NAME, length(BIG), AMOUNT, QTY, PAID, BORN, RATIO, \"A B\", hex(p.name) from \"t.dbf\" t "
                                       "join pragma_table_info(\"t.dbf\") p where p.cid = 8' 2>&1");
        // The letter is the single byte 8E in code page 437 and the two bytes C3 84 in UTF-8. The
        // 58 added in the expected text is the X after it.
        std::string last = switches[0] == "/utf8" ? "C384" : "8E";
        // sqlite reads TRUE and FALSE as 1 and 0, like SQL2000's Bit values.
        std::string paid_true = "1", paid_false = "0";
        EXPECT_EQ(got, "Ann         |300|12.5|3|" + paid_true + "|20240102|2.5|x'y|" + last + "58\n"
                       "O'Neil \"J\"  |300|-0.25|-17|" + paid_false + "|19991231|-1|   |" + last + "58\n")
            << read_file(d / "load.sql");
    }
}
