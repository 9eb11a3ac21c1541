// Process faults: runs killed at random moments of a PACK, several runs
// writing one table at once, and a file system that fills up. After each,
// a checker opens the table and compares every live record and its memo
// with the expected set.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace fs = std::filesystem;

namespace {

// Starts quiltab in `cwd` without waiting for it; its output goes to /dev/null.
pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd) {
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QUILTAB_BIN));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QUILTAB_BIN, argv.data());
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The live records of a table: the first field's text and the memo of the
// second field (or "" when the table has no memo field), read through the
// engine; "<unreadable>" for a record that cannot be read.
struct Contents {
    uint32_t count = 0;
    std::multimap<std::string, std::string> live;
};

Contents contents(const fs::path& table) {
    Contents c;
    Table* t = table_open(table.c_str(), 1);
    EXPECT_NE(t, nullptr) << table;
    if (!t) return c;
    c.count = table_record_count(t);
    std::string memo;
    for (uint32_t r = 0; r < c.count; ++r) {
        if (!view_read(t, r)) {
            c.live.emplace("<unreadable>", "");
            continue;
        }
        if (t->record_buffer[0] == '*') continue;
        std::string key = field_raw_text(t, 0);
        memo.clear();
        if (t->memo_field >= 0) memo_read(t, t->memo_field, memo);
        c.live.emplace(key, memo);
    }
    table_free(t);
    return c;
}

// A FoxPro table of n records, every third deleted, each with a memo of its
// own (ending in `tail`).
struct Fixture {
    std::string dbf, fpt;
    std::multimap<std::string, std::string> live;
    uint32_t live_count = 0;
};

Fixture make_fixture(int n, const std::string& tail = "") {
    MemoBuilder m(MemoFormat::Fox, 64);
    DbfBuilder b(0xF5);
    b.field("ID", 'C', 8).field("NOTES", 'M', 10);
    Fixture f;
    for (int i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        const std::string memo = "memo of record " + id + std::string(static_cast<size_t>(i % 90), '.') + tail;
        const uint32_t block = m.add(memo);
        if (i % 3 == 2) {
            b.deleted_record({id, text_pointer(block)});
        } else {
            b.record({id, text_pointer(block)});
            std::string key = id + std::string(8 - id.size(), ' ');
            f.live.emplace(key, memo);
            ++f.live_count;
        }
    }
    f.dbf = b.bytes();
    f.fpt = m.bytes();
    return f;
}

constexpr char STRACE[] = "/usr/bin/strace";

// Runs quiltab under strace: with `kill_at` > 0 the kill_at-th call of
// `syscall` is met by SIGKILL before it is made; with `log` the calls are
// written there. The exit status.
int traced(const std::vector<std::string>& args, const fs::path& cwd, const std::string& syscall, int kill_at,
           const fs::path& log = "/dev/null") {
    // LeakSanitizer cannot run under ptrace: a sanitizer build's leak check
    // is left out of the traced run (other reports still stop it).
    std::vector<std::string> a = {"-f", "-qq", "-o", log.string(), "-e", "trace=" + syscall, "-E",
                                  "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1"};
    if (kill_at > 0) {
        a.push_back("-e");
        a.push_back("inject=" + syscall + ":signal=KILL:when=" + std::to_string(kill_at));
    }
    a.push_back(QUILTAB_BIN);
    a.insert(a.end(), args.begin(), args.end());
    return run_program(STRACE, a, cwd).status;
}

bool strace_works() {
    TempDir d;
    return fs::exists(STRACE) && run_program(STRACE, {"-qq", "-o", "/dev/null", "/bin/true"}, d.path()).status == 0;
}

}  // namespace

// Every rewriting command killed before each of its renames and each of its
// flushes in turn: the next run (a reader) finds the old table and memo
// file or the new pair, byte for byte, never one beside the other; the next
// writer leaves none of the killed run's temporaries or commit record.
TEST(CrashSafety, ARewriteKilledAtEachRenameAndFlushLeavesOneStateWhole) {
    if (!strace_works()) GTEST_SKIP() << "needs strace";
    const Fixture f = make_fixture(30, "\x82");  // a letter that OEM2ANSI changes
    const std::set<std::string> own = {"t.dbf", "t.fpt", "t.bak", "t.~pt", "t.bam", "m.txt"};
    struct Command {
        std::vector<std::string> args, before;  // `before` makes the old state (empty: the fixture)
    };
    const Command commands[] = {{{"t.dbf", "/pack"}, {}},
                                {{"t.dbf", "/bak", "/pack"}, {}},
                                {{"t.dbf", "/sort:ID"}, {}},
                                {{"t.dbf", "/modify:m.txt"}, {}},
                                {{"t.dbf", "/oem2ansi"}, {}},
                                {{"t.dbf", "/ansi2oem"}, {}},
                                {{"t.dbf", "/bak", "/encode:key"}, {}},
                                {{"t.dbf", "/decode:key"}, {"t.dbf", "/encode:key"}}};
    for (const Command& c : commands) {
        SCOPED_TRACE(c.args.back());
        const std::vector<std::string>& command = c.args;
        auto fresh = [&](const TempDir& d) {
            write_file(d / "t.dbf", f.dbf);
            write_file(d / "t.fpt", f.fpt);
            write_file(d / "m.txt", "EXTRA C 5\n");
            if (!c.before.empty()) {
                ASSERT_EQ(run_quiltab(c.before, d.path()).status, 0);
            }
        };
        TempDir done;
        fresh(done);
        const std::string old_dbf = read_file(done / "t.dbf"), old_fpt = read_file(done / "t.fpt");
        ASSERT_EQ(run_quiltab(command, done.path()).status, 0);
        const std::string new_dbf = read_file(done / "t.dbf"), new_fpt = read_file(done / "t.fpt");
        for (const char* syscall : {"rename", "fsync"}) {
            TempDir probe;
            fresh(probe);
            ASSERT_EQ(traced(command, probe.path(), syscall, 0, probe / "calls"), 0);
            const std::string calls = read_file(probe / "calls");
            int n = 0;
            for (size_t at = 0; (at = calls.find(std::string(syscall) + "(", at)) != std::string::npos; ++at) ++n;
            ASSERT_GT(n, 0);
            for (int k = 1; k <= n; ++k) {
                SCOPED_TRACE(testing::Message() << "killed at " << syscall << " " << k << " of " << n);
                TempDir d;
                fresh(d);
                EXPECT_EQ(traced(command, d.path(), syscall, k), 128 + SIGKILL);
                RunResult r = run_quiltab({"t.dbf", "/count"}, d.path());
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out.find("left alone"), std::string::npos) << r.out;
                const std::string dbf = read_file(d / "t.dbf"), fpt = read_file(d / "t.fpt");
                EXPECT_TRUE((dbf == old_dbf && fpt == old_fpt) || (dbf == new_dbf && fpt == new_fpt))
                    << (dbf == old_dbf ? "old" : dbf == new_dbf ? "new" : "other") << " table, "
                    << (fpt == old_fpt ? "old" : fpt == new_fpt ? "new" : "other") << " memo file";
                EXPECT_EQ(run_quiltab({"t.dbf", "/pack"}, d.path()).status, 0);
                for (const std::string& name : names_in(d.path())) EXPECT_TRUE(own.count(name)) << name;
            }
        }
    }
}

// MODIFY of a dBase III table gives it a FoxPro memo file of another name;
// killed before each of its renames, the next run reads every memo.
TEST(CrashSafety, AModifyThatChangesTheMemoFileKilledAtEachRenameKeepsEveryMemo) {
    if (!strace_works()) GTEST_SKIP() << "needs strace";
    MemoBuilder m(MemoFormat::Db3);
    DbfBuilder b(0x83);
    b.field("ID", 'C', 2).field("NOTES", 'M', 10);
    b.record({"1", text_pointer(m.add("first memo"))}).record({"2", text_pointer(m.add("second memo"))});
    const std::vector<std::string> modify = {"t.dbf", "/modify:m.txt"};
    TempDir probe;
    auto fresh = [&](const TempDir& d) {
        write_file(d / "t.dbf", b.bytes());
        write_file(d / "t.dbt", m.bytes());
        write_file(d / "m.txt", "EXTRA C 5\n");
    };
    fresh(probe);
    ASSERT_EQ(traced(modify, probe.path(), "rename", 0, probe / "calls"), 0);
    const std::string calls = read_file(probe / "calls");
    int n = 0;
    for (size_t at = 0; (at = calls.find("rename(", at)) != std::string::npos; ++at) ++n;
    ASSERT_GT(n, 2);
    for (int k = 1; k <= n; ++k) {
        SCOPED_TRACE(testing::Message() << "killed at rename " << k << " of " << n);
        TempDir d;
        fresh(d);
        EXPECT_EQ(traced(modify, d.path(), "rename", k), 128 + SIGKILL);
        RunResult r = run_quiltab({"t.dbf", "/memo:text", "/select:ID;NOTES"}, d.path());
        EXPECT_EQ(r.out, "1 |first memo\n2 |second memo\n");
    }
}

// Killed at any moment, PACK, SORT, MODIFY and OEM2ANSI leave the old table or the
// new one, each with its memo file: every live record keeps its memo.
TEST(CrashSafety, ARewriteKilledAtAnyMomentLosesNothing) {
    const int n = 40000;
    const Fixture f = make_fixture(n);
    std::mt19937 random(12345);
    for (const char* command : {"/pack", "/sort:ID", "/modify:m.txt", "/oem2ansi"}) {
        SCOPED_TRACE(command);
        auto fresh = [&](const TempDir& d) {
            write_file(d / "t.dbf", f.dbf);
            write_file(d / "t.fpt", f.fpt);
            write_file(d / "m.txt", "EXTRA C 5\n");
        };
        // How long the whole command takes here.
        TempDir probe;
        fresh(probe);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(wait_for(spawn({"t.dbf", command}, probe.path())), 0);
        const long full_us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        Contents done = contents(probe / "t.dbf");
        ASSERT_EQ(done.live, f.live);
        for (int k = 0; k < 6; ++k) {
            TempDir d;
            fresh(d);
            const long delay = std::uniform_int_distribution<long>(0, full_us)(random);
            pid_t pid = spawn({"t.dbf", command}, d.path());
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            kill(pid, SIGKILL);
            wait_for(pid);
            SCOPED_TRACE(testing::Message() << "killed after " << delay << " of " << full_us << " microseconds");
            Contents c = contents(d / "t.dbf");
            EXPECT_TRUE(c.count == f.live_count || c.count == static_cast<uint32_t>(n)) << c.count;
            EXPECT_EQ(c.live, f.live);
        }
    }
}

// Runs that write one table at the same time wait for each other.
TEST(CrashSafety, ConcurrentWritersLoseNothing) {
    // Twenty APPENDs: twenty new records, none written over another.
    {
        TempDir d;
        DbfBuilder b;
        b.field("NAME", 'C', 8);
        for (int i = 0; i < 4; ++i) b.record({"old" + std::to_string(i)});
        write_file(d / "t.dbf", b.bytes());
        std::vector<pid_t> runs;
        for (int i = 0; i < 20; ++i) runs.push_back(spawn({"t.dbf", "/field:NAME=new" + std::to_string(i), "/append"}, d.path()));
        for (pid_t p : runs) EXPECT_EQ(wait_for(p), 0);
        Contents c = contents(d / "t.dbf");
        EXPECT_EQ(c.count, 24u);
        std::multimap<std::string, std::string> expected;
        for (int i = 0; i < 4; ++i) expected.emplace("old" + std::to_string(i) + "    ", "");
        for (int i = 0; i < 20; ++i) {
            std::string name = "new" + std::to_string(i);
            expected.emplace(name + std::string(8 - name.size(), ' '), "");
        }
        EXPECT_EQ(c.live, expected);
    }
    // Three UPDATEs of a memo field: each runs whole, so every memo is the
    // last writer's, none torn or lost.
    {
        TempDir d;
        const Fixture f = make_fixture(300);
        write_file(d / "t.dbf", f.dbf);
        write_file(d / "t.fpt", f.fpt);
        std::vector<pid_t> runs;
        for (int i = 0; i < 3; ++i)
            runs.push_back(spawn({"t.dbf", "/field:NOTES=text of writer " + std::to_string(i) + std::string(200, 'x'), "/update"},
                                 d.path()));
        for (pid_t p : runs) EXPECT_EQ(wait_for(p), 0);
        Contents c = contents(d / "t.dbf");
        ASSERT_EQ(c.live.size(), f.live.size());
        const std::string last = c.live.begin()->second;
        EXPECT_EQ(last.substr(0, 15), "text of writer ");
        for (const auto& [id, memo] : c.live) EXPECT_EQ(memo, last) << id;
    }
    // Two PACKs: the second finds the table packed by the first.
    {
        TempDir d;
        const Fixture f = make_fixture(30000);
        write_file(d / "t.dbf", f.dbf);
        write_file(d / "t.fpt", f.fpt);
        pid_t a = spawn({"t.dbf", "/pack"}, d.path()), b = spawn({"t.dbf", "/pack"}, d.path());
        EXPECT_EQ(wait_for(a), 0);
        EXPECT_EQ(wait_for(b), 0);
        Contents c = contents(d / "t.dbf");
        EXPECT_EQ(c.count, f.live_count);
        EXPECT_EQ(c.live, f.live);
    }
}

// On a full file system every failed write is reported, the run ends with
// status 2, and the table keeps every record and memo.
TEST(CrashSafety, AFullFileSystemIsReportedAndLosesNothing) {
    TempDir outer;
    const fs::path d = outer / "small";
    fs::create_directory(d);
    if (geteuid() != 0 || mount("tmpfs", d.c_str(), "tmpfs", 0, "size=400k") != 0)
        GTEST_SKIP() << "needs root and a tmpfs mount";
    struct Unmount {
        fs::path p;
        ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
    } unmount{d};
    const Fixture f = make_fixture(300);
    write_file(d / "t.dbf", f.dbf);
    write_file(d / "t.fpt", f.fpt);
    // Fill the rest but a few blocks.
    {
        std::string filler(4096, 'f');
        FILE* out = std::fopen((d / "filler").c_str(), "w");
        ASSERT_NE(out, nullptr);
        while (std::fwrite(filler.data(), 1, filler.size(), out) == filler.size() && std::fflush(out) == 0) {
        }
        std::fclose(out);
        fs::resize_file(d / "filler", fs::file_size(d / "filler") > 16384 ? fs::file_size(d / "filler") - 16384 : 0);
    }
    // UPDATE of every memo: some fit, the rest keep their old memo.
    RunResult r = run_quiltab({"t.dbf", "/field:NOTES=" + std::string(900, 'u'), "/update"}, d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Write failed: t.fpt (Update): No space left on device\n");
    Contents c = contents(d / "t.dbf");
    ASSERT_EQ(c.live.size(), f.live.size());
    auto b = f.live.begin();
    for (auto a = c.live.cbegin(); a != c.live.cend(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        EXPECT_TRUE(a->second == b->second || a->second == std::string(900, 'u')) << a->first;
    }
    const std::string dbf = read_file(d / "t.dbf"), fpt = read_file(d / "t.fpt");
    // PACK without room for the new files: nothing changes.
    r = run_quiltab({"t.dbf", "/pack"}, d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.substr(0, 13), "Write failed:");
    EXPECT_EQ(read_file(d / "t.dbf"), dbf);
    EXPECT_EQ(read_file(d / "t.fpt"), fpt);
    // APPEND of many records: those that fit, and the end-of-file byte.
    fs::resize_file(d / "filler", fs::file_size(d / "filler") + 12288);
    r = run_quiltab({"t.dbf", "/append:100000", "/count"}, d);
    EXPECT_EQ(r.status, 2);
    const std::string after = read_file(d / "t.dbf");
    EXPECT_EQ(after.substr(0, 4), dbf.substr(0, 1) + after.substr(1, 3));
    EXPECT_EQ(after.substr(dbf.find('\x0D') + 1, dbf.size() - dbf.find('\x0D') - 2),
              dbf.substr(dbf.find('\x0D') + 1, dbf.size() - dbf.find('\x0D') - 2));
    EXPECT_EQ(after.back(), '\x1A');
    EXPECT_EQ(contents(d / "t.dbf").count, (after.size() - (dbf.find('\x0D') + 1) - 1) / 19);
}

// Forty runs at once, over six rounds: APPENDs of records with memos beside
// SORT, MODIFY and PACK of the memo file, which replace the table under
// them, or beside memo UPDATEs of chosen records (a FILTER chooses them, and
// a FILTER made before the table was replaced chooses nothing afterwards,
// so those rounds do not replace it). Every change that a run reported as
// done is in the table at the end, each record with its own memo.
TEST(CrashSafety, FortyParallelRunsLoseNoAcknowledgedChange) {
    TempDir d;
    MemoBuilder m(MemoFormat::Fox, 64);
    DbfBuilder b(0xF5);
    b.field("ID", 'C', 8).field("NOTES", 'M', 10);
    auto key = [](const std::string& id) { return id + std::string(8 - id.size(), ' '); };
    std::map<std::string, std::string> expected;
    for (int k = 0; k < 24; ++k) {
        const std::string id = std::string("B").append(std::to_string(10 + k));
        const std::string memo = std::string("base memo ").append(std::to_string(k));
        b.record({id, text_pointer(m.add(memo))});
        expected[key(id)] = memo;
    }
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.fpt", m.bytes());
    write_file(d / "m.txt", "EXTRA C 5\n");
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 6; ++round) {
        const bool replacing = round % 2 == 0;
        struct Run {
            pid_t pid;
            std::vector<std::string> args;
            std::string key, memo;
        };
        std::vector<Run> runs;
        for (int i = 0; i < 40; ++i) {
            Run r;
            // Per ten runs: six of the round's other commands, four APPENDs.
            const int slot = i % 10;
            if (slot < 6 && replacing) {
                static const char* const others[] = {"/sort:ID", "/modify:m.txt", "/pack:memo"};
                r.args = {"t.dbf", others[slot % 3]};
            } else if (slot < 6) {
                const std::string id = std::string("B").append(std::to_string(10 + slot * 4 + i / 10));
                r.key = key(id);
                r.memo = "memo of round " + std::to_string(round) + " for " + id + std::string(70, '+');
                r.args = {"t.dbf", "/filter:ID=\"" + id + "\"", "/field:NOTES=\"" + r.memo + "\"", "/update"};
            } else {
                const std::string id = std::string("A").append(std::to_string(round)).append("n").append(std::to_string(i));
                r.key = key(id);
                r.memo = "appended " + id + std::string(static_cast<size_t>(i) * 3, '-');
                r.args = {"t.dbf", "/field:ID=\"" + id + "\";NOTES=\"" + r.memo + "\"", "/append"};
            }
            r.pid = spawn(r.args, d.path());
            runs.push_back(r);
        }
        for (const Run& r : runs) {
            const int status = wait_for(r.pid);
            EXPECT_EQ(status, 0) << r.args[1];
            if (status == 0 && !r.key.empty()) expected[r.key] = r.memo;
        }
    }
    const Contents c = contents(d / "t.dbf");
    for (const auto& [id, memo] : expected)
        EXPECT_EQ(c.live.count(id), 1u) << id;
    for (const auto& [id, memo] : c.live) {
        auto e = expected.find(id);
        if (e == expected.end())
            ADD_FAILURE() << "a record that no run added: " << id;
        else
            EXPECT_EQ(memo, e->second) << id;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
