// Field values shared with an independent dBase library: tables written by
// python3-dbf render the values it stored, and values stored by quiltab read
// back in dbfread as they were given (both through /usr/bin/python3).
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/dbf_builder.h"
#include "support/run.h"
#include "table/field.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// The access check comes first, so nothing is launched where there is no interpreter. The import
// run then exits non-zero if either module is absent, so both tests skip unless dbf and dbfread
// are both there.
bool have_python_dbf() {
    return access("/usr/bin/python3", X_OK) == 0 &&
           run_program("/usr/bin/python3", {"-c", "import dbf, dbfread"}, "/").status == 0;
}

// Takes the table kind as its one argument and writes t.dbf into the current directory. Each row
// tuple has nine values in vfp column order; for db3 the script picks positions 0, 1, 3 and 4,
// dropping the float, to match the four-column layout. The third row holds empty and None values
// to cover blank fields.
const char* WRITER = R"(
import dbf, datetime, sys
kind = sys.argv[1]
layouts = {
    'db3': 'name C(10); amt N(8,2); ok L; born D',
    'vfp': 'name C(10); amt N(8,2); flt F(10,3); ok L; born D; at T; cur Y; dbl B; cnt I',
}
t = dbf.Table('t.dbf', layouts[kind], dbf_type=kind)
t.open(dbf.READ_WRITE)
rows = [
    ('Ada', 12.5, 3.125, True, datetime.date(1815, 12, 10), datetime.datetime(2000, 1, 1, 12, 30, 15), 1.2345, -2.5, 42),
    ('Blaise', -1, -0.5, False, datetime.date(2008, 2, 29), datetime.datetime(1999, 12, 31, 23, 59, 59), -7, 1e10, -7),
    ('', 0, 0, None, None, None, 0, 0, 0),
]
n = {'db3': 4, 'vfp': 9}[kind]
for r in rows:
    if kind == 'db3':
        r = (r[0], r[1], r[3], r[4])
    t.append(r[:n])
t.close()
)";

struct Expect {
    const char* field;
    // Copied to date_mode before the field is read. In the tables below, 29 February 2008 is
    // 20080229 in mode 0, 29.02.2008 in mode 1 and 2008.02.29 in mode 3.
    int mode;
    const char* texts[3];  // nullptr: compare numbers only
    // Compared for each record whatever the field type, so character, logical and date fields are
    // expected to give 0.
    double numbers[3];
};

}  // namespace

TEST(FieldInterop, TablesWrittenByPythonDbfRenderTheirValues) {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf not installed";
    const Expect common[] = {
        {"NAME", 0, {"Ada       ", "Blaise    ", "          "}, {0, 0, 0}},
        {"AMT", 0, {"   12.50", "   -1.00", "    0.00"}, {12.5, -1, 0}},
        {"OK", 0, {"T", "F", nullptr}, {0, 0, 0}},  // python3-dbf stores an unknown logical its own way
        {"BORN", 3, {"1815.12.10", "2008.02.29", "          "}, {0, 0, 0}},
        {"BORN", 1, {"10.12.1815", "29.02.2008", "          "}, {0, 0, 0}},
        {"BORN", 0, {"18151210", "20080229", "        "}, {0, 0, 0}},
    };
    const Expect floats[] = {
        {"FLT", 0, {"     3.125", "    -0.500", "     0.000"}, {3.125, -0.5, 0}},
    };
    const Expect visual[] = {
        {"AT", 3, {"2000.01.01 12:30:15", "1999.12.31 23:59:59", "                   "}, {0, 0, 0}},
        {"AT", 2, {"01.01.2000 12:30:15", "12.31.1999 23:59:59", "                   "}, {0, 0, 0}},
        {"CUR", 0, {"                  1.2345", "                 -7.0000", "                  0.0000"}, {1.2345, -7, 0}},
        {"DBL", 0, {nullptr, nullptr, nullptr}, {-2.5, 1e10, 0}},
        {"CNT", 0, {"        42", "        -7", "         0"}, {42, -7, 0}},
    };
    // The common rows apply to both kinds; expects adds pointers to the rows for columns that only
    // the vfp layout has.
    struct {
        const char* kind;
        std::vector<const Expect*> expects;
    } kinds[] = {
        {"db3", {}},
        {"vfp", {&floats[0], &visual[0], &visual[1], &visual[2], &visual[3], &visual[4]}},
    };
    for (auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        TempDir d;
        // Running in the temporary directory puts the script's relative t.dbf there, and a new
        // directory per kind keeps the two tables apart.
        RunResult w = run_program("/usr/bin/python3", {"-c", WRITER, k.kind}, d.path());
        ASSERT_EQ(w.status, 0) << w.out;
        Table* t = table_open((d / "t.dbf").c_str(), 1);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(table_record_count(t), 3u);
        std::vector<const Expect*> all;
        for (const Expect& e : common) all.push_back(&e);
        all.insert(all.end(), k.expects.begin(), k.expects.end());
        for (const Expect* e : all) {
            int f = table_field_index(t, e->field);
            ASSERT_GE(f, 0) << e->field;
            // Set for each expectation because BORN and AT recur with different modes on the same
            // open table.
            t->settings.date_mode = e->mode;
            for (uint32_t r = 0; r < 3; ++r) {
                // Loads record r, counted from 0, before the field getters are called on the
                // table.
                ASSERT_TRUE(view_read(t, r));
                if (e->texts[r]) {
                    EXPECT_STREQ(field_get_text(t, f), e->texts[r]) << e->field << " record " << r;
                }
                EXPECT_DOUBLE_EQ(field_get_number(t, f), e->numbers[r]) << e->field << " record " << r;
            }
        }
        table_free(t);
    }
}

TEST(FieldInterop, ValuesStoredByQuiltabReadBackInDbfread) {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf not installed";
    TempDir d;
    DbfBuilder b(0x30);
    b.field("NAME", 'C', 10).field("AMT", 'N', 8, 2).field("OK", 'L', 1).field("BORN", 'D', 8);
    b.field("AT", 'T', 8).field("CUR", 'Y', 8).field("DBL", 'B', 8, 2).field("CNT", 'I', 4);
    b.trailing_header_bytes(263);
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 0);
    ASSERT_NE(t, nullptr);
    t->settings.date_mode = 1;
    // Both arrays run in the order the fields were added to the builder. Each field takes its
    // value from one of them, and the other holds "" or 0 as filler: BORN uses its text, CNT its
    // number.
    const char* texts[] = {"Maple", "", "y", "29.02.2008", "31.12.1999 23:59:58", "", "", ""};
    const double numbers[] = {0, -12.345, 0, 0, 0, 1234.5678, -0.25, -123456};
    // The record is blanked, filled field by field and then appended, and the table is freed
    // before Python opens the file.
    record_blank(t);
    for (int i = 0; i < 8; ++i) field_set(t, i, texts[i], numbers[i]);
    ASSERT_TRUE(record_append(t, 0));
    table_free(t);
    const char* reader = R"(
import dbfread
for r in dbfread.DBF('t.dbf', ignore_missing_memofile=True):
    print('|'.join(repr(v) for v in r.values()))
)";
    RunResult r = run_program("/usr/bin/python3", {"-c", reader}, d.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // AMT has two decimals, so -12.345 comes back as -12.35. Comparing the whole output also
    // checks that exactly one record was written and that dbfread sees the expected types, such as
    // a Decimal for CUR.
    EXPECT_EQ(r.out,
              "'Maple'|-12.35|True|datetime.date(2008, 2, 29)|datetime.datetime(1999, 12, 31, 23, 59, 58)|"
              "Decimal('1234.5678')|-0.25|-123456\n");
}
