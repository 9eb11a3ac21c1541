// Packing memo files: only the memos that records refer to are copied into a
// new file, the old one stays as the backup, and a failure leaves the table
// and its memo file as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>

#include "cli/dispatch.h"
#include "commands/session.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/memo_builder.h"
#include "support/memo_test.h"
#include "support/run.h"
#include "table/io.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

std::string backup_of(const std::string& memo_path) {
    std::string s = memo_path;
    s[s.rfind('.') + 1] = '~';
    return s;
}

// The memo of field 1 of every record, as read through the table's memo file.
std::vector<std::string> memos_of(MemoTable& m) {
    std::vector<std::string> v;
    std::string out;
    for (uint32_t r = 0; r < table_record_count(m.t); ++r) {
        m.load(static_cast<int>(r));
        v.push_back(memo_read(m.t, 1, out) ? out : "<none>");
    }
    memo_close(m.t);
    return v;
}

}  // namespace

// Record 0's memo set twice, record 1 a long memo, record 2 none, record 3
// deleted with a memo: before and after, to the byte.
TEST(MemoPack, KeepsTheMemosRecordsReferToAndShrinksTheFile) {
    struct Case {
        const char* name;
        unsigned char version;
        int kind;
        int block_size;
        size_t size_before, size_after;
        uint32_t next_before, next_after;
        uint32_t blocks_after[4];  // 0: empty field
    } cases[] = {
        {"dBase III", 0x83, KIND_DB3, 512, 2566, 2054, 6, 5, {1, 2, 0, 4}},
        {"dBase IV", 0x8B, KIND_DB4, 512, 2573, 2061, 6, 5, {1, 2, 0, 4}},
        {"FoxPro", 0xF5, KIND_FOX, 64, 1293, 1229, 21, 20, {8, 9, 0, 19}},
        {"SIx", 0xE5, KIND_SMT, 64, 1285, 1221, 21, 20, {8, 9, 0, 19}},
    };
    const std::string texts[4] = {std::string(10, 'a'), std::string(600, 'B'), "", "DDDDD"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool six = c.version == 0xE5;
        MemoTable m(c.version, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}}, false, six ? std::string(12, '\0') : "", 4);
        ASSERT_EQ(memo_create(m.path.c_str(), c.kind, c.block_size), 1);
        for (int r = 0; r < 4; ++r) {
            m.load(r);
            if (r == 0) {
                ASSERT_EQ(memo_write_text(m.t, 1, std::string(10, 'A').c_str()), 1);  // replaced next
            }
            if (!texts[r].empty()) {
                ASSERT_EQ(memo_write_text(m.t, 1, texts[r].c_str()), 1);
            }
            m.t->record_buffer[0] = r == 3 ? '*' : ' ';
            ASSERT_EQ(view_write(m.t, r), 1);
        }
        memo_close(m.t);
        const std::string before = read_file(m.t->memo_name);
        ASSERT_EQ(before.size(), c.size_before);
        ASSERT_EQ(memo_pack(m.t), 1);
        EXPECT_EQ(read_file(backup_of(m.t->memo_name)), before);
        const std::string after = read_file(m.t->memo_name);
        EXPECT_EQ(after.size(), c.size_after);
        EXPECT_EQ(after.substr(0, 4), c.kind == KIND_FOX ? be32(c.next_after) : le32(c.next_after));
        EXPECT_EQ(after.substr(4, 508), before.substr(4, 508));  // the rest of the header as created
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            m.load(r);
            const uint32_t b = c.blocks_after[r];
            std::string expected_pointer = six ? (b ? six_pointer(static_cast<uint32_t>(texts[r].size()), b)
                                                    : std::string(10, '\0'))
                                               : (b ? text_pointer(b) : std::string(10, ' '));
            EXPECT_EQ(m.pointer(1), expected_pointer);
        }
        EXPECT_EQ(memos_of(m), (std::vector<std::string>{texts[0], texts[1], six ? "" : "<none>", texts[3]}));
        // The records themselves are untouched but for their pointers.
        m.load(3);
        EXPECT_EQ(m.t->record_buffer[0], '*');
    }
}

// The new file's first memo goes to the first whole block after the 512-byte
// header area, whatever the block size: block 1 for 1024 (not block 0, over
// the header), block 6 for 100 (not block 5, inside it). Nothing below that
// block changes but the next-free number.
TEST(MemoPack, FirstMemoFollowsTheHeaderAreaForEveryBlockSize) {
    struct Case {
        const char* name;
        unsigned char version;
        int kind;
        int block_size;
        uint32_t first;  // the first data block
    } cases[] = {
        {"FoxPro 1024", 0xF5, KIND_FOX, 1024, 1},
        {"FoxPro 100", 0xF5, KIND_FOX, 100, 6},
        {"FoxPro 33", 0xF5, KIND_FOX, 33, 16},
        {"dBase IV 100", 0x8B, KIND_DB4, 100, 6},
        {"dBase IV 768", 0x8B, KIND_DB4, 768, 1},
    };
    const std::vector<std::string> texts = {"alpha", std::string(1500, 'b'), "gamma"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoTable m(c.version, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}}, false, "", 3);
        ASSERT_EQ(memo_create(m.path.c_str(), c.kind, c.block_size), 1);
        for (int r = 0; r < 3; ++r) {
            m.load(r);
            if (r == 0) {
                ASSERT_EQ(memo_write_text(m.t, 1, "dead memo"), 1);  // replaced next: space to reclaim
            }
            ASSERT_EQ(memo_write_text(m.t, 1, texts[r].c_str()), 1);
            ASSERT_EQ(view_write(m.t, r), 1);
        }
        memo_close(m.t);
        const std::string before = read_file(m.t->memo_name);
        ASSERT_EQ(memo_pack(m.t), 1);
        const std::string after = read_file(m.t->memo_name);
        const size_t data = static_cast<size_t>(c.first) * c.block_size;
        ASSERT_GE(after.size(), data);
        EXPECT_EQ(after.substr(4, data - 4), before.substr(4, data - 4)) << "bytes below the first data block";
        m.load(0);
        EXPECT_EQ(m.pointer(1), text_pointer(c.first));
        EXPECT_EQ(memos_of(m), texts);
    }
}

// An empty memo (a block of its own, as python3-dbf writes one), a memo whose
// block cannot be read and a pointer past the end of the file: each field is
// emptied, so that no pointer names another record's memo in the new file.
TEST(MemoPack, EmptiesFieldsWhoseMemoIsEmptyOrUnreadable) {
    struct Case {
        const char* name;
        MemoCase format;
        std::string bad_block;  // the memo of record 1 ("" for one past the end)
    } cases[] = {
        {"FoxPro empty memo", {"", 0xF5, MemoFormat::Fox, KIND_FOX}, be32(1) + be32(0)},
        {"FoxPro block of type 256", {"", 0xF5, MemoFormat::Fox, KIND_FOX}, be32(256) + be32(3) + "bad"},
        {"FoxPro past the end", {"", 0xF5, MemoFormat::Fox, KIND_FOX}, ""},
        {"dBase III empty memo", {"", 0x83, MemoFormat::Db3, KIND_DB3}, "\x1A\x1A"},
        {"dBase IV without block mark", {"", 0x8B, MemoFormat::Db4, KIND_DB4}, std::string(8, '\0') + "bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoBuilder b(c.format.format, 64);
        uint32_t first = b.add("keep me");
        uint32_t bad = c.bad_block.empty() ? 500 : b.add_raw(c.bad_block);
        uint32_t last = b.add("and me");
        MemoTable m(c.format.version, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}}, false, "", 3);
        write_file(m.t->memo_name, b.bytes());
        const uint32_t blocks[3] = {first, bad, last};
        for (int r = 0; r < 3; ++r) {
            m.load(r);
            m.set_pointer(1, text_pointer(blocks[r]));
            ASSERT_EQ(view_write(m.t, r), 1);
        }
        ASSERT_EQ(memo_pack(m.t), 1);
        m.load(1);
        EXPECT_EQ(m.pointer(1), std::string(10, ' '));
        EXPECT_EQ(memos_of(m), (std::vector<std::string>{"keep me", "<none>", "and me"}));
    }
}

// A memo field too narrow for its table's pointer form (4 bytes in a SIx
// table) is emptied too.
TEST(MemoPack, EmptiesMemoFieldsWithoutAUsablePointer) {
    MemoBuilder b(MemoFormat::Six, 64);
    b.add("dead");
    uint32_t block = b.add("kept");
    MemoTable m(0xE5, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}, {"ODD", 'M', 4, 0}}, false,
                "1 " + six_pointer(4, block) + le32(9));
    write_file(m.t->memo_name, b.bytes());
    ASSERT_EQ(memo_pack(m.t), 1);
    m.load(0);
    EXPECT_EQ(m.pointer(1), six_pointer(4, 8));
    EXPECT_EQ(m.pointer(2), std::string(4, '\0'));
    EXPECT_EQ(memos_of(m), std::vector<std::string>{"kept"});
}

// dBase III memos are copied whole up to their end byte, however long (the
// reader cuts at 65535 bytes, the copy does not); a memo without its end byte
// ends where the next block that a record points to begins, and gets its end
// byte; bytes after a zero byte stay; two records that point to the same
// memo share its one copy; the file comes out smaller.
TEST(MemoPack, CopiesDBaseIIIMemosWholeUpToTheirEndOrTheNextMemo) {
    MemoBuilder b(MemoFormat::Db3);
    b.add("dead");
    const std::string big(70001, 'z'), zero("ab\0cd", 5), open_ended(600, 'q');
    const uint32_t blocks[3] = {b.add(big), b.add_raw(open_ended), b.add(zero)};
    MemoTable m(0x83, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}}, false, "", 4);
    const std::string before = b.bytes();
    write_file(m.t->memo_name, before);
    for (int r = 0; r < 4; ++r) {
        m.load(r);
        m.set_pointer(1, text_pointer(blocks[r == 3 ? 2 : r]));
        ASSERT_EQ(view_write(m.t, r), 1);
    }
    ASSERT_EQ(memo_pack(m.t), 1);
    auto padded = [](std::string s, size_t blocks) {
        s.resize(blocks * 512, '\0');
        return s;
    };
    // 70001 bytes and the end byte: 137 blocks; the open-ended memo takes the
    // 1024 bytes up to the next memo (its 424 zero bytes too) and its end byte.
    const std::string expected = padded(big + "\x1A", 137) + padded(open_ended + std::string(424, '\0') + "\x1A", 3) +
                                 zero + "\x1A";
    const std::string after = read_file(m.t->memo_name);
    EXPECT_EQ(after.substr(0, 4), le32(142));
    EXPECT_TRUE(after.substr(512) == expected) << "packed memo bytes";
    EXPECT_LT(after.size(), before.size());
    const uint64_t pointers[4] = {1, 138, 141, 141};
    for (int r = 0; r < 4; ++r) {
        m.load(r);
        EXPECT_EQ(m.pointer(1), text_pointer(pointers[r])) << r;
    }
    EXPECT_EQ(memos_of(m), (std::vector<std::string>{std::string(65535, 'z'), open_ended, "ab", "ab"}));
}

// Without a memo file there is nothing to pack, and no memo file is made;
// packing refuses with an order or a selection.
TEST(MemoPack, RefusesWithoutAMemoFileOrWithAView) {
    MemoTable m(0xF5, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}});
    EXPECT_EQ(memo_pack(m.t), 1);  // no memo file
    EXPECT_FALSE(std::filesystem::exists(m.t->memo_name));
    EXPECT_FALSE(std::filesystem::exists(backup_of(m.t->memo_name)));
    ASSERT_EQ(memo_create(m.path.c_str(), KIND_FOX, 64), 1);
    const std::string before = read_file(m.t->memo_name);
    view_of(m.t).has_order = true;
    view_of(m.t).order = {0};
    EXPECT_EQ(memo_pack(m.t), 0);
    view_of(m.t).has_order = false;
    view_of(m.t).order.clear();
    view_of(m.t).has_selection = true;
    view_of(m.t).selection = {0};
    EXPECT_EQ(memo_pack(m.t), 0);
    EXPECT_EQ(read_file(m.t->memo_name), before);
    EXPECT_FALSE(std::filesystem::exists(backup_of(m.t->memo_name)));
}

// Every failure while the new memo file is written, or while it replaces the
// old one, leaves the table reading all its memos from the file it names.
// The fixture moves the pointer of one record only: once a second record
// has been rewritten a failing write cannot be undone.
TEST(MemoPack, FailureLeavesTheTableAndItsMemosAsTheyWere) {
    const std::vector<std::string> texts = {"first", std::string(300, 'x'), "third"};
    for (const FaultPlan& plan :
         fault_plans({IO_FAULT_WRITE, IO_FAULT_OPEN, IO_FAULT_READ, IO_FAULT_CLOSE, IO_FAULT_SYNC | IO_FAULT_LINK})) {
        bool packed = false;
        long n = 0;
        for (; n < 200; ++n) {
            SCOPED_TRACE(plan.label(n));
            MemoBuilder b(MemoFormat::Fox, 64);
            uint32_t blocks[3];
            blocks[0] = b.add(texts[0]);
            blocks[1] = b.add(texts[1]);
            b.add("dead memo");
            blocks[2] = b.add(texts[2]);
            MemoTable m(0xF5, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}}, false, "", 3);
            write_file(m.t->memo_name, b.bytes());
            for (int r = 0; r < 3; ++r) {
                m.load(r);
                m.set_pointer(1, text_pointer(blocks[r]));
                ASSERT_EQ(view_write(m.t, r), 1);
            }
            const std::string before = read_file(m.t->memo_name);
            record_window_drop(m.t);
            io_fault_arm(n, plan.mask, plan.kind);
            int result = memo_pack(m.t);
            const bool hit = io_fault_hit();
            io_fault_clear();
            memo_close(m.t);
            record_window_drop(m.t);
            EXPECT_EQ(memos_of(m), texts);
            if (result == 1) {
                packed = true;
                EXPECT_EQ(read_file(backup_of(m.t->memo_name)), before);
                EXPECT_LT(read_file(m.t->memo_name).size(), before.size());
            } else {
                EXPECT_EQ(read_file(m.t->memo_name), before);
                // The failure was noted for the command to report.
                Session s;
                testing::internal::CaptureStdout();
                EXPECT_EQ(table_report_write_failure(s.engine, m.t, "Pack"), 1);
                EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Write failed: ", 0), 0u);
            }
            // No temporary file is left behind.
            int files = 0;
            for (const auto& e : std::filesystem::directory_iterator(m.dir.path())) files += e.is_regular_file();
            EXPECT_EQ(files, result ? 3 : (std::filesystem::exists(backup_of(m.t->memo_name)) ? 3 : 2));
            if (!hit) {
                EXPECT_EQ(result, 1);
                break;
            }
        }
        EXPECT_TRUE(packed) << plan.label(n);
        EXPECT_GT(n, 1) << "no failure was injected: " << plan.label(0);
    }
    // The first rename failing changes nothing either.
    MemoTable m(0xF5, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}});
    ASSERT_EQ(memo_create(m.path.c_str(), KIND_FOX, 64), 1);
    ASSERT_EQ(memo_write_text(m.t, 1, "text"), 1);
    ASSERT_EQ(view_write(m.t, 0), 1);
    const std::string before = read_file(m.t->memo_name);
    io_fault_arm(0, IO_FAULT_RENAME);
    EXPECT_EQ(memo_pack(m.t), 0);
    io_fault_clear();
    EXPECT_EQ(read_file(m.t->memo_name), before);
    EXPECT_EQ(memos_of(m), std::vector<std::string>{"text"});
}

namespace {

// Heap in use, sampled at every read and write of the engine.
size_t heap_peak = 0;
size_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}
ssize_t sampling_pread(int fd, void* buf, size_t n, off_t offset) {
    heap_peak = std::max(heap_peak, heap_in_use());
    return io_posix.pread(fd, buf, n, offset);
}
ssize_t sampling_pwrite(int fd, const void* buf, size_t n, off_t offset) {
    heap_peak = std::max(heap_peak, heap_in_use());
    return io_posix.pwrite(fd, buf, n, offset);
}

}  // namespace

// Memo fields without a pointer (of width 0 here) cost PACK nothing: the new
// pointers it keeps in memory are those of the fields that hold one, so a
// small table of many such fields cannot make it allocate gigabytes.
TEST(MemoPack, MemoryFollowsThePointersNotTheMemoFields) {
    std::vector<DbfField> fields = {{"NOTES", 'M', 10, 0}};
    for (int i = 0; i < 2000; ++i) {
        std::string name = "Z";
        name += std::to_string(i);
        fields.push_back({name, 'M', 0, 0});
    }
    MemoTable m(0xF5, fields, false, "", 5000);
    MemoBuilder b(MemoFormat::Fox, 64);
    b.add("dead");
    const uint32_t block = b.add("kept");
    write_file(m.t->memo_name, b.bytes());
    m.set_pointer(0, text_pointer(block));
    ASSERT_EQ(view_write(m.t, 0), 1);
    const size_t base = heap_in_use();
    heap_peak = base;
    io.pread = sampling_pread;
    io.pwrite = sampling_pwrite;
    const int result = memo_pack(m.t);
    io = io_posix;
    ASSERT_EQ(result, 1);
    EXPECT_LT(heap_peak - base, size_t{4} << 20);  // 5000 records of 2001 pointers: 80 MB
    m.load(0);
    EXPECT_EQ(m.pointer(0), text_pointer(8));
    std::string out;
    ASSERT_EQ(memo_read(m.t, 0, out), 1);
    EXPECT_EQ(out, "kept");
}

// A memo "file" that is no file (a link to /dev/zero) is not packed: it is
// never read forever, and never replaced.
TEST(MemoPack, AMemoFileThatIsADeviceIsNotPacked) {
    if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
    MemoTable m(0x83, {{"ID", 'C', 2, 0}, {"NOTES", 'M', 10, 0}}, false, "1          1");
    std::filesystem::create_symlink("/dev/zero", m.t->memo_name);
    EXPECT_EQ(memo_pack(m.t), 0);
    m.load(0);
    EXPECT_EQ(m.pointer(1), "         1");
    EXPECT_TRUE(std::filesystem::is_symlink(m.t->memo_name));
    EXPECT_FALSE(std::filesystem::exists(backup_of(m.t->memo_name)));
}

// PACK of the records and the memos together, with a call of the I/O seam
// failing (alone, or with every call after it; or a write cut short): after
// the next open the table and its memo file are both old or both packed, a
// run that reports no failure packed both, and every live record reads its
// own memo.
TEST(MemoPack, PackingRecordsAndMemosTogetherUnderEveryFault) {
    MemoBuilder mb(MemoFormat::Fox, 64);
    DbfBuilder b(0xF5);
    b.field("ID", 'C', 2).field("NOTES", 'M', 10);
    b.record({"a", text_pointer(mb.add("first memo"))});
    b.deleted_record({"b", text_pointer(mb.add(std::string(200, 'b')))});
    b.record({"c", text_pointer(mb.add("third memo"))});
    TempDir ref;
    write_file(ref / "t.dbf", b.bytes());
    write_file(ref / "t.fpt", mb.bytes());
    ASSERT_EQ(run_quiltab({"t.dbf", "/pack"}, ref.path()).status, 0);
    const std::string packed = read_file(ref / "t.dbf").substr(32), packed_memo = read_file(ref / "t.fpt");
    ASSERT_LT(packed_memo.size(), mb.bytes().size());
    int failures = 0;
    for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
        for (long n = 0; n < 300; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_file(d / "t.dbf", b.bytes());
            write_file(d / "t.fpt", mb.bytes());
            Session s;
            s.table = table_open((d / "t.dbf").c_str(), 0);
            ASSERT_NE(s.table, nullptr);
            io_write_failed_clear(s.engine);
            testing::internal::CaptureStdout();
            io_fault_arm(n, plan.mask, plan.kind);
            cli_dispatch(s, "pack");
            const bool hit = io_fault_hit();
            io_fault_clear();
            const std::string out = testing::internal::GetCapturedStdout();
            const bool failed = io_write_failed(s.engine);
            io_write_failed_clear(s.engine);
            table_free(s.table);
            s.table = nullptr;
            failures += failed;
            // The next open finishes an exchange left half way.
            Table* t = table_open((d / "t.dbf").c_str(), 1);
            ASSERT_NE(t, nullptr);
            const std::string table = read_file(d / "t.dbf").substr(32), memo = read_file(d / "t.fpt");
            const bool old = table == b.bytes().substr(32) && memo == mb.bytes();
            const bool whole = table == packed && memo == packed_memo;
            EXPECT_TRUE(old || whole) << out;
            if (!failed) {
                EXPECT_TRUE(whole) << out;
            }
            std::vector<std::string> live;
            for (uint32_t r = 0; r < table_record_count(t); ++r) {
                ASSERT_EQ(view_read(t, r), 1);
                if (t->record_buffer[0] == '*') continue;
                std::string text;
                memo_read(t, 1, text);
                live.push_back(text);
            }
            EXPECT_EQ(live, (std::vector<std::string>{"first memo", "third memo"}));
            table_free(t);
            if (!hit) {
                EXPECT_FALSE(failed) << out;
                break;
            }
        }
    }
    EXPECT_GT(failures, 5);
}
