// SORT: the exact bytes of the new table and of its backup for every kind
// of table, the names that could clash, enciphered tables, the messages,
// and failures at every step of the I/O seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/sort.h"
#include "support/child.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/python.h"
#include "support/run.h"
#include "table/io.h"
#include "table/lock.h"
#include "view/order.h"
#include "table/table.h"

namespace fs = std::filesystem;

namespace {

// The file with today's date in its header.
std::string dated_today(const std::string& bytes) {
    return written_today(bytes, get_le32(reinterpret_cast<const unsigned char*>(bytes.data()) + 4));
}

// The table `file` (built by DbfBuilder) with its records in `order`.
std::string sorted_bytes(const std::string& file, const DbfBuilder& b, const std::vector<int>& order) {
    const size_t hl = static_cast<size_t>(b.header_length()), rl = static_cast<size_t>(b.record_length());
    std::string out = dated_today(file.substr(0, hl));
    for (int k : order) out += file.substr(hl + static_cast<size_t>(k) * rl, rl);
    return out + '\x1a';
}

// NAME C(6), AMT N(6,2), NOTE M; five records, the second deleted.
DbfBuilder with_memo() {
    DbfBuilder b(0x83);
    b.field("NAME", 'C', 6).field("AMT", 'N', 6, 2).field("NOTE", 'M', 10);
    b.record({"Grace", "  6.75", "         1"});
    b.deleted_record({"Ada", " 10.00", "          "});
    b.record({"Edsger", " -5.00", "         2"});
    b.record({"ada", "  0.00", "          "});
    b.record({"Blaise", "-20.50", "         3"});
    return b;
}

TEST(Sort, NewTableBackupAndMemoFile) {
    TempDir d;
    DbfBuilder b = with_memo();
    const std::string old = b.bytes();
    const std::string memo = std::string(512, '\0') + "memo one\x1a\x1a";
    write_file(d / "t.dbf", old);
    write_file(d / "t.dbt", memo);
    RunResult r = run_quiltab({"t.dbf", "/date:dmy", "/f:AMT>0", "/o:AMT", "/sort:NAME", "/del", "/count", "/s:NAME"},
                              d.path());
    EXPECT_EQ(r.status, 0);
    // Every record, deleted ones too, in key order; the filter and order
    // given before SORT are gone, and so is DATE (a fresh table).
    EXPECT_EQ(r.out, "5\n*|Ada   \n |Blaise\n |Edsger\n |Grace \n |ada   \n");
    EXPECT_EQ(read_file(d / "t.dbf"), sorted_bytes(old, b, {1, 4, 2, 0, 3}));
    EXPECT_EQ(read_file(d / "t.bak"), old);
    EXPECT_EQ(read_file(d / "t.dbt"), memo);
    EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.bak", "t.dbf", "t.dbt"}));

    // CASE and DESC apply; a second SORT replaces the backup.
    const std::string once = read_file(d / "t.dbf");
    r = run_quiltab({"t.dbf", "/case", "/desc", "/sort:NAME;AMT"}, d.path());
    EXPECT_EQ(read_file(d / "t.dbf"), sorted_bytes(old, b, {0, 2, 4, 1, 3}));
    EXPECT_EQ(read_file(d / "t.bak"), once);
}

// What the table is stays: version byte, header bytes after the
// descriptors, the code-page mark, the field layout of every kind.
TEST(Sort, KeepsWhatTheTableIs) {
    struct Kind {
        const char* what;
        unsigned char version;
        bool level7;
        int backlink;
    };
    const Kind kinds[] = {
        {"dBase III", 0x03, false, 0},        {"Visual FoxPro without memos", 0x30, false, 263},
        {"Visual FoxPro autoincrement", 0x31, false, 263}, {"dBase 7", 0x04, true, 0},
        {"FoxPro", 0xF5, false, 0},
    };
    for (const Kind& k : kinds) {
        DbfBuilder b(k.version, k.level7);
        b.field("K", 'C', 3).field("STAMP", k.level7 ? '@' : 'T', 8).field("I", 'I', 4);
        if (k.backlink) b.trailing_header_bytes(k.backlink);
        const char* keys[] = {"c", "a", "b"};
        for (int i = 0; i < 3; ++i)
            b.raw_record(std::string(keys[i]).append(2, ' ') + std::string("\x01\x02\x00\x03\x04\x05\x06\x07", 8) + le32(i));
        std::string old = b.bytes();
        old[29] = '\x65';  // code-page mark
        if (k.backlink) patch(old, static_cast<size_t>(b.header_length() - k.backlink), "..\\data\\db.dbc");
        TempDir d;
        write_file(d / "t.dbf", old);
        RunResult r = run_quiltab({"t.dbf", "/sort:K", "/s:K"}, d.path());
        EXPECT_EQ(r.out, "a  \nb  \nc  \n") << k.what;
        EXPECT_EQ(read_file(d / "t.dbf"), sorted_bytes(old, b, {1, 2, 0})) << k.what;
        EXPECT_EQ(read_file(d / "t.bak"), old) << k.what;
    }
}

TEST(Sort, NamesThatCouldClash) {
    DbfBuilder b;
    b.field("N", 'C', 2);
    for (const char* v : {"b", "c", "a"}) b.record({v});
    const std::string old = b.bytes();
    const std::string sorted = sorted_bytes(old, b, {2, 0, 1});
    {
        // x.tmp: the old temporary name would be the table itself.
        TempDir d;
        write_file(d / "x.tmp", old);
        EXPECT_EQ(run_quiltab({"x.tmp", "/sort:N"}, d.path()).status, 0);
        EXPECT_EQ(read_file(d / "x.tmp"), sorted);
        EXPECT_EQ(read_file(d / "x.bak"), old);
        EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"x.bak", "x.tmp"}));
    }
    {
        // x.bak: the backup name is the table's own; no backup.
        TempDir d;
        write_file(d / "x.bak", old);
        EXPECT_EQ(run_quiltab({"x.bak", "/sort:N"}, d.path()).status, 0);
        EXPECT_EQ(read_file(d / "x.bak"), sorted);
        EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"x.bak"}));
    }
    {
        // An old backup that is read-only is replaced.
        TempDir d;
        write_file(d / "t.dbf", old);
        write_file(d / "t.bak", "old backup");
        fs::permissions(d / "t.bak", fs::perms::owner_read);
        EXPECT_EQ(run_quiltab({"t.dbf", "/sort:N"}, d.path()).status, 0);
        EXPECT_EQ(read_file(d / "t.dbf"), sorted);
        EXPECT_EQ(read_file(d / "t.bak"), old);
    }
    {
        // A directory at the backup name: the table stays as it was.
        TempDir d;
        write_file(d / "t.dbf", old);
        fs::create_directory(d / "t.bak");
        RunResult r = run_quiltab({"t.dbf", "/sort:N", "/s:N"}, d.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "Write failed: t.dbf (Sort): Is a directory\nb \nc \na \n");
        EXPECT_EQ(read_file(d / "t.dbf"), old);
        EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.bak", "t.dbf"}));
    }
}

TEST(Sort, Messages) {
    DbfBuilder b;
    b.field("N", 'C', 2).field("BIG", 'C', 40000);
    for (const char* v : {"b", "a"}) b.record({v, "x"});
    const std::string old = b.bytes();
    struct Case {
        std::vector<std::string> params;
        const char* out;
    };
    const Case cases[] = {
        {{"/verbose", "/sort:"}, "Enter Sort\nField[s] required for sort...\n"},
        {{"/verbose", "/sort:XYZ;N"}, "Enter Sort\nInvalid field[s]...\n"},
        {{"/sort:BIG;BIG"}, "Sort key too long...\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_file(d / "t.dbf", old);
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), c.params.begin(), c.params.end());
        RunResult r = run_quiltab(args, d.path());
        std::string out = r.out;
        size_t at = out.find("Enter Sort");
        if (at != std::string::npos) out = out.substr(at);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(read_file(d / "t.dbf"), old);
        EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.dbf"}));
    }
    // Nor is a table whose header gives another record length than its
    // fields: its records would be copied in the wrong places.
    {
        TempDir d;
        std::string odd = old;
        patch(odd, 10, le16(static_cast<uint16_t>(b.record_length() + 1)));
        write_file(d / "t.dbf", odd);
        RunResult r = run_quiltab({"t.dbf", "/sort:N"}, d.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out.rfind("Write failed: t.dbf (Sort): the record length in the header", 0), 0u) << r.out;
        EXPECT_EQ(read_file(d / "t.dbf"), odd);
        EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.dbf"}));
    }
    // A table opened read-only is not rewritten.
    TempDir d;
    write_file(d / "t.dbf", old);
    RunResult r = run_quiltab({"#t.dbf", "/sort:N", "/s:N"}, d.path());
    EXPECT_EQ(r.out, "Can't sort a table opened read-only...\nb \na \n");
    EXPECT_EQ(read_file(d / "t.dbf"), old);
    EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.dbf"}));
}

// Under PSW the keys are the plain values and the records are copied as
// stored, so the sorted table is enciphered with the same password, and the
// password still holds for what follows.
TEST(Sort, EncipheredTable) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 6);
    for (const char* v : {"delta", "alpha", "charly", "bravo"}) b.record({v});
    const std::string plain = b.bytes();
    write_file(d / "t.dbf", plain);
    ASSERT_EQ(run_quiltab({"t.dbf", "/encode:secret"}, d.path()).status, 0);
    const std::string enciphered = read_file(d / "t.dbf");
    RunResult r = run_quiltab({"t.dbf", "/psw:secret", "/sort:NAME", "/s:NAME"}, d.path());
    EXPECT_EQ(r.out, "alpha \nbravo \ncharly\ndelta \n");
    EXPECT_EQ(read_file(d / "t.dbf"), sorted_bytes(enciphered, b, {1, 3, 2, 0}));
    ASSERT_EQ(run_quiltab({"t.dbf", "/decode:secret"}, d.path()).status, 0);
    EXPECT_EQ(read_file(d / "t.dbf").substr(static_cast<size_t>(b.header_length())),
              sorted_bytes(plain, b, {1, 3, 2, 0}).substr(static_cast<size_t>(b.header_length())));
}

// A failure at any call of the I/O seam (alone, or with every call after
// it; or a write cut short) leaves either the old table or the complete
// sorted one with the old file as its backup, and a run that left the old
// table reported the failure. Each attempt runs in a child process, as a new
// table that cannot be read back ends the program.
TEST(Sort, FailuresAtEveryStep) {
    DbfBuilder b = with_memo();
    const std::string old = b.bytes();
    const std::string sorted = sorted_bytes(old, b, {1, 4, 2, 0, 3});
    for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL, IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
        int failures = 0;
        for (long n = 0; n < 400; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_file(d / "t.dbf", old);
            const ChildRun r = run_in_child([&](Session& s) {
                s.table = table_open((d / "t.dbf").c_str(), 0);
                if (!s.table) std::exit(98);
                io_fault_arm(n, plan.mask, plan.kind);
                cmd_sort(s, "NAME");
            });
            ASSERT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status;
            const std::string now = read_file(d / "t.dbf");
            if (now == sorted) {
                EXPECT_EQ(read_file(d / "t.bak"), old);
            } else {
                EXPECT_EQ(now, old);
                EXPECT_NE(r.status, 0) << "the table was not sorted, and no failure was reported";
                if (fs::exists(d / "t.bak")) {
                    EXPECT_EQ(read_file(d / "t.bak"), old);
                }
            }
            failures += r.status != 0;
            if (!r.hit) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(now, sorted);
                EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"t.bak", "t.dbf"}));
                break;
            }
        }
        if (plan.kind != IO_FAULT_SHORT) {
            EXPECT_GT(failures, 0);
        }
    }
}

// A table locked for the command stays locked: the new file holds the lock.
TEST(Sort, NewFileTakesOverTheLock) {
    TempDir d;
    DbfBuilder b = with_memo();
    write_file(d / "t.dbf", b.bytes());
    Session s;
    s.table = table_open((d / "t.dbf").c_str(), 0);
    ASSERT_NE(s.table, nullptr);
    ASSERT_EQ(table_lock(s.table, 1), 1);
    cmd_sort(s, "NAME");
    EXPECT_EQ(s.table->lock_held, 2);
    int fd = open((d / "t.dbf").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct flock lk {};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &lk), 0);
    EXPECT_EQ(lk.l_type, F_WRLCK);
    table_unlock(s.table);
    lk = {};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &lk), 0);
    EXPECT_EQ(lk.l_type, F_UNLCK);
    close(fd);
    table_free(s.table);
    s.table = nullptr;
}

// Tables written by python3-dbf, sorted, read back by dbfread: every record
// with its memo, in the order Python gives the same keys, deleted ones too.
TEST(Sort, TablesOfPythonDbfReadByDbfread) {
    if (!have_python_modules("dbf, dbfread")) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
    for (const char* kind : {"db3", "fp", "vfp"}) {
        SCOPED_TRACE(kind);
        TempDir d;
        ASSERT_EQ(run_python(R"(
import dbf, random, sys
random.seed(5)
t = dbf.Table('t.dbf', 'name C(8); amount N(8,2); born D; note M', dbf_type=sys.argv[1])
t.open(dbf.READ_WRITE)
for i in range(300):
    t.append((random.choice(['ada', 'Ada', 'bob', 'Cy', 'dee']) + str(random.randint(0, 9)),
              random.randint(-5000, 5000) / 100.0, dbf.Date(1900 + i % 120, 1 + i % 12, 1 + i % 28),
              'note %d' % i))
for r in t:
    if r.amount < -40:
        dbf.delete(r)
t.close()
)",
                             d.path(), {kind})
                      .status,
                  0);
        RunResult r = run_quiltab({"t.dbf", "/desc", "/sort:NAME;AMOUNT"}, d.path());
        ASSERT_EQ(r.status, 0) << r.out;
        r = run_python(R"(
import dbf, dbfread, os, shutil
# python3-dbf opens only names ending in .dbf: the backup with the memo file
shutil.copy('t.bak', 'old.dbf')
for ext in ('.dbt', '.fpt'):
    if os.path.exists('t' + ext):
        shutil.copy('t' + ext, 'old' + ext)
def rows(path):
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    out = [(r.name.rstrip(), r.amount, r.note, dbf.is_deleted(r)) for r in t]
    t.close()
    return out
old, new = rows('old.dbf'), rows('t.dbf')
# names as stored bytes, amounts as numbers; DESC reverses the whole order
expected = sorted(old, key=lambda r: (r[0].ljust(8).encode(), r[1]))[::-1]
print(len(new), sum(r[3] for r in new), new == expected)
live = lambda p: sorted((r['NAME'], r['AMOUNT'], r['NOTE']) for r in dbfread.DBF(p, load=True).records)
print(live('t.dbf') == live('old.dbf'))
)",
                       d.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const size_t space = r.out.find(' ', 4);
        EXPECT_EQ(r.out.substr(0, 4), "300 ") << r.out;
        EXPECT_EQ(space == std::string::npos ? r.out : r.out.substr(space), " True\nTrue\n") << r.out;
    }
}

// A large random table, written in several pieces, holds the records of a
// plain reference sort of the same keys.
TEST(Sort, LargeRandomTableInPieces) {
    std::mt19937 rng(7);
    DbfBuilder b;
    b.field("K", 'C', 3).field("N", 'N', 6);
    std::vector<std::pair<std::string, int>> keys;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        std::string k;
        for (int j = 0; j < 3; ++j) k += static_cast<char>('a' + rng() % 5);
        keys.emplace_back(k, i);
        b.record({k, std::to_string(i)}, rng() % 7 ? ' ' : '*');
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<int> order;
    for (const auto& k : keys) order.push_back(k.second);
    TempDir d;
    const std::string old = b.bytes();
    write_file(d / "t.dbf", old);
    Session s;
    s.tuning.sort_piece_bytes = 1000 * static_cast<size_t>(b.record_length()) + 5;
    s.table = table_open((d / "t.dbf").c_str(), 0);
    ASSERT_NE(s.table, nullptr);
    cmd_sort(s, "K");
    EXPECT_EQ(table_record_count(s.table), static_cast<uint32_t>(n));
    table_free(s.table);
    s.table = nullptr;
    EXPECT_EQ(read_file(d / "t.dbf"), sorted_bytes(old, b, order));
    EXPECT_EQ(read_file(d / "t.bak"), old);
}

}  // namespace
