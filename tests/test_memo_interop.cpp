// Memo files shared with independent dBase libraries: python3-dbf and dbfread
// (/usr/bin/python3) and the XBase Perl module read what quiltab writes, and
// quiltab reads what they write.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/memo_test.h"
#include "support/run.h"
#include "table/memo.h"
#include "table/table.h"

namespace {

// The access check comes first, so a program that is not installed is never started. Only then
// does the check snippet run, and exit status 0 means that its modules loaded.
bool have(const std::string& program, const std::vector<std::string>& check) {
    return access(program.c_str(), X_OK) == 0 && run_program(program, check, "/").status == 0;
}
bool have_python_dbf() { return have("/usr/bin/python3", {"-c", "import dbf, dbfread"}); }
bool have_xbase() { return have("/usr/bin/perl", {"-MXBase", "-e", "1"}); }

// Two lower-case digits per byte, the form that Python's bytes.hex() and Perl's unpack 'H*' print,
// so outputs compare as plain strings. The loop variable is unsigned because a negative char would
// be widened before printing: 0xE4 has to give "e4", not "ffffffe4".
std::string hex(const std::string& s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

// The memo of every record of a table, one hex line each, as quiltab reads it.
std::string quiltab_reads(const std::string& path) {
    // The message holds no hex line, so a table that does not open fails the caller's comparison
    // with a readable reason.
    Table* t = table_open(path.c_str(), 1);
    if (!t) return "table does not open";
    std::string file = read_file(path), lines, memo;
    for (uint32_t r = 0; r < table_record_count(t); ++r) {
        // Records lie end to end after the header. The cast makes the product size_t instead of 32
        // bits wide.
        size_t at = table_header_length(t) + static_cast<size_t>(r) * table_record_length(t);
        std::copy_n(file.data() + at, table_record_length(t), t->record_buffer.begin());
        // The result is ignored on purpose: a field without a memo and an empty memo both count as
        // an empty line. As the string is reused from record to record, this relies on memo_read
        // leaving it empty when there is nothing to read.
        memo_read(t, 1, memo);
        lines += hex(memo) + "\n";
    }
    table_free(t);
    return lines;
}

// An empty text still yields a bare newline, so the comparison also covers the number and order of
// the records.
std::string expected_lines(const std::vector<std::string>& texts) {
    std::string lines;
    for (const std::string& s : texts) lines += hex(s) + "\n";
    return lines;
}

// Writes the texts through memo_write into a new table with fields ID C 4
// and NOTES M <width>, one record per text.
void quiltab_writes(MemoTable& m, int kind, int block_size, const std::vector<std::string>& texts) {
    // A failed ASSERT leaves only this helper; the calling test carries on with its reader.
    ASSERT_EQ(memo_create(m.path.c_str(), kind, block_size), 1);
    for (size_t r = 0; r < texts.size(); ++r) {
        // The memo's pointer changes in the record buffer, so record r has to be loaded before
        // memo_write and stored after it.
        m.load(static_cast<int>(r));
        ASSERT_EQ(memo_write(m.t, 1, texts[r].data(), texts[r].size()), 1);
        m.store(static_cast<int>(r));
    }
    // Closed here because another process opens the memo file next.
    memo_close(m.t);
}

// Arguments are the path, the table type and one hex string per record. Decoding as latin-1 turns
// each byte into the character of the same number, and cp1252 encodes it back to the same byte for
// everything the texts contain, such as 0xE4. Bytes 0x80 to 0x9F would not survive this round
// trip.
const char* PY_WRITE = R"(
import sys, dbf
path, kind = sys.argv[1], sys.argv[2]
t = dbf.Table(path, 'ID C(4); NOTES M', dbf_type=kind, codepage='cp1252')
t.open(mode=dbf.READ_WRITE)
for i, text in enumerate(sys.argv[3:]):
    t.append((str(i), bytes.fromhex(text).decode('latin-1')))
t.close()
)";

const char* PY_READ = R"(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp1252')
t.open()
for r in t:
    print(r.notes.encode('cp1252').hex())
t.close()
)";

// A field without a memo comes back as None and is printed as an empty line. Latin-1 has a
// character for every byte value, so the strict mode has nothing to reject.
const char* DBFREAD_READ = R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='latin-1', char_decode_errors='strict'):
    print((r['NOTES'] or '').encode('latin-1').hex())
)";

const char* PL_WRITE = R"(
use XBase;
my ($name, $version, @texts) = @ARGV;
my $t = XBase->create(name => $name, version => $version, field_names => ['ID','NOTES'],
    field_types => ['C','M'], field_lengths => [4,10], field_decimals => [0,0]) or die XBase->errstr;
for my $i (0 .. $#texts) { $t->set_record($i, "$i", pack('H*', $texts[$i])) or die $t->errstr; }
$t->close;
)";

// last_record is the highest record number, not the count, so the range includes it. An undefined
// memo prints as an empty line, as in the other readers.
const char* PL_READ = R"(
use XBase;
my $t = XBase->new(shift) or die XBase->errstr;
for my $i (0 .. $t->last_record) {
    my (undef, $v) = $t->get_record($i, 'NOTES');
    print unpack('H*', defined $v ? $v : ''), "\n";
}
)";

// A command line argument ends at its first zero byte, so the raw text "zero\0byte" would arrive
// as "zero"; in hex it arrives whole.
std::vector<std::string> hex_args(const std::vector<std::string>& texts) {
    std::vector<std::string> a;
    for (const std::string& s : texts) a.push_back(hex(s));
    return a;
}

// None of these holds a zero byte or 0x1A, so dBase III, where 0x1A ends a memo, can store them
// too. The second (613 bytes) and the last (1001 bytes) run past one 512-byte block, and the final
// "z" shows whether the tail was kept.
const std::vector<std::string> TEXTS = {
    "first memo",
    "line1\r\nline2 " + std::string(600, 'x'),
    "quote \" tab \t and \xE4\xF6\xFC",
    std::string(1000, 'y') + "z",
};
// Where the format can hold them: a zero byte and 0x1A inside the memo.
const std::vector<std::string> BINARY_TEXTS = {
    std::string("zero\0byte", 9),
    "sub\x1A" "stitute",
    std::string(130, 'b'),
};

std::vector<std::string> all_texts() {
    std::vector<std::string> v = TEXTS;
    v.insert(v.end(), BINARY_TEXTS.begin(), BINARY_TEXTS.end());
    return v;
}

}  // namespace

TEST(MemoInterop, ReadsMemosWrittenByPythonDbf) {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
    struct Case {
        const char* kind;
        const char* memo_extension;
        std::vector<std::string> texts;
    } cases[] = {
        {"db3", ".dbt", TEXTS},
        {"fp", ".fpt", all_texts()},
        {"vfp", ".fpt", all_texts()},  // 4-byte binary pointers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir d;
        std::vector<std::string> args = {"-c", PY_WRITE, (d / "p.dbf").string(), c.kind};
        for (const std::string& h : hex_args(c.texts)) args.push_back(h);
        ASSERT_EQ(run_program("/usr/bin/python3", args, d.path()).status, 0);
        ASSERT_TRUE(std::filesystem::exists(d / (std::string("p") + c.memo_extension)));
        EXPECT_EQ(quiltab_reads((d / "p.dbf").string()), expected_lines(c.texts));
    }
}

TEST(MemoInterop, PythonLibrariesReadMemosWrittenHere) {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
    struct Case {
        const char* name;
        unsigned char version;
        int width;
        int kind;
        int block_size;
        const char* reader;
        std::vector<std::string> texts;
    } cases[] = {
        // python3-dbf looks for two 0x1A bytes at the end of a dBase III memo;
        // dbfread, like quiltab, for the first one.
        {"dBase III by dbfread", 0x83, 10, KIND_DB3, 512, DBFREAD_READ, TEXTS},
        {"FoxPro by python3-dbf", 0xF5, 10, KIND_FOX, 64, PY_READ, all_texts()},
        {"FoxPro by dbfread", 0xF5, 10, KIND_FOX, 512, DBFREAD_READ, all_texts()},
        {"Visual FoxPro by python3-dbf", 0x30, 4, KIND_VFP, 64, PY_READ, all_texts()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table starts with one record per text, since quiltab_writes loads and stores records
        // by index and appends none.
        MemoTable m(c.version, {{"ID", 'C', 4, 0}, {"NOTES", 'M', c.width, 0}}, false, "",
                    static_cast<int>(c.texts.size()));
        quiltab_writes(m, c.kind, c.block_size, c.texts);
        RunResult r = run_program("/usr/bin/python3", {"-c", c.reader, m.path}, m.dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected_lines(c.texts));
    }
}

TEST(MemoInterop, ReadsMemosWrittenByXBase) {
    if (!have_xbase()) GTEST_SKIP() << "libdbd-xbase-perl not installed";
    struct Case {
        const char* name;
        const char* version;
        std::vector<std::string> texts;
    } cases[] = {
        {"dBase III", "3", TEXTS},
        {"dBase IV", "139", all_texts()},  // version byte 0x8B
        {"FoxPro", "245", all_texts()},    // version byte 0xF5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        std::vector<std::string> args = {"-e", PL_WRITE, (d / "x.dbf").string(), c.version};
        for (const std::string& h : hex_args(c.texts)) args.push_back(h);
        ASSERT_EQ(run_program("/usr/bin/perl", args, d.path()).status, 0);
        EXPECT_EQ(quiltab_reads((d / "x.dbf").string()), expected_lines(c.texts));
    }
}

TEST(MemoInterop, XBaseReadsMemosWrittenHere) {
    if (!have_xbase()) GTEST_SKIP() << "libdbd-xbase-perl not installed";
    struct Case {
        const char* name;
        unsigned char version;
        int kind;
        int block_size;
        std::vector<std::string> texts;
    } cases[] = {
        {"dBase III", 0x83, KIND_DB3, 512, TEXTS},
        {"dBase IV", 0x8B, KIND_DB4, 512, all_texts()},
        {"dBase IV, blocks of 1024", 0x8B, KIND_DB4, 1024, all_texts()},
        {"FoxPro", 0xF5, KIND_FOX, 64, all_texts()},
        {"SIx", 0xE5, KIND_SMT, 512, all_texts()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoTable m(c.version, {{"ID", 'C', 4, 0}, {"NOTES", 'M', 10, 0}}, false, "",
                    static_cast<int>(c.texts.size()));
        quiltab_writes(m, c.kind, c.block_size, c.texts);
        if (c.kind == KIND_SMT) {
            // XBase's .smt reader takes the pointer's first two bytes, which
            // are zero here, as the block size in units of 8 bytes; tell it.
            std::string file = read_file(m.path);
            // The pointer starts at byte 5 of a record: 1 byte of deletion flag and 4 of ID.
            // Records are 15 bytes long, so record 2 is patched at header + 30 + 5. The value is
            // 512 / 8 = 64, low byte first.
            for (size_t r = 0; r < c.texts.size(); ++r)
                patch(file, table_header_length(m.t) + r * table_record_length(m.t) + 5, le16(512 / 8));
            write_file(m.path, file);
        }
        RunResult r = run_program("/usr/bin/perl", {"-e", PL_READ, m.path}, m.dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected_lines(c.texts));
    }
}

// PACK on tables that python3-dbf wrote, empty memos (blocks of their own)
// among them: the libraries read the same texts afterwards.
TEST(MemoInterop, PackOfTablesWrittenByPythonDbf) {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
    struct Case {
        const char* kind;
        const char* reader;  // python3-dbf wants two 0x1A after a dBase III memo
        const char* backup;
    } cases[] = {
        {"db3", DBFREAD_READ, "p.~bt"},
        {"fp", PY_READ, "p.~pt"},
        {"vfp", PY_READ, "p.~pt"},
    };
    // The empty texts stand between filled ones, so a pointer moved to the wrong record would
    // change the lines. The third text, 706 bytes, needs more than one 512-byte block.
    const std::vector<std::string> texts = {"first", "", "third " + std::string(700, '3'), "", "last"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir d;
        std::vector<std::string> args = {"-c", PY_WRITE, (d / "p.dbf").string(), c.kind};
        for (const std::string& h : hex_args(texts)) args.push_back(h);
        ASSERT_EQ(run_program("/usr/bin/python3", args, d.path()).status, 0);
        RunResult r = run_quiltab({"p.dbf", "/pack:memo"}, d.path());
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(std::filesystem::exists(d / c.backup));
        // Packing may turn an empty memo into an empty field; both read as an empty line, so the
        // expected lines stay those of the original texts.
        EXPECT_EQ(quiltab_reads((d / "p.dbf").string()), expected_lines(texts));
        r = run_program("/usr/bin/python3", {"-c", c.reader, (d / "p.dbf").string()}, d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected_lines(texts));
    }
}
