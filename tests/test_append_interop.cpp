// Appending tables written by independent libraries: python3-dbf (dBase III
// and Visual FoxPro, with memos, date-times, integers and currency) and the
// XBase Perl module (FoxPro), all into one Visual FoxPro table; dbfread then
// reads the merged table and finds every record of every source, deleted
// ones deleted, each value as the source had it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/dbf_builder.h"
#include "support/run.h"

namespace {

bool have(const std::string& program, const std::vector<std::string>& check) {
    return access(program.c_str(), X_OK) == 0 && run_program(program, check, "/").status == 0;
}

const char* PY_WRITE = R"(
import dbf
t = dbf.Table('py3.dbf', 'NAME C(20); PRICE N(8,2); SOLD D; PAID L; NOTE M', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Widget, a long name', 12.36, dbf.Date(2008, 12, 31), True, 'first memo\r\nsecond line'))
t.append(('Gadget', -7.5, None, False, ''))
t.close()
t = dbf.Table('pyvfp.dbf', 'NAME C(20); PRICE N(8,2); SOLD D; PAID L; NOTE M; WHEN T; QTY I; COST Y', dbf_type='vfp')
t.open(dbf.READ_WRITE)
t.append(('Sprocket', 3.25, dbf.Date(2024, 2, 29), True, 'vfp memo ' * 100, dbf.DateTime(2024, 2, 29, 12, 30, 15), -42, 1.2345))
t.append(('Cog', 0, None, None, '', None, 7, 0))
with t[1] as r:
    dbf.delete(r)
t.close()
t = dbf.Table('target.dbf', 'NAME C(15); PRICE N(10,2); SOLD D; PAID L; NOTE M; WHEN T; QTY I; COST Y; EXTRA C(5)', dbf_type='vfp')
t.open(dbf.READ_WRITE)
t.append(('Original', 1, dbf.Date(2000, 1, 1), False, 'kept', dbf.DateTime(2000, 1, 1, 0, 0, 1), 1, 1, 'x'))
t.close()
)";

const char* PL_WRITE = R"(
use XBase;
my $t = XBase->create(name => 'xb.dbf', version => 245, field_names => ['NAME','PRICE','SOLD','PAID','NOTE'],
    field_types => ['C','N','D','L','M'], field_lengths => [20,8,8,1,10], field_decimals => [0,2,0,0,0]) or die XBase->errstr;
$t->set_record(0, 'Perl widget', 99.99, '20231115', 1, "perl memo\nline two") or die $t->errstr;
$t->set_record(1, 'Perl deleted', 1.5, '19991231', 0, '') or die $t->errstr;
$t->delete_record(1) or die $t->errstr;
$t->close;
)";

// Every record of the merged table against the target's own record (kept in
// original.dbf) and the sources' records in order: fields the source has keep their value (NAME
// cut to the target's 15 characters, an empty memo the same as none),
// fields it lacks are empty.
const char* PY_CHECK = R"(
import dbfread
def empty(v):
    return v in (None, '', 0, False)
merged = dbfread.DBF('target.dbf', load=True)
got = [(False, dict(r)) for r in merged.records] + [(True, dict(r)) for r in merged.deleted]
expected = []
for name in ['original.dbf', 'py3.dbf', 'pyvfp.dbf', 'xb.dbf']:
    t = dbfread.DBF(name, load=True)
    expected += [(False, dict(r)) for r in t.records] + [(True, dict(r)) for r in t.deleted]
# dbfread lists live records before deleted ones: compare in that order.
expected = sorted(expected, key=lambda x: x[0])
bad = 0
if len(got) != len(expected):
    print('records:', len(got), 'expected', len(expected)); bad = 1
for (gd, g), (ed, e) in zip(got, expected):
    if gd != ed:
        print('deleted flag', g, e); bad = 1
    for k, v in g.items():
        if k not in e:
            if not empty(v): print('not empty:', k, repr(v)); bad = 1
            continue
        want = e[k]
        if k == 'NAME': want = want[:15].rstrip()
        if k == 'NOTE' and want == '': want = None
        if v != want:
            print(k, repr(v), 'expected', repr(want)); bad = 1
print('bad' if bad else 'ok')
)";

}  // namespace

TEST(AppendInterop, TablesWrittenByPythonDbfAndXBaseMergeIntact) {
    if (!have("/usr/bin/python3", {"-c", "import dbf, dbfread"}) || !have("/usr/bin/perl", {"-MXBase", "-e", "1"}))
        GTEST_SKIP() << "python3-dbf, dbfread or libdbd-xbase-perl not installed";
    TempDir d;
    ASSERT_EQ(run_program("/usr/bin/python3", {"-c", PY_WRITE}, d.path()).status, 0);
    ASSERT_EQ(run_program("/usr/bin/perl", {"-e", PL_WRITE}, d.path()).status, 0);
    write_file(d / "original.dbf", read_file(d / "target.dbf"));
    write_file(d / "original.fpt", read_file(d / "target.fpt"));
    RunResult r = run_quiltab({"target.dbf", "+py3.dbf", "+pyvfp.dbf", "+xb.dbf"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    RunResult check = run_program("/usr/bin/python3", {"-c", PY_CHECK}, d.path());
    EXPECT_EQ(check.out, "ok\n");
}
