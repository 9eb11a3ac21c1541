// Replacing a file whole: at every step of a rewrite the file's name holds
// the old content or the complete new one, and nothing is left behind.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dbf_builder.h"
#include "table/io.h"
#include "table/rewrite.h"

namespace fs = std::filesystem;

namespace {

const std::string OLD_CONTENT = "old content of the table";
const std::string NEW_CONTENT(100000, 'N');

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
    return s;
}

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

// Every call of the seam fails in turn: a commit that reports success left
// the new file, any other outcome the old one, and the backup name holds the
// old file or nothing.
TEST(Rewrite, AFailureAtAnyStepLeavesTheOldFile) {
    for (unsigned mask : {unsigned(IO_FAULT_ALL), unsigned(IO_FAULT_ALL & ~IO_FAULT_REMOVE & ~IO_FAULT_CLOSE)}) {
        bool succeeded = false;
        for (long n = 0; n < 200 && !succeeded; ++n) {
            SCOPED_TRACE(n);
            TempDir d;
            write_file(d / "t.dbf", OLD_CONTENT);
            io_fault_arm(n, mask);
            int r = rewrite_with((d / "t.dbf").string(), (d / "t.bak").string());
            io_fault_clear();
            succeeded = r == 1;
            EXPECT_EQ(read_file(d / "t.dbf"), r ? NEW_CONTENT : OLD_CONTENT);
            if (fs::exists(d / "t.bak")) {
                EXPECT_EQ(read_file(d / "t.bak"), OLD_CONTENT);
            }
            if (mask & IO_FAULT_REMOVE) continue;
            // Without failing removes, no temporary is left behind.
            for (const std::string& name : names_in(d.path())) EXPECT_TRUE(name == "t.dbf" || name == "t.bak") << name;
        }
        EXPECT_TRUE(succeeded);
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

TEST(WriteFailure, IsReportedOnOneLineAndRemembered) {
    io_write_failed_clear();
    EXPECT_FALSE(io_write_failed());
    testing::internal::CaptureStdout();
    io_report_write_failure("dir/t.dbf", "PACK", ENOSPC);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write failed: dir/t.dbf (PACK): No space left on device\n");
    EXPECT_TRUE(io_write_failed());
    io_write_failed_clear();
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
    for (long n = 0; n < 300; ++n) {
        SCOPED_TRACE(n);
        TempDir d;
        const std::string memo = (d / "t.fpt").string(), table = (d / "t.dbf").string();
        write_file(memo, "old memo");
        write_file(table, "old table");
        FileRewrite m = begun(memo, "new memo"), t = begun(table, "new table");
        io_fault_arm(n, IO_FAULT_ALL & ~IO_FAULT_REMOVE);
        const int r = rewrite_commit_pair(&m, (d / "t.~pt").string(), &t, (d / "t.bak").string());
        io_fault_clear();
        rewrite_abort(&m);
        rewrite_abort(&t);
        if (r) {
            EXPECT_FALSE(rewrite_pending(table));
        } else {
            rewrite_recover(table, memo);  // the next open
        }
        const std::string mm = read_file(memo), tt = read_file(table);
        EXPECT_TRUE((mm == "old memo" && tt == "old table") || (mm == "new memo" && tt == "new table")) << mm << tt;
        EXPECT_FALSE(rewrite_pending(table));
        if (r) {
            EXPECT_EQ(tt, "new table");
            EXPECT_EQ(read_file(d / "t.~pt"), "old memo");
            EXPECT_EQ(read_file(d / "t.bak"), "old table");
            break;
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
