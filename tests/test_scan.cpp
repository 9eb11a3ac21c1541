// The block scanner (table/scan): blocks, reads, order and stop, the worker
// count; and the threaded paths of FILTER, UPDATE and SELECT forced on small
// tables by QUILTAB_THREADS, each against the one-thread run.
#include <gtest/gtest.h>

#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "commands/output.h"
#include "commands/session.h"
#include "support/child.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "support/threads.h"
#include "table/scan.h"
#include "table/table.h"

namespace {

// IDs 0 .. n-1 in a table of one N(5) field.
std::string id_table(int n) {
    DbfBuilder b;
    b.field("ID", 'N', 5);
    for (int i = 0; i < n; ++i) b.record({std::to_string(i)});
    return b.bytes();
}

struct OpenTable {
    TempDir d;
    Table* t = nullptr;
    explicit OpenTable(const std::string& bytes) {
        write_file(d / "t.dbf", bytes);
        t = table_open((d / "t.dbf").c_str(), 1);
    }
    ~OpenTable() {
        if (t) table_free(t);
    }
};

void no_hook(Table*) {}

}  // namespace

TEST(Scan, SettingsFromTheEnvironmentValue) {
    const struct {
        const char* value;
        unsigned threads;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"3", 3}, {"64", 64},
                 {"65", 0},    {"-2", 0}, {"2x", 0}, {" 2", 2}, {"x", 0}};
    for (const auto& c : cases) EXPECT_EQ(scan_settings_parse(c.value).threads, c.threads) << (c.value ? c.value : "null");
}

// Every record comes back once, in file order, in blocks of the block size,
// with the bytes of the file; the work ran on worker threads, never on the
// caller's.
TEST(Scan, EveryBlockOnceInFileOrderWithTheFileBytes) {
    const std::string bytes = id_table(20);
    OpenTable o(bytes);
    ASSERT_NE(o.t, nullptr);
    const size_t rl = table_record_length(o.t);
    const std::string records = bytes.substr(table_header_length(o.t), 20 * rl);
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        BlockScanner scan(o.t, 20, ScanSettings{threads}, SCAN_TEST);
        ASSERT_TRUE(scan.threaded());
        ASSERT_EQ(scan.workers(), threads);
        std::vector<ScanLocal<std::thread::id>> ran_on(scan.slots());
        std::string seen;
        uint32_t next = 0;
        std::set<std::thread::id> workers;
        bool sizes_right = true;
        EXPECT_TRUE(scan.run([&](ScanBlock& b) { ran_on[b.slot].value = std::this_thread::get_id(); },
                             [&](ScanBlock& b) {
                                 sizes_right = sizes_right && b.read_ok && b.first == next &&
                                               b.count == std::min<uint32_t>(scan.block_records(), 20 - next) &&
                                               b.records.size() == b.count * rl;
                                 next += b.count;
                                 seen.append(reinterpret_cast<const char*>(b.records.data()), b.records.size());
                                 workers.insert(ran_on[b.slot].value);
                                 return true;
                             }));
        EXPECT_TRUE(sizes_right);
        EXPECT_EQ(next, 20u);
        EXPECT_TRUE(seen == records);
        EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
        EXPECT_LE(workers.size(), threads);
    }
}

// A `done` that says stop ends the scan: no later block is handed back. A
// block that cannot be read whole comes back unread, without work.
TEST(Scan, StopAndUnreadableBlocks) {
    OpenTable o(id_table(30));
    ASSERT_NE(o.t, nullptr);
    BlockScanner scan(o.t, 30, ScanSettings{3}, SCAN_TEST);
    int handed = 0;
    EXPECT_FALSE(scan.run([](ScanBlock&) {}, [&](ScanBlock&) { return ++handed < 3; }));
    EXPECT_EQ(handed, 3);

    // The file ends after record 16: blocks from record 15 on are short.
    ASSERT_EQ(truncate((o.d / "t.dbf").c_str(), table_header_length(o.t) + 16 * table_record_length(o.t)), 0);
    std::vector<ScanLocal<int>> worked(scan.slots());
    std::vector<uint32_t> unread;
    bool work_on_unread = false;
    EXPECT_TRUE(scan.run([&](ScanBlock& b) { worked[b.slot].value = 1; },
                         [&](ScanBlock& b) {
                             if (!b.read_ok) {
                                 unread.push_back(b.first);
                                 work_on_unread = work_on_unread || worked[b.slot].value;
                             }
                             worked[b.slot].value = 0;
                             return true;
                         }));
    EXPECT_EQ(unread, (std::vector<uint32_t>{15, 18, 21, 24, 27}));
    EXPECT_FALSE(work_on_unread);
}

// When the scan goes on threads: forced by the setting on any table of
// records; left to the scanner, only for large tables on more than one CPU;
// never for records that a hook must decipher, nor past the file's records.
TEST(Scan, WhenTheScanGoesOnThreads) {
    OpenTable o(id_table(12));
    ASSERT_NE(o.t, nullptr);
    EXPECT_TRUE(BlockScanner(o.t, 12, ScanSettings{2}, SCAN_RENDER).threaded());
    EXPECT_TRUE(BlockScanner(o.t, 5, ScanSettings{2}, SCAN_RENDER_MEMOS).threaded());
    EXPECT_FALSE(BlockScanner(o.t, 12, ScanSettings{}, SCAN_TEST).threaded());  // small
    EXPECT_FALSE(BlockScanner(o.t, 0, ScanSettings{2}, SCAN_TEST).threaded());
    EXPECT_FALSE(BlockScanner(o.t, 13, ScanSettings{2}, SCAN_TEST).threaded());
    EXPECT_EQ(BlockScanner(o.t, 12, ScanSettings{}, SCAN_TEST).workers(), std::min(8u, scan_cpu_count()));
    o.t->after_record_read_hook = no_hook;
    EXPECT_FALSE(BlockScanner(o.t, 12, ScanSettings{2}, SCAN_TEST).threaded());
    o.t->after_record_read_hook = nullptr;
}

// The CPUs the process may run on bound the workers: on one CPU (as under
// taskset -c 0) there is one, and the scan keeps to the calling thread.
TEST(Scan, TheAffinityMaskBoundsTheWorkers) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned cpus = scan_cpu_count();
    OpenTable o(id_table(4));
    const unsigned workers = BlockScanner(o.t, 4, ScanSettings{}, SCAN_TEST).workers();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(cpus, 1u);
    EXPECT_EQ(workers, 1u);
    EXPECT_EQ(scan_cpu_count(), static_cast<unsigned>(CPU_COUNT(&saved)));
}

namespace {

// A table whose values send records the general way now and then: quotes,
// CR and zero bytes in texts, numbers not in their rendered form and texts
// that are no number, damaged dates, deleted records, and memo texts of
// every shape (pointers past the file too).
void write_odd_table(const TempDir& d) {
    const char* names[] = {"Ada", "ada", "quote\"d", "cr\rhere", "", "  Alan", "comma,", "x"};
    const char* amounts[] = {"   12.50", "  -3.00", "", "    0.00", "abc", " 1e3", "  100.5 ", "99999.99",
                             "     inf", "    -nan"};
    const char* dates[] = {"20240229", "19991231", "        ", "20231301", "00000000", "2024-1-1"};
    const std::string memos[] = {"plain memo", "with \"quotes\"", "cr\r\nlf", std::string("zero\0byte", 9), "   "};
    MemoBuilder m(MemoFormat::Fox, 32);
    std::vector<uint32_t> blocks;
    for (const std::string& s : memos) blocks.push_back(m.add(s));
    DbfBuilder b(0xF5);
    b.field("ID", 'N', 5).field("NAME", 'C', 8).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8).field("OK", 'L', 1);
    b.field("NOTE", 'M', 10);
    for (int i = 0; i < 41; ++i) {
        std::string note = i % 6 < 5 ? text_pointer(blocks[i % 6]) : std::string(10, ' ');
        if (i == 33) note = text_pointer(9999);
        b.record({std::to_string(i), names[i % 8], amounts[(i / 2) % 10], dates[i % 6], i % 3 ? "T" : "?", note},
                 i % 7 == 4 ? '*' : ' ');
    }
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.fpt", m.bytes());
}

}  // namespace

// FILTER, UPDATE and SELECT in every format the scanner renders, each run
// with the threaded paths forced, give what one thread gives: output,
// messages, status and the bytes of every file written.
TEST(ThreadedPaths, FilterUpdateAndOutputAgreeWithOneThread) {
    TempDir d;
    auto fixture = [&] { write_odd_table(d); };
    const std::vector<ThreadCase> cases = {
        {"filter", {"t.dbf", "/filter:AMOUNT>10", "/count", "/s:ID"}, {}, fixture, ""},
        {"filter under case", {"t.dbf", "/case", "/filter:NAME=ada|BORN>=20000101", "/s:ID;NAME"}, {}, fixture, ""},
        {"filter without deleted", {"t.dbf", "/deleted-", "/filter:ID>3", "/count"}, {}, fixture, ""},
        {"filter then narrower", {"t.dbf", "/filter:ID>5", "/filter:AMOUNT<>0", "/s:ID"}, {}, fixture, ""},
        {"update", {"t.dbf", "/field:AMOUNT=AMOUNT*2+ID", "/update"}, {"t.dbf"}, fixture, ""},
        {"update two fields", {"t.dbf", "/field:ID=ID+1;AMOUNT=AMOUNT/ID", "/update"}, {"t.dbf"}, fixture, ""},
        // A division by zero fails on records 7 and 17: they go the ordinary way, with its message.
        {"update with failures", {"t.dbf", "/field:AMOUNT=AMOUNT/((ID-7)*(ID-17))", "/update"}, {"t.dbf"}, fixture, ""},
        {"csv", {"t.dbf", "/out:o.csv", "/s:*"}, {"o.csv"}, fixture, ""},
        {"csv recipe", {"t.dbf", "/utf8", "/csvhdr", "/nulls", "/out:o.csv", "/s:*"}, {"o.csv"}, fixture, ""},
        {"csv memo texts", {"t.dbf", "/memo:text", "/out:o.csv", "/s:*"}, {"o.csv"}, fixture, ""},
        {"csv memo exact", {"t.dbf", "/memo:text", "/exact", "/out:o.csv", "/s:NOTE;ID"}, {"o.csv"}, fixture, ""},
        {"text file", {"t.dbf", "/del", "/name", "/hdr", "/out:o.txt", "/s:*"}, {"o.txt"}, fixture, ""},
        {"screen", {"t.dbf", "/memo:text", "/s:*"}, {}, fixture, ""},
        {"jsonl", {"t.dbf", "/out:o.jsonl", "/s:*"}, {"o.jsonl"}, fixture, ""},
        {"jsonl memo texts", {"t.dbf", "/memo:text", "/out:o.jsonl", "/s:*"}, {"o.jsonl"}, fixture, ""},
        {"filter then csv", {"t.dbf", "/filter:OK=T", "/out:o.csv", "/s:*"}, {"o.csv"}, fixture, ""},
    };
    for (const ThreadCase& c : cases) expect_same_on_threads(d.path(), c);
}

// FILTER under CASE folds with the Normal=/Uppercase= pair of quiltab.ini on
// every worker: the folding table is the table's, built before the workers
// start (built lazily by whichever worker came first, it was a data race).
// Enough blocks that the workers' tests overlap also under a thread
// checker that runs one thread at a time (CI runs this under helgrind).
TEST(ThreadedPaths, CaseFoldingFromIniListsOnEveryWorker) {
    TempDir d;
    std::filesystem::create_symlink(tested_program(), d / "quiltab");
    write_file(d / "quiltab.ini", "Normal=\xE4\xF6\nUppercase=\xC4\xD6\n");
    auto fixture = [&] {
        DbfBuilder b;
        b.field("NAME", 'C', 3);
        const char* names[] = {"\xE4" "b", "\xC4" "B", "ab", "\xF6", "\xD6", "x"};
        for (int i = 0; i < 3000; ++i) b.record({names[i % 6]});
        write_file(d / "t.dbf", b.bytes());
    };
    const ThreadCase c{"case", {"t.dbf", "/case", "/filter:NAME=\xC4" "B|NAME=\xF6", "/count"}, {}, fixture,
                       (d / "quiltab").string()};
    expect_same_on_threads(d.path(), c);
    ThreadOutcome o = run_on_threads(d.path(), c, 4);
    EXPECT_EQ(o.result.out, "2000\n");  // both spellings of each name: 4 of every 6 records
}

namespace {

// Forty records of names, amounts and memos, in Cyrillic bytes of code page
// 866 (and, converted, of 1251), for the code-page cases.
void write_named_table(const TempDir& d, unsigned char version, unsigned char mark, bool ansi) {
    const char* oem[] = {"\x80\xA4\xA0", "\x81\xAE\xA1", "Ada", "\x8F\xA5\xE2\xE0", "x\xE0y", "Bob"};
    const char* win[] = {"\xC0\xE4\xE0", "\xC1\xEE\xE1", "Ada", "\xCF\xE5\xF2\xF0", "x\xF0y", "Bob"};
    // One pointer to the chosen names (a conditional over the two arrays
    // themselves gave the same name for every record in a Debug build).
    const char* const* names = ansi ? win : oem;
    MemoBuilder m(MemoFormat::Fox, 32);
    std::vector<uint32_t> blocks;
    for (int k = 0; k < 6; ++k) blocks.push_back(m.add(std::string("memo ") + names[k]));
    DbfBuilder b(version);
    b.field("ID", 'N', 4).field("NAME", 'C', 6).field("AMOUNT", 'N', 8, 2).field("NOTE", 'M', 10);
    for (int i = 0; i < 40; ++i)
        b.record({std::to_string(i), names[i % 6], std::to_string(i * 7 % 23) + ".25", text_pointer(blocks[i % 6])},
                 i % 9 == 4 ? '*' : ' ');
    std::string bytes = b.bytes();
    bytes[29] = static_cast<char>(mark);
    write_file(d / "t.dbf", bytes);
    write_file(d / "t.fpt", m.bytes());
}

}  // namespace

// Every output format, a RANGE, memo columns, an enciphered table, an ANSI
// table and the code-page lists of quiltab.ini: each run with the threaded
// paths forced gives what one thread gives.
TEST(ThreadedPaths, EveryFormatAndKindOfTableAgreesWithOneThread) {
    TempDir d;
    auto odd = [&] { write_odd_table(d); };
    auto oem = [&] { write_named_table(d, 0xF5, 0x26, false); };   // code page 866
    auto ansi = [&] { write_named_table(d, 0xF5, 0xC9, true); };   // code page 1251
    auto enciphered = [&] {
        write_named_table(d, 0xF5, 0x26, false);
        ASSERT_EQ(run_quiltab({"t.dbf", "/encode:pw"}, d.path()).status, 0);
    };
    std::vector<ThreadCase> cases = {
        {"html", {"t.dbf", "/memo:text", "/out:o.htm", "/s:*"}, {"o.htm"}, odd, ""},
        {"sql", {"t.dbf", "/memo:text", "/out:o.sql", "/s:*"}, {"o.sql"}, odd, ""},
        {"sql2000", {"t.dbf", "/sql2000", "/out:o.sql", "/s:*"}, {"o.sql"}, odd, ""},
        {"prg", {"t.dbf", "/memo:text", "/out:o.prg", "/s:*"}, {"o.prg"}, odd, ""},
        {"new table", {"t.dbf", "/memo:text", "/out:o.dbf", "/s:*"}, {"o.dbf", "o.fpt"}, odd, ""},
        {"into a table", {"t.dbf", "/out:o.dbf", "/s:ID;NAME", "/s:NAME;AMOUNT"}, {"o.dbf"}, odd, ""},
        {"pgsql", {"t.dbf", "/memo:text", "/out:o.pgsql", "/s:*"}, {"o.pgsql"}, odd, ""},
        {"sqlite", {"t.dbf", "/memo:text", "/out:o.sqlite", "/s:*"}, {"o.sqlite"}, odd, ""},
        {"range", {"t.dbf", "/range:2,7,3,40,41,99", "/memo:text", "/out:o.csv", "/s:*", "/sum:ID;AMOUNT"}, {"o.csv"}, odd, ""},
        {"range after filter", {"t.dbf", "/filter:AMOUNT>0", "/range:1,2,5", "/s:ID;NOTE", "/avg:AMOUNT"}, {}, odd, ""},
        {"order", {"t.dbf", "/order:NAME;ID", "/memo:text", "/out:o.jsonl", "/s:*"}, {"o.jsonl"}, odd, ""},
        {"sql statement", {"t.dbf", "/sql=SELECT ID, AMOUNT*2 AS TWICE FROM t WHERE AMOUNT>1 ORDER BY TWICE"}, {}, odd, ""},
        {"oem to ansi", {"t.dbf", "/2ansi", "/memo:text", "/out:o.csv", "/s:*"}, {"o.csv"}, oem, ""},
        {"oem utf8", {"t.dbf", "/utf8", "/memo:text", "/out:o.jsonl", "/s:*"}, {"o.jsonl"}, oem, ""},
        {"oem case filter", {"t.dbf", "/case", "/filter:NAME=\xA0\xA4\xA0|NAME=ada", "/s:ID;NAME"}, {}, oem, ""},
        {"ansi table", {"t.dbf", "/ansi", "/filter:NAME=\x80\xA4\xA0|NAME=Bob", "/memo:text", "/s:*"}, {}, ansi, ""},
        {"ansi utf8 csv", {"t.dbf", "/utf8", "/memo:text", "/out:o.csv", "/s:*"}, {"o.csv"}, ansi, ""},
        {"ansi to oem", {"t.dbf", "/ansi", "/2oem", "/out:o.txt", "/s:*"}, {"o.txt"}, ansi, ""},
        {"enciphered filter", {"t.dbf", "/psw:pw", "/filter:NAME=Ada|AMOUNT>20", "/memo:text", "/out:o.csv", "/s:*"},
         {"o.csv"}, enciphered, ""},
        {"enciphered update", {"t.dbf", "/psw:pw", "/field:AMOUNT=AMOUNT+ID", "/update"}, {"t.dbf"}, enciphered, ""},
        {"enciphered screen", {"t.dbf", "/psw:pw", "/range:1,3", "/s:ID;NAME"}, {}, enciphered, ""},
    };
    // Each case does its work (a case that prints or writes nothing proves nothing).
    auto works = [&](const ThreadCase& c) {
        const ThreadOutcome one = run_on_threads(d.path(), c, 0);
        EXPECT_EQ(one.result.status, 0) << c.name << ": " << one.result.out;
        bool wrote = !one.result.out.empty();
        for (const std::string& f : one.files) wrote = wrote || (f != "<missing>" && !f.empty());
        EXPECT_TRUE(wrote) << c.name;
    };
    for (const ThreadCase& c : cases) {
        works(c);
        expect_same_on_threads(d.path(), c);
    }
    // Under PSW the workers test deciphered records and write plaintext.
    const ThreadOutcome o = run_on_threads(d.path(), cases[cases.size() - 3], 3);
    EXPECT_EQ(o.result.status, 0);
    EXPECT_NE(o.files[0].find("\"Ada   \""), std::string::npos) << o.files[0];
    EXPECT_EQ(o.files[0].find("\"Bob   \""), std::string::npos) << o.files[0];
    size_t lines = 0;
    for (char ch : o.files[0]) lines += ch == '\n';
    EXPECT_GT(lines, 10u);

    // The code-page lists of the INI file: conversions and CASE folding.
    std::filesystem::create_symlink(tested_program(), d / "quiltab");
    write_file(d / "quiltab.ini", "TableOEM=\x80\xA4\nTableAnsi=\xC0\xE4\nNormal=\xA0\xA4\nUppercase=\x80\x84\n");
    const std::string program = (d / "quiltab").string();
    const std::vector<ThreadCase> listed = {
        {"ini to ansi", {"t.dbf", "/2ansi", "/memo:text", "/out:o.csv", "/s:*"}, {"o.csv"}, oem, program},
        {"ini case", {"t.dbf", "/case", "/filter:NAME=\x80\x84\xA0", "/s:ID;NAME"}, {}, oem, program},
        {"ini utf8", {"t.dbf", "/utf8", "/out:o.jsonl", "/s:*"}, {"o.jsonl"}, oem, program},
    };
    for (const ThreadCase& c : listed) {
        works(c);
        expect_same_on_threads(d.path(), c);
    }
}

// A memo that cannot be read while the plans render CSV under MEMO:text, on
// the calling thread or on the workers, fails the SELECT (Read failed,
// status 2): a run that reports nothing wrote every memo.
TEST(ThreadedPaths, AMemoThatCannotBeReadFailsTheSelect) {
    TempDir ref;
    const std::string memos[] = {"first memo", "second memo", "third"};
    MemoBuilder m(MemoFormat::Fox, 64);
    std::vector<uint32_t> blocks;
    for (const std::string& s : memos) blocks.push_back(m.add(s));
    DbfBuilder b(0xF5);
    b.field("ID", 'N', 3).field("NOTE", 'M', 10);
    for (int i = 0; i < 12; ++i) b.record({std::to_string(i), text_pointer(blocks[i % 3])});
    write_file(ref / "t.dbf", b.bytes());
    write_file(ref / "t.fpt", m.bytes());
    RunResult whole = run_quiltab({"t.dbf", "/memo:text", "/out:o.csv", "/s:*"}, ref.path());
    ASSERT_EQ(whole.status, 0);
    const std::string expected = read_file(ref / "o.csv");
    for (unsigned threads : {0u, 3u}) {
        int failed = 0;
        // On several threads the number of reads depends on which worker
        // takes which block, so a run may end before the n-th read although
        // a later n is reached again: the loop ends after a few runs in a
        // row that no fault reached.
        int missed = 0;
        for (long n = 0; n < 400; ++n) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", read " + std::to_string(n));
            TempDir d;
            write_file(d / "t.dbf", read_file(ref / "t.dbf"));
            write_file(d / "t.fpt", read_file(ref / "t.fpt"));
            const std::string target = std::string(":").append((d / "o.csv").string());
            const ChildRun r = run_in_child([&](Session& s) {
                s.table = table_open((d / "t.dbf").c_str(), 1);
                if (!s.table) std::exit(98);
                s.options.memo_as_text = 1;
                s.options.threads = ScanSettings{threads};
                cmd_out(s, target.c_str());
                io_fault_arm(n, IO_FAULT_READ, IO_FAULT_ONCE);
                cmd_select(s, "*");
            });
            if (!r.hit) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(read_file(d / "o.csv"), expected) << r.out;
                if (++missed == 3) break;
                continue;
            }
            missed = 0;
            if (r.status == 0) {
                EXPECT_EQ(read_file(d / "o.csv"), expected) << r.out;
            } else {
                EXPECT_EQ(r.status, 2);
                EXPECT_TRUE(reports_failure(r.out)) << r.out;
                ++failed;
            }
        }
        EXPECT_GT(failed, 0);
    }
}
