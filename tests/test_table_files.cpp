// A table's own files (the table, its memo file, their backups, temporaries
// and commit record) against received folders, files left by killed runs,
// hard links, and other runs that hold or replace the table.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/dispatch.h"
#include "commands/session.h"
#include "support/child.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/rewrite.h"
#include "table/table.h"
#include "view/view.h"

namespace fs = std::filesystem;

namespace {

// A FoxPro table of three records, the second deleted, each with a memo.
struct Files {
    std::string dbf, fpt;
};

Files fox_table() {
    MemoBuilder m(MemoFormat::Fox, 64);
    const uint32_t a = m.add("first memo"), b = m.add("second memo"), c = m.add("third memo");
    DbfBuilder t(0xF5);
    t.field("ID", 'C', 2).field("NOTES", 'M', 10);
    t.record({"3", text_pointer(a)}).deleted_record({"2", text_pointer(b)}).record({"1", text_pointer(c)});
    return {t.bytes(), m.bytes()};
}

void put(const TempDir& d, const Files& f) {
    write_file(d / "t.dbf", f.dbf);
    write_file(d / "t.fpt", f.fpt);
}

std::string record_text(const fs::path& dir, const std::string& memo_temp, const std::string& memo,
                        const std::string& table_temp) {
    const std::string p = dir.string() + "/";
    return "quiltab commit\n" + p + memo_temp + "\n" + p + memo + "\n" + p + table_temp + "\n" + p + "t.dbf\n";
}

}  // namespace

// A commit record is acted on only when it names an exchange of this table
// and its own memo file, with temporaries that are single regular files of
// the writer in quiltab's temporary form. Anything else is left alone and
// said once; no file of the folder changes, and the next writer's own
// exchange goes through.
TEST(CommitRecord, OnlyAnExchangeOfThisTableAndItsOwnMemoFileIsFinished) {
    const Files f = fox_table();
    struct Case {
        const char* name;
        void (*plant)(const TempDir&);
        const char* why;
    };
    const Case cases[] = {
        {"a neighbouring file as the first target",
         [](const TempDir& d) {
             write_file(d / "victim.txt.AAAAAA.tmp", "planted");
             write_file(d / "t.dbf.BBBBBB.tmp", fox_table().dbf);
             write_file(d / "t.dbf.commit", record_text(d.path(), "victim.txt.AAAAAA.tmp", "victim.txt", "t.dbf.BBBBBB.tmp"));
         },
         "it does not name this table's own memo file"},
        {"another table's memo file",
         [](const TempDir& d) {
             write_file(d / "t.dbt.AAAAAA.tmp", "planted");
             write_file(d / "t.dbf.commit", record_text(d.path(), "t.dbt.AAAAAA.tmp", "t.dbt", "t.dbf.BBBBBB.tmp"));
         },
         "it does not name this table's own memo file"},
        {"a new memo file over a neighbouring file",
         [](const TempDir& d) {
             DbfBuilder b(0x83);  // a dBase III table: its memo file is t.dbt
             b.field("NOTES", 'M', 10).record({"1"});
             write_file(d / "t.dbf.BBBBBB.tmp", b.bytes());
             write_file(d / "t.dbt", "a neighbour");
             write_file(d / "t.dbt.AAAAAA.tmp", "planted");
             write_file(d / "t.dbf.commit", record_text(d.path(), "t.dbt.AAAAAA.tmp", "t.dbt", "t.dbf.BBBBBB.tmp"));
         },
         "its new memo file would replace a file that is not this table's memo file"},
        {"a temporary that is a link",
         [](const TempDir& d) {
             fs::create_symlink(d / "victim.txt", d / "t.fpt.AAAAAA.tmp");
             write_file(d / "t.dbf.commit", record_text(d.path(), "t.fpt.AAAAAA.tmp", "t.fpt", "t.dbf.BBBBBB.tmp"));
         },
         "its temporaries are not single regular files of its writer"},
        {"a temporary that is another name of a file",
         [](const TempDir& d) {
             fs::create_hard_link(d / "victim.txt", d / "t.fpt.AAAAAA.tmp");
             write_file(d / "t.dbf.commit", record_text(d.path(), "t.fpt.AAAAAA.tmp", "t.fpt", "t.dbf.BBBBBB.tmp"));
         },
         "its temporaries are not single regular files of its writer"},
        {"a temporary in a foreign form",
         [](const TempDir& d) {
             write_file(d / "t.fpt.AAAAAA.fpt", "planted");
             write_file(d / "t.dbf.commit", record_text(d.path(), "t.fpt.AAAAAA.fpt", "t.fpt", "t.dbf.BBBBBB.tmp"));
         },
         "it does not name this table and a file beside it"},
        {"a record that is a link",
         [](const TempDir& d) {
             fs::create_directory(d / "sub");
             write_file(d / "sub" / "record", record_text(d.path(), "t.fpt.AAAAAA.tmp", "t.fpt", "t.dbf.BBBBBB.tmp"));
             write_file(d / "t.fpt.AAAAAA.tmp", "planted");
             fs::create_symlink(d / "sub" / "record", d / "t.dbf.commit");
         },
         "it is not a regular file"},
        {"an empty record", [](const TempDir& d) { write_file(d / "t.dbf.commit", ""); }, "it is empty or cannot be read"},
        {"a garbage record", [](const TempDir& d) { write_file(d / "t.dbf.commit", "quiltab commit\n../x\n"); },
         "it does not name this table and a file beside it"},
        {"a pipe", [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "t.dbf.commit").c_str(), 0600), 0); },
         "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        put(d, f);
        write_file(d / "victim.txt", "precious");
        c.plant(d);
        const std::set<std::string> planted = names_in(d.path());
        RunResult r = run_quiltab({"#t.dbf", "/count", "/count"}, d.path());
        EXPECT_EQ(r.out, std::string("Commit record left alone: t.dbf.commit: ") + c.why + "\n3\n3\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(names_in(d.path()), planted);
        EXPECT_EQ(read_file(d / "victim.txt"), "precious");
        EXPECT_EQ(read_file(d / "t.dbf"), f.dbf);
        EXPECT_EQ(read_file(d / "t.fpt"), f.fpt);
        // The next PACK makes its own record over the name and finishes.
        r = run_quiltab({"t.dbf", "/pack", "/memo:text", "/select:ID;NOTES"}, d.path());
        EXPECT_EQ(r.out, std::string("Commit record left alone: t.dbf.commit: ") + c.why +
                             "\n3 |first memo\n1 |third memo\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(d / "t.dbf.commit")));
        EXPECT_EQ(read_file(d / "victim.txt"), "precious");
    }
}

// An exchange of this table that another user's killed run left is theirs
// to finish: a reader reads the files as they are and says why, nothing
// writes the table before that user's next run (or a privileged one)
// finishes it.
TEST(CommitRecord, AnExchangeLeftByAnotherUserStopsWrites) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    const Files f = fox_table();
    TempDir d;
    put(d, f);
    write_file(d / "t.fpt.AAAAAA.tmp", f.fpt);
    write_file(d / "t.dbf.BBBBBB.tmp", f.dbf);
    write_file(d / "t.dbf.commit", record_text(d.path(), "t.fpt.AAAAAA.tmp", "t.fpt", "t.dbf.BBBBBB.tmp"));
    const uid_t nobody = 65534;
    ASSERT_EQ(::chmod(d.path().c_str(), 0777), 0);
    for (const char* n : {"t.dbf", "t.fpt"}) ASSERT_EQ(::chown((d / n).c_str(), nobody, nobody), 0);
    auto as_nobody = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", QUILTAB_BIN});
        return run_program("/usr/bin/setpriv", args, d.path());
    };
    const std::set<std::string> before = names_in(d.path());
    RunResult r = as_nobody({"t.dbf", "/count"});
    EXPECT_EQ(r.out, "Commit record left alone: t.dbf.commit: another user wrote it\n3\n");
    EXPECT_EQ(r.status, 0);
    r = as_nobody({"t.dbf", "/recall:all"});
    EXPECT_EQ(r.out, "Commit record left alone: t.dbf.commit: another user wrote it\n"
                     "Write failed: t.dbf (Recall): Operation not permitted; the command was not run\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(names_in(d.path()), before);
    // The writer's own next run finishes it.
    r = run_quiltab({"t.dbf", "/count"}, d.path());
    EXPECT_EQ(r.out, "3\n");
    EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.dbf", "t.fpt"}));
}

// A record that stands in the way of the exchanges of MODIFY and OEM2ANSI
// does not stop them; a directory at the record's name does, and says why.
TEST(CommitRecord, AForeignRecordDoesNotStopAnExchange) {
    const Files f = fox_table();
    for (const char* command : {"/modify:m.txt", "/oem2ansi"}) {
        SCOPED_TRACE(command);
        TempDir d;
        put(d, f);
        write_file(d / "m.txt", "EXTRA C 5\n");
        write_file(d / "t.dbf.commit", "");
        RunResult r = run_quiltab({"t.dbf", command}, d.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(run_quiltab({"t.dbf", "/memo:text", "/select:ID;NOTES"}, d.path()).out,
                  "3 |first memo\n2 |second memo\n1 |third memo\n");
        EXPECT_FALSE(fs::exists(d / "t.dbf.commit"));
    }
    TempDir d;
    put(d, f);
    fs::create_directory(d / "t.dbf.commit");
    RunResult r = run_quiltab({"t.dbf", "/pack"}, d.path());
    EXPECT_EQ(r.out, "Commit record left alone: t.dbf.commit: it is not a regular file\n"
                     "Write failed: t.dbf (Pack): Is a directory\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(d / "t.dbf"), f.dbf);
    EXPECT_EQ(read_file(d / "t.fpt"), f.fpt);
    // The backup, taken before the record, is another name of the memo file.
    EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.dbf", "t.fpt", "t.~pt", "t.dbf.commit"}));
    EXPECT_EQ(read_file(d / "t.~pt"), f.fpt);
}

// A backup name that a killed or failed run left as a second name of the
// live file is the backup already: the rewrite goes through, and the live
// file is never removed or emptied through it.
TEST(Backups, ANameLeftOnTheLiveFileDoesNotStopARewrite) {
    const Files f = fox_table();
    struct Case {
        const char* live;
        const char* backup;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"t.dbf", "t.bak", {"t.dbf", "/sort:ID"}},
        {"t.fpt", "t.~pt", {"t.dbf", "/pack"}},
        {"t.dbf", "t.bak", {"t.dbf", "/bak", "/pack"}},
        {"t.fpt", "t.bam", {"t.dbf", "/modify:m.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir d;
        put(d, f);
        write_file(d / "m.txt", "EXTRA C 5\n");
        fs::create_hard_link(d / c.live, d / c.backup);
        const std::string old = read_file(d / c.live);
        RunResult r = run_quiltab(c.args, d.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("Write failed"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(d / c.backup), old);
        EXPECT_NE(read_file(d / c.live), old);
        EXPECT_NE(run_quiltab({"t.dbf", "/memo:text", "/select:ID;NOTES"}, d.path()).out.find("1 |third memo"),
                  std::string::npos);
    }
}

// A rewrite gives the table (or memo file) a new file: other hard links keep
// the old one, and that is said once per run.
TEST(HardLinks, ARewriteSaysOnceThatItBrokeALink) {
    const Files f = fox_table();
    TempDir d;
    put(d, f);
    fs::create_hard_link(d / "t.dbf", d / "other.dbf");
    fs::create_hard_link(d / "t.fpt", d / "other.fpt");
    RunResult r = run_quiltab({"t.dbf", "/sort:ID", "/pack", "/memo:text", "/select:ID;NOTES"}, d.path());
    EXPECT_EQ(r.out, "Hard link broken: t.dbf: its other names keep the old file\n1 |third memo\n3 |first memo\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(d / "other.dbf"), f.dbf);
    EXPECT_EQ(read_file(d / "other.fpt"), f.fpt);
    // Without other names nothing is said.
    EXPECT_EQ(run_quiltab({"t.dbf", "/sort:ID"}, d.path()).out, "");
}

// Temporaries that killed runs left beside the table's files go with the
// next writer, unless a commit record still names them or a live run holds
// them; files in other forms stay.
TEST(Temporaries, StaleOnesGoWithTheNextWriter) {
    const Files f = fox_table();
    TempDir d;
    put(d, f);
    const std::vector<std::string> stale = {"t.dbf.Ab12Cd.tmp", "t.fpt.Ab12Cd.tmp", "t.bak.Ab12Cd.tmp",
                                            "t.~pt.Ab12Cd.tmp", "t.dbf.commit.Ab12Cd.tmp"};
    const std::vector<std::string> kept = {"t.dbf.tmp", "t.dbf.Ab12C.tmp", "t.dbf.Ab12Cd.fpt", "u.dbf.Ab12Cd.tmp",
                                           "t.dbf.Ab-2Cd.tmp"};
    for (const std::string& n : stale) write_file(d / n, "left by a killed run");
    for (const std::string& n : kept) write_file(d / n, "somebody else's");
    fs::create_symlink(d / "t.dbf", d / "t.dbf.Zz99zz.tmp");  // a link is no temporary of quiltab's
    // One that a live run is writing: locked.
    std::string live;
    const int fd = rewrite_create_fresh((d / "t.dbf").string(), "tmp", 0600, &live);
    ASSERT_GE(fd, 0);
    // A reader clears nothing.
    EXPECT_EQ(run_quiltab({"t.dbf", "/count"}, d.path()).out, "3\n");
    for (const std::string& n : stale) EXPECT_TRUE(fs::exists(d / n)) << n;
    EXPECT_EQ(run_quiltab({"t.dbf", "/recall:all"}, d.path()).status, 0);
    for (const std::string& n : stale) EXPECT_FALSE(fs::exists(d / n)) << n;
    for (const std::string& n : kept) EXPECT_EQ(read_file(d / n), "somebody else's") << n;
    EXPECT_TRUE(fs::is_symlink(d / "t.dbf.Zz99zz.tmp"));
    EXPECT_TRUE(fs::exists(live));
    ::close(fd);
    // The temporaries a commit record names stay for it.
    TempDir e;
    put(e, f);
    write_file(e / "t.fpt.Ab12Cd.tmp", "a memo file of another user");
    write_file(e / "t.dbf.commit", record_text(e.path(), "t.fpt.Ab12Cd.tmp", "t.dbt", "t.dbf.Xy12Zz.tmp"));
    RunResult r = run_quiltab({"t.dbf", "/recall:all"}, e.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(e / "t.fpt.Ab12Cd.tmp"));
}

namespace {

// The table opened in this process, as a run that opened it before others
// replaced it; the lock wait set short.
struct Opened {
    explicit Opened(const fs::path& p, int wait_ms) {
        engine.lock_wait_ms = wait_ms;
        t = table_open(p.c_str(), 0, &engine);
    }
    ~Opened() { table_free(t); }
    EngineRun engine;
    Table* t;
};

}  // namespace

// A run whose open file was replaced by another run takes the lock of the
// file now under the name before it acts on a commit record: the exchange of
// a live run that holds that file (and its new table) is never touched, and
// the command is not run when the wait ends.
TEST(TableLock, AStaleFileIsNeverWorkedOnAndALiveExchangeNeverFinished) {
    const Files f = fox_table();
    for (int exclusive : {1, 0}) {
        SCOPED_TRACE(exclusive);
        TempDir d;
        put(d, f);
        Opened run(d / "t.dbf", 100);
        ASSERT_NE(run.t, nullptr);
        // Another run replaced the table and is exchanging it again now: it
        // holds the current file and the new table, and its record is out.
        write_file(d / "next.dbf", f.dbf);
        ASSERT_EQ(::rename((d / "next.dbf").c_str(), (d / "t.dbf").c_str()), 0);
        const int current = ::open((d / "t.dbf").c_str(), O_RDWR);
        ASSERT_EQ(lock_file(nullptr, current, 1), 1);
        FileRewrite memo, table;
        ASSERT_EQ(rewrite_begin(&memo, (d / "t.fpt").string()), 1);
        ASSERT_EQ(rewrite_begin(&table, (d / "t.dbf").string()), 1);
        write_file(d / "t.dbf.commit", record_text(d.path(), fs::path(memo.temp_path).filename(), "t.fpt",
                                                   fs::path(table.temp_path).filename()));
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(table_lock(run.t, exclusive), 0);
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        EXPECT_TRUE(fs::exists(memo.temp_path));
        EXPECT_TRUE(fs::exists(table.temp_path));
        EXPECT_TRUE(fs::exists(d / "t.dbf.commit"));
        rewrite_abort(&memo);
        rewrite_abort(&table);
        ::close(current);
    }
}

// A run that opened the table before another run was killed between the
// two renames of its exchange (the new memo file in place, the old table
// still at its name) finishes that exchange once it has the lock, and then
// works on the new table with the new memo file.
TEST(TableLock, ARunThatWaitedFinishesAnExchangeInterruptedMeanwhile) {
    const Files f = fox_table();
    MemoBuilder m(MemoFormat::Fox, 64);
    DbfBuilder next(0xF5);
    next.field("ID", 'C', 2).field("NOTES", 'M', 10).record({"9", text_pointer(m.add("new memo"))});
    for (int exclusive : {1, 0}) {
        SCOPED_TRACE(exclusive);
        TempDir d;
        put(d, f);
        Opened run(d / "t.dbf", 1000);
        ASSERT_NE(run.t, nullptr);
        // The other run, killed when its second rename failed.
        const ChildRun killed = run_in_child([&](Session&) {
            FileRewrite memo, table;
            if (!rewrite_begin(&memo, (d / "t.fpt").string()) || !rewrite_begin(&table, (d / "t.dbf").string()))
                _exit(97);
            const std::string dbf = next.bytes(), fpt = m.bytes();
            if (!io_pwrite_full(memo.fd, fpt.data(), fpt.size(), 0) || !io_pwrite_full(table.fd, dbf.data(), dbf.size(), 0))
                _exit(96);
            // The renames: the commit record's, the memo file's, the table's.
            io_fault_arm(2, IO_FAULT_RENAME);
            rewrite_commit_pair(&memo, "", &table, "");
            _exit(0);
        });
        ASSERT_EQ(killed.status, 0);
        ASSERT_TRUE(rewrite_pending((d / "t.dbf").string()));
        ASSERT_EQ(read_file(d / "t.fpt"), m.bytes());  // half done: the new memo file beside the old table
        ASSERT_EQ(table_lock(run.t, exclusive), 1);
        EXPECT_FALSE(rewrite_pending((d / "t.dbf").string()));
        EXPECT_EQ(read_file(d / "t.dbf"), next.bytes());
        ASSERT_EQ(view_count(run.t), 1u);
        ASSERT_EQ(view_read(run.t, 0), 1);
        EXPECT_EQ(run.t->record_buffer[1], '9');
        std::string memo;
        EXPECT_EQ(memo_read(run.t, 1, memo), 1);
        EXPECT_EQ(memo, "new memo");
        memo_close(run.t);
        table_unlock(run.t);
    }
}

namespace {

// The seam's rename, asking before the new table takes the table's name
// whether another open file can see a write lock on it.
std::string renamed_over;
int lock_seen = -1;  // -1: no such rename; else the l_type another open file finds
int checking_rename(const char* from, const char* to) {
    if (to == renamed_over && lock_seen < 0) {
        const int fd = ::open(from, O_RDONLY);
        struct flock lk {};
        lk.l_type = F_RDLCK;
        lk.l_whence = SEEK_SET;
        lock_seen = fd >= 0 && fcntl(fd, F_OFD_GETLK, &lk) == 0 ? lk.l_type : -2;
        if (fd >= 0) ::close(fd);
    }
    return io_posix.rename(from, to);
}

}  // namespace

namespace {

// The seam's lock call, with another run replacing the table just before
// each of the first `replacements` locks is taken.
std::string replaced_path;
int replacements = 0;
int replacing_lock(int fd, int cmd, struct flock* lk) {
    if (replacements > 0 && lk->l_type != F_UNLCK) {
        --replacements;
        const std::string next = replaced_path + ".next";
        write_file(next, read_file(replaced_path));
        EXPECT_EQ(::rename(next.c_str(), replaced_path.c_str()), 0);
    }
    return io_posix.lock(fd, cmd, lk);
}

}  // namespace

// PACK and MODIFY lock the new table for writing before it takes the
// table's name: a run waiting for the table then finds the name moved on
// to a file that is locked as well, never an unlocked one.
TEST(TableLock, TheNewFileOfPackAndModifyIsLockedBeforeItTakesTheName) {
    for (const char* parameter : {"pack", "modify:m.txt"}) {
        SCOPED_TRACE(parameter);
        TempDir d;
        put(d, fox_table());
        write_file(d / "m.txt", "ID C 3\nNOTES M 10\n");
        renamed_over = (d / "t.dbf").string();
        lock_seen = -1;
        Session s;
        s.table = table_open(renamed_over.c_str(), 0);
        ASSERT_NE(s.table, nullptr);
        const std::string param = std::string(parameter) == "pack" ? "pack" : "modify:" + (d / "m.txt").string();
        io.rename = checking_rename;
        cli_dispatch(s, param.c_str());
        io = io_posix;
        EXPECT_EQ(lock_seen, F_WRLCK);
        table_free(s.table);
        s.table = nullptr;
    }
}

// However often the table is replaced while a run waits for it, the lock it
// ends with is on the file that the name names.
TEST(TableLock, ManyReplacementsEndOnTheCurrentFile) {
    TempDir d;
    put(d, fox_table());
    Opened run(d / "t.dbf", 2000);
    ASSERT_NE(run.t, nullptr);
    replaced_path = (d / "t.dbf").string();
    replacements = 50;
    io.lock = replacing_lock;
    const int locked = table_lock(run.t, 1);
    io = io_posix;
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(replacements, 0);
    struct stat held {}, named {};
    ASSERT_EQ(::fstat(run.t->dbf_fd, &held), 0);
    ASSERT_EQ(::stat((d / "t.dbf").c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    table_unlock(run.t);
}

// A command that cannot have its table within the wait is not run and says
// so; the wait counts once per run and table, not once per command.
TEST(TableLock, TheWaitIsCountedOncePerRun) {
    TempDir d;
    put(d, fox_table());
    Opened run(d / "t.dbf", 300);
    ASSERT_NE(run.t, nullptr);
    const int other = ::open((d / "t.dbf").c_str(), O_RDWR);
    ASSERT_EQ(lock_file(nullptr, other, 1), 1);
    Session s;
    Table* saved = s.table;
    s.table = run.t;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    for (const char* command : {"count", "select:ID", "count", "recall:all"}) cli_dispatch(s, command);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    s.table = saved;
    EXPECT_EQ(out, "Not run: " + run.t->name + " (Count): the table is locked by another program\n"
                   "Not run: " + run.t->name + " (Select): the table is locked by another program\n"
                   "Not run: " + run.t->name + " (Count): the table is locked by another program\n"
                   "Write failed: " + run.t->name + " (Recall): the table is locked by another program; the command was not run\n");
    EXPECT_TRUE(io_write_failed(s.engine));
    io_write_failed_clear(s.engine);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(600));
    ::close(other);
}
