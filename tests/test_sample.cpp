// The sample table shipped in samples/ as an independent reader sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/run.h"


TEST(Sample, ReadByDbfread) {
    // A working import prints nothing; stderr is captured too, so a traceback makes the output
    // non-empty and skips the test.
    if (access("/usr/bin/python3", X_OK) != 0 || !shell_output("/usr/bin/python3 -c 'import dbfread' 2>&1").empty())
        GTEST_SKIP() << "python3-dbfread is not installed";
    const std::string script =
        "import dbfread\n"
        "t = dbfread.DBF('" QUILTAB_SOURCE_DIR "/samples/people.dbf')\n"
        "print(t.dbversion, len(t), len(t.deleted), [(f.name, f.type, f.length, f.decimal_count) for f in t.fields])\n"
        "for r in t: print('|'.join(str(v) for v in r.values()))\n"
        "for r in t.deleted: print('deleted', r['NAME'])\n";
    // The quoted PY delimiter keeps the shell from expanding the script, whose last newline puts
    // the closing PY on its own line.
    const std::string out = shell_output("/usr/bin/python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\"");
    // Iterating the table skips deleted records, so Dorothy comes only from t.deleted; AMOUNT is
    // read as a float, hence 310.2 despite two decimals.
    EXPECT_EQ(out,
              "FoxBASE+/Dbase III plus, no memory 5 1 [('NAME', 'C', 12, 0), ('CITY', 'C', 10, 0), "
              "('BORN', 'D', 8, 0), ('AMOUNT', 'N', 8, 2), ('MEMBER', 'L', 1, 0)]\n"
              "Ada|London|1815-12-10|250.0|True\n"
              "Blaise|Paris|1623-06-19|42.5|False\n"
              "Charles|London|1791-12-26|130.75|True\n"
              "Edsger|Rotterdam|1930-05-11|99.99|True\n"
              "Grace|New York|1906-12-09|310.2|True\n"
              "deleted Dorothy\n");
}
