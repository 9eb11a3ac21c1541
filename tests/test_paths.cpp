// Paths and conventions: an absolute table path before the parameters,
// --version and --help, memo files named with an upper-case ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/driver.h"
#include "cli/help.h"
#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/run.h"

namespace {

std::string small_table() {
    DbfBuilder b;
    b.field("NAME", 'C', 8);
    b.record({"Ada"}).record({"Bob"});
    return b.bytes();
}

std::string version_line() {
    return std::string("Version 1.20 compiled at ") + reinterpret_cast<const char*>(engine_info(1)) + "\n";
}

}  // namespace

// An argument before the first parameter that names an existing regular
// file is a table, also when it begins with "/"; anything else beginning
// with "/" is a parameter as before.
TEST(Paths, AbsoluteTablePathsAreTables) {
    TempDir d;
    write_file(d / "t.dbf", small_table());
    const std::string abs = (d / "t.dbf").string();
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const std::string missing = (d / "no" / "t.dbf").string();
    const Case cases[] = {
        {{abs, "/count"}, "2\n", 0},
        {{abs, "t.dbf", abs, "/count"}, "2\n2\n2\n", 0},
        {{"t.dbf", "/count", abs}, "2\nUnknown function: [" + abs.substr(1) + "].\n", 3},
        {{"t.dbf", d.path().string(), "/count"}, "Unknown function: [" + d.path().string().substr(1) + "].\n2\n", 3},
        // A path to a table that is missing says so, in whatever directory.
        {{"/no/such/table.dbf", "/count"}, "Can't open /no/such/table.dbf: No such file or directory\n", 1},
        {{"t.dbf", missing, "/count"}, "2\nCan't open " + missing + ": No such file or directory\n", 1},
        {{"/home/x.dbf", "/count"}, "Can't open /home/x.dbf: No such file or directory\n", 1},
        // Parameters with a "/" in their text stay parameters.
        {{"t.dbf", "/filter:NAME<>x/y", "/out:no/dir/x.csv", "/count"}, "2\n", 0},
    };
    for (const Case& c : cases) {
        RunResult r = run_quiltab(c.args, d.path());
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
}

// A table argument with * or ? that names no file is expanded as a shell
// expands it, names in byte order; one that names a file is that file; one
// that matches nothing cannot be opened.
TEST(Paths, TablePatternsAreExpanded) {
    TempDir d;
    for (const char* name : {"b.dbf", "a.dbf", "B.dbf", "c.txt", "x*.dbf", "xy.dbf"}) write_file(d / name, small_table());
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"?.dbf", "/name", "/count"}, "       2|B.dbf\n       2|a.dbf\n       2|b.dbf\n", 0},
        {{"#[ab]*", "/name", "/zap", "/count"}, "       2|a.dbf\n       2|b.dbf\n", 0},
        {{"x*.dbf", "/name", "/count"}, "       2|x*.dbf\n", 0},
        {{"q*.dbf", "/count"}, "Can't open q*.dbf: No such file or directory\n", 1},
    };
    for (const Case& c : cases) {
        RunResult r = run_quiltab(c.args, d.path());
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
}

TEST(Paths, LongVersionAndHelp) {
    TempDir d;
    write_file(d / "t.dbf", small_table());
    RunResult usage = run_quiltab({"-?"}, d.path());
    EXPECT_EQ(run_quiltab({"--version"}, d.path()).out, version_line());
    EXPECT_EQ(run_quiltab({"--VERSION", "t.dbf"}, d.path()).out, version_line());
    // --help as the first argument prints the long help; among the
    // parameters it stays the -? text.
    EXPECT_EQ(run_quiltab({"--help"}, d.path()).out, cli_help_text());
    EXPECT_EQ(run_quiltab({"--HELP", "t.dbf", "/zzz"}, d.path()).out, cli_help_text());
    EXPECT_EQ(run_quiltab({"t.dbf", "/count", "--version", "--help"}, d.path()).out, "2\n" + version_line() + usage.out);
    // Other double-dash words stay what they were.
    EXPECT_EQ(run_quiltab({"t.dbf", "/count", "--verbose"}, d.path()).out, "2\nUnknown function: [-verbose].\n");
}

// A memo file whose lower-case name does not exist is found under the
// upper-case ending of the same base name; the lower-case one wins when both
// are there.
TEST(Paths, MemoFilesWithUpperCaseEndings) {
    struct Case {
        const char* table;
        std::vector<std::pair<std::string, std::string>> memos;  // file, its memo
        std::string out;
    };
    const Case cases[] = {
        {"T.DBF", {{"T.FPT", "upper"}}, "upper\n"},
        {"CALLS.dbf", {{"CALLS.FPT", "upper"}}, "upper\n"},
        {"calls.dbf", {{"calls.FPT", "upper"}}, "upper\n"},
        {"x.dbf", {{"x.fpt", "lower"}, {"x.FPT", "upper"}}, "lower\n"},
        {"y.dbf", {{"Y.FPT", "other base"}}, "\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        DbfBuilder b(0xF5);
        b.field("NOTES", 'M', 10);
        b.record({text_pointer(8)});
        write_file(d / c.table, b.bytes());
        for (const auto& [file, memo] : c.memos) {
            MemoBuilder m(MemoFormat::Fox, 64);
            EXPECT_EQ(m.add(memo), 8u);
            write_file(d / file, m.bytes());
        }
        EXPECT_EQ(run_quiltab({c.table, "/memo:text", "/select:NOTES"}, d.path()).out, c.out) << c.table;
    }
}
