// Appending another table ("+other.dbf"): every value crossing from each
// source type into each target type in every date mode, memos between every
// two memo formats, the end-to-end behaviour on the exact bytes of both
// tables, and a full disk part way through.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/dispatch.h"
#include "commands/append.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace fs = std::filesystem;

namespace {

// A binary date-time: day number and milliseconds.
std::string dt(uint32_t day, uint32_t ms) { return le32(day) + le32(ms); }

// For a crossing whose result does not depend on the date mode: the same bytes are expected in all
// four.
std::array<std::string, 4> all(const std::string& s) { return {s, s, s, s}; }

// The current table open in process, in a date mode, for one command.
struct Current {
    Session s;
    Table* t;
    Current(const fs::path& path, int mode) {
        t = table_open(path.c_str(), 0, &s.engine);
        if (t) t->settings.date_mode = mode;
        s.table = t;
    }
    ~Current() {
        table_free(t);
        s.table = nullptr;
    }
    std::string field(uint32_t r, int i) {
        view_read(t, r);
        return std::string(reinterpret_cast<const char*>(t->record_buffer.data()) + t->fields[i].offset,
                           static_cast<size_t>(field_width(t, i)));
    }
    std::string memo(uint32_t r, int i) {
        view_read(t, r);
        std::string out;
        memo_read(t, i, out);
        return out;
    }
};

// Type, length and decimals in the order DbfBuilder::field takes them.
struct FieldType {
    char type;
    int length;
    int decimals;
};

// One value on its way from a source type to a target type. cross builds both tables from it, and
// its result is compared with expected[mode].
struct Crossing {
    const char* what;
    FieldType from;
    std::string stored;  // the source field's bytes; for a memo field its content (empty: no memo)
    FieldType to;
    std::array<std::string, 4> expected;  // the target's bytes (a memo: its content), by date mode
};

// One record with field V of the case's source type appended, in process,
// to a table whose field V has the target type (Visual FoxPro tables, whose
// memo fields hold 4-byte pointers).
std::string cross(const Crossing& c, int mode) {
    TempDir d;
    DbfBuilder src(0x30);
    src.field("V", c.from.type, c.from.length, c.from.decimals);
    std::string raw = c.stored;
    if (c.from.type == 'M') {
        MemoBuilder m(MemoFormat::Fox, 64);
        raw = c.stored.empty() ? le32(0) : le32(m.add(c.stored));
        write_file(d / "src.fpt", m.bytes());
    }
    src.raw_record(raw);
    write_file(d / "src.dbf", src.bytes());
    DbfBuilder dst(0x30);
    dst.field("V", c.to.type, c.to.length, c.to.decimals);
    write_file(d / "dst.dbf", dst.bytes());
    if (c.to.type == 'M') memo_create((d / "dst.dbf").c_str(), KIND_VFP, 64);
    Current cur(d / "dst.dbf", mode);
    if (!cur.t) return "<target does not open>";
    cmd_append_from(cur.s, (d / "src.dbf").c_str());
    if (table_record_count(cur.t) != 1) return "<no record appended>";
    return c.to.type == 'M' ? cur.memo(0, 0) : cur.field(0, 0);
}

}  // namespace

// Runs every crossing in each of the four date modes, with new tables each time, so that a case
// expecting the same bytes throughout also proves that the mode does not touch it.
TEST(AppendFrom, EachSourceTypeCrossesIntoEachTargetTypeInEveryDateMode) {
    // The milliseconds count from midnight: 12 * 3600000 + 30 * 60000 + 15 * 1000 = 45015000.
    const std::string noon = dt(2451545, 45015000);  // 1 January 2000, 12:30:15
    // Date texts by mode are 0 the bare digits, 1 day.month.year, 2 month.day.year and 3
    // year.month.day. 31 December tells modes 1 and 2 apart, while 1 January reads the same in
    // both. A Y value is an integer of ten-thousandths, so -3.25 is stored as -32500 and 12345
    // reads as 1.2345. A number too wide for its field leaves it blank instead of cutting digits.
    const Crossing cases[] = {
        // Character sources: the text, blanks kept, and atof of it.
        {"C into a shorter C is cut", {'C', 30, 0}, "Widget with a long name here", {'C', 10, 0}, all("Widget wit")},
        {"C holding 7 into N", {'C', 5, 0}, "7", {'N', 4, 0}, all("   7")},
        {"C holding letters into N", {'C', 5, 0}, "abc", {'N', 4, 0}, all("   0")},
        {"C holding 7 into I", {'C', 5, 0}, "7", {'I', 4, 0}, all(le32(7))},
        {"C into M keeps the blanks", {'C', 10, 0}, "abc", {'M', 4, 0}, all("abc       ")},
        // Numeric sources: the text without blanks at its ends, and the number.
        {"N rounds into fewer decimals", {'N', 8, 2}, "   12.36", {'N', 6, 1}, all("  12.4")},
        {"N into C without leading blanks", {'N', 8, 2}, "   12.50", {'C', 10, 0}, all("12.50     ")},
        {"N into M: the text", {'N', 8, 2}, "   12.50", {'M', 4, 0}, all("12.50")},
        {"N into I is truncated", {'N', 6, 2}, " -3.25", {'I', 4, 0}, all(i32(-3))},
        {"N into Y", {'N', 6, 2}, " -3.25", {'Y', 8, 0}, all(i64(-32500))},
        {"N into B", {'N', 6, 2}, " -3.25", {'B', 8, 2}, all(f64(-3.25))},
        {"N into O", {'N', 6, 2}, " -3.25", {'O', 8, 0}, all(level7_double(-3.25))},
        {"N into F", {'N', 6, 2}, " -3.25", {'F', 8, 3}, all("  -3.250")},
        {"N too wide for its target", {'N', 4, 0}, "1234", {'N', 3, 0}, all("   ")},
        {"a blank N crosses as 0", {'N', 6, 2}, "      ", {'N', 6, 2}, all("  0.00")},
        {"I into N", {'I', 4, 0}, i32(-42), {'N', 5, 0}, all("  -42")},
        {"I into C", {'I', 4, 0}, i32(-42), {'C', 10, 0}, all("-42       ")},
        {"Y into N", {'Y', 8, 0}, i64(12345), {'N', 8, 4}, all("  1.2345")},
        {"B into N", {'B', 8, 0}, f64(2.5), {'N', 5, 1}, all("  2.5")},
        {"O into N", {'O', 8, 0}, level7_double(1.5), {'N', 5, 2}, all(" 1.50")},
        // Dates by the date mode that both tables share.
        {"D into D", {'D', 8, 0}, "20081231", {'D', 8, 0}, all("20081231")},
        {"a blank D into D", {'D', 8, 0}, "        ", {'D', 8, 0}, all("        ")},
        {"D into C", {'D', 8, 0}, "20081231", {'C', 10, 0}, {"20081231  ", "31.12.2008", "12.31.2008", "2008.12.31"}},
        {"D into M", {'D', 8, 0}, "20081231", {'M', 4, 0}, {"20081231", "31.12.2008", "12.31.2008", "2008.12.31"}},
        {"D into a binary T", {'D', 8, 0}, "20081231", {'T', 8, 0}, all(dt(2454832, 0))},
        {"T of 14 into a binary T", {'T', 14, 0}, "20000101123015", {'T', 8, 0}, all(noon)},
        // Binary date-times by value, milliseconds included.
        {"binary T into binary T", {'T', 8, 0}, dt(2451545, 45015123), {'T', 8, 0}, all(dt(2451545, 45015123))},
        {"binary T into T of 14", {'T', 8, 0}, noon, {'T', 14, 0}, all("20000101123015")},
        {"binary T into D", {'T', 8, 0}, noon, {'D', 8, 0}, all("20000101")},
        {"binary T into C", {'T', 8, 0}, noon, {'C', 19, 0},
         {"20000101123015     ", "01.01.2000 12:30:15", "01.01.2000 12:30:15", "2000.01.01 12:30:15"}},
        {"an empty binary T into C", {'T', 8, 0}, dt(0, 0), {'C', 19, 0}, all(std::string(19, ' '))},
        {"an empty binary T into binary T", {'T', 8, 0}, dt(0, 0), {'T', 8, 0}, all(dt(0, 0))},
        // Logicals.
        {"L into L", {'L', 1, 0}, "T", {'L', 1, 0}, all("T")},
        {"L into C", {'L', 1, 0}, "T", {'C', 3, 0}, all("T  ")},
        // Memo sources: the content, and its length as the number.
        {"M into C: the text up to a zero byte", {'M', 4, 0}, std::string("hello\0world", 11), {'C', 10, 0}, all("hello     ")},
        {"M into N: its length", {'M', 4, 0}, "hello", {'N', 3, 0}, all("  5")},
        {"M into M, a zero byte included", {'M', 4, 0}, std::string("zero\0byte", 9), {'M', 4, 0}, all(std::string("zero\0byte", 9))},
        {"no memo into M", {'M', 4, 0}, "", {'M', 4, 0}, all("")},
    };
    for (const Crossing& c : cases)
        for (int mode = 0; mode < 4; ++mode)
            EXPECT_EQ(cross(c, mode), c.expected[mode]) << c.what << ", date mode " << mode;
}

namespace {

// What it takes to build a table with memos in one format: the version byte and level7 go to
// DbfBuilder, memo to MemoBuilder, and kind to memo_create and extension.
struct Format {
    const char* name;
    unsigned char version;
    MemoFormat memo;
    int kind;
    bool level7;
    // Width of the memo field in the record: 10 bytes, or 4 for a binary block number. pointer
    // chooses its form by this value.
    int pointer_width;
};

// The test pairs each entry with each, itself included, so a new format here is tested in both
// directions against all the others.
const Format FORMATS[] = {
    {"dBaseIII", 0x83, MemoFormat::Db3, KIND_DB3, false, 10},
    {"dBaseIV", 0x8B, MemoFormat::Db4, KIND_DB4, false, 10},
    {"dBase7", 0x8C, MemoFormat::Db4, KIND_DB7, true, 10},
    {"FoxPro", 0xF5, MemoFormat::Fox, KIND_FOX, false, 10},
    {"VisualFoxPro", 0x30, MemoFormat::Fox, KIND_VFP, false, 4},
    {"SIx", 0xE5, MemoFormat::Six, KIND_SMT, false, 10},
};

// The memo file shares the table's base name and differs in this extension; FoxPro and Visual
// FoxPro share one, and the dBase kinds take the last.
const char* extension(int kind) { return kind == KIND_FOX || kind == KIND_VFP ? ".fpt" : kind == KIND_SMT ? ".smt" : ".dbt"; }

// Encodes a memo field as its format stores it. SIx is checked first because its width is 10 too,
// but its pointer also carries the content's length. In the 10-byte text form, block 0 is written
// as blanks.
std::string pointer(const Format& f, uint32_t block, uint32_t length) {
    if (f.memo == MemoFormat::Six) return six_pointer(length, block);
    if (f.pointer_width == 4) return le32(block);
    return block ? text_pointer(block) : std::string(10, ' ');
}

// What a memo keeps of a content: a dBase III memo ends at its first 0x1A
// and its text at the first zero byte.
std::string kept(const Format& f, const std::string& s) {
    if (f.memo != MemoFormat::Db3) return s;
    // When the byte is not found, find gives npos and substr keeps the whole text, so both cuts
    // leave a content without these bytes as it is.
    std::string r = s.substr(0, s.find('\x1A'));
    return r.substr(0, r.find('\0'));
}

}  // namespace

TEST(AppendFrom, MemosCrossBetweenEveryTwoMemoFormats) {
    const std::vector<std::string> memos = {
        "first line\r\nsecond line",
        "",  // no memo
        std::string("zero\0byte ", 10) + std::string(3000, 'x') + "end",
        "one",
    };
    for (const Format& from : FORMATS)
        for (const Format& to : FORMATS) {
            SCOPED_TRACE(std::string(from.name) + " into " + to.name);
            TempDir d;
            DbfBuilder src(from.version, from.level7);
            src.field("ID", 'C', 4).field("NOTES", 'M', from.pointer_width);
            MemoBuilder m(from.memo, 64);
            for (size_t i = 0; i < memos.size(); ++i) {
                const std::string content = kept(from, memos[i]);
                uint32_t block = content.empty() ? 0 : m.add(content);
                src.raw_record(std::to_string(i) + "   " + pointer(from, block, static_cast<uint32_t>(content.size())));
            }
            write_file(d / "src.dbf", src.bytes());
            write_file(d / (std::string("src") + extension(from.kind)), m.bytes());
            DbfBuilder dst(to.version, to.level7);
            dst.field("ID", 'C', 4).field("NOTES", 'M', to.pointer_width);
            write_file(d / "dst.dbf", dst.bytes());
            ASSERT_EQ(memo_create((d / "dst.dbf").c_str(), to.kind, 64), 1);

            Current cur(d / "dst.dbf", 0);
            ASSERT_NE(cur.t, nullptr);
            cmd_append_from(cur.s, (d / "src.dbf").c_str());
            ASSERT_EQ(table_record_count(cur.t), memos.size());
            for (size_t i = 0; i < memos.size(); ++i) {
                EXPECT_EQ(cur.field(static_cast<uint32_t>(i), 0), std::to_string(i) + "   ") << i;
                EXPECT_EQ(cur.memo(static_cast<uint32_t>(i), 1), kept(to, kept(from, memos[i]))) << i;
            }
        }
}

namespace {

// A record that has to be cut and rounded to fit part_target, and a deleted one with a blank date.
DbfBuilder part_source() {
    DbfBuilder b;
    b.field("NAME", 'C', 30).field("PRICE", 'N', 8, 2).field("SOLD", 'D', 8);
    b.record({"Widget with a long name here", "12.36", "20081231"});
    b.deleted_record({"Gadget", "7.50", ""});
    return b;
}

// NAME and PRICE are narrower than in part_source, QTY has no partner there, and SOLD is absent
// here. The one record of its own shows whether existing data survives.
DbfBuilder part_target() {
    DbfBuilder b;
    b.field("NAME", 'C', 10).field("PRICE", 'N', 6, 1).field("QTY", 'N', 4);
    b.record({"Old", "1.0", "3"});
    return b;
}

}  // namespace

// Runs the built program and compares the whole target file, header included, with bytes put
// together by hand.
TEST(AppendFrom, MatchesFieldsByNameAndLeavesTheSourceAsItWas) {
    TempDir d;
    const std::string source = part_source().bytes(), target = part_target().bytes();
    write_file(d / "a.dbf", source);
    write_file(d / "b.dbf", target);
    // Taken before the run, so that even a rewrite of the source with identical bytes would show
    // in its modification time.
    struct stat before {};
    ASSERT_EQ(stat((d / "a.dbf").c_str(), &before), 0);
    RunResult r = run_quiltab({"b.dbf", "/bak", "/verbose", "+a.dbf"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Processing of parameter [/a.dbf]\nEnter Append From\nLeave Append From\n");
    // NAME cut to 10, PRICE rounded to one decimal, QTY blank, SOLD ignored;
    // the deleted record arrives deleted.
    std::string expected = written_today(target, 3);
    expected.pop_back();  // the end-of-file byte moves behind the new records
    // Each record has 21 bytes: the deletion flag, NAME in 10, PRICE in 6 and QTY in 4. 12.36
    // becomes "  12.4" and 7.50 becomes "   7.5".
    expected += std::string(" Widget wit  12.4    ") + "*Gadget       7.5    " + "\x1a";
    EXPECT_EQ(read_file(d / "b.dbf"), expected);
    EXPECT_EQ(read_file(d / "b.bak"), target);
    // The source is only read: not a byte changed, no backup of it, and its
    // modification time stays.
    EXPECT_EQ(read_file(d / "a.dbf"), source);
    EXPECT_FALSE(fs::exists(d / "a.bak"));
    struct stat after {};
    ASSERT_EQ(stat((d / "a.dbf").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The nanoseconds count as well, since a write within the same second would leave tv_sec
    // equal.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Source and target are the same file, which grows while it is read. The append must stop at the
// records that were there at the start, so 4 records become 8 and no more.
TEST(AppendFrom, ATableAppendedToItselfDoublesOnceWithItsMemos) {
    TempDir d;
    DbfBuilder b(0xF5);
    b.field("ID", 'C', 4).field("NOTES", 'M', 10);
    MemoBuilder m(MemoFormat::Fox, 64);
    // A short text, one with a zero byte, no memo, and one of 5000 bytes.
    const std::vector<std::string> memos = {"alpha", std::string("b\0ta", 4), "", std::string(5000, 'g')};
    std::vector<std::string> records;
    for (size_t i = 0; i < memos.size(); ++i) {
        std::string p = memos[i].empty() ? std::string(10, ' ') : text_pointer(m.add(memos[i]));
        // Record 2 is both deleted and without a memo, so its copy has to carry over the flag and
        // the blank pointer.
        b.raw_record(std::string("R").append(std::to_string(i)).append("  ") + p, i == 2 ? '*' : ' ');
    }
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.fpt", m.bytes());
    RunResult r = run_quiltab({"t.dbf", "+t.dbf"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    Current cur(d / "t.dbf", 0);
    ASSERT_NE(cur.t, nullptr);
    ASSERT_EQ(table_record_count(cur.t), 2 * memos.size());
    for (uint32_t i = 0; i < 2 * memos.size(); ++i) {
        // The copies follow the originals in the same order: record 6 has to equal record 2.
        const size_t k = i % memos.size();
        EXPECT_EQ(cur.field(i, 0), std::string("R").append(std::to_string(k)).append("  ")) << i;
        // Relies on the field call just above having loaded record i into the buffer.
        EXPECT_EQ(cur.t->record_buffer[0], k == 2 ? '*' : ' ') << i;
        EXPECT_EQ(cur.memo(i, 1), memos[k]) << i;
    }
}

// A source that cannot be opened as a table is passed over silently with exit status 0, and the
// target stays the same to the byte, header included.
TEST(AppendFrom, AMissingOrInvalidSourceDoesNothing) {
    TempDir d;
    const std::string target = part_target().bytes();
    write_file(d / "b.dbf", target);
    write_file(d / "junk.dbf", "not a table at all");
    write_file(d / "empty.dbf", "");
    for (const char* source : {"+missing.dbf", "+junk.dbf", "+empty.dbf", "+", "+."}) {
        RunResult r = run_quiltab({"b.dbf", source}, d.path());
        EXPECT_EQ(r.out, "") << source;
        EXPECT_EQ(r.status, 0) << source;
        EXPECT_EQ(read_file(d / "b.dbf"), target) << source;
    }
    // With VERBOSE the command is entered, and stops without a message.
    RunResult r = run_quiltab({"b.dbf", "/verbose", "+missing.dbf"}, d.path());
    // The "Leave Append From" line of a completed append is absent here.
    EXPECT_EQ(r.out, "Processing of parameter [/missing.dbf]\nEnter Append From\n");
}

// The same command reaches both tables by two ways, the INI file and the list file, and each of
// them appends the two records of a.dbf.
TEST(AppendFrom, RunsFromListFilesAndTheIniFile) {
    TempDir d;
    write_file(d / "a.dbf", part_source().bytes());
    write_file(d / "b.dbf", part_target().bytes());
    write_file(d / "c.dbf", part_target().bytes());
    write_file(d / "l.lst", "+a.dbf\n");
    write_file(d / "quiltab.ini", "+a.dbf\n");
    // The INI file is looked for beside the program, so the program is started through a link in
    // the directory that holds quiltab.ini.
    fs::create_symlink(QUILTAB_BIN, d / "quiltab");
    // The INI file runs for each table, the list file where it stands.
    RunResult r = run_program((d / "quiltab").string(), {"b.dbf", "c.dbf", "@l.lst"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    for (const char* name : {"b.dbf", "c.dbf"}) {
        Current cur(d / name, 0);
        ASSERT_NE(cur.t, nullptr);
        // 1 record of its own, 2 through the INI file and 2 through the list file.
        EXPECT_EQ(table_record_count(cur.t), 5u) << name;
    }
}

namespace {

// A disk that fills up: writes to one file may not take it beyond `limit`
// bytes. A write that would writes what fits and fails with ENOSPC, as a
// full file system does.
int quota_fd = -1;
// An offset in the file, not a number of bytes still free: the first byte that may not be written.
off_t quota_limit = 0;
// Stands in for io.pwrite while a test runs. Other files are written as usual, so only the table
// under test meets the full disk.
ssize_t quota_pwrite(int fd, const void* buf, size_t n, off_t off) {
    if (fd == quota_fd && off + static_cast<off_t>(n) > quota_limit) {
        // With a limit of 100, 40 bytes at offset 80 are cut to 20; the caller's next try at
        // offset 100 finds no room and gets ENOSPC. The comparison also keeps an offset beyond the
        // limit from turning into a huge unsigned size.
        size_t fits = off < quota_limit ? static_cast<size_t>(quota_limit - off) : 0;
        if (fits == 0) {
            errno = ENOSPC;
            return -1;
        }
        n = fits;
    }
    // Goes through io_posix, because io.pwrite points back to this function and would call it
    // without end.
    return io_posix.pwrite(fd, buf, n, off);
}

}  // namespace

TEST(AppendFrom, AFullDiskLeavesTheTableWhole) {
    // 60000 records of 40 bytes: three batches of the read-ahead window.
    DbfBuilder src;
    src.field("ID", 'C', 9).field("TEXT", 'C', 30);
    for (int i = 0; i < 60000; ++i) src.record({std::to_string(i), "record " + std::to_string(i)});
    const std::string source = src.bytes();
    DbfBuilder dst;
    dst.field("ID", 'C', 9).field("TEXT", 'C', 30);
    dst.record({"first", "kept"});
    const std::string target = dst.bytes();
    const size_t hl = static_cast<size_t>(dst.header_length()), rl = 40;
    const size_t per_batch = (size_t{1} << 20) / rl;
    struct Case {
        const char* what;
        size_t room;  // bytes the file may grow by
        size_t arrived;  // records appended
    } cases[] = {
        {"no room at all", 0, 0},
        // The records that arrived whole stay; the last gives way to the
        // end-of-file byte when that finds no room.
        {"room for part of the first batch", 1000 * rl + 10, 1000},
        {"room for 1000 records but not their end byte", 1000 * rl - 1, 999},
        {"room for a batch and a half", (per_batch + per_batch / 2) * rl, per_batch + per_batch / 2},
        {"room for two batches", 2 * per_batch * rl, 2 * per_batch},
        {"room for all", 60000 * rl, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_file(d / "a.dbf", source);
        write_file(d / "b.dbf", target);
        Current cur(d / "b.dbf", 0);
        ASSERT_NE(cur.t, nullptr);
        quota_fd = cur.t->dbf_fd;
        quota_limit = static_cast<off_t>(target.size() + c.room);
        io.pwrite = quota_pwrite;
        testing::internal::CaptureStdout();
        cmd_append_from(cur.s, (d / "a.dbf").c_str());
        std::string out = testing::internal::GetCapturedStdout();
        io = io_posix;
        EXPECT_EQ(table_record_count(cur.t), 1 + c.arrived);
        const std::string file = read_file(d / "b.dbf");
        ASSERT_EQ(file.size(), hl + (1 + c.arrived) * rl + 1);
        EXPECT_EQ(file.back(), '\x1a');
        EXPECT_EQ(get_le32(reinterpret_cast<const unsigned char*>(file.data()) + 4), 1 + c.arrived);
        EXPECT_EQ(file.substr(hl, rl), target.substr(hl, rl));
        EXPECT_EQ(file.substr(hl + rl, c.arrived * rl), source.substr(hl, c.arrived * rl));
        EXPECT_EQ(out, c.arrived == 60000 ? ""
                                          : "Write failed: " + (d / "b.dbf").string() +
                                                " (Append From): No space left on device\n");
    }
}

// A call of the I/O seam fails (alone, or with every call after it; or a
// write is cut short) while records with memos come from another table: an
// append that reports no failure appended every record with its memo; one
// that fails says so, and the records it counts are whole, each with its
// own memo or none.
TEST(AppendFrom, AFailureAnywhereIsReportedAndLeavesWholeRecords) {
    const std::vector<std::string> memos = {"first memo", std::string(200, 'm'), "third"};
    DbfBuilder src(0xF5);
    src.field("ID", 'C', 4).field("NOTES", 'M', 10);
    MemoBuilder m(MemoFormat::Fox, 64);
    for (size_t i = 0; i < memos.size(); ++i) src.raw_record(std::string("r").append(std::to_string(i)).append("  ").append(text_pointer(m.add(memos[i]))));
    DbfBuilder dst(0xF5);
    dst.field("ID", 'C', 4).field("NOTES", 'M', 10);
    dst.record({"old", ""});
    int failures = 0;
    for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
        for (long n = 0;; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_file(d / "src.dbf", src.bytes());
            write_file(d / "src.fpt", m.bytes());
            write_file(d / "dst.dbf", dst.bytes());
            ASSERT_EQ(memo_create((d / "dst.dbf").c_str(), KIND_FOX, 64), 1);
            const std::string plus = std::string("+").append((d / "src.dbf").string());
            Current cur(d / "dst.dbf", 0);
            ASSERT_NE(cur.t, nullptr);
            testing::internal::CaptureStdout();
            io_fault_arm(n, plan.mask, plan.kind);
            cli_dispatch(cur.s, plus.c_str());
            const bool hit = io_fault_hit();
            io_fault_clear();
            const std::string out = testing::internal::GetCapturedStdout();
            const bool failed = io_write_failed(cur.s.engine);
            failures += failed;
            EXPECT_EQ(failed, reports_failure(out)) << out;
            EXPECT_LE(failure_lines_per_file(out), 1) << out;
            Current back(d / "dst.dbf", 0);
            ASSERT_NE(back.t, nullptr);
            const uint32_t count = table_record_count(back.t);
            EXPECT_EQ(count, table_record_count(cur.t));
            ASSERT_GE(count, 1u);
            ASSERT_LE(count, 4u);
            EXPECT_EQ(back.field(0, 0), "old ");
            // A source that cannot be opened is passed over as a missing one is.
            if (!failed) {
                EXPECT_TRUE(count == 4u || (count == 1u && out.empty())) << count << out;
            }
            for (uint32_t r = 1; r < count; ++r) {
                EXPECT_EQ(back.field(r, 0), std::string("r").append(std::to_string(r - 1)).append("  "));
                const std::string memo = back.memo(r, 1);
                if (failed) {
                    EXPECT_TRUE(memo.empty() || memo == memos[r - 1]) << r << ": " << memo;
                } else {
                    EXPECT_EQ(memo, memos[r - 1]) << r;
                }
            }
            if (!hit) {
                EXPECT_FALSE(failed) << out;
                break;
            }
        }
    }
    EXPECT_GT(failures, 10);
}

TEST(AppendFrom, ASourceLockedByAWriterIsNotRead) {
    TempDir d;
    write_file(d / "a.dbf", part_source().bytes());
    const std::string target = part_target().bytes();
    write_file(d / "b.dbf", target);
    // Another writer holds the source (an open file description of its own).
    int other = open((d / "a.dbf").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(lock_file(nullptr, other, 1), 1);
    {
        Current cur(d / "b.dbf", 0);
        ASSERT_NE(cur.t, nullptr);
        cur.s.engine.lock_wait_ms = 50;
        testing::internal::CaptureStdout();
        cmd_append_from(cur.s, (d / "a.dbf").c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Write failed: " + (d / "a.dbf").string() +
                      " (Append From): the table is locked by another program; nothing was appended\n");
        EXPECT_EQ(table_record_count(cur.t), 1u);
    }
    close(other);
    EXPECT_EQ(read_file(d / "b.dbf"), target);
}

TEST(AppendFrom, AppendWithACountOnAFullDiskKeepsWholeRecordsToo) {
    // APPEND:N goes out through the same pieces as the records of +other.dbf.
    DbfBuilder b;
    b.field("ID", 'C', 9).field("TEXT", 'C', 30);
    b.record({"first", "kept"});
    const std::string target = b.bytes();
    const size_t hl = static_cast<size_t>(b.header_length()), rl = 40;
    TempDir d;
    write_file(d / "b.dbf", target);
    Current cur(d / "b.dbf", 0);
    ASSERT_NE(cur.t, nullptr);
    quota_fd = cur.t->dbf_fd;
    quota_limit = static_cast<off_t>(target.size() + 500 * rl + 7);
    io.pwrite = quota_pwrite;
    view_read(cur.t, 0);
    EXPECT_EQ(record_append_copies(cur.t, 0, 100000), 0);
    io = io_posix;
    EXPECT_EQ(table_record_count(cur.t), 501u);
    const std::string file = read_file(d / "b.dbf");
    ASSERT_EQ(file.size(), hl + 501 * rl + 1);
    EXPECT_EQ(file.back(), '\x1a');
    EXPECT_EQ(get_le32(reinterpret_cast<const unsigned char*>(file.data()) + 4), 501u);
    for (size_t i = 0; i < 501; ++i) EXPECT_EQ(file.substr(hl + i * rl, rl), target.substr(hl, rl)) << i;
}
