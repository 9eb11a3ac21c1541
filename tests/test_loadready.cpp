// CSV and SQL ready to load: NULLS, CSVHDR and DATE:iso, read back by
// Python's csv module and sqlite3, on tables built here and on a Visual
// FoxPro table with nullable fields written by python3-dbf.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/dbf_builder.h"
#include "support/python.h"
#include "support/run.h"

namespace {

// Awkward values: a quote, an apostrophe and a comma; blanks everywhere; a
// zero; an unknown logical "?"; a leap day.
void write_fixture(const std::filesystem::path& p) {
    DbfBuilder b(0x03);
    b.field("NAME", 'C', 12).field("AMT", 'N', 8, 2).field("QTY", 'N', 4).field("OK", 'L', 1).field("BORN", 'D', 8);
    b.record({"O'Neil, \"J\"", "12.50", "0", "T", "20240229"});
    b.record({"", "", "", "", ""});
    b.record({"", "0.00", "-3", "?", "20081231"});
    write_file(p, b.bytes());
}

std::string le_i32(int32_t v) { return le32(static_cast<uint32_t>(v)); }

// A Visual FoxPro table: NAME and AMT may be null, STAMP (a binary
// date-time) may not, and _NullFlags holds the bits of NAME (0) and AMT (1).
void write_vfp_fixture(const std::filesystem::path& p) {
    DbfBuilder b(0x30);
    b.field("NAME", 'C', 5).field("STAMP", 'T', 8).field("AMT", 'N', 5, 1).field("_NullFlags", '0', 1);
    b.trailing_header_bytes(263);
    b.raw_record("Ab   " + le_i32(2451545) + le_i32(45015000) + "  1.5" + std::string(1, '\0'));
    b.raw_record("     " + le_i32(0) + le_i32(0) + "  0.0" + std::string(1, '\x03'));
    b.raw_record("Cd   " + le_i32(2451545) + le_i32(0) + "     " + std::string(1, '\x01'));
    std::string bytes = b.bytes();
    bytes[32 + 18] = 0x02;           // NAME may be null
    bytes[32 + 2 * 32 + 18] = 0x02;  // AMT may be null
    bytes[32 + 3 * 32 + 18] = 0x05;  // _NullFlags: system, binary
    write_file(p, bytes);
}

// Runs the create statement, reads the file of inserts, then prints the
// query's rows.
RunResult sqlite(const std::filesystem::path& dir, const std::string& db, const std::string& create,
                 const std::string& inserts, const std::string& query) {
    return run_program("/usr/bin/sqlite3", {"-bail", "-cmd", create, "-cmd", ".read " + inserts, db, query}, dir);
}

}  // namespace

// The default CSV stays as it is; NULLS keeps zeros and blanks apart,
// CSVHDR adds the header line once per file, DATE:iso writes ISO dates.
TEST(LoadReady, CsvCases) {
    struct Case {
        std::vector<std::string> switches;
        std::string csv;
    };
    const Case cases[] = {
        {{}, "\"O'Neil, \"\"J\"\" \",12.50,,T,20240229\n,,,,\n,,-3,?,20081231\n"},
        {{"/nulls"}, "\"O'Neil, \"\"J\"\" \",12.50,0,T,20240229\n,,,,\n,0.00,-3,,20081231\n"},
        {{"/date:iso"}, "\"O'Neil, \"\"J\"\" \",12.50,,T,2024-02-29\n,,,,\n,,-3,?,2008-12-31\n"},
        {{"/csvhdr", "/nulls", "/date:iso"},
         "\"NAME\",\"AMT\",\"QTY\",\"OK\",\"BORN\"\n\"O'Neil, \"\"J\"\" \",12.50,0,T,2024-02-29\n,,,,\n,0.00,-3,,2008-12-31\n"},
        {{"/csvhdr", "/csvhdr-"}, "\"O'Neil, \"\"J\"\" \",12.50,,T,20240229\n,,,,\n,,-3,?,20081231\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_fixture(d / "t.dbf");
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        args.insert(args.end(), {"/out:x.csv", "/select:*"});
        RunResult r = run_quiltab(args, d.path());
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(d / "x.csv"), c.csv) << c.switches.size();
    }
    // Two tables into one file: one header line, at the start.
    TempDir d;
    write_fixture(d / "t.dbf");
    write_fixture(d / "u.dbf");
    run_quiltab({"t.dbf", "u.dbf", "/csvhdr", "/out:x.csv", "/select:NAME"}, d.path());
    EXPECT_EQ(read_file(d / "x.csv"), "\"NAME\"\n\"O'Neil, \"\"J\"\" \"\n\n\n\"O'Neil, \"\"J\"\" \"\n\n\n");
}

// The SQL output loads into sqlite3 with NULLs as NULL, dates as ISO texts,
// the quote of O'Neil doubled inside apostrophes.
TEST(LoadReady, SqlLoadsIntoSqlite) {
    if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "sqlite3 not installed";
    TempDir d;
    write_fixture(d / "t.dbf");
    RunResult r = run_quiltab({"t.dbf", "/nulls", "/date:iso", "/quotes:single", "/name", "/out:t.sql", "/select:*"},
                              d.path());
    ASSERT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / "t.sql"),
              "insert into \"t.dbf\"  (NAME, AMT, QTY, OK, BORN ) values ('O''Neil, \"J\" ',    12.50,    0, TRUE , "
              "'2024-02-29');\n"
              "insert into \"t.dbf\"  (NAME, AMT, QTY, OK, BORN ) values ('            ', NULL, NULL, NULL, NULL);\n"
              "insert into \"t.dbf\"  (NAME, AMT, QTY, OK, BORN ) values ('            ',     0.00,   -3, NULL, "
              "'2008-12-31');\n");
    r = sqlite(d.path(), "t.db",
               "create table \"t.dbf\" (NAME varchar(12), AMT numeric(8,2), QTY integer, OK boolean, BORN date);",
               "t.sql",
               "select quote(rtrim(NAME)), quote(AMT), quote(QTY), quote(OK), quote(BORN) from \"t.dbf\";");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "'O''Neil, \"J\"'|12.5|0|1|'2024-02-29'\n''|NULL|NULL|NULL|NULL\n''|0|-3|NULL|'2008-12-31'\n");
}

// _NullFlags: its bits make values NULL, its own column is left out of
// "*", and a binary date-time renders in ISO form.
TEST(LoadReady, VisualFoxProNullFlags) {
    TempDir d;
    write_vfp_fixture(d / "v.dbf");
    RunResult r = run_quiltab({"v.dbf", "/nulls", "/date:iso", "/quotes:single", "/out:v.sql", "/select:*", "/out:v.csv",
                               "/csvhdr", "/select:*", "/nulls-", "/out", "/select:*"},
                              d.path());
    EXPECT_EQ(read_file(d / "v.sql"),
              "insert into \"v.dbf\"  values ('Ab   ', '2000-01-01T12:30:15',   1.5);\n"
              "insert into \"v.dbf\"  values (NULL, NULL, NULL);\n"
              "insert into \"v.dbf\"  values (NULL, '2000-01-01T00:00:00', NULL);\n");
    EXPECT_EQ(read_file(d / "v.csv"),
              "\"NAME\",\"STAMP\",\"AMT\"\n\"Ab   \",2000-01-01T12:30:15,1.5\n,,\n,2000-01-01T00:00:00,\n");
    // Without NULLS the bits play no part and _NullFlags is a column.
    EXPECT_EQ(r.out, "Ab   |2000-01-01T12:30:15|  1.5|\n     |                   |  0.0|\x03\n"
                     "Cd   |2000-01-01T00:00:00|  0.0|\x01\n");
}

// A Visual FoxPro table with nullable fields written by python3-dbf: its
// nulls arrive as NULL in sqlite3 and as empty fields in Python's csv.
TEST(LoadReady, NullsOfPythonDbfTables) {
    if (!have_python_modules("dbf") || access("/usr/bin/sqlite3", X_OK) != 0)
        GTEST_SKIP() << "python3-dbf or sqlite3 not installed";
    TempDir d;
    ASSERT_EQ(run_python(R"(
import dbf, datetime
t = dbf.Table('v.dbf', 'name C(10) null; amt N(8,2) null; at T null; ok L null; born D null', dbf_type='vfp')
t.open(dbf.READ_WRITE)
t.append(('Ab', 0, datetime.datetime(2000, 1, 1, 12, 30, 15), False, datetime.date(2024, 2, 29)))
t.append((None, None, None, None, None))
t.close()
)",
                         d.path())
                  .status,
              0);
    RunResult r = run_quiltab({"v.dbf", "/nulls", "/date:iso", "/quotes:single", "/out:v.sql", "/select:*",
                               "/csvhdr", "/out:v.csv", "/select:*"},
                              d.path());
    ASSERT_EQ(r.out, "");
    r = sqlite(d.path(), "v.db", "create table \"v.dbf\" (name text, amt numeric, at timestamp, ok boolean, born date);",
               "v.sql",
               "select quote(rtrim(name)), quote(amt), quote(at), quote(ok), quote(born) from \"v.dbf\";");
    // python3-dbf stores None as blanks (its _NullFlags stay 0): blank
    // numbers, dates and logicals are NULL, a blank text the empty text.
    EXPECT_EQ(r.out, "'Ab'|0|'2000-01-01T12:30:15'|0|'2024-02-29'\n''|NULL|NULL|NULL|NULL\n");
    r = run_python("import csv; print(list(csv.DictReader(open('v.csv', newline=''))))", d.path());
    EXPECT_EQ(r.out,
              "[{'NAME': 'Ab        ', 'AMT': '0.00', 'AT': '2000-01-01T12:30:15', 'OK': 'F', 'BORN': '2024-02-29'}, "
              "{'NAME': '', 'AMT': '', 'AT': '', 'OK': '', 'BORN': ''}]\n");
}

// DATE:iso reads date texts at the ymd positions, so a value in ISO form
// assigned by FIELD and UPDATE (to view position 1) is stored as it reads.
TEST(LoadReady, IsoDatesAreReadBack) {
    TempDir d;
    write_fixture(d / "t.dbf");
    RunResult r = run_quiltab({"t.dbf", "/date:iso", "/field:BORN=1999-12-31", "/range:1", "/update", "/select:BORN",
                               "/date:DMY", "/select:BORN", "/date:x", "/date:iso", "/select:BORN"},
                              d.path());
    // A separator character changes the dmy forms, not the fixed ISO form.
    EXPECT_EQ(r.out, "1999-12-31\n31.12.1999\n1999-12-31\n");
}
