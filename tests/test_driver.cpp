// End-to-end tests of the program driver: shortcuts, usage and version texts,
// argument layout, the per-table loop, INI and list files, fatal exits.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <initializer_list>
#include <regex>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/driver.h"
#include "support/dbf_builder.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

// The usage text of version 1.20, byte for byte, then the lines of the
// keywords added after it.
const std::string VERSION_1_20_USAGE =
    "QUIL Command Line utility. Version 1.20\n"
    "Use:\n"
    "  quiltab <filename.dbf|pattern> <parameter|@filename.lst|+filename.dbf>\n"
    "  Parameters (first character can be '/' or '-') :\n"
    "\t/ANSI\t\t\t\t/OEM\n"
    "\t/ASC\t\t\t\t/DESC\n"
    "\t/CDX\t\t\t\t/CPZERO\n"
    "\t/CHECK\t\t\t\t/CLEAR\n"
    "\t/PACK:[dbf|memo]\t\t/ZAP\n"
    "\t/DELETED[+|-]\t\t\t/DEL[+|-]\n"
    "\t/CASE[+|-]\t\t\t/PSW[:password]\n"
    "\t/ENCODE:password\t\t/DECODE:password\n"
    "\t/TRUNC:N\t\t\t/BLANK\n"
    "\t/COUNT\t\t\t\t/VERSION\n"
    "\t/BROWSE\t\t\t\t/FIELDS\n"
    "\t/NAME[+|-]\t\t\t/CALC:condition\n"
    "\t/APPEND[:N|blank]\t\t/RANGE:N1,N2-N3,all\n"
    "\t/FILTER:condition\t\t/MAKE:filename.dbf\n"
    "\t/DELETE:N1,N2-N3,all\t\t/RECALL:N1,N2-N3,all\n"
    "\t/DATE:mdy|dmy|ymd|asis|char\t/UPDATE\n"
    "\t/TRIM:left|right|all\t\t/HDR[+|-]\n"
    "\t/SORT:field1;field2;...\t\t/ORDER:field1;field2;...\n"
    "\t/SELECT:field1;field2;...\t/MEMO[:text]\n"
    "\t/SUM:field1;field2;...\t\t/AVG:field1;field2;...\n"
    "\t/VERBOSE\t\t\t/BAK[+|-]\n"
    "\t/TYPE:db3|db4|fox|vfp|db7\t/SQL2000\n"
    "\t/2ANSI\t\t\t\t/2OEM\n"
    "\t/OEM2ANSI\t\t\t/ANSI2OEM\n"
    "\t/FIELD:field1=value;field2=value;...\n"
    "\t/IGNOREQUOTES\t\t\t/DELDUPES\n"
    "\t/QUOTES:[single|double]\t\t/ESCAPE:char\n"
    "\t/STRUCT:file.txt|file.dbf|file.sql|file.prg|file.fox\n"
    "\t/OUT:file.txt|file.dbf|file.sql|file.prg|file.htm|file.csv\n"
    "\t/CMP:file.dbf [/filter] [/order] /CMP[:[i][s][c]]\n";
const std::string USAGE = VERSION_1_20_USAGE +
    "\t/UTF8[+|-]\t\t\t/CODEPAGE:number\n"
    "\t/NULLS[+|-]\t\t\t/CSVHDR[+|-]\n"
    "\t/DATE:iso\t\t\t/OVERWRITE\n"
    "\t/OUT:-.txt|-.sql|-.prg|-.htm|-.csv (standard output)\n"
    "\t/OUT:file.jsonl|-.jsonl (JSON Lines)\n"
    "\t/EXACT[+|-]\n";

// The test program links the same driver, so its stamp is the program's.
std::string version_line() {
    return std::string("Version 1.20 compiled at ") + reinterpret_cast<const char*>(engine_info(1)) + "\n";
}

std::string unknown(const std::string& p) { return "Unknown function: [" + p + "].\n"; }

std::string small_table() {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 4);
    b.record({"Ada", "1"}).record({"Bob", "22"});
    return b.bytes();
}

// A directory with t.dbf and u.dbf, the files of the case, and the program
// linked in as ./quiltab so that a quiltab.ini beside it is read.
struct Workdir {
    TempDir dir;
    explicit Workdir(std::initializer_list<std::pair<std::string, std::string>> files = {}) {
        write_file(dir / "t.dbf", small_table());
        write_file(dir / "u.dbf", small_table());
        for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
        fs::create_symlink(QUILTAB_BIN, dir / "quiltab");
    }
    RunResult run(const std::vector<std::string>& args) const {
        return run_program((dir.path() / "quiltab").string(), args, dir.path());
    }
    std::string ini() const { return (dir.path() / "quiltab.ini").string(); }
};

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    int status;
};

void run_cases(const std::vector<Case>& cases, const Workdir& w) {
    for (const Case& c : cases) {
        RunResult r = w.run(c.args);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

}  // namespace

TEST(Driver, ShortcutsUsageAndVersion) {
    // The INI file beside the program would print the version line for every
    // table: shortcuts and the usage text never read it.
    Workdir w({{"quiltab.ini", "version\n"}});
    run_cases(
        {
            {"no arguments", {}, USAGE, 0},
            {"a table name alone", {"t.dbf"}, USAGE, 0},
            {"a parameter alone", {"/count"}, USAGE, 0},
            {"-VERSION", {"-VERSION"}, version_line(), 0},
            {"/Version with more words", {"/Versionxyz", "t.dbf", "/zzz"}, version_line(), 0},
            {"/? with a table", {"/?", "t.dbf", "/zzz"}, USAGE, 0},
            {"-h", {"-h", "t.dbf"}, USAGE, 0},
            {"-help", {"-help", "t.dbf", "/zzz"}, USAGE, 0},
            // -H is no shortcut: it is the first parameter, so no table is named.
            {"-H is not help", {"-H", "t.dbf", "/zzz"}, "", 0},
            {"a parameter first names no table", {"/zzz", "t.dbf"}, "", 0},
            {"version among the parameters", {"t.dbf", "/version"}, version_line() + version_line(), 0},
            {"?x among the parameters", {"t.dbf", "-?x", "/zzz"}, version_line() + USAGE + unknown("zzz"), 3},
        },
        w);

    std::regex stamp("Version 1\\.20 compiled at [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n");
    EXPECT_TRUE(std::regex_match(version_line(), stamp)) << version_line();
    EXPECT_EQ(engine_info(0), 0x0114);
}

TEST(Driver, CalcAndCreateShortcutsOpenNothing) {
    // Neither the INI file ("version") nor a table ("Can't open") is touched.
    Workdir w({{"quiltab.ini", "version\n"}});
    run_cases(
        {
            {"-calc: gets the text after the colon", {"-calc:2+3", "missing.dbf", "/zzz"}, "5.000000\n", 0},
            {"/CALC: alone", {"/CALC:1"}, "1.000000\n", 0},
        },
        w);
    RunResult r = w.run({"-create:missing.txt", "new.dbf", "/zzz"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Version"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Can't open new.dbf"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unknown function"), std::string::npos) << r.out;
}

TEST(Driver, ArgumentLayoutAndTrace) {
    Workdir w;
    run_cases(
        {
            // A word after the first parameter is a parameter too.
            {"b.dbf after a parameter", {"t.dbf", "/verbose", "b.dbf"},
             "Processing of parameter [/.dbf]\n" + unknown("b.dbf"), 3},
            // Only the first "-" or "/" is dropped; "+" reaches the dispatcher.
            {"prefixes", {"t.dbf", "-verbose", "//zzz", "-/yyy", "xxx"},
             "Processing of parameter [//zzz]\n" + unknown("/zzz") + "Processing of parameter [//yyy]\n" +
                 unknown("/yyy") + "Processing of parameter [/xx]\n" + unknown("xxx"),
             3},
            {"# opens read-only", {"#t.dbf", "/zzz"}, unknown("zzz"), 3},
            // VERBOSE carries over to the second table.
            {"two tables", {"t.dbf", "u.dbf", "/verbose", "/zzz"},
             "Processing of parameter [/zzz]\n" + unknown("zzz") + "Processing INI-file " + w.ini() +
                 "\nProcessing of command line\n" +
                 "Processing of parameter [/verbose]\nProcessing of parameter [/zzz]\n" + unknown("zzz"),
             3},
        },
        w);

    // "+other.dbf" is traced without its "+" and is no unknown function.
    RunResult r = w.run({"t.dbf", "/verbose", "+u.dbf"});
    EXPECT_EQ(r.out.rfind("Processing of parameter [/u.dbf]\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Unknown function"), std::string::npos) << r.out;
}

// A refused parameter lets the run go on, and the run then ends with status
// 3; the commands that were accepted still did their work, and a failed
// write (status 2) outweighs a refusal.
TEST(Driver, RefusedParametersEndTheRunWithStatusThree) {
    Workdir w;
    write_file(w.dir / "d.txt", "NAME,C,8\n");
    std::filesystem::create_symlink("/dev/full", w.dir / "full.txt");
    const Case cases[] = {
        {"accepted parameters", {"t.dbf", "/count", "/select:NAME"}, "2\nAda     \nBob     \n", 0},
        {"unknown keyword", {"t.dbf", "/zzz", "/count"}, unknown("zzz") + "2\n", 3},
        {"field", {"t.dbf", "/select:XYZ", "/count"}, "Invalid field[s]...\n2\n", 3},
        {"filter", {"t.dbf", "/filter:QTY>", "/clear", "/count"}, "Invalid filter...\n2\n", 3},
        {"code page", {"t.dbf", "/codepage:936x", "/count"}, "Unknown code page: 936x.\n2\n", 3},
        {"date format", {"t.dbf", "/date:xyz"}, "Unknown date format: xyz.\n", 3},
        {"order key", {"t.dbf", "/order:XYZ"}, "Invalid field[s]...\n", 3},
        {"missing value", {"t.dbf", "/trunc:"}, "Parameter required for trunc...\n", 3},
        {"output format", {"t.dbf", "/out:x.xyz"}, "Invalid output format...\n", 3},
        {"in a list file", {"t.dbf", "@l.lst"}, unknown("yyy"), 3},
        {"shortcut", {"-create:d.txt"}, "No name was specified.\n", 3},
        {"a failed write outweighs it", {"t.dbf", "/zzz", "/struct:full.txt"},
         unknown("zzz") + "Write failed: full.txt (Struct): No space left on device\n", 2},
    };
    write_file(w.dir / "l.lst", "yyy\n");
    for (const Case& c : cases) {
        RunResult r = w.run(c.args);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

// With records going to standard output (OUT:-.csv and the like) standard
// output carries them only: every message, a report such as COUNT's and a
// fatal "Can't open" go to standard error. An OUT:- in a list file moves the
// messages from there on.
TEST(Driver, StandardOutputTargetsCarryOnlyTheRecords) {
    Workdir w({{"l.lst", "/out:-.jsonl\n/select:NAME\n/yyy\n"}});
    struct StreamCase {
        const char* what;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const StreamCase cases[] = {
        {"csv", {"t.dbf", "/zzz", "/out:-.csv", "/select:NAME", "/select:XYZ", "/count"},
         "\"Ada     \"\n\"Bob     \"\n", unknown("zzz") + "Invalid field[s]...\n2\n", 3},
        {"screen records after it", {"t.dbf", "/out:-.txt", "/select:QTY", "/out", "/verbose", "/select:QTY"},
         "   1\n  22\n   1\n  22\n", "Processing of parameter [/select:QTY]\nEnter Select\nLeave Select\n", 0},
        {"fatal", {"t.dbf", "missing.dbf", "/out:-.csv", "/select:QTY"}, "1\n22\n",
         "Can't open missing.dbf: No such file or directory\n", 1},
        {"in a list file", {"t.dbf", "/zzz", "@l.lst"}, unknown("zzz") + "{\"NAME\":\"Ada\"}\n{\"NAME\":\"Bob\"}\n",
         unknown("yyy"), 3},
        {"a file target", {"t.dbf", "/zzz", "/out:x.csv", "/count"}, unknown("zzz") + "2\n", "", 3},
    };
    for (const StreamCase& c : cases) {
        RunResult r = w.run(c.args);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

TEST(Driver, ReadOnlyTableIsNotChanged) {
    Workdir w;
    const std::string before = read_file(w.dir / "t.dbf");
    RunResult r = w.run({"#t.dbf", "/zap", "/delete:1", "/pack"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(w.dir / "t.dbf"), before);
}

// A table that can only be opened for reading, although read-write was
// asked for, is treated as read-only: no backup is made for a change that
// cannot be written.
TEST(Driver, TableThatOnlyOpensForReadingIsReadOnly) {
    Workdir w;
    const std::string before = read_file(w.dir / "t.dbf");
    const std::string path = (w.dir / "t.dbf").string();
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no immutable files here (chattr)";
    RunResult r = w.run({"t.dbf", "/bak", "/delete:1", "/zap"});
    std::system(("chattr -i '" + path + "'").c_str());
    // Each refused write is reported, and the run ends with status 2.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Write failed: t.dbf (Delete): Operation not permitted\n"
                     "Write failed: t.dbf (Zap): Operation not permitted\n");
    EXPECT_EQ(read_file(w.dir / "t.dbf"), before);
    EXPECT_FALSE(std::filesystem::exists(w.dir / "t.bak"));
}

TEST(Driver, PasswordsAreMaskedInTheTrace) {
    Workdir w;
    RunResult r = w.run({"t.dbf", "/verbose", "/psw:S3cretA", "-ENCODE:S3cretB", "/decode:S3cretC", "/PSW",
                         "psw:S3cretD", "/Pswd"});
    for (const char* secret : {"S3cretA", "S3cretB", "S3cretC", "S3cretD"})
        EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    for (const char* shown : {"[/psw:***]\n", "[/ENCODE:***]\n", "[/decode:***]\n", "[/PSW]\n", "[/sw:***]\n",
                              "[/Psw***]\n"})
        EXPECT_NE(r.out.find(std::string("Processing of parameter ") + shown), std::string::npos) << shown << r.out;
}

TEST(Driver, FatalExits) {
    DbfBuilder good;
    good.field("NAME", 'C', 8).record({"x"});
    std::string short_header = good.bytes();
    patch(short_header, 8, le16(64));  // header length = header + one descriptor: no room
    DbfBuilder bad_types;
    bad_types.field("A", 'X', 1).field("B", 'X', 1).field("C", 'X', 1).field("D", 'C', 1);

    Workdir w({{"short.dbf", short_header}, {"types.dbf", bad_types.bytes()}, {"quiltab.ini", "verbose\n"}});
    fs::create_directory(w.dir / "dir.dbf");
    run_cases(
        {
            {"missing table", {"missing.dbf", "/zzz"}, "Can't open missing.dbf: No such file or directory\n", 1},
            {"missing read-only table", {"#missing.dbf", "/zzz"}, "Can't open missing.dbf: No such file or directory\n", 1},
            {"a directory", {"dir.dbf", "/zzz"}, "Can't open dir.dbf: Is a directory\n", 1},
            {"a read-only directory", {"#dir.dbf", "/zzz"}, "Can't open dir.dbf: Is a directory\n", 1},
            {"invalid header", {"short.dbf", "/zzz"}, "Invalid header... short.dbf", 1},
            {"field definitions", {"types.dbf", "/zzz"}, "Field definition error... types.dbf", 1},
            // The tables before the missing one are processed, the ones after it not.
            {"missing among several", {"t.dbf", "missing.dbf", "u.dbf", "/zzz"},
             "Processing of command line\nProcessing of parameter [/zzz]\n" + unknown("zzz") + "Can't open missing.dbf: No such file or directory\n",
             1},
        },
        w);
}

TEST(Driver, IniFileBesideTheProgram) {
    const std::string ini = "; per-table defaults\n-verbose\n\n/zzz\n";
    Workdir w({{"quiltab.ini", ini}});
    const std::string per_table = unknown("zzz") + "Processing of command line\nProcessing of parameter [/yyy]\n" +
                                  unknown("yyy");
    run_cases({{"INI read for every table", {"t.dbf", "u.dbf", "/yyy"},
                per_table + "Processing INI-file " + w.ini() + "\n" + per_table, 3}},
              w);

    // A program path without "/" looks for quiltab.ini in the working directory.
    RunResult r = run_program("quiltab", {"t.dbf", "/yyy"}, w.dir.path());
    EXPECT_EQ(r.out, per_table);

    // Started from elsewhere, the INI file of the program's directory is read,
    // not the one of the working directory.
    TempDir other;
    write_file(other / "t.dbf", small_table());
    write_file(other / "quiltab.ini", "xxx\n");
    r = run_program((w.dir.path() / "quiltab").string(), {"t.dbf", "/yyy"}, other.path());
    EXPECT_EQ(r.out, per_table);
}

TEST(Driver, ListFiles) {
    const std::string long_line(1030, 'a');
    Workdir w({
        {"plain.lst", ";version\n version\n\n-abc\n/def\nghi\n@nested.lst\n@missing.lst\njkl"},
        {"nested.lst", "nnn\n"},
        {"crlf.lst", "abc\r\n;c\r\n\r\n@nested.lst\r\n"},
        {"long.lst", long_line + "\n" + std::string(1023, 'b') + "\n" + std::string(1023, 'c') + ";d\n"},
        {"deep.lst", "@nested.lst\n@plain.lst\n"},
    });
    run_cases(
        {
            {"comments, blanks, prefixes, nested, missing nested", {"t.dbf", "@plain.lst"},
             unknown("abc") + unknown("def") + unknown("ghi") + unknown("nnn") + "Can't open file: missing.lst\n" +
                 unknown("jkl"),
             3},
            // A carriage return before the line feed stays part of the line;
            // a line of only "\r\n" is no empty line.
            {"CRLF", {"t.dbf", "@crlf.lst"},
             unknown("abc\r") + unknown("\r") + "Can't open file: nested.lst\r\n", 3},
            // Lines arrive in pieces of at most 1023 characters; the line feed
            // after a piece of exactly 1023 is an empty line, a piece starting
            // with ";" a comment.
            {"1023-character pieces", {"t.dbf", "@long.lst"},
             unknown(long_line.substr(0, 1023)) + unknown(long_line.substr(1023)) + unknown(std::string(1023, 'b')) +
                 unknown(std::string(1023, 'c')),
             3},
            {"nested lists read where they stand", {"t.dbf", "@deep.lst", "/zzz"},
             unknown("nnn") + unknown("abc") + unknown("def") + unknown("ghi") + unknown("nnn") +
                 "Can't open file: missing.lst\n" + unknown("jkl") + unknown("zzz"),
             3},
            {"a missing list on the command line is silent", {"t.dbf", "@missing.lst", "/zzz"}, unknown("zzz"), 3},
            {"traced without the @", {"t.dbf", "/verbose", "@nested.lst"},
             "Processing of parameter [/nested.lst]\n" + unknown("nnn"), 3},
        },
        w);
}

TEST(Driver, ListFilesThatNameThemselvesAreReadOnce) {
    Workdir w({{"self.lst", "@self.lst\nabc\n"},
               {"twice.lst", "@twice.lst\nabc\n@twice.lst\n"},
               {"a.lst", "aaa\n@b.lst\n"},
               {"b.lst", "bbb\n@a.lst\n@c.lst\n"},
               {"c.lst", "ccc\n"}});
    struct Case {
        const char* list;
        std::string out;
    } cases[] = {
        {"@self.lst", "Can't open file: self.lst\n" + unknown("abc")},
        {"@twice.lst", "Can't open file: twice.lst\n" + unknown("abc") + "Can't open file: twice.lst\n"},
        // a.lst is still being read when b.lst names it; c.lst is not.
        {"@a.lst", unknown("aaa") + unknown("bbb") + "Can't open file: a.lst\n" + unknown("ccc")},
    };
    for (const Case& c : cases) {
        RunResult r = w.run({"t.dbf", c.list});
        EXPECT_EQ(r.status, 3) << c.list;
        EXPECT_EQ(r.out, c.out) << c.list;
    }
}

// Lists nest up to the limit; the list one past it is refused like a file
// that cannot be opened, and the lists around it are read on.
TEST(Driver, ListFilesNestUpToTheLimit) {
    Workdir w;
    const size_t n = LIST_NESTING_MAX + 1;  // l0.lst names l1.lst, ... up to l1000.lst
    for (size_t i = 0; i < n; ++i) {
        auto list = [](size_t k) {
            std::string s = "l";
            s += std::to_string(k);
            s += ".lst";
            return s;
        };
        std::string body;
        if (i + 1 < n) {
            body = "@";
            body += list(i + 1);
            body += "\nz\n";
        }
        write_file(w.dir / list(i), body);
    }
    RunResult r = w.run({"t.dbf", "@l0.lst"});
    EXPECT_EQ(r.status, 3);
    std::string want = "Can't open file: l1000.lst\n";
    for (size_t i = 0; i + 1 < n; ++i) want += unknown("z");
    EXPECT_EQ(r.out, want);
}

// A "+" argument after the first table is a parameter (the append of
// another table), not a second table to process.
TEST(Driver, PlusArgumentsAreParameters) {
    Workdir w;
    RunResult r = w.run({"t.dbf", "+u.dbf", "/count"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("[0-9]+\n"))) << r.out;
}

TEST(Driver, IniPathFromProgramPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/quiltab", "/usr/local/bin/quiltab.ini"},
        {"./quiltab-static", "./quiltab.ini"},
        {"/quiltab", "/quiltab.ini"},
        {"tools/", "tools/quiltab.ini"},
        {"quiltab", "quiltab.ini"},
        {"", "quiltab.ini"},
    };
    for (const auto& [program, ini] : cases) EXPECT_EQ(cli_ini_path(program), ini) << program;
}

TEST(Driver, ClosedStandardOutputNeverReachesTheTable) {
    // With descriptor 1 closed at start, the table must not take its number:
    // the messages would then be written into the table file.
    Workdir w;
    const std::string before = read_file(w.dir / "t.dbf");
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        close(null_fd);
        close(1);
        if (chdir(w.dir.path().c_str()) != 0) _exit(127);
        execl(QUILTAB_BIN, QUILTAB_BIN, "t.dbf", "/hdr", "/select:NAME", "/count", "/zzz", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(read_file(w.dir / "t.dbf"), before);
}

#ifdef QUILTAB_STATIC_BIN
TEST(Driver, StaticProgramBehavesTheSame) {
    // A GBK table (mark 0x4D): its text goes through iconv, which the
    // static program reaches too.
    DbfBuilder gbk;
    gbk.field("NAME", 'C', 4).record({"\xD6\xD0\xCE\xC4"});
    std::string gbk_bytes = gbk.bytes();
    gbk_bytes[29] = 0x4D;
    Workdir w({{"l.lst", "hdr\nselect:NAME;QTY\n"}, {"g.dbf", gbk_bytes}});
    fs::create_symlink(QUILTAB_STATIC_BIN, w.dir / "quiltab-static");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-version"}, {"t.dbf", "u.dbf", "/verbose", "/count", "@l.lst", "/zzz"}, {"missing.dbf"},
             {"t.dbf", "missing.dbf"}, {"g.dbf", "/codepage:950", "/codepage:936", "/out:-.jsonl", "/select:NAME"}}) {
        RunResult dynamic_run = w.run(args);
        RunResult static_run = run_program((w.dir / "quiltab-static").string(), args, w.dir.path());
        EXPECT_EQ(static_run.out, dynamic_run.out);
        EXPECT_EQ(static_run.status, dynamic_run.status);
    }
    EXPECT_EQ(w.run({"g.dbf", "/codepage:936", "/out:-.jsonl", "/select:NAME"}).out, "{\"NAME\":\"中文\"}\n");
}
#endif
