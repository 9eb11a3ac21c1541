// Memo files: the four formats, pointer forms, block arithmetic, damaged
// files, creation, and the memo file kept open for one command.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>

#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/memo_test.h"
#include "table/io.h"
#include "table/memo.h"
#include "table/table.h"

namespace {

const MemoCase FORMATS[] = {
    {"dBaseIII", 0x83, MemoFormat::Db3, KIND_DB3},
    {"dBaseIV", 0x8B, MemoFormat::Db4, KIND_DB4},
    {"FoxPro", 0xF5, MemoFormat::Fox, KIND_FOX},
    {"SIx", 0xE5, MemoFormat::Six, KIND_SMT},
};

// What a format gives back for a written text: dBase III memos end at the
// first 0x1A, and their text at the first zero byte.
std::string readable(MemoFormat f, const std::string& s) {
    if (f != MemoFormat::Db3) return s;
    std::string r = s.substr(0, s.find('\x1A'));
    return r.substr(0, r.find('\0'));
}

std::string file_bytes(Table* t) { return read_file(t->memo_name); }

}  // namespace

TEST(MemoRoundTrip, EveryFormatGivesBackWhatWasWritten) {
    const std::string texts[] = {
        "x",
        "first line\r\nsecond line",
        std::string(503, 'a'),  // with the block header exactly one 512-byte block in dBase IV and FoxPro
        std::string(511, 'b'),  // with the 0x1A exactly one dBase III block
        std::string(512, 'c'),
        std::string(3000, 'd') + "end",
        std::string("zero\0inside", 11),
        "sub\x1A" "stitute",
    };
    for (const MemoCase& c : FORMATS) {
        SCOPED_TRACE(c.name);
        MemoTable m(c.version, {{"ID", 'C', 4, 0}, {"NOTES", 'M', 10, 0}});
        ASSERT_EQ(memo_create(m.path.c_str(), c.kind, 64), 1);
        std::vector<std::string> pointers;
        for (const std::string& s : texts) {
            ASSERT_EQ(memo_write(m.t, 1, s.data(), s.size()), 1);
            pointers.push_back(m.pointer(1));
        }
        memo_close(m.t);
        for (size_t i = 0; i < pointers.size(); ++i) {
            SCOPED_TRACE(i);
            m.set_pointer(1, pointers[i]);
            std::string out;
            ASSERT_EQ(memo_read(m.t, 1, out), 1);
            EXPECT_EQ(out, readable(c.format, texts[i]));
            int text_found = memo_read_text(m.t, 1, out);
            if (c.format == MemoFormat::Six) {
                EXPECT_EQ(text_found, 0);
            } else {
                EXPECT_EQ(text_found, 1);
                EXPECT_EQ(out, readable(c.format, texts[i]).substr(0, texts[i].find('\0')));
            }
        }
        // Empty contents store nothing.
        const std::string before = file_bytes(m.t);
        const std::string pointer = m.pointer(1);
        EXPECT_EQ(memo_write(m.t, 1, "", 0), 0);
        EXPECT_EQ(memo_write_text(m.t, 1, ""), 0);
        memo_close(m.t);
        EXPECT_EQ(file_bytes(m.t), before);
        EXPECT_EQ(m.pointer(1), pointer);
    }
}

TEST(MemoPointer, EachFormOfPointerIsWrittenAndReadBack) {
    struct Case {
        const char* name;
        unsigned char version;
        bool level7;
        char type;
        int width;
        int kind;
        int block_size;
        std::string pointer;  // after writing "hello" into the new memo file
    } cases[] = {
        {"dBaseIII text", 0x83, false, 'M', 10, KIND_DB3, 512, "         1"},
        {"FoxPro text", 0xF5, false, 'M', 10, KIND_FOX, 64, "         8"},
        {"dBaseIV binary field", 0x8B, false, 'B', 10, KIND_DB4, 512, "         1"},
        {"Visual FoxPro 4 bytes", 0x30, false, 'M', 4, KIND_VFP, 64, le32(8)},
        {"level 7, 4 bytes", 0x8C, true, 'M', 4, KIND_DB7, 1024, std::string("\x80\0\0\x01", 4)},
        {"level 7 text", 0x8C, true, 'M', 10, KIND_DB7, 512, "         1"},
        {"SIx", 0xE5, false, 'M', 10, KIND_SMT, 32, six_pointer(5, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoTable m(c.version, {{"ID", 'C', 3, 0}, {"NOTES", c.type, c.width, 0}}, c.level7);
        ASSERT_EQ(memo_create(m.path.c_str(), c.kind, c.block_size), 1);
        ASSERT_EQ(memo_write_text(m.t, 1, "hello"), 1);
        EXPECT_EQ(m.pointer(1), c.pointer);
        std::string out;
        ASSERT_EQ(memo_read(m.t, 1, out), 1);
        EXPECT_EQ(out, "hello");
    }
}

// The block arithmetic of appending: where a memo goes, what the block
// header holds and how far the next free block moves.
TEST(MemoAppend, BlockArithmetic) {
    struct Case {
        const char* name;
        MemoCase format;
        uint32_t block_size;
        size_t length;
        uint32_t offset;     // where the memo's block starts
        std::string stored;  // bytes at the offset before the memo bytes
        size_t trailer;      // bytes after the memo bytes (the 0x1A)
        uint32_t next_free;
    } cases[] = {
        {"dBase III, 1 byte", FORMATS[0], 512, 1, 512, "", 1, 2},
        {"dBase III, 511 bytes fill one block", FORMATS[0], 512, 511, 512, "", 1, 2},
        {"dBase III, 512 bytes spill the terminator", FORMATS[0], 512, 512, 512, "", 1, 3},
        {"dBase IV, 120 bytes in one block", FORMATS[1], 512, 120, 512, std::string("\xFF\xFF\x08\x00\x80\0\0\0", 8), 0,
         2},
        {"dBase IV, 505 bytes take two", FORMATS[1], 512, 505, 512, std::string("\xFF\xFF\x08\x00", 4) + le32(513), 0,
         3},
        {"FoxPro, 120 bytes in blocks of 64", FORMATS[2], 64, 120, 512, be32(1) + be32(120), 0, 10},
        {"SIx, 300 bytes in blocks of 128", FORMATS[3], 128, 300, 512, "", 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoTable m(c.format.version, {{"NOTES", 'M', 10, 0}});
        write_file(m.t->memo_name, MemoBuilder(c.format.format, c.block_size).bytes());
        const std::string memo(c.length, 'm');
        ASSERT_EQ(memo_write(m.t, 0, memo.data(), memo.size()), 1);
        memo_close(m.t);
        const std::string file = file_bytes(m.t);
        ASSERT_EQ(file.size(), c.offset + c.stored.size() + c.length + c.trailer);
        EXPECT_EQ(file.substr(c.offset, c.stored.size()), c.stored);
        EXPECT_EQ(file.substr(c.offset + c.stored.size(), c.length), memo);
        if (c.trailer) {
            EXPECT_EQ(file.back(), '\x1A');
        }
        EXPECT_EQ(file.substr(0, 4), c.format.format == MemoFormat::Fox ? be32(c.next_free) : le32(c.next_free));
        const uint32_t block = c.offset / c.block_size;
        EXPECT_EQ(m.pointer(0), c.format.format == MemoFormat::Six ? six_pointer(static_cast<uint32_t>(c.length), block)
                                                                   : text_pointer(block));
    }
}

// Files written by other tools: memos padded to whole blocks, dBase III memos
// ended by two 0x1A bytes, FoxPro blocks of other types.
TEST(MemoRead, FilesWrittenElsewhere) {
    for (const MemoCase& c : FORMATS) {
        SCOPED_TRACE(c.name);
        MemoBuilder b(c.format, 64);
        const std::string texts[] = {"short", std::string(2000, 'L') + "!", "tail"};
        std::vector<uint32_t> blocks;
        for (const std::string& s : texts) blocks.push_back(b.add(s));
        MemoTable m(c.version, {{"NOTES", 'M', 10, 0}});
        write_file(m.t->memo_name, b.bytes());
        for (size_t i = 0; i < blocks.size(); ++i) {
            m.set_pointer(0, c.format == MemoFormat::Six
                                 ? six_pointer(static_cast<uint32_t>(texts[i].size()), blocks[i])
                                 : text_pointer(blocks[i]));
            std::string out;
            ASSERT_EQ(memo_read(m.t, 0, out), 1);
            EXPECT_EQ(out, texts[i]);
        }
    }
    // FoxPro picture (type 0) and object (type 2) blocks read as well.
    MemoBuilder fox(MemoFormat::Fox, 64);
    uint32_t picture = fox.add_raw(be32(0) + be32(3) + "PIC");
    uint32_t object = fox.add_raw(be32(2) + be32(3) + "OBJ");
    MemoTable m(0xF5, {{"NOTES", 'G', 10, 0}});
    write_file(m.t->memo_name, fox.bytes());
    std::string out;
    m.set_pointer(0, text_pointer(picture));
    EXPECT_EQ(memo_read(m.t, 0, out), 1);
    EXPECT_EQ(out, "PIC");
    m.set_pointer(0, text_pointer(object));
    EXPECT_EQ(memo_read(m.t, 0, out), 1);
    EXPECT_EQ(out, "OBJ");
}

// Damaged memo files and pointers: what the file really holds, or none.
TEST(MemoRead, DamagedFilesAndPointers) {
    const std::string fox_header = MemoBuilder(MemoFormat::Fox, 64).bytes();
    const std::string db4_header = MemoBuilder(MemoFormat::Db4, 512).bytes();
    const std::string six_header = MemoBuilder(MemoFormat::Six, 64).bytes();
    std::string fox_bs0 = fox_header + be32(1) + be32(2) + "ab";
    patch(fox_bs0, 6, std::string(2, '\0'));
    std::string db4_bs0 = db4_header + std::string("\xFF\xFF\x08\x00", 4) + le32(10) + "ab";
    patch(db4_bs0, 20, std::string(2, '\0'));
    struct Case {
        const char* name;
        MemoCase format;
        std::string memo_file;  // empty: no memo file
        std::string pointer;
        int found;
        std::string text;
    } cases[] = {
        {"no memo file", FORMATS[2], "", text_pointer(8), 0, ""},
        {"block 0", FORMATS[2], fox_header + be32(1) + be32(2) + "ab", text_pointer(0), 0, ""},
        {"blank pointer", FORMATS[0], std::string(512, '\0') + "abc\x1A", "          ", 0, ""},
        {"pointer that is no number", FORMATS[0], std::string(512, '\0') + "abc\x1A", "abc       ", 0, ""},
        {"negative pointer", FORMATS[0], std::string(512, '\0') + "abc\x1A", "        -1", 0, ""},
        {"pointer beyond 32 bits", FORMATS[0], std::string(512, '\0') + "abc\x1A", "      1e30", 0, ""},
        {"dBase III past the end", FORMATS[0], std::string(512, '\0') + "abc\x1A", text_pointer(2), 0, ""},
        {"dBase III without terminator", FORMATS[0], std::string(512, '\0') + "abc", text_pointer(1), 1, "abc"},
        {"dBase III longer than 65535 bytes", FORMATS[0], std::string(512, '\0') + std::string(70000, 'z'),
         text_pointer(1), 1, std::string(65535, 'z')},
        {"FoxPro past the end", FORMATS[2], fox_header + be32(1) + be32(2) + "ab", text_pointer(9), 0, ""},
        {"FoxPro block header cut short", FORMATS[2], fox_header + be32(1), text_pointer(8), 0, ""},
        {"FoxPro length beyond the file", FORMATS[2], fox_header + be32(1) + be32(0xFFFFFFF0) + "abc", text_pointer(8),
         1, "abc"},
        {"FoxPro length a little beyond the file", FORMATS[2], fox_header + be32(1) + be32(100) + "abc",
         text_pointer(8), 1, "abc"},
        {"FoxPro data past the end", FORMATS[2], fox_header + be32(1) + be32(100), text_pointer(8), 0, ""},
        {"FoxPro long memo cut short by the file", FORMATS[2], fox_header + be32(1) + be32(100000) + std::string(6000, 'c'),
         text_pointer(8), 1, std::string(6000, 'c')},
        {"FoxPro type 256", FORMATS[2], fox_header + be32(256) + be32(2) + "ab", text_pointer(8), 0, ""},
        {"FoxPro block size 0", FORMATS[2], fox_bs0, text_pointer(8), 0, ""},
        {"FoxPro header cut short", FORMATS[2], std::string("\0\0\0\x08\0\0", 6), text_pointer(8), 0, ""},
        {"dBase IV without block mark", FORMATS[1], db4_header + std::string("\xFF\xFF\x00\x00", 4) + le32(10) + "ab",
         text_pointer(1), 0, ""},
        {"dBase IV length below 8", FORMATS[1], db4_header + std::string("\xFF\xFF\x08\x00", 4) + le32(7) + "ab",
         text_pointer(1), 0, ""},
        {"dBase IV length beyond the file", FORMATS[1],
         db4_header + std::string("\xFF\xFF\x08\x00", 4) + le32(0xFFFFFFFF) + "ab", text_pointer(1), 1, "ab"},
        {"dBase IV block size 0", FORMATS[1], db4_bs0, text_pointer(1), 0, ""},
        {"SIx length beyond the file", FORMATS[3], six_header + "abc", six_pointer(0x7FFFFFFF, 8), 1, "abc"},
        {"SIx past the end", FORMATS[3], six_header + "abc", six_pointer(3, 9), 0, ""},
        {"SIx all-zero pointer", FORMATS[3], six_header + "abc", six_pointer(0, 0), 1, ""},
        {"SIx header cut short", FORMATS[3], "abcdefghij", six_pointer(3, 0), 1, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoTable m(c.format.version, {{"NOTES", 'M', 10, 0}});
        if (!c.memo_file.empty()) write_file(m.t->memo_name, c.memo_file);
        m.set_pointer(0, c.pointer);
        std::string out = "left over";
        EXPECT_EQ(memo_read(m.t, 0, out), c.found);
        EXPECT_EQ(out, c.text);
    }
}

// A next-free-block number that would put a memo over the header or over
// memos already in the file: the memo goes after the end of the file instead.
// Numbers the pointers cannot hold: nothing is written.
TEST(MemoAppend, NeverWritesOverTheHeaderOrExistingMemos) {
    MemoBuilder used(MemoFormat::Fox, 64);
    used.add("first memo");
    used.add(std::string(100, 's'));
    const std::string used_file = used.bytes();  // next free 8 + 1 + 2 = 11
    std::string six_bs0 = MemoBuilder(MemoFormat::Six, 64).bytes();
    patch(six_bs0, 4, std::string(2, '\0'));
    struct Case {
        const char* name;
        MemoCase format;
        std::string memo_file;
        uint32_t next_free;
        int width;
        int written;
        uint32_t block;  // where the memo went
    } cases[] = {
        {"next free 0", FORMATS[2], MemoBuilder(MemoFormat::Fox, 64).bytes(), 0, 10, 1, 8},
        {"next free inside the header", FORMATS[2], MemoBuilder(MemoFormat::Fox, 64).bytes(), 3, 10, 1,
         8},
        {"next free inside existing memos", FORMATS[2], used_file, 9, 10, 1, 11},
        // The file ends three bytes into block 11: the memo goes to block 12.
        {"file ends inside a block", FORMATS[2], used_file + "end", 9, 10, 1, 12},
        {"dBase IV file ends inside a block", FORMATS[1], MemoBuilder(MemoFormat::Db4, 64).bytes() + "x", 0, 10, 1,
         9},
        {"dBase III next free 0", FORMATS[0], MemoBuilder(MemoFormat::Db3).bytes(), 0, 10, 1, 1},
        {"next free past the end is kept", FORMATS[2], MemoBuilder(MemoFormat::Fox, 64).bytes(), 20,
         10, 1, 20},
        {"block size 0", FORMATS[3], six_bs0, 8, 10, 0, 0},
        {"blocks beyond 32 bits", FORMATS[2], MemoBuilder(MemoFormat::Fox, 64).bytes(), 0xFFFFFFFF,
         10, 0, 0},
        {"block number wider than the pointer", FORMATS[2], MemoBuilder(MemoFormat::Fox, 64).bytes(), 100,
         2, 0, 0},
        {"header cut short", FORMATS[1], std::string(20, '\0'), 1, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoTable m(c.format.version, {{"N", 'M', c.width, 0}});
        std::string file = c.memo_file;
        if (file.size() >= 4)
            patch(file, 0, c.format.format == MemoFormat::Fox ? be32(c.next_free) : le32(c.next_free));
        write_file(m.t->memo_name, file);
        const std::string pointer = m.pointer(0);
        const std::string memo = "new memo";
        ASSERT_EQ(memo_write(m.t, 0, memo.data(), memo.size()), c.written);
        memo_close(m.t);
        const std::string after = file_bytes(m.t);
        if (!c.written) {
            EXPECT_EQ(after, file);
            EXPECT_EQ(m.pointer(0), pointer);
            continue;
        }
        EXPECT_EQ(after.substr(4, file.size() - 4), file.substr(4)) << "existing bytes changed";
        std::string out;
        ASSERT_EQ(memo_read(m.t, 0, out), 1);
        EXPECT_EQ(out, memo);
        EXPECT_EQ(std::stoul(m.pointer(0)), c.block);
    }
}

TEST(MemoCreate, EmptyFilesOfEveryKind) {
    auto header = [](size_t size, std::initializer_list<std::pair<size_t, std::string>> parts) {
        std::string h(size, '\0');
        for (const auto& p : parts) patch(h, p.first, p.second);
        return h;
    };
    const std::string db4_mark("\x02\x01", 2);
    struct Case {
        const char* name;
        int kind;
        int block_size;
        const char* extension;
        std::string bytes;
    } cases[] = {
        {"dBase III ignores the block size", KIND_DB3, 64, ".dbt", header(512, {{0, le32(1)}})},
        {"dBase IV", KIND_DB4, 512, ".dbt", header(512, {{0, le32(1)}, {18, db4_mark}, {20, le16(512)}})},
        {"dBase 7, blocks above 512", KIND_DB7, 1024, ".dbt",
         header(1024, {{0, le32(1)}, {18, db4_mark}, {20, le16(1024)}})},
        {"FoxPro, blocks of 128", KIND_FOX, 128, ".fpt",
         header(512, {{0, be32(4)}, {6, std::string("\0\x80", 2)}})},
        {"Visual FoxPro, blocks of 64", KIND_VFP, 64, ".fpt",
         header(512, {{0, be32(8)}, {6, std::string("\0\x40", 2)}})},
        {"block size 0 means 512", KIND_FOX, 0, ".fpt", header(512, {{0, be32(1)}, {6, std::string("\x02\0", 2)}})},
        {"block size not dividing 512 starts after the header", KIND_FOX, 100, ".fpt",
         header(512, {{0, be32(6)}, {6, std::string("\0\x64", 2)}})},
        {"SIx", KIND_SMT, 32, ".smt",
         header(512, {{0, le32(16)}, {4, le16(32)}, {6, std::string("SIxMemo\0", 8)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        ASSERT_EQ(memo_create((d / "t.dbf").c_str(), c.kind, c.block_size), 1);
        EXPECT_EQ(read_file(d / (std::string("t") + c.extension)), c.bytes);
    }
    TempDir d;
    EXPECT_EQ(memo_create((d / "t.dbf").c_str(), KIND_FOX, 70000), 0);
    EXPECT_EQ(memo_create((d / "t.dbf").c_str(), KIND_FOX, -1), 0);
    EXPECT_FALSE(std::filesystem::exists(d / "t.fpt"));
    EXPECT_EQ(memo_create((d / "missing" / "t.dbf").c_str(), KIND_FOX, 64), 0);
    // A file that cannot be written in full.
    io_fault_arm(0, IO_FAULT_WRITE);
    EXPECT_EQ(memo_create((d / "t.dbf").c_str(), KIND_FOX, 64), 0);
    io_fault_clear();
}

// The slot memo_buffer is cleared once the memo file has been looked up.
TEST(MemoRead, ParkedMemoIsDroppedOnceTheFileIsLookedUp) {
    MemoBuilder b(MemoFormat::Fox, 64);
    uint32_t block = b.add("memo");
    MemoTable m(0xF5, {{"NOTES", 'M', 10, 0}});
    std::string out;
    auto park = [&] {
        m.t->memo_buffer = "parked";
        m.t->memo_buffer_set = true;
    };
    park();
    m.set_pointer(0, text_pointer(block));
    EXPECT_EQ(memo_read(m.t, 0, out), 0);  // no memo file yet
    EXPECT_TRUE(m.t->memo_buffer_set);
    memo_close(m.t);
    write_file(m.t->memo_name, b.bytes());
    m.set_pointer(0, text_pointer(0));
    EXPECT_EQ(memo_read(m.t, 0, out), 0);  // no memo: the file is not looked up
    EXPECT_EQ(m.t->memo_buffer, "parked");
    m.set_pointer(0, text_pointer(40));
    EXPECT_EQ(memo_read(m.t, 0, out), 0);  // looked up, nothing there
    EXPECT_FALSE(m.t->memo_buffer_set);
    EXPECT_EQ(m.t->memo_buffer, "");
    park();
    m.set_pointer(0, text_pointer(block));
    EXPECT_EQ(memo_read_text(m.t, 0, out), 1);
    EXPECT_FALSE(m.t->memo_buffer_set);
    EXPECT_EQ(out, "memo");
}

namespace {

int opens = 0;
int counting_open(const char* path, int flags, int mode) {
    ++opens;
    return io_posix.open(path, flags, mode);
}

}  // namespace

// The memo file is opened on first use and kept until memo_close; what one
// Table writes, another Table on the same file reads at once.
TEST(MemoFile, OpenedOncePerCommand) {
    MemoTable a(0xF5, {{"NOTES", 'M', 10, 0}});
    ASSERT_EQ(memo_create(a.path.c_str(), KIND_FOX, 64), 1);
    Table* b = table_open(a.path.c_str(), 0);
    ASSERT_NE(b, nullptr);
    opens = 0;
    io.open = counting_open;
    std::string out;
    ASSERT_EQ(memo_write_text(a.t, 0, "one"), 1);
    const std::string one = a.pointer(0);
    ASSERT_EQ(memo_write_text(a.t, 0, "two"), 1);
    EXPECT_EQ(memo_read(a.t, 0, out), 1);
    EXPECT_EQ(opens, 1);
    EXPECT_GT(a.t->memo_fd, 0);
    // b opens the same file once and sees both memos; a's next append follows them.
    std::memcpy(b->record_buffer.data() + 1, one.data(), 10);
    EXPECT_EQ(memo_read(b, 0, out), 1);
    EXPECT_EQ(out, "one");
    ASSERT_EQ(memo_write_text(b, 0, "three"), 1);
    EXPECT_EQ(memo_write_text(a.t, 0, "four"), 1);
    EXPECT_EQ(opens, 2);
    std::memcpy(b->record_buffer.data() + 1, a.pointer(0).data(), 10);
    EXPECT_EQ(memo_read(b, 0, out), 1);
    EXPECT_EQ(out, "four");
    memo_close(a.t);
    EXPECT_EQ(a.t->memo_fd, 0);
    EXPECT_EQ(memo_read(a.t, 0, out), 1);
    EXPECT_EQ(opens, 3);
    table_free(b);

    // A memo file that cannot be opened is tried once per command.
    std::filesystem::remove(a.t->memo_name);
    memo_close(a.t);
    opens = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(memo_read(a.t, 0, out), 0);
    EXPECT_EQ(memo_write_text(a.t, 0, "x"), 0);
    EXPECT_EQ(opens, 2);  // read-write, then read-only
    memo_close(a.t);
    EXPECT_EQ(a.t->memo_fd, 0);
    io.open = io_posix.open;
}

namespace {

int file_calls = 0;
ssize_t counting_pread(int fd, void* buf, size_t n, off_t offset) {
    ++file_calls;
    return io_posix.pread(fd, buf, n, offset);
}
off_t counting_lseek(int fd, off_t offset, int whence) {
    ++file_calls;
    return io_posix.lseek(fd, offset, whence);
}

}  // namespace

// Once the memo file is open, a memo costs one positioned read (two when it
// is longer than the first read), in every format: the header is not read
// again for every memo, nor the block header on its own.
TEST(MemoFile, OneReadPerMemo) {
    const std::string texts[] = {"short", std::string(3000, 'm'), std::string(20000, 'L')};
    for (const MemoCase& c : FORMATS) {
        SCOPED_TRACE(c.name);
        MemoBuilder b(c.format, 64);
        std::vector<std::string> pointers;
        for (const std::string& s : texts) {
            uint32_t block = b.add(s);
            pointers.push_back(c.format == MemoFormat::Six ? six_pointer(static_cast<uint32_t>(s.size()), block)
                                                           : text_pointer(block));
        }
        b.add(std::string(70000, 'p'));  // no memo read here ends at the end of the file
        MemoTable m(c.version, {{"NOTES", 'M', 10, 0}});
        write_file(m.t->memo_name, b.bytes());
        std::string out;
        m.set_pointer(0, pointers[0]);
        ASSERT_EQ(memo_read(m.t, 0, out), 1);  // opens the file and reads its header
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < pointers.size(); ++i) {
                SCOPED_TRACE(i);
                m.set_pointer(0, pointers[i]);
                file_calls = 0;
                io.pread = counting_pread;
                io.lseek = counting_lseek;
                int found = memo_read(m.t, 0, out);
                io = io_posix;
                ASSERT_EQ(found, 1);
                EXPECT_EQ(out, texts[i]);
                EXPECT_LE(file_calls, texts[i].size() < 4000 || c.format == MemoFormat::Six ? 1 : 2);
            }
        }
        memo_close(m.t);
    }
}

// The memos of a pass in file order come through the memo file's read-ahead
// window: a few reads for thousands of memos, a memo larger than the window
// read whole, and a memo appended in the same command read back at once.
TEST(MemoFile, PassThroughTheReadAheadWindow) {
    for (const MemoCase& c : FORMATS) {
        SCOPED_TRACE(c.name);
        MemoBuilder b(c.format, 64);
        std::vector<std::string> texts, pointers;
        for (int i = 0; i < 6000; ++i) {
            std::string s = "memo " + std::to_string(i) + std::string(static_cast<size_t>(i % 700), 'x');
            if (i == 3000) s = std::string(600000, 'B');  // more than a quarter window
            const uint32_t block = b.add(s);
            texts.push_back(s);
            pointers.push_back(c.format == MemoFormat::Six ? six_pointer(static_cast<uint32_t>(s.size()), block)
                                                           : text_pointer(block));
        }
        MemoTable m(c.version, {{"NOTES", 'M', 10, 0}});
        write_file(m.t->memo_name, b.bytes());
        std::string out;
        file_calls = 0;
        io.pread = counting_pread;
        io.lseek = counting_lseek;
        for (size_t i = 0; i < texts.size(); ++i) {
            m.set_pointer(0, pointers[i]);
            ASSERT_EQ(memo_read(m.t, 0, out), 1) << i;
            std::string want = readable(c.format, texts[i]);
            if (c.format == MemoFormat::Db3) want.resize(std::min<size_t>(want.size(), 65535));  // the dBase III limit
            ASSERT_TRUE(out == want) << i << ": " << out.size() << " bytes";
        }
        io = io_posix;
        EXPECT_LE(file_calls, 12);  // about 3.4 MB of memos
        // An appended memo reads back through the same open file.
        ASSERT_EQ(memo_write_text(m.t, 0, "appended"), 1);
        ASSERT_EQ(memo_read(m.t, 0, out), 1);
        EXPECT_EQ(out, "appended");
        m.set_pointer(0, pointers[5999]);
        ASSERT_EQ(memo_read(m.t, 0, out), 1);
        EXPECT_EQ(out, readable(c.format, texts[5999]));
        memo_close(m.t);
    }
}
