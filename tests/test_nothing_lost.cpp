// Nothing lost: header quirks that used to hide records, refused filters
// that used to widen destructive commands, memo packs that used to copy too
// much, planted links, date separators and names that used to reach code
// or formats, and honest reports of failed writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace fs = std::filesystem;

namespace {

DbfBuilder four() {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("AMOUNT", 'N', 6, 2);
    b.record({"Ada", "10.00"}).record({"Blaise", "20.50"}).record({"Charles", "3.25"}).record({"Dorothy", "200.00"});
    return b;
}

// The table without its descriptor terminator: the header ends with the
// last descriptor.
std::string without_terminator(const std::string& bytes, int fields) {
    const size_t at = 32 + 32 * static_cast<size_t>(fields);
    std::string s = bytes.substr(0, at) + bytes.substr(at + 1);
    patch(s, 8, le16(static_cast<uint16_t>(at)));
    return s;
}

}  // namespace

TEST(NothingLost, HeadersWithoutTheirTerminatorKeepTheirRecords) {
    const std::string base = four().bytes();
    std::string zero_terminator = base;
    zero_terminator[32 + 64] = '\0';
    for (const std::string& bytes : {without_terminator(base, 2), zero_terminator}) {
        TempDir d;
        write_file(d / "t.dbf", bytes);
        RunResult r = run_quiltab({"t.dbf", "/count", "/select:NAME", "/append", "/count"}, d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "4\nAda     \nBlaise  \nCharles \nDorothy \n5\n");
        const std::string after = read_file(d / "t.dbf");
        // The four records are where they were; the fifth follows them.
        const size_t hl = bytes.size() - 4 * 15 - 1;
        EXPECT_EQ(after.substr(hl, 60), bytes.substr(hl, 60));
        EXPECT_EQ(after.size(), bytes.size() + 15);
    }
    // CHECK repairs such a header without touching its lengths.
    {
        TempDir d;
        std::string bytes = without_terminator(base, 2);
        bytes[0] = '\x99';
        write_file(d / "t.dbf", bytes);
        RunResult r = run_quiltab({"t.dbf", "/check", "/count"}, d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "4\n");
        const std::string after = read_file(d / "t.dbf");
        EXPECT_EQ(after[0], '\x03');
        EXPECT_EQ(after.substr(4, 8), bytes.substr(4, 8));  // count, header and record length
        EXPECT_EQ(after.substr(12), bytes.substr(12));
    }
    // A one-field dBase III table whose terminator at offset 64 is 0x00
    // looks like a level-7 header, which it cannot be.
    DbfBuilder one;
    one.field("CODE", 'C', 3).record({"abc"}).record({"xyz"});
    std::string bytes = one.bytes();
    bytes[64] = '\0';
    TempDir d;
    write_file(d / "t.dbf", bytes);
    RunResult r = run_quiltab({"t.dbf", "/select:CODE"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "abc\nxyz\n");
}

// A record length that the descriptors do not give refuses every write, for
// records written with either length would damage the table; CHECK writes
// the fields' length only when the file holds whole records of it and not
// of the header's.
TEST(NothingLost, ARecordLengthTheFieldsDoNotGiveIsRepairedOnlyWhenTheFileAgrees) {
    // Records of the fields' 15 bytes under a header that says 16.
    std::string fits = four().bytes();
    patch(fits, 10, le16(16));
    fits[0] = '\x99';  // damage that CHECK repairs too
    // Records of the header's 16 bytes, one descriptor a byte short.
    DbfBuilder wide;
    wide.field("NAME", 'C', 9).field("AMOUNT", 'N', 6, 2);
    wide.record({"Ada", "10.00"}).record({"Blaise", "20.50"}).record({"Charles", "3.25"}).record({"Dorothy", "200.00"});
    std::string refused = wide.bytes();
    refused[32 + 16] = 8;  // NAME: 8 wide, so the fields give 15
    refused[0] = '\x99';
    {
        TempDir d;
        write_file(d / "t.dbf", fits);
        RunResult r = run_quiltab({"t.dbf", "/check", "/append", "/count"}, d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "5\n");
        std::string repaired = fits;
        repaired[0] = '\x03';
        patch(repaired, 10, le16(15));
        repaired.insert(repaired.size() - 1, 15, ' ');  // the appended blank record
        EXPECT_EQ(read_file(d / "t.dbf"), written_today(repaired, 5));
    }
    TempDir d;
    write_file(d / "t.dbf", refused);
    RunResult r = run_quiltab({"t.dbf", "/check", "/append", "/count"}, d.path());
    EXPECT_EQ(r.status, 2);
    const std::string reason =
        ": the record length in the header (16) does not match the fields (15); the table is not changed\n";
    EXPECT_EQ(r.out, "Write failed: t.dbf (Check)" + reason + "Write failed: t.dbf (Append)" + reason + "4\n");
    EXPECT_EQ(read_file(d / "t.dbf"), refused);
}

// A refused or misspelt FILTER never widens DELETE:all to the whole table.
TEST(NothingLost, ARefusedOrMisspeltFilterSelectsNothing) {
    for (const char* filter : {"/filter:AMOUNT>", "/filter:AMONT>100", "/filter:AMOUNT>100|NAMEX=Ada"}) {
        TempDir d;
        const std::string bytes = four().bytes();
        write_file(d / "t.dbf", bytes);
        RunResult r = run_quiltab({"t.dbf", filter, "/delete:all", "/count"}, d.path());
        EXPECT_EQ(r.out, "Invalid filter...\n0\n") << filter;
        EXPECT_EQ(read_file(d / "t.dbf"), bytes) << filter;
    }
    // A bare word on the right stays a text to compare with.
    TempDir d;
    write_file(d / "t.dbf", four().bytes());
    EXPECT_EQ(run_quiltab({"t.dbf", "/filter:NAME=Blaise", "/count", "/clear", "/filter:AMOUNT>100", "/count"}, d.path()).out,
              "1\n1\n");
}

// PACK never makes the memo file larger: dBase III memos without their end
// byte that fill their blocks, one after the other, would each grow by a
// block (and read as the reader reads them, by up to 64 KiB each).
TEST(NothingLost, PackOfDBaseIIIMemosWithoutEndBytesKeepsEveryValue) {
    const int n = 200;
    std::string memo(512, '\0');
    patch(memo, 0, le32(static_cast<uint32_t>(n + 1)));
    DbfBuilder b(0x83);
    b.field("ID", 'C', 4).field("NOTES", 'M', 10);
    for (int i = 0; i < n; ++i) {
        std::string block(512, static_cast<char>('a' + i % 26));  // no 0x1A: the next memo follows at once
        memo += block;
        b.record({std::to_string(i), text_pointer(static_cast<uint64_t>(i) + 1)}, i == n - 1 ? '*' : ' ');
    }
    TempDir d;
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.dbt", memo);
    auto values = [&]() {
        std::vector<std::string> v;
        Table* t = table_open((d / "t.dbf").c_str(), 1);
        EXPECT_NE(t, nullptr);
        std::string out;
        for (uint32_t r = 0; r < table_record_count(t); ++r) {
            view_read(t, r);
            memo_read(t, 1, out);
            v.push_back(out);
        }
        table_free(t);
        return v;
    };
    const std::vector<std::string> before = values();
    RunResult r = run_quiltab({"t.dbf", "/pack"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(values(), std::vector<std::string>(before.begin(), before.end() - 1));
    // Each memo would take a second block for its end byte: the memo file
    // stays as it was, and the records are packed.
    EXPECT_EQ(read_file(d / "t.dbt"), memo);
    EXPECT_FALSE(fs::exists(d / "t.~bt"));
    EXPECT_EQ(run_quiltab({"t.dbf", "/count"}, d.path()).out, std::to_string(n - 1) + "\n");
}

// Links planted at the names that temporary files used to have are never
// followed: the files they point to stay as they are.
TEST(NothingLost, PlantedLinksAreNotFollowed) {
    MemoBuilder m(MemoFormat::Fox, 64);
    uint32_t a = m.add("first memo"), dead = m.add("dead"), c = m.add("third memo");
    DbfBuilder b(0xF5);
    b.field("ID", 'C', 2).field("NOTES", 'M', 10);
    b.record({"1", text_pointer(a)}).deleted_record({"2", text_pointer(dead)}).record({"3", text_pointer(c)});
    TempDir d;
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.fpt", m.bytes());
    write_file(d / "victim", "precious");
    for (const char* name : {"t.$pt", "t.bak.tmp", "t.tmp", "t.dbf.tmp", "t.fpt.tmp"}) fs::create_symlink(d / "victim", d / name);
    RunResult r = run_quiltab({"t.dbf", "/bak", "/pack", "/select:ID;NOTES", "/memo:text"}, d.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(d / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(d / "t.fpt"));
    EXPECT_EQ(read_file(d / "t.bak"), b.bytes());
    EXPECT_EQ(read_file(d / "t.~pt"), m.bytes());
    EXPECT_EQ(run_quiltab({"t.dbf", "/memo:text", "/select:ID;NOTES"}, d.path()).out, "1 |first memo\n3 |third memo\n");
}

TEST(NothingLost, ADateSeparatorIsAPlainCharacter) {
    DbfBuilder b;
    b.field("WHEN", 'D', 8).record({"20081231"});
    TempDir d;
    write_file(d / "t.dbf", b.bytes());
    EXPECT_EQ(run_quiltab({"t.dbf", "/date:dmy", "/date:%", "/select:WHEN"}, d.path()).out, "31%12%2008\n");
    EXPECT_EQ(run_quiltab({"t.dbf", "/date:ymd", "/date:-", "/select:WHEN"}, d.path()).out, "2008-12-31\n");
}

// Field names go into xBase code as plain identifiers.
TEST(NothingLost, XBaseRecordOutputNamesArePlainIdentifiers) {
    DbfBuilder b;
    b.field("ZAP &&", 'C', 3).field("OK_1", 'C', 2).record({"abc", "de"});
    TempDir d;
    write_file(d / "t.dbf", b.bytes());
    run_quiltab({"t.dbf", "/out:x.prg", "/select:*"}, d.path());
    EXPECT_EQ(read_file(d / "x.prg"), "use t.dbf\nappend blank\nreplace ;\n\tZAP___ with \"abc\", ;\n\tOK_1 with \"de\"\nuse\t&&\tt.dbf\n\n");
}

// A table that only opens for reading, although it was named for writing,
// reports every refused write; one opened read-only with "#" does not.
TEST(NothingLost, RefusedWritesAreReportedUnlessTheTableWasOpenedReadOnly) {
    TempDir d;
    const std::string bytes = four().bytes();
    write_file(d / "t.dbf", bytes);
    const std::string path = (d / "t.dbf").string();
    // Read-only for everyone, root included: an immutable file; else a
    // file without write permission, which stops all but root.
    const bool immutable = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
    if (!immutable) {
        if (geteuid() == 0) GTEST_SKIP() << "no immutable files here, and root writes read-only files";
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }
    RunResult r = run_quiltab({"t.dbf", "/delete:1", "/append:100", "/count"}, d.path());
    RunResult quiet = run_quiltab({"#t.dbf", "/delete:1", "/count"}, d.path());
    if (immutable) std::system(("chattr -i '" + path + "'").c_str());
    const std::string reason = immutable ? "Operation not permitted" : "Permission denied";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Write failed: t.dbf (Delete): " + reason + "\nWrite failed: t.dbf (Append): " + reason + "\n4\n");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "4\n");
    EXPECT_EQ(read_file(d / "t.dbf"), bytes);
}

// The commands that rewrite a table stay silent on a table opened with "#";
// on one that could only be opened for reading they are failed writes.
TEST(NothingLost, RewritesOfAReadOnlyTableAreSilentOnlyUnderHash) {
    TempDir d;
    const std::string bytes = four().bytes();
    write_file(d / "t.dbf", bytes);
    write_file(d / "m.txt", "CITY C 5\n");
    const std::string path = (d / "t.dbf").string();
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no immutable files here";
    struct Case {
        const char* parameter;
        const char* name;
    } cases[] = {{"/encode:abc", "Encode"},  {"/decode:abc", "Decode"}, {"/oem2ansi", "OemToAnsi"},
                 {"/ansi2oem", "Ansi2Oem"}, {"/modify:m.txt", "Modify"}};
    std::vector<RunResult> quiet, loud;
    for (const Case& c : cases) {
        quiet.push_back(run_quiltab({"#t.dbf", c.parameter}, d.path()));
        loud.push_back(run_quiltab({"t.dbf", c.parameter}, d.path()));
    }
    std::system(("chattr -i '" + path + "'").c_str());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].parameter);
        EXPECT_EQ(quiet[i].status, 0);
        EXPECT_EQ(quiet[i].out, "");
        EXPECT_EQ(loud[i].status, 2);
        EXPECT_EQ(loud[i].out, std::string("Write failed: t.dbf (") + cases[i].name + "): Operation not permitted\n");
    }
    EXPECT_EQ(read_file(d / "t.dbf"), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 2);
}

// A file that cannot be made (here: in a folder where nothing may be
// created) is a failed write, and nothing is left at its name.
TEST(NothingLost, FilesThatCannotBeMadeAreFailedWrites) {
    TempDir d;
    const fs::path dir = d / "sealed";
    fs::create_directory(dir);
    DbfBuilder b(0xF5);
    b.field("NAME", 'C', 8).field("NOTES", 'M', 10).record({"Ada", ""});
    write_file(dir / "t.dbf", b.bytes());
    write_file(dir / "m.txt", "CITY C 5\n");
    if (std::system(("chattr +i '" + dir.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no immutable folders here";
    struct Case {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"t.dbf", "/modify:m.txt"}, "Unable to create the target file [t.dbf]"},
        {{"t.dbf", "/make:x.dbf"}, "Can't create \"x.dbf\"\n"},
        {{"t.dbf", "/out:x.dbf", "/select:NAME"}, "Can't open x.dbf\n"},
        {{"t.dbf", "/out:x.csv", "/select:NAME"}, "Can't open x.csv\n"},
    };
    std::vector<RunResult> runs;
    for (const Case& c : cases) runs.push_back(run_quiltab(c.args, dir));
    std::system(("chattr -i '" + dir.string() + "'").c_str());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].args[1]);
        EXPECT_EQ(runs[i].out, cases[i].out);
        EXPECT_EQ(runs[i].status, 2);
    }
    EXPECT_EQ(read_file(dir / "t.dbf"), b.bytes());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// A view made before another run replaced the table (a FILTER, then an
// UPDATE that waited for the lock) selects nothing afterwards, and the
// command that finds it so reports it.
TEST(NothingLost, AViewLostToAReplacedTableIsReported) {
    TempDir d;
    write_file(d / "t.dbf", four().bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 0);
    ASSERT_NE(t, nullptr);
    view_of(t).has_selection = true;
    view_of(t).selection = {1, 3};
    write_file(d / "new.dbf", four().bytes());
    fs::rename(d / "new.dbf", d / "t.dbf");
    ASSERT_EQ(table_lock(t, 1), 1);
    EXPECT_TRUE(view_of(t).has_selection);
    EXPECT_TRUE(view_of(t).selection.empty());
    EXPECT_EQ(t->write_error_reason.rfind("another program changed the table under the view", 0), 0u)
        << t->write_error_reason;
    table_unlock(t);
    table_free(t);
}

// Every rewrite keeps the header bytes that describe the table: the
// production-index flag and the code-page mark.
TEST(NothingLost, RewritesKeepTheCodePageMarkAndTheIndexFlag) {
    for (const char* parameter : {"/sort:NAME", "/pack", "/modify:m.txt", "/oem2ansi"}) {
        SCOPED_TRACE(parameter);
        TempDir d;
        std::string bytes = four().bytes();
        bytes[28] = '\x01';
        bytes[29] = '\xC9';
        bytes[32 + 64 + 1 + 15] = '*';  // a deleted record for PACK
        write_file(d / "t.dbf", bytes);
        write_file(d / "m.txt", "CITY C 5\n");
        RunResult r = run_quiltab({"t.dbf", parameter}, d.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_file(d / "t.dbf").substr(28, 2), "\x01\xC9");
    }
}

// A lock held elsewhere is waited for, within a bound; a reader's shared
// lock and another reader's go together.
TEST(NothingLost, LocksAreWaitedForWithinABound) {
    TempDir d;
    write_file(d / "t.dbf", four().bytes());
    EngineRun run;
    run.lock_wait_ms = 100;
    Table* t = table_open((d / "t.dbf").c_str(), 0, &run);
    ASSERT_NE(t, nullptr);
    int other = open((d / "t.dbf").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(lock_file(t, other, 0), 1);
    EXPECT_EQ(table_lock(t, 0), 1);  // shared with shared
    table_unlock(t);
    errno = 0;
    EXPECT_EQ(table_lock(t, 1), 0);  // exclusive waits, then gives up
    EXPECT_EQ(errno, EAGAIN);
    lock_file_release(other);
    EXPECT_EQ(table_lock(t, 1), 1);
    EXPECT_EQ(lock_file(t, other, 0), 0);
    table_unlock(t);
    close(other);
    table_free(t);
    // The memo file is locked with the table: a memo file that another
    // program holds is not read, and that is reported.
    MemoBuilder m(MemoFormat::Fox, 64);
    DbfBuilder b(0xF5);
    b.field("NOTES", 'M', 10).record({text_pointer(m.add("a memo"))});
    write_file(d / "m.dbf", b.bytes());
    write_file(d / "m.fpt", m.bytes());
    t = table_open((d / "m.dbf").c_str(), 0, &run);
    ASSERT_NE(t, nullptr);
    other = open((d / "m.fpt").c_str(), O_RDWR);
    ASSERT_EQ(lock_file(t, other, 1), 1);
    ASSERT_EQ(table_lock(t, 0), 1);
    ASSERT_EQ(view_read(t, 0), 1);
    std::string memo;
    EXPECT_EQ(memo_read(t, 0, memo), 0);
    EXPECT_EQ(t->write_error_reason, "the memo file is locked by another program");
    memo_close(t);
    table_unlock(t);
    lock_file_release(other);
    ASSERT_EQ(table_lock(t, 0), 1);
    EXPECT_EQ(memo_read(t, 0, memo), 1);
    EXPECT_EQ(memo, "a memo");
    memo_close(t);
    table_unlock(t);
    close(other);
    table_free(t);
}

// A run killed between the renames of PACK's two files leaves a commit
// record; the next run that opens the table finishes the exchange.
TEST(NothingLost, TheNextRunFinishesAnInterruptedExchange) {
    TempDir d;
    const std::string old_table = four().bytes();
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("AMOUNT", 'N', 6, 2).record({"New", "1.00"});
    write_file(d / "t.dbf", old_table);
    write_file(d / "t.dbf.Ab12Cd.tmp", b.bytes());
    write_file(d / "t.dbt", "new memo file");  // renamed already
    const std::string dir = d.path().string();
    write_file(d / "t.dbf.commit", "quiltab commit\n" + dir + "/t.dbt.Zz99zz.tmp\n" + dir + "/t.dbt\n" + dir +
                                       "/t.dbf.Ab12Cd.tmp\n" + dir + "/t.dbf\n");
    RunResult r = run_quiltab({"t.dbf", "/select:NAME"}, d.path());
    EXPECT_EQ(r.out, "New     \n");
    EXPECT_FALSE(fs::exists(d / "t.dbf.commit"));
    EXPECT_FALSE(fs::exists(d / "t.dbf.Ab12Cd.tmp"));
    EXPECT_EQ(read_file(d / "t.dbt"), "new memo file");
}
