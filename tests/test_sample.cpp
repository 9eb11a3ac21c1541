// The sample table shipped in samples/ as an independent reader sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/dbf_builder.h"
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

// The README's examples on notes.dbf and russian.dbf, and those that write
// and read the description files of CREATE and MODIFY, run as they stand
// on the shipped samples: each succeeds, and a `cat` shows what the README
// shows after it.
TEST(Sample, ReadmeExamplesFindTheirFiles) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> steps;  // command, the lines shown after it
    std::ifstream in(QUILTAB_SOURCE_DIR "/README.md");
    bool taken = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    $ ", 0) == 0) {
            const std::string command = line.substr(6);
            taken = false;
            for (const char* file : {"notes.dbf", "russian.dbf", "orders.txt", "people.txt"})
                taken |= command.find(file) != std::string::npos;
            if (taken) steps.push_back({command, ""});
        } else if (taken && line.rfind("    ", 0) == 0) {
            steps.back().second += line.substr(4) + "\n";
        } else {
            taken = false;
        }
    }
    ASSERT_GE(steps.size(), 6u);
    TempDir d;
    fs::create_directory(d / "bin");
    fs::create_symlink(QUILTAB_BIN, d / "bin" / "quiltab");
    for (const char* file : {"people.dbf", "notes.dbf", "notes.dbt", "russian.dbf"})
        fs::copy_file(fs::path(QUILTAB_SOURCE_DIR) / "samples" / file, d / file);
    for (const auto& [command, shown] : steps) {
        RunResult r = run_program("/bin/sh", {"-c", "PATH=" + (d / "bin").string() + ":/usr/bin:/bin; " + command}, d.path());
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
        if (command.rfind("cat ", 0) == 0) {
            EXPECT_EQ(r.out, shown) << command;
        }
    }
    // The copy carries the memo texts; OEM2ANSI made the 866 text 1251.
    RunResult copy = run_program(QUILTAB_BIN, {"copy.dbf", "/memo:text", "/select:NOTES"}, d.path());
    EXPECT_NE(copy.out.find("Notes on the Analytical Engine, 1843."), std::string::npos) << copy.out;
    EXPECT_NE(read_file(d / "russian.dbf").find("\xC0\xED\xED\xE0"), std::string::npos);  // Анна in 1251
}
