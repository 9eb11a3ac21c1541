// Filters and assignments on a table written by python3-dbf, read back by
// dbfread, with the expected result computed in Python from the same rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/dbf_builder.h"
#include "support/run.h"

namespace {

// Checks how quiltab evaluates filters and assignments against Python. WRITER creates the table
// from ROWS, quiltab filters and updates it in place, and READER prints the result. A third script
// applies the same condition and assignment to ROWS alone, and the two printouts must match. The
// test is skipped unless the interpreter exists and imports both modules.
bool have_python_dbf() {
    return access("/usr/bin/python3", X_OK) == 0 &&
           run_program("/usr/bin/python3", {"-c", "import dbf, dbfread"}, "/").status == 0;
}

const char* ROWS = R"(
import datetime
rows = [('Maple', 150.25, True, datetime.date(1990, 3, 15)),
        ('maple', 50.5, False, datetime.date(1985, 12, 31)),
        ('Oak', 100.0, True, datetime.date(1970, 1, 1)),
        ('Smith', -20.75, True, datetime.date(2001, 1, 1)),
        ('Fir', 300.0, False, datetime.date(1999, 9, 9))]
)";

const char* WRITER = R"(
import dbf
t = dbf.Table('t.dbf', 'name C(10); amount N(8,2); paid L; birth D', dbf_type='db3')
t.open(dbf.READ_WRITE)
for r in rows:
    t.append(r)
t.close()
)";

const char* READER = R"(
import dbfread
for r in dbfread.DBF('t.dbf'):
    print(r['NAME'], '%.2f' % r['AMOUNT'], r['PAID'], r['BIRTH'])
)";

}  // namespace

TEST(CondInterop, FilterAndUpdateOnATableOfPythonDbf) {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf not installed";
    TempDir dir;
    ASSERT_EQ(run_program("/usr/bin/python3", {"-c", std::string(ROWS) + WRITER}, dir.path()).status, 0);
    // Maple (150.25, paid), Oak (100.0, paid) and Fir (300.0, unpaid but born in 1999) pass, hence
    // the count of 3; maple and Smith fail on the amount.
    RunResult r = run_quiltab({"t.dbf", "/filter:AMOUNT>60&(PAID=T|BIRTH>19950101)", "/count",
                               "/field:AMOUNT=AMOUNT*2-0.5;NAME=Big", "/update"},
                              dir.path());
    EXPECT_EQ(r.out, "3\n");
    RunResult after = run_program("/usr/bin/python3", {"-c", READER}, dir.path());
    const char* expect = R"(
import datetime
for name, amount, paid, birth in rows:
    if amount > 60 and (paid or birth > datetime.date(1995, 1, 1)):
        name, amount = 'Big', amount * 2 - 0.5
    print(name, '%.2f' % amount, paid, birth)
)";
    RunResult expected = run_program("/usr/bin/python3", {"-c", std::string(ROWS) + expect}, dir.path());
    EXPECT_EQ(after.out, expected.out);
    // Fir gives 300 * 2 - 0.5 = 599.50. The literal also keeps two empty outputs from passing as
    // equal.
    EXPECT_NE(after.out.find("Big 599.50 False"), std::string::npos) << after.out;
}
