// Record access: the view mapping, reads through the read-ahead window,
// writes, appends, truncation, header writes, the backup copy and the
// encryption hook slots.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <set>

#include "support/dbf_builder.h"
#include "support/faults.h"
#include "table/field.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Owns an opened table for one scope and calls table_free on every way out, including a failed
// ASSERT. Copying is disabled because two owners would free the same table twice. Declare it after
// the TempDir, so that the table is closed before the directory object is destroyed.
struct Opened {
    Table* t = nullptr;
    Opened() = default;
    explicit Opened(Table* table) : t(table) {}
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() { table_free(t); }
};

// NAME C(8), N N(7): records "r0".."r<n-1>" numbered 0.. n-1.
std::string numbered_table(int n, int deleted_every = 0) {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("N", 'N', 7);
    // With deleted_every 0 the flag expression stops before the modulo, so nothing is flagged and
    // there is no division by zero. With 2, records 0, 2, 4 and so on get '*'.
    for (int i = 0; i < n; ++i)
        b.record({std::string("r").append(std::to_string(i)), std::to_string(i)}, deleted_every && i % deleted_every == 0 ? '*' : ' ');
    return b.bytes();
}

// Writes the bytes as a new file and opens it with 0 as the second argument, which permits
// writing; the read-only tests pass 1. The caller owns the result and must check it for null.
Table* open_rw(const TempDir& d, const std::string& bytes, const std::string& name = "t.dbf") {
    write_file(d / name, bytes);
    return table_open((d / name).c_str(), 0);
}

// 32 bytes of fixed header, a 32-byte descriptor for each of the two fields and one closing byte:
// 97. Record i therefore starts at HL + i * RL.
const int HL = 32 + 2 * 32 + 1;  // header length of numbered_table
// One delete flag byte, 8 for NAME and 7 for N.
const int RL = 16;

// Copies RL bytes, delete flag included, so it suits only tables with the layout of
// numbered_table.
std::string record_text(Table* t) { return std::string(reinterpret_cast<char*>(t->record_buffer.data()), RL); }

// Record i of numbered_table as stored, with another name when given.
std::string numbered(int i, std::string name = "") {
    // The name is padded on the right to 8 and the number on the left to 7, after a blank delete
    // flag. A name may have at most 8 characters, or the unsigned padding count wraps. numbered(5,
    // "new5") gives a space, "new5" with four spaces, then six spaces and "5".
    if (name.empty()) name = std::string("r").append(std::to_string(i));
    std::string n = std::to_string(i);
    std::string out(1, ' ');
    out.append(name).append(8 - name.size(), ' ').append(7 - n.size(), ' ').append(n);
    return out;
}

int xor_calls = 0;
// XOR with a constant undoes itself, so one function serves as both the read and the write hook.
// The loop starts at 1 to leave the delete flag in byte 0 readable.
void xor_record(Table* t) {
    ++xor_calls;
    for (int i = 1; i < table_record_length(t); ++i) t->record_buffer[i] ^= 0x55;
}
int flag_calls = 0;
void count_flag(Table*) { ++flag_calls; }

}  // namespace

TEST(RecordAccess, PositionsMapThroughOrderThenSelection) {
    TempDir d;
    Opened o(open_rw(d, numbered_table(6)));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(view_record(t, 4), 4u);
    view_of(t).has_selection = true;
    view_of(t).selection = {1, 3, 5};
    view_of(t).has_order = true;
    // Order entries are indexes into the selection, not record numbers: position 0 gives order[0]
    // = 2, and selection[2] is record 5.
    view_of(t).order = {2, 0, 1};
    EXPECT_EQ(view_record(t, 0), 5u);
    EXPECT_EQ(view_record(t, 1), 1u);
    EXPECT_EQ(view_record(t, 2), 3u);
    ASSERT_TRUE(view_read(t, 0));
    EXPECT_EQ(record_text(t), numbered(5));
    EXPECT_FALSE(view_read(t, 3));  // beyond the view
    EXPECT_FALSE(view_write(t, 3));
    // With the selection switched off, the same order entries name records directly, so position 0
    // is now record 2.
    view_of(t).use_selection = 0;
    EXPECT_EQ(view_record(t, 0), 2u);
}

TEST(RecordAccess, PassReadsThroughTheWindowAndSeesEveryWrite) {
    TempDir d;
    const int n = 200000;  // 2.2 MB: more than one window
    Opened o(open_rw(d, numbered_table(n)));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    io_fault_arm(LONG_MAX, 0);  // counts the calls, fails none
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(view_read(t, static_cast<uint32_t>(i)));
        ASSERT_EQ(std::atoi(field_get_text(t, 1)), i);
    }
    long forward = io_fault_calls;
    io_fault_arm(LONG_MAX, 0);
    // Only flags are read here. Going backward must still be served by whole windows, or the count
    // would come near one call per record.
    for (int i = n - 1; i >= 0; --i) ASSERT_TRUE(view_read_flag(t, static_cast<uint32_t>(i)));
    long backward = io_fault_calls;
    io_fault_clear();
    EXPECT_LE(forward, 4);  // 3.2 MB: four windows  // a whole window per read, also after a record that crosses its end
    EXPECT_LE(backward, 6);
    // Random positions (an ORDER view) read right too, near and far.
    uint32_t x = 12345;
    // The generator has a fixed seed and wraps in 32 bits, so each run visits the same positions
    // and a failure can be repeated.
    for (int k = 0; k < 5000; ++k) {
        x = x * 1103515245u + 12345u;
        // Every third position may lie anywhere in the table. The others fall within 64 records of
        // a base that moves on by 37 a step, so k = 1 gives 37 to 100. This mixes far jumps with
        // short steps both ways.
        uint32_t p = (k % 3 == 0) ? (x >> 8) % n : (x >> 8) % 64 + static_cast<uint32_t>(k) * 37 % n;
        if (p >= static_cast<uint32_t>(n)) p %= n;
        ASSERT_TRUE(view_read(t, p));
        ASSERT_EQ(record_text(t), numbered(static_cast<int>(p))) << p;
    }
    EXPECT_FALSE(view_read(t, n));

    // Flags of a whole pass go out per window, not per record.
    io_fault_arm(LONG_MAX, 0);
    // Both ends of the range are included, hence n - 1 here. The next call recalls 10 to 19, ten
    // records, which leaves n - 10 deleted.
    ASSERT_TRUE(view_flag_range(t, 0, n - 1, 1));
    ASSERT_TRUE(view_flag_range(t, 10, 19, 0));
    long flagging = io_fault_calls;
    io_fault_clear();
    EXPECT_LE(flagging, 12);
    {
        std::string file = read_file(d / "t.dbf");
        int deleted = 0;
        for (int i = 0; i < n; ++i) deleted += file[HL + static_cast<size_t>(i) * RL] == '*';
        EXPECT_EQ(deleted, n - 10);
        EXPECT_EQ(file[HL + 10 * RL], ' ');
        EXPECT_EQ(file[HL + 20 * RL], '*');
    }
    // Comparing whole files also covers the header: setting and clearing flags must leave its
    // count and date bytes as they were.
    ASSERT_TRUE(view_flag_range(t, 0, n - 1, 0));
    EXPECT_EQ(read_file(d / "t.dbf"), numbered_table(n));

    // Writes straight to the file, and the window follows them.
    ASSERT_TRUE(view_read(t, 5));
    field_set(t, 0, "new5    ", 0);
    ASSERT_TRUE(view_write(t, 5));
    // Wipes the buffer, so that the text checked below can only come from the read and not from
    // what field_set left behind.
    record_blank(t);
    ASSERT_TRUE(view_read(t, 5));
    EXPECT_EQ(record_text(t), numbered(5, "new5"));
    std::string file = read_file(d / "t.dbf");
    EXPECT_EQ(file.substr(HL + 5 * RL, RL), numbered(5, "new5"));
    // view_write_flag stores the table's current delete_flag, so the flag is set first. The read
    // that follows must show it even though record 6 may already sit in the window.
    t->delete_flag = '*';
    ASSERT_TRUE(view_write_flag(t, 6));
    ASSERT_TRUE(view_read(t, 6));
    EXPECT_EQ(t->record_buffer[0], '*');
    // Records 0 to 2 remain. Record 5 was read just before, so a window that kept its old contents
    // would wrongly still serve it.
    ASSERT_TRUE(record_truncate(t, 3));
    EXPECT_FALSE(view_read(t, 5));
    EXPECT_FALSE(view_read_flag(t, 3));
    // Record 4 exists again but must read as zeros, flag byte included, and not as the old text
    // from before the cut.
    ASSERT_TRUE(record_truncate(t, 5));  // lengthened with zero bytes
    ASSERT_TRUE(view_read(t, 4));
    EXPECT_EQ(record_text(t), std::string(RL, '\0'));
}

// Records of 11 bytes do not fit a window evenly: the record that crosses
// the end of one window starts the next whole window, so a pass over 3.3 MB
// costs four reads, not one per 32 KiB.
TEST(RecordAccess, RecordsCrossingTheWindowEndStartTheNextWindow) {
    TempDir d;
    DbfBuilder b;
    b.field("V", 'C', 10);
    const int n = 300000;
    for (int i = 0; i < n; ++i) b.record({std::to_string(i)});
    Opened o(open_rw(d, b.bytes()));
    ASSERT_NE(o.t, nullptr);
    io_fault_arm(LONG_MAX, 0);
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(view_read(o.t, static_cast<uint32_t>(i)));
        ASSERT_EQ(std::atoi(field_get_text(o.t, 0)), i);
    }
    long reads = io_fault_calls;
    io_fault_clear();
    EXPECT_LE(reads, 4);
}

TEST(RecordAccess, AppendKeepsOrderAndSelectionAndWritesHeader) {
    TempDir d;
    Opened o(open_rw(d, numbered_table(4)));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    view_of(t).has_selection = true;
    view_of(t).selection = {1, 3};
    view_of(t).has_order = true;
    view_of(t).order = {1, 0};
    // Position 0 goes through order[0] = 1 to selection[1] = 3, which puts record 3 in the buffer
    // for the append to copy.
    ASSERT_TRUE(view_read(t, 0));  // r3
    // With 0 the append stores the current buffer. The new record is number 4, so 4 joins the
    // selection, and its index there, 2, joins the order; it thus becomes the last position of the
    // view.
    ASSERT_TRUE(record_append(t, 0));
    EXPECT_EQ(table_record_count(t), 5u);
    EXPECT_EQ(view_of(t).selection, (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(view_of(t).order, (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(view_count(t), 3u);
    record_blank(t);
    ASSERT_TRUE(view_read(t, 2));
    EXPECT_EQ(record_text(t), numbered(3));
    // A nonzero argument appends a blank record instead of the buffer, so record 5 is all spaces.
    ASSERT_TRUE(record_append(t, 1));
    std::string file = read_file(d / "t.dbf");
    ASSERT_EQ(file.size(), static_cast<size_t>(HL + 6 * RL + 1));
    // Bytes 4 to 7 of the header hold the record count, low byte first.
    EXPECT_EQ(file.substr(4, 4), le32(6));
    EXPECT_EQ(file.substr(HL + 4 * RL, RL), numbered(3));
    EXPECT_EQ(file.substr(HL + 5 * RL, RL), std::string(RL, ' '));
    EXPECT_EQ(file.back(), '\x1a');
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // The header stores the year as years since 1900, just like tm_year, but months from 1, while
    // tm_mon counts from 0.
    EXPECT_EQ(static_cast<unsigned char>(file[1]), local.tm_year);
    EXPECT_EQ(static_cast<unsigned char>(file[2]), local.tm_mon + 1);
    EXPECT_EQ(static_cast<unsigned char>(file[3]), local.tm_mday);
}

TEST(RecordAccess, TruncateAndZap) {
    TempDir d;
    Opened o(open_rw(d, numbered_table(4)));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    view_of(t).has_order = true;
    view_of(t).order = {0, 1, 2, 3};
    // Shortening or emptying the table would leave order and selection entries pointing at records
    // that are gone, so both calls are refused while such a view is set, and the file stays as it
    // was.
    EXPECT_FALSE(record_truncate(t, 2));
    EXPECT_FALSE(record_zap(t));
    view_of(t).has_order = false;
    view_of(t).has_selection = true;
    view_of(t).selection = {0};
    EXPECT_FALSE(record_zap(t));
    view_of(t).has_selection = false;
    EXPECT_EQ(read_file(d / "t.dbf"), numbered_table(4));

    ASSERT_TRUE(record_truncate(t, 6));
    std::string file = read_file(d / "t.dbf");
    ASSERT_EQ(file.size(), static_cast<size_t>(HL + 6 * RL + 1));
    EXPECT_EQ(file.substr(HL + 4 * RL, 2 * RL), std::string(2 * RL, '\0'));  // old 0x1A byte gone too
    EXPECT_EQ(file.back(), '\x1a');
    ASSERT_TRUE(record_zap(t));
    // This copy, 98 bytes of header and end mark, is compared again at the end to show that the
    // refused writes added nothing.
    file = read_file(d / "t.dbf");
    EXPECT_EQ(file.size(), static_cast<size_t>(HL + 1));
    EXPECT_EQ(file.substr(4, 4), le32(0));
    EXPECT_EQ(table_record_count(t), 0u);
    EXPECT_FALSE(view_write(t, 0));  // beyond the records: only an append adds one
    t->delete_flag = '*';
    EXPECT_FALSE(view_write_flag(t, 0));
    EXPECT_EQ(read_file(d / "t.dbf"), file);
}

TEST(RecordAccess, DeleteAndRecallWriteOnlyWhatChanges) {
    TempDir d;
    Opened o(open_rw(d, numbered_table(3, 2)));  // records 0 and 2 deleted
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    io_fault_arm(LONG_MAX, 0);
    // Record 0 is already deleted and record 1 already live, so both calls succeed after reading
    // the flag, without a write.
    EXPECT_TRUE(view_delete(t, 0));
    EXPECT_TRUE(view_recall(t, 1));
    EXPECT_TRUE(view_delete(t, 7));  // no such record: nothing to do
    long calls = io_fault_calls;
    io_fault_clear();
    EXPECT_LE(calls, 2);  // window fills only; no write
    EXPECT_EQ(read_file(d / "t.dbf"), numbered_table(3, 2));
    // Now both calls change a flag: record 0 is recalled and record 1 deleted, while record 2
    // keeps the '*' it started with.
    EXPECT_TRUE(view_recall(t, 0));
    EXPECT_TRUE(view_delete(t, 1));
    std::string file = read_file(d / "t.dbf");
    EXPECT_EQ(file[HL], ' ');
    EXPECT_EQ(file[HL + RL], '*');
    EXPECT_EQ(file[HL + 2 * RL], '*');
}

TEST(RecordAccess, ReadOnlyTableChangesNothing) {
    TempDir d;
    write_file(d / "t.dbf", numbered_table(3));
    Opened o(table_open((d / "t.dbf").c_str(), 1));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    // Backups are switched on to show that a refused write does not leave a t.bak behind either.
    t->settings.make_backup = 1;
    unsigned char header[68];
    // Keeps the header held in memory. A refused call must fail before it changes the count or
    // date there, not only before it writes to disk.
    std::memcpy(header, t->header, sizeof header);
    ASSERT_TRUE(view_read(t, 1));
    EXPECT_FALSE(view_write(t, 1));
    EXPECT_FALSE(record_append(t, 0));
    EXPECT_FALSE(record_truncate(t, 1));
    EXPECT_FALSE(record_zap(t));
    EXPECT_FALSE(table_write_header(t));
    t->delete_flag = '*';
    EXPECT_FALSE(view_write_flag(t, 0));
    EXPECT_FALSE(view_delete(t, 0));
    // The '*' set by hand above is gone: after the refused delete, delete_flag shows what record 0
    // really holds.
    EXPECT_EQ(t->delete_flag, ' ');
    EXPECT_EQ(std::memcmp(header, t->header, sizeof header), 0);
    EXPECT_EQ(read_file(d / "t.dbf"), numbered_table(3));
    EXPECT_FALSE(std::filesystem::exists(d / "t.bak"));
}

TEST(RecordAccess, BackupOnceBeforeTheFirstChange) {
    TempDir d;
    // Shared by the tables below through run.engine, so that a backup made under one open counts
    // for the next. Declared outside the blocks, it outlives each table that points to it.
    EngineRun run;  // both opens belong to one run
    const std::string original = numbered_table(5000);  // 55 kB: two 32768-byte pieces
    {
        Opened o(open_rw(d, original));
        Table* t = o.t;
        ASSERT_NE(t, nullptr);
        t->run.engine = &run;
        t->settings.make_backup = 1;
        ASSERT_TRUE(view_read(t, 0));
        EXPECT_FALSE(std::filesystem::exists(d / "t.bak"));
        ASSERT_TRUE(view_delete(t, 1));
        // A second change must not refresh the backup, which would then contain the deletion of
        // record 1 and differ from the original.
        ASSERT_TRUE(view_delete(t, 2));
        EXPECT_EQ(t->backup_done, 1);
        EXPECT_EQ(read_file(d / "t.bak"), original);
    }
    {
        // The same file opened again in this run, by another path: the
        // first backup stays.
        write_file(d / "t.dbf", read_file(d / "t.dbf"));
        // The extra "." gives the same file another spelling. Records 1 and 2 are already deleted
        // in it, so a second backup would be visible as a difference from the original.
        Opened o(table_open((d.path() / "." / "t.dbf").c_str(), 0));
        Table* t = o.t;
        ASSERT_NE(t, nullptr);
        t->run.engine = &run;
        t->settings.make_backup = 1;
        ASSERT_TRUE(view_delete(t, 3));
        EXPECT_EQ(read_file(d / "t.bak"), original);
    }
    {
        // A table named t.bak is never backed up onto itself.
        Opened o(open_rw(d, original, "x.bak"));
        Table* t = o.t;
        ASSERT_NE(t, nullptr);
        t->run.engine = &run;
        t->settings.make_backup = 1;
        // The backup name is the table name with the extension bak, which here is the table
        // itself. No copy is made, and the change still goes through.
        EXPECT_EQ(t->backup_path, t->name);
        ASSERT_TRUE(view_delete(t, 1));
        std::string file = read_file(d / "x.bak");
        EXPECT_EQ(file[HL + RL], '*');
    }
}

TEST(RecordAccess, FailedBackupRefusesTheWrite) {
    TempDir d;
    const std::string original = numbered_table(5000);
    for (unsigned kind : {IO_FAULT_OPEN, IO_FAULT_READ, IO_FAULT_WRITE, IO_FAULT_CLOSE}) {
        SCOPED_TRACE(kind);
        Opened o(open_rw(d, original, std::string("f").append(std::to_string(kind)).append(".dbf")));
        Table* t = o.t;
        ASSERT_NE(t, nullptr);
        t->settings.make_backup = 1;
        // The first argument is the number of matching calls let through before the fault. Opening
        // and closing fail at once; reading and writing fail at the second call, so a failed write
        // leaves a backup already begun.
        io_fault_arm(kind == IO_FAULT_READ || kind == IO_FAULT_WRITE ? 1 : 0, kind);
        EXPECT_FALSE(view_delete(t, 1));
        io_fault_clear();
        // The flag stays 0 so that the next change tries again. The table is untouched and the
        // partial backup removed, since a leftover could be taken for a complete copy.
        EXPECT_EQ(t->backup_done, 0);
        EXPECT_EQ(read_file(t->name), original);
        EXPECT_FALSE(std::filesystem::exists(t->backup_path));
        ASSERT_TRUE(view_delete(t, 1));  // a later write makes the backup
        EXPECT_EQ(read_file(t->backup_path), original);
    }
}

// A table reads and writes through the operations it carries, whatever
// the seam in force, and its copies for worker threads get them too.
static int own_reads = 0;
TEST(RecordAccess, ATableUsesTheFileOperationsItCarries) {
    TempDir d;
    const std::string original = numbered_table(50);
    Opened o(open_rw(d, original));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->io_ops, &io);
    // A private copy of the table of functions, so replacing entries below does not affect other
    // tables.
    IoOps own = io_posix;
    // The lambda captures nothing, as it must to convert to a plain function pointer; that is why
    // the counter is a static outside the test.
    own.pread = [](int fd, void* buf, size_t n, off_t at) {
        ++own_reads;
        return io_posix.pread(fd, buf, n, at);
    };
    own.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    t->io_ops = &own;
    own_reads = 0;
    // Without this the read could be answered from the window in memory and never reach the new
    // pread.
    record_window_drop(t);
    ASSERT_TRUE(view_read(t, 7));
    EXPECT_GT(own_reads, 0);
    EXPECT_EQ(std::memcmp(t->record_buffer.data() + 1, "r7", 2), 0);
    EXPECT_FALSE(view_delete(t, 1));
    EXPECT_EQ(read_file(t->name), original);
    Table copy;
    table_copy_layout(t, &copy);
    EXPECT_EQ(copy.io_ops, &own);
    // own is destroyed before o, whose destructor still calls table_free. Putting the shared
    // operations back keeps the table from using a dangling pointer there.
    t->io_ops = &io;
}

TEST(RecordAccess, EncryptionHooksSeeEveryRecordAndFlag) {
    TempDir d;
    Opened o(open_rw(d, numbered_table(2)));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    t->after_record_read_hook = xor_record;
    t->before_record_write_hook = xor_record;
    t->after_flag_read_hook = count_flag;
    t->before_flag_write_hook = count_flag;
    xor_calls = flag_calls = 0;
    record_blank(t);
    field_set(t, 0, "plain", 0);
    const std::string plain = record_text(t);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(record_append(t, 0));
    // Exactly one hook call per append: the plain text returns to the buffer without running the
    // hook a second time.
    EXPECT_EQ(xor_calls, 3);
    EXPECT_EQ(record_text(t), plain);  // the buffer holds the plain record again
    std::string file = read_file(d / "t.dbf");
    std::string stored = file.substr(HL + 2 * RL, RL);
    EXPECT_NE(stored, plain);
    // Equal stored bytes show that each append started from plain text. Had the buffer stayed
    // encoded, the second append would have XORed it back to plain.
    EXPECT_EQ(file.substr(HL + 3 * RL, RL), stored);
    EXPECT_EQ(file.substr(HL + 4 * RL, RL), stored);
    ASSERT_TRUE(view_read(t, 4));
    EXPECT_EQ(record_text(t), plain);
    EXPECT_FALSE(view_read(t, 9));  // no such record: nothing read, no hook
    EXPECT_EQ(xor_calls, 4);
    ASSERT_TRUE(view_delete(t, 0));
    // Deleting one record reads its flag and then writes it, with one hook call for each.
    EXPECT_EQ(flag_calls, 2);
    ASSERT_TRUE(view_flag_range(t, 0, 4, 1));  // four to change, one already deleted
    // The range reads all five flags but writes only four, as record 0 is already deleted: 2 + 5 +
    // 4 = 11 calls.
    EXPECT_EQ(flag_calls, 2 + 5 + 4);
}

TEST(RecordAccess, PackKeepsEveryLiveRecordOnceEvenWhenReadsFail) {
    const std::string original = numbered_table(120000, 3);  // every third deleted; 1.3 MB
    std::vector<std::string> live;
    for (int i = 0; i < 120000; ++i)
        if (i % 3) live.push_back(original.substr(HL + i * RL, RL));
    for (IoFaultKind kind : {IO_FAULT_FROM, IO_FAULT_ONCE}) {
        // Each round takes a fresh file and moves the fault one call further, until a pack
        // finishes without meeting it. That last round must succeed and ends the loop.
        for (long n = 0;; ++n) {
            SCOPED_TRACE((FaultPlan{kind, IO_FAULT_READ | IO_FAULT_TRUNCATE}.label(n)));
            TempDir d;
            Opened o(open_rw(d, original));
            Table* t = o.t;
            ASSERT_NE(t, nullptr);
            io_fault_arm(n, IO_FAULT_READ | IO_FAULT_TRUNCATE, kind);
            int ok = record_pack(t);
            const bool hit = io_fault_hit();
            io_fault_clear();
            std::string file = read_file(d / "t.dbf");
            Opened again(table_open((d / "t.dbf").c_str(), 1));
            ASSERT_NE(again.t, nullptr);
            // Also after a failed pack, the count held in memory must match the one a new open
            // finds in the file.
            EXPECT_EQ(table_record_count(again.t), table_record_count(t));
            // A multiset keeps duplicates. A record copied forward but left live in its old place
            // would be counted twice and fail the comparison, where a plain set would hide it.
            std::multiset<std::string> seen;
            for (uint32_t i = 0; i < table_record_count(again.t); ++i) {
                ASSERT_TRUE(view_read(again.t, i));
                // A pack that stopped early may leave deleted records behind. Only the live ones
                // are compared, in any order.
                if (again.t->record_buffer[0] != '*') seen.insert(record_text(again.t));
            }
            EXPECT_TRUE(seen == std::multiset<std::string>(live.begin(), live.end()));
            if (ok) {
                EXPECT_EQ(table_record_count(t), live.size());
                std::string expected = original.substr(0, HL);
                for (const auto& r : live) expected += r;
                expected += '\x1a';
                // The first 32 bytes hold the record count and date, which a pack may change, so
                // the comparison starts at the field descriptors.
                EXPECT_TRUE(file.substr(32) == expected.substr(32));
            }
            if (!hit) {
                EXPECT_TRUE(ok);
                break;
            }
            // Stops the test if the fault is still being met after 100 rounds, instead of looping
            // forever.
            ASSERT_LT(n, 100);
        }
    }
}

// One failing write anywhere in a pack leaves every live record exactly once.
TEST(RecordAccess, PackSurvivesOneFailedWrite) {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("N", 'N', 7);
    const int n = 300;
    std::vector<std::string> live;
    for (int i = 0; i < n; ++i) {
        // The two rules overlap unevenly, giving single and neighbouring deleted records (0, 1, 6,
        // 7, 11, 14) with live runs of varying length between them.
        bool deleted = i % 7 == 0 || i % 5 == 1;
        b.record({std::string("r").append(std::to_string(i)), std::to_string(i)}, deleted ? '*' : ' ');
        if (!deleted) live.push_back(numbered(i));
    }
    const std::string original = b.bytes();
    for (long shot = 0;; ++shot) {
        TempDir d;
        Opened o(open_rw(d, original));
        ASSERT_NE(o.t, nullptr);
        io_fault_arm(shot, IO_FAULT_WRITE, IO_FAULT_ONCE);
        int ok = record_pack(o.t);
        bool fired = io_fault_hit();
        io_fault_clear();
        Opened again(table_open((d / "t.dbf").c_str(), 1));
        ASSERT_NE(again.t, nullptr);
        // The shot number is printed on failure, since it names the write call that failed.
        EXPECT_EQ(table_record_count(again.t), table_record_count(o.t)) << shot;
        std::multiset<std::string> seen;
        for (uint32_t i = 0; i < table_record_count(again.t); ++i) {
            ASSERT_TRUE(view_read(again.t, i));
            if (again.t->record_buffer[0] != '*') seen.insert(record_text(again.t));
        }
        EXPECT_TRUE(seen == std::multiset<std::string>(live.begin(), live.end())) << shot;
        if (!fired) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(table_record_count(o.t), live.size());
            break;
        }
        ASSERT_LT(shot, 1000);
    }
}

TEST(RecordAccess, BlankRecordAndFields) {
    DbfBuilder b(0x30);
    b.field("C", 'C', 3).field("I", 'I', 4).field("D", 'D', 8).field("B", 'B', 8).field("T", 'T', 8);
    b.record({"abc", "1234", "20010101", "12345678", "abcdefgh"}, '*');
    TempDir d;
    Opened o(open_rw(d, b.bytes()));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    // Fills the buffer with a deleted record whose fields are all set, so the blanking has to
    // overwrite each byte, the '*' included.
    ASSERT_TRUE(view_read(t, 0));
    record_blank(t);
    // Four spaces are the flag and C(3), then come four zero bytes for I, eight spaces for D and
    // sixteen zero bytes for B and T together.
    std::string expected = "    " + std::string(4, '\0') + std::string(8, ' ') + std::string(16, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->record_buffer.data()), expected.size()), expected);
}

// Offsets and widths that reach past the record buffer are cut at its end.
TEST(RecordAccess, DamagedLayoutStaysInsideTheRecordBuffer) {
    TempDir d;
    Opened o(open_rw(d, numbered_table(1)));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    const char types[] = {'N', 'D', 'T', 'I', 'Y', 'O', 'B', 'L', '@'};
    for (char type : types) {
        t->fields[1].type = type;
        t->fields[1].length = 200;
        // Length 200 from here would end at 65700. The second offset, 65535, leaves still less
        // room, for types that store several bytes at once.
        t->fields[1].offset = 65500;
        field_blank(t, 1);
        field_set(t, 1, "20010101", 123);
        field_get_text(t, 1);
        field_get_number(t, 1);
        date_breakdown(t, 1);
        t->fields[1].offset = 65535;
        field_blank(t, 1);
        field_set(t, 1, "1", 1);
        field_get_text(t, 1);
    }
    // There are no values to compare: the test passes when each call returns without touching
    // memory outside the buffer.
    SUCCEED();
}

TEST(RecordAccess, AppendCopiesInPieces) {
    TempDir d;
    Opened o(open_rw(d, numbered_table(3)));
    Table* t = o.t;
    ASSERT_NE(t, nullptr);
    view_of(t).has_selection = true;
    view_of(t).selection = {2};
    // Only the write hook is set, so reading gives the stored bytes unchanged and plain below is
    // the original text of record 2.
    t->before_record_write_hook = xor_record;
    xor_calls = 0;
    ASSERT_TRUE(view_read(t, 0));  // record 2
    const std::string plain = record_text(t);
    const uint32_t copies = 70000;  // 1.1 MB: more than one piece
    io_fault_arm(LONG_MAX, 0);
    ASSERT_TRUE(record_append_copies(t, 0, copies));
    long calls = io_fault_calls;
    io_fault_clear();
    EXPECT_LE(calls, 6);
    // The hook runs once for each copy even though the copies go out together in a few large
    // writes.
    EXPECT_EQ(xor_calls, static_cast<int>(copies));
    EXPECT_EQ(record_text(t), plain);
    ASSERT_EQ(view_of(t).selection.size(), copies + 1);
    // New records are numbered from the old count, 3, up to 3 + 70000 - 1 = 70002, and each joins
    // the selection behind record 2.
    EXPECT_EQ(view_of(t).selection[1], 3u);
    EXPECT_EQ(view_of(t).selection.back(), 3 + copies - 1);
    std::string file = read_file(d / "t.dbf");
    ASSERT_EQ(file.size(), static_cast<size_t>(HL) + (3 + copies) * RL + 1);
    EXPECT_EQ(file.substr(4, 4), le32(3 + copies));
    std::string stored = file.substr(HL + 3 * RL, RL);
    EXPECT_NE(stored, plain);
    // The last copy equals the first, so the encoding did not build up from one copy to the next,
    // or across pieces.
    EXPECT_EQ(file.substr(file.size() - 1 - RL, RL), stored);
    // The hook is removed because it would also encode the blank records, which are expected as
    // plain spaces below.
    t->before_record_write_hook = nullptr;
    ASSERT_TRUE(record_append_copies(t, 1, 2));
    EXPECT_EQ(table_record_count(t), 3 + copies + 2);
    EXPECT_EQ(read_file(d / "t.dbf").substr(HL + (3 + copies) * RL, 2 * RL), std::string(2 * RL, ' '));
}
