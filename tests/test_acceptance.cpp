// End-to-end runs of quiltab on tables written by independent dBase libraries
// (python3-dbf through /usr/bin/python3), checked by reading the results back
// with the same libraries.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/dbf_builder.h"
#include "support/run.h"

namespace {

bool have_python_dbf() {
    return access("/usr/bin/python3", X_OK) == 0 &&
           run_program("/usr/bin/python3", {"-c", "import dbf, dbfread"}, "/").status == 0;
}

RunResult python(const char* script, const std::filesystem::path& dir) {
    return run_program("/usr/bin/python3", {"-c", script}, dir);
}

}  // namespace

// A Visual FoxPro picture field (P) holds a pointer into the .fpt like a memo
// field: packing the memo file moves its blocks too, so that every record
// still finds its own picture and memo afterwards.
TEST(Acceptance, MemoPackKeepsPictureFieldsOfVisualFoxProTables) {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf not installed";
    TempDir d;
    ASSERT_EQ(python(R"(
import dbf
t = dbf.Table('v.dbf', 'name C(10); pic P; m M', dbf_type='vfp')
t.open(dbf.READ_WRITE)
t.append(('gone', b'old picture', 'old memo'))
t.append(('kept', b'kept picture', 'kept memo'))
t.close()
)",
                     d.path())
                  .status,
              0);
    for (const char* mode : {"/pack", "/pack:memo"}) {
        SCOPED_TRACE(mode);
        TempDir w;
        std::filesystem::copy(d / "v.dbf", w / "v.dbf");
        std::filesystem::copy(d / "v.fpt", w / "v.fpt");
        RunResult r = run_quiltab({"v.dbf", "/delete:1", mode}, w.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        r = python(R"(
import dbf
t = dbf.Table('v.dbf')
t.open()
for rec in t:
    print(rec.name.strip(), bytes(rec.pic).decode(), rec.m)
)",
                   w.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(mode) == "/pack" ? "kept kept picture kept memo\n"
                                                      : "gone old picture old memo\nkept kept picture kept memo\n");
    }
}

// Records chosen by a filter are deleted, the filter is dropped, the table is
// packed with its memo file and the rest is exported as CSV with memo texts:
// dbfread and Python's csv module see the same records and memos.
TEST(Acceptance, FilterDeletePackThenCsvOfMemoTables) {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf not installed";
    for (const char* kind : {"db3", "vfp"}) {
        SCOPED_TRACE(kind);
        TempDir d;
        std::string make = std::string(R"(
import dbf
t = dbf.Table('t.dbf', 'name C(12); amount N(8,2); notes M', dbf_type=')") + kind + R"(')
t.open(dbf.READ_WRITE)
for name, amount, notes in [('Ada', 250, 'first'), ('Bob, "B"', -42.5, 'two\r\nlines'),
                            ('Cy', 0, 'x' * 700), ('Dee', 8, 'short'), ('Eve', 99.99, 'last')]:
    t.append((name, amount, notes))
t.close()
)";
        ASSERT_EQ(python(make.c_str(), d.path()).status, 0);
        RunResult r = run_quiltab({"t.dbf", "/filter:AMOUNT>50", "/delete:all", "/clear", "/pack", "/count",
                                   "/memo:text", "/out:t.csv", "/select:NAME;AMOUNT;NOTES"},
                                  d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "3\n");
        r = python(R"(
import csv, dbfread
for rec in dbfread.DBF('t.dbf'):
    print(rec['NAME'], rec['AMOUNT'], len(rec['NOTES']))
for row in csv.reader(open('t.csv', newline='')):
    print(row[0].strip(), row[1], len(row[2]))
)",
                   d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  "Bob, \"B\" -42.5 10\nCy 0.0 700\nDee 8.0 5\n"
                  "Bob, \"B\" -42.50 9\nCy  700\nDee 8.00 5\n");
    }
}
