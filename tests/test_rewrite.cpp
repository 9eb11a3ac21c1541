// Replacing a file whole: at every step of a rewrite the file's name holds
// the old content or the complete new one, and nothing is left behind.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "commands/session.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "table/io.h"
#include "table/rewrite.h"

namespace fs = std::filesystem;

namespace {

const std::string OLD_CONTENT = "old content of the table";
const std::string NEW_CONTENT(100000, 'N');

// Writes NEW_CONTENT through a rewrite of `path`; the result of the commit
// (0 also when an earlier step failed).
int rewrite_with(const std::string& path, const std::string& backup) {
    FileRewrite rw;
    if (!rewrite_begin(&rw, path)) return 0;
    if (!io_pwrite_full(rw.fd, NEW_CONTENT.data(), NEW_CONTENT.size(), 0)) {
        rewrite_abort(&rw);
        return 0;
    }
    return rewrite_commit(&rw, backup);
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

}  // namespace

TEST(Rewrite, ReplacesTheFileKeepsItsModeAndTheOldFileAsBackup) {
    TempDir d;
    write_file(d / "t.dbf", OLD_CONTENT);
    ASSERT_EQ(::chmod((d / "t.dbf").c_str(), 0640), 0);
    ASSERT_EQ(rewrite_with((d / "t.dbf").string(), (d / "t.bak").string()), 1);
    EXPECT_EQ(read_file(d / "t.dbf"), NEW_CONTENT);
    EXPECT_EQ(read_file(d / "t.bak"), OLD_CONTENT);
    EXPECT_EQ(mode_of(d / "t.dbf"), 0640u);
    EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.dbf", "t.bak"}));
    // No backup asked for; a file that did not exist gets the ordinary mode.
    ASSERT_EQ(rewrite_with((d / "t.dbf").string(), ""), 1);
    EXPECT_EQ(read_file(d / "t.bak"), OLD_CONTENT);
    mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(rewrite_with((d / "new.dbf").string(), (d / "new.bak").string()), 1);
    EXPECT_EQ(read_file(d / "new.dbf"), NEW_CONTENT);
    EXPECT_EQ(mode_of(d / "new.dbf"), 0666u & ~mask);
    EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.dbf", "t.bak", "new.dbf"}));
}

// Every call of the seam fails in turn (alone, or with every call after it;
// or a write is cut short): a commit that reports success left the new
// file, any other outcome the old one, and the backup name holds the old
// file or nothing.
TEST(Rewrite, AFailureAtAnyStepLeavesTheOldFile) {
    for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL, IO_FAULT_ALL & ~IO_FAULT_REMOVE & ~IO_FAULT_CLOSE})) {
        int failures = 0;
        for (long n = 0; n < 200; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_file(d / "t.dbf", OLD_CONTENT);
            io_fault_arm(n, plan.mask, plan.kind);
            int r = rewrite_with((d / "t.dbf").string(), (d / "t.bak").string());
            const bool hit = io_fault_hit();
            io_fault_clear();
            failures += r == 0;
            EXPECT_EQ(read_file(d / "t.dbf"), r ? NEW_CONTENT : OLD_CONTENT);
            if (fs::exists(d / "t.bak")) {
                EXPECT_EQ(read_file(d / "t.bak"), OLD_CONTENT);
            }
            if (!hit) {
                EXPECT_EQ(r, 1);
                break;
            }
            if (plan.kind == IO_FAULT_SHORT) {
                EXPECT_EQ(r, 1);  // the rest is written after
            }
            if ((plan.mask & IO_FAULT_REMOVE) && plan.kind != IO_FAULT_SHORT) continue;
            // Without failing removes, no temporary is left behind.
            for (const std::string& name : names_in(d.path())) EXPECT_TRUE(name == "t.dbf" || name == "t.bak") << name;
        }
        EXPECT_GT(failures, plan.kind == IO_FAULT_SHORT ? -1 : 0);
    }
}

namespace {

// The seam's open, planting a symbolic link at the name of every new
// temporary just before it is created (another user racing for the name).
std::string victim;
int planted = 0;
int planting_open(const char* path, int flags, int mode) {
    if ((flags & O_CREAT) && planted < 3) {
        ++planted;
        EXPECT_EQ(::symlink(victim.c_str(), path), 0);
    }
    return io_posix.open(path, flags, mode);
}

}  // namespace

TEST(Rewrite, NeverWritesThroughALinkPlantedAtTheTemporaryName) {
    TempDir d;
    write_file(d / "t.dbf", OLD_CONTENT);
    write_file(d / "victim", "precious");
    victim = (d / "victim").string();
    planted = 0;
    io.open = planting_open;
    int r = rewrite_with((d / "t.dbf").string(), (d / "t.bak").string());
    io = io_posix;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(planted, 3);
    EXPECT_EQ(read_file(d / "victim"), "precious");
    EXPECT_EQ(read_file(d / "t.dbf"), NEW_CONTENT);
    EXPECT_FALSE(fs::is_symlink(d / "t.dbf"));
    EXPECT_EQ(read_file(d / "t.bak"), OLD_CONTENT);
}

TEST(Rewrite, BackupNameTakenByAReadOnlyFileOrADirectory) {
    TempDir d;
    write_file(d / "t.dbf", OLD_CONTENT);
    write_file(d / "t.bak", "older backup");
    ASSERT_EQ(::chmod((d / "t.bak").c_str(), 0444), 0);
    ASSERT_EQ(rewrite_with((d / "t.dbf").string(), (d / "t.bak").string()), 1);
    EXPECT_EQ(read_file(d / "t.bak"), OLD_CONTENT);
    // A directory cannot be replaced: the rewrite fails as a whole.
    write_file(d / "u.dbf", OLD_CONTENT);
    fs::create_directory(d / "u.bak");
    write_file(d / "u.bak" / "inside", "x");
    errno = 0;
    EXPECT_EQ(rewrite_with((d / "u.dbf").string(), (d / "u.bak").string()), 0);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(read_file(d / "u.dbf"), OLD_CONTENT);
    EXPECT_EQ(read_file(d / "u.bak" / "inside"), "x");
    EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.dbf", "t.bak", "u.dbf", "u.bak"}));
    // The backup name naming the file itself keeps nothing and changes nothing.
    EXPECT_EQ(rewrite_with((d / "u.dbf").string(), (d / "." / "u.dbf").string()), 0);
    EXPECT_EQ(read_file(d / "u.dbf"), OLD_CONTENT);
}

TEST(Rewrite, ATableReachedThroughALinkIsReplacedWhereItLies) {
    TempDir d;
    fs::create_directory(d / "data");
    write_file(d / "data" / "real.dbf", OLD_CONTENT);
    fs::create_symlink("data/real.dbf", d / "t.dbf");
    ASSERT_EQ(rewrite_with((d / "t.dbf").string(), ""), 1);
    EXPECT_TRUE(fs::is_symlink(d / "t.dbf"));
    EXPECT_EQ(read_file(d / "data" / "real.dbf"), NEW_CONTENT);
    EXPECT_EQ(names_in(d / "data"), (std::set<std::string>{"real.dbf"}));
}

// The engine hands the line to its run's sink and prints nothing itself; a
// session's run prints it on standard output.
TEST(WriteFailure, IsReportedOnOneLineAndRemembered) {
    EngineRun run;
    std::vector<std::string> lines;
    run.sink = [](void* to, const std::string& line) { static_cast<std::vector<std::string>*>(to)->push_back(line); };
    run.sink_context = &lines;
    EXPECT_FALSE(io_write_failed(run));
    testing::internal::CaptureStdout();
    io_report_write_failure(run, "dir/t.dbf", "PACK", ENOSPC);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lines, std::vector<std::string>{"Write failed: dir/t.dbf (PACK): No space left on device"});
    EXPECT_TRUE(io_write_failed(run));
    io_write_failed_clear(run);
    EXPECT_FALSE(io_write_failed(run));

    Session s;
    testing::internal::CaptureStdout();
    io_report_write_failure(s.engine, "dir/t.dbf", "PACK", ENOSPC);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write failed: dir/t.dbf (PACK): No space left on device\n");
    EXPECT_TRUE(io_write_failed(s.engine));
}

namespace {

// Writes `content` through a fresh rewrite of `path`; the rewrite, open.
FileRewrite begun(const std::string& path, const std::string& content) {
    FileRewrite rw;
    EXPECT_EQ(rewrite_begin(&rw, path), 1);
    EXPECT_EQ(io_pwrite_full(rw.fd, content.data(), content.size(), 0), 1);
    return rw;
}

}  // namespace

// Two files that belong together are exchanged together: whatever step
// fails, once the next open has finished a recorded exchange, both are old
// or both are new.
TEST(Rewrite, APairIsExchangedWhole) {
    for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL & ~IO_FAULT_REMOVE, IO_FAULT_ALL})) {
        for (long n = 0; n < 300; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            const std::string memo = (d / "t.fpt").string(), table = (d / "t.dbf").string();
            write_file(memo, "old memo");
            write_file(table, "old table");
            write_file(d / "t.~pt", "older memo");
            FileRewrite m = begun(memo, "new memo"), t = begun(table, "new table");
            io_fault_arm(n, plan.mask, plan.kind);
            const int r = rewrite_commit_pair(&m, (d / "t.~pt").string(), &t, (d / "t.bak").string());
            const bool hit = io_fault_hit();
            io_fault_clear();
            rewrite_abort(&m);
            rewrite_abort(&t);
            // Removals that keep failing may leave a commit record (a whole
            // one, which the next open clears, or a part of one, not acted on).
            const bool removes_fail = plan.kind == IO_FAULT_FROM && (plan.mask & IO_FAULT_REMOVE);
            if (r && !(plan.mask & IO_FAULT_REMOVE)) {
                EXPECT_FALSE(rewrite_pending(table));
            }
            rewrite_recover(table, memo);  // the next open
            const std::string mm = read_file(memo), tt = read_file(table);
            EXPECT_TRUE((mm == "old memo" && tt == "old table") || (mm == "new memo" && tt == "new table")) << mm << tt;
            if (!removes_fail) {
                EXPECT_FALSE(rewrite_pending(table));
            }
            // The backups hold the old files, the memo's also the one before
            // or nothing (a rollback put it back as the memo file).
            const std::string mb = fs::exists(d / "t.~pt") ? read_file(d / "t.~pt") : "none";
            EXPECT_TRUE(mb == "old memo" || mb == "older memo" || (mb == "none" && !r)) << mb;
            if (fs::exists(d / "t.bak")) {
                EXPECT_EQ(read_file(d / "t.bak"), "old table");
            }
            if (r) {
                EXPECT_EQ(tt, "new table");
                EXPECT_EQ(mb, "old memo");
                EXPECT_EQ(read_file(d / "t.bak"), "old table");
            }
            if (!hit) {
                EXPECT_EQ(r, 1);
                break;
            }
        }
    }
}

// A run killed between the two renames: the next open finishes the exchange.
// A record that names files elsewhere is not acted on.
TEST(Rewrite, AnInterruptedPairIsFinishedByTheNextOpen) {
    TempDir d;
    const std::string memo = (d / "t.fpt").string(), table = (d / "t.dbf").string();
    write_file(memo, "old memo");
    write_file(table, "old table");
    FileRewrite m = begun(memo, "new memo"), t = begun(table, "new table");
    ASSERT_EQ(rewrite_flush(&m), 1);
    ASSERT_EQ(rewrite_flush(&t), 1);
    write_file(table + ".commit", "quiltab commit\n" + m.temp_path + "\n" + memo + "\n" + t.temp_path + "\n" + table + "\n");
    ASSERT_EQ(std::rename(m.temp_path.c_str(), memo.c_str()), 0);  // killed here
    ::close(m.fd);
    ::close(t.fd);
    EXPECT_TRUE(rewrite_pending(table));
    EXPECT_EQ(rewrite_recover(table, memo), 1);
    EXPECT_EQ(read_file(memo), "new memo");
    EXPECT_EQ(read_file(table), "new table");
    EXPECT_FALSE(rewrite_pending(table));
    // Forged: a "temporary" that is another file.
    write_file(d / "victim", "precious");
    write_file(table + ".commit", "quiltab commit\n" + (d / "victim").string() + "\n" + memo + "\n" + t.temp_path +
                                      "\n" + table + "\n");
    EXPECT_EQ(rewrite_recover(table, memo), RECOVER_REFUSED);
    EXPECT_EQ(read_file(d / "victim"), "precious");
    EXPECT_EQ(read_file(memo), "new memo");
}

// Each new file is on disk and closed before a rename gives it the name: a
// crash right after the rename cannot leave a name with missing content.
TEST(Rewrite, EveryNewFileIsFlushedAndClosedBeforeTheRenames) {
    TempDir d;
    const std::string memo = (d / "t.fpt").string(), table = (d / "t.dbf").string();
    write_file(memo, "old memo");
    write_file(table, "old table");
    {
        io_log_start();
        FileRewrite t = begun(table, "new table");
        const std::string temp = t.temp_path;
        ASSERT_EQ(rewrite_commit(&t, ""), 1);
        const std::vector<IoCall> log = io_log();
        io_fault_clear();
        const long renamed = io_log_find(log, IO_FAULT_RENAME, temp);
        ASSERT_GE(renamed, 0);
        EXPECT_GE(io_log_find(log, IO_FAULT_SYNC, temp), 0);
        EXPECT_LT(io_log_find(log, IO_FAULT_SYNC, temp), renamed);
        EXPECT_LT(io_log_find(log, IO_FAULT_CLOSE, temp), renamed);
    }
    io_log_start();
    FileRewrite m = begun(memo, "new memo"), t = begun(table, "newer table");
    const std::string temps[] = {m.temp_path, t.temp_path};
    ASSERT_EQ(rewrite_commit_pair(&m, "", &t, ""), 1);
    const std::vector<IoCall> log = io_log();
    io_fault_clear();
    const long first_rename = io_log_find(log, IO_FAULT_RENAME, temps[0]);
    ASSERT_GE(first_rename, 0);
    EXPECT_GT(io_log_find(log, IO_FAULT_RENAME, temps[1]), first_rename);
    for (const std::string& temp : temps) {
        SCOPED_TRACE(temp);
        EXPECT_GE(io_log_find(log, IO_FAULT_SYNC, temp), 0);
        EXPECT_LT(io_log_find(log, IO_FAULT_SYNC, temp), first_rename);
        EXPECT_GE(io_log_find(log, IO_FAULT_CLOSE, temp), 0);
        EXPECT_LT(io_log_find(log, IO_FAULT_CLOSE, temp), first_rename);
    }
    EXPECT_EQ(read_file(memo), "new memo");
    EXPECT_EQ(read_file(table), "newer table");
}
