// Standard output as a target (OUT:-.csv and the like) and OVERWRITE, which
// makes the next file target start empty.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "support/dbf_builder.h"
#include "support/run.h"

namespace {

void write_fixture(const std::filesystem::path& p) {
    DbfBuilder b(0x03);
    b.field("NAME", 'C', 8).field("AMT", 'N', 6, 2).field("BORN", 'D', 8);
    b.record({"Ann, \"A\"", "1.50", "20240229"});
    b.record({"Bob", "", ""});
    write_file(p, b.bytes());
}

}  // namespace

// Every text format writes to standard output exactly what it writes to a
// file of the same ending; "-.dbf" stays a file name.
TEST(Targets, StandardOutputGetsWhatAFileGets) {
    for (const char* ending : {".csv", ".sql", ".htm", ".html", ".txt", ".prg", ".fox", ".CSV", ".jsonl", ".pgsql"}) {
        SCOPED_TRACE(ending);
        TempDir d;
        write_fixture(d / "t.dbf");
        const std::string file = std::string("x") + ending;
        std::vector<std::string> common{"/utf8", "/name", "/hdr", "/csvhdr", "/del"};
        std::vector<std::string> to_file{"t.dbf"}, to_stdout{"t.dbf"};
        to_file.insert(to_file.end(), common.begin(), common.end());
        to_stdout.insert(to_stdout.end(), common.begin(), common.end());
        to_file.insert(to_file.end(), {"/out:" + file, "/select:*"});
        to_stdout.insert(to_stdout.end(), {std::string("/out:-") + ending, "/select:*"});
        RunResult f = run_quiltab(to_file, d.path());
        RunResult s = run_quiltab(to_stdout, d.path());
        EXPECT_EQ(f.out, "");
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.out, read_file(d / file));
        EXPECT_FALSE(std::filesystem::exists(d / (std::string("-") + ending)));
    }
}

// A text target that cannot be written (a full disk) is reported once, with
// status 2, whether the failure comes with a write or the closing flush; so
// is standard output that fails. A reader that stops reading is no failure.
TEST(Targets, FailedWritesAreReported) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TempDir d;
    write_fixture(d / "t.dbf");
    for (const char* ending : {".csv", ".sql", ".htm", ".txt", ".prg", ".jsonl", ".pgsql"}) {
        SCOPED_TRACE(ending);
        const std::string file = std::string("x") + ending;
        std::filesystem::create_symlink("/dev/full", d / file);
        RunResult r = run_quiltab({"t.dbf", "/out:" + file, "/select:*", "/select:NAME"}, d.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out + r.err, "Write failed: " + file + " (Select): No space left on device\n"
                                 "Write failed: " + file + " (Select): No space left on device\n");
        r = run_program("/bin/sh", {"-c", std::string(QUILTAB_BIN) + " t.dbf /out:-" + ending + " /select:* >/dev/full"},
                        d.path());
        EXPECT_EQ(r.status, 2);
    }
    // 20,000 records into a pipe whose reader stops after one byte.
    DbfBuilder b;
    b.field("N", 'C', 50);
    for (int i = 0; i < 20000; ++i) b.record({"x"});
    write_file(d / "big.dbf", b.bytes());
    RunResult r = run_program("/bin/bash", {"-c", std::string(QUILTAB_BIN) +
                                                      " big.dbf /out:-.csv /select:* | head -c1 >/dev/null; "
                                                      "s=${PIPESTATUS[0]}; [ $s = 0 ] || [ $s = 141 ]"},
                              d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
}

// In a pipe: two tables into one CSV stream with one header line.
TEST(Targets, CsvThroughAPipe) {
    TempDir d;
    write_fixture(d / "t.dbf");
    write_fixture(d / "u.dbf");
    RunResult r = run_program(
        "/bin/sh", {"-c", std::string(QUILTAB_BIN) + " t.dbf u.dbf /csvhdr /out:-.csv '/select:NAME;AMT' | gzip -c | gunzip -c"},
        d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\"NAME\",\"AMT\"\n\"Ann, \"\"A\"\"\",1.50\n\"Bob     \",\n\"Ann, \"\"A\"\"\",1.50\n\"Bob     \",\n");
}

// OVERWRITE empties the next file target once in the run: the records of
// several tables and SELECTs still gather in it; without it the usual
// append rule holds. A screen OUT leaves it pending, standard output and a
// table target take it without emptying anything.
TEST(Targets, OverwriteEmptiesTheNextFileTargetOnce) {
    struct Case {
        std::vector<std::string> args;
        std::string csv;
    };
    const std::string ann = "\"Ann, \"\"A\"\"\"\n", bob = "\"Bob     \"\n";
    const Case cases[] = {
        {{"t.dbf", "/out:x.csv", "/select:NAME"}, "old\n" + ann + bob},
        {{"t.dbf", "/overwrite", "/out:x.csv", "/select:NAME"}, ann + bob},
        {{"t.dbf", "u.dbf", "/overwrite", "/out:x.csv", "/select:NAME", "/select:NAME"}, ann + bob + ann + bob + ann + bob + ann + bob},
        {{"t.dbf", "/overwrite", "/out", "/out:x.csv", "/select:NAME"}, ann + bob},
        {{"t.dbf", "/overwrite", "/out:-.csv", "/out:x.csv", "/select:NAME"}, "old\n" + ann + bob},
        {{"t.dbf", "/overwrite", "/out:x.bad", "/out:x.csv", "/select:NAME"}, ann + bob},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_fixture(d / "t.dbf");
        write_fixture(d / "u.dbf");
        write_file(d / "x.csv", "old\n");
        run_quiltab(c.args, d.path());
        EXPECT_EQ(read_file(d / "x.csv"), c.csv) << c.args.size() << " " << c.args[2];
    }
}
