// Code pages: the built-in OEM/ANSI tables, the list maps and upper-casing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/codepage.h"
#include "text/codepage.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/io.h"
#include "table/rewrite.h"
#include "table/table.h"

namespace {

std::string bytes_of(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

unsigned char* u(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Lists for codepage_install_lists: a null pointer is a list not given.
std::optional<std::string> list(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// A table with the maps of the given lists.
std::unique_ptr<Table> listed(const char* oem, const char* ansi, const char* normal = nullptr,
                              const char* upper = nullptr) {
    auto t = std::make_unique<Table>();
    codepage_install_lists(t.get(), list(oem), list(ansi), list(normal), list(upper));
    return t;
}

}  // namespace

TEST(Codepage, BuiltInTablesAtTheRangeEdges) {
    struct Case {
        int oem, ansi;
    };
    const Case cases[] = {{0x00, 0x00}, {0x41, 0x41}, {0x7F, 0x7F}, {0x80, 0xC0}, {0xAF, 0xEF}, {0xB0, 0x80},
                          {0xDF, 0xAF}, {0xE0, 0xF0}, {0xEF, 0xFF}, {0xF0, 0xB0}, {0xFF, 0xBF}};
    for (const Case& c : cases) {
        std::string s = bytes_of({c.oem});
        codepage_oem_to_ansi(nullptr, u(s), 1);
        EXPECT_EQ(static_cast<unsigned char>(s[0]), c.ansi) << std::hex << c.oem;
        codepage_ansi_to_oem(nullptr, u(s), 1);
        EXPECT_EQ(static_cast<unsigned char>(s[0]), c.oem) << std::hex << c.ansi;
    }
}

TEST(Codepage, EveryByteSurvivesBothRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    std::string s = all;
    codepage_oem_to_ansi(nullptr, u(s), s.size());
    EXPECT_NE(s, all);
    codepage_ansi_to_oem(nullptr, u(s), s.size());
    EXPECT_EQ(s, all);
    codepage_ansi_to_oem(nullptr, u(s), s.size());
    codepage_oem_to_ansi(nullptr, u(s), s.size());
    EXPECT_EQ(s, all);
}

TEST(Codepage, ConvertsExactlyTheGivenLengthZeroBytesIncluded) {
    std::string s = bytes_of({0x80, 0x00, 0x81, 0x82});
    codepage_oem_to_ansi(nullptr, u(s), 3);
    EXPECT_EQ(s, bytes_of({0xC0, 0x00, 0xC1, 0x82}));
}

TEST(Codepage, TableMapsReplaceTheBuiltInTables) {
    auto t = listed("\x80", "A");
    std::string s = bytes_of({0x80, 0x81});
    codepage_oem_to_ansi(t.get(), u(s), 2);
    EXPECT_EQ(s, bytes_of({'A', 0x81}));
    codepage_ansi_to_oem(t.get(), u(s), 2);
    EXPECT_EQ(s, bytes_of({0x80, 0x81}));
    // A table without lists converts through the built-in tables.
    auto plain = std::make_unique<Table>();
    codepage_oem_to_ansi(plain.get(), u(s), 2);
    EXPECT_EQ(s, bytes_of({0xC0, 0xC1}));
}

TEST(Codepage, BuiltInUpperCase) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abz AZ 09{`@", "ABZ AZ 09{`@"},
        {bytes_of({0xA0, 0xAF, 0xE0, 0xEF}), bytes_of({0x80, 0x8F, 0x90, 0x9F})},
        // Capitals and the bytes beside the lower-case ranges stay.
        {bytes_of({0x80, 0x9F, 0xB0, 0xDF, 0xF0, 0xFF}), bytes_of({0x80, 0x9F, 0xB0, 0xDF, 0xF0, 0xFF})},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        codepage_builtin_upper(u(s));
        EXPECT_EQ(s, c.out);
    }
    std::string stops = std::string("ab\0cd", 5);
    codepage_builtin_upper(u(stops));
    EXPECT_EQ(stops, std::string("AB\0cd", 5));
}

TEST(Codepage, UpperFollowsTheCaseSwitchAndTheLists) {
    auto t = std::make_unique<Table>();
    std::string s = "ab" + bytes_of({0xA0});
    codepage_upper(t.get(), u(s));
    EXPECT_EQ(s, "ab" + bytes_of({0xA0}));
    t->settings.case_insensitive = 1;
    codepage_upper(t.get(), u(s));
    EXPECT_EQ(s, "AB" + bytes_of({0x80}));
    auto listed_upper = listed(nullptr, nullptr, "\xA0", "#");
    listed_upper->settings.case_insensitive = 1;
    s = "xy" + bytes_of({0xA0, 0xE0});
    codepage_upper(listed_upper.get(), u(s));
    EXPECT_EQ(s, "XY#" + bytes_of({0xE0}));  // the built-in folding plays no part
}

// ---- character lists and their maps ------------------------------------------

TEST(CodepageLists, PairConversionChangesOnlyListedBytes) {
    auto t = listed("\x80\x81\x82\x80", "\xC0\xC1");  // 0x82 has no partner; the second 0x80 never counts
    ASSERT_FALSE(t->settings.codepage_maps.upper);
    struct Case {
        std::string oem, ansi;
    } cases[] = {
        {bytes_of({0x80, 0x81, 0x41, 0x83}), bytes_of({0xC0, 0xC1, 0x41, 0x83})},
        {bytes_of({0x82}), "."},
        {bytes_of({0x00, 0xC0}), bytes_of({0x00, 0xC0})},  // zero stays; 0xC0 is not an OEM list byte
    };
    for (const Case& c : cases) {
        std::string s = c.oem;
        codepage_oem_to_ansi(t.get(), u(s), s.size());
        EXPECT_EQ(s, c.ansi);
    }
    std::string back = bytes_of({0xC0, 0xC1, 0x80, 0x2E});
    codepage_ansi_to_oem(t.get(), u(back), back.size());
    EXPECT_EQ(back, bytes_of({0x80, 0x81, 0x80, 0x2E}));
}

TEST(CodepageLists, KeysAreStoredOnceAndCutTo255) {
    std::optional<std::string> oem, ansi;
    codepage_store_chars("abc", oem);
    codepage_store_chars("xyz", oem);
    EXPECT_EQ(*oem, "abc");
    const std::string long_list(300, 'q');
    codepage_store_chars(long_list.c_str(), ansi);
    EXPECT_EQ(ansi->size(), 255u);
    // A list without its pair installs nothing.
    auto t = listed("abc", nullptr, "n", nullptr);
    EXPECT_FALSE(t->settings.codepage_maps.pair);
    EXPECT_FALSE(t->settings.codepage_maps.upper);
}

TEST(CodepageLists, PairUpperCase) {
    auto t = listed(nullptr, nullptr, "\xE4\xF6\xFC", "\xC4\xD6");  // no partner for 0xFC: it stays
    ASSERT_FALSE(t->settings.codepage_maps.pair);
    t->settings.case_insensitive = 1;
    std::string s = "az" + bytes_of({0xE4, 0xF6, 0xFC, 0xA0});  // 0xA0: the built-in folding plays no part
    codepage_upper(t.get(), u(s));
    EXPECT_EQ(s, "AZ" + bytes_of({0xC4, 0xD6, 0xFC, 0xA0}));
}

// ---- OEM2ANSI and ANSI2OEM ----------------------------------------------------

namespace {

std::string converted(const std::string& s, const std::array<unsigned char, 256>& table) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

// Bytes 1 to 255 (a character field converts up to its first zero byte).
std::string every_byte_but_zero() {
    std::string s;
    for (int i = 1; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

// A table of one memo format: a character field, a memo text, a binary memo
// (G) and, for FoxPro memo files, an M field whose block holds a picture.
struct Fixture {
    std::string table, memo;
};

struct Format {
    const char* name;
    unsigned char version;
    bool level7;
    MemoFormat memo;
    uint32_t block_size;
    const char* memo_file;
};

const Format FORMATS[] = {
    {"dBase III", 0x83, false, MemoFormat::Db3, 512, "t.dbt"}, {"dBase IV", 0x8B, false, MemoFormat::Db4, 64, "t.dbt"},
    {"FoxPro", 0xF5, false, MemoFormat::Fox, 64, "t.fpt"},     {"Visual FoxPro", 0x30, false, MemoFormat::Fox, 32, "t.fpt"},
    {"dBase 7", 0x8C, true, MemoFormat::Db4, 512, "t.dbt"},     {"SIx", 0xE5, false, MemoFormat::Six, 64, "t.smt"},
};

// The memo text: every byte (but the dBase III terminator), a zero byte
// inside, and more than 65535 bytes.
std::string memo_text(const Format& f) {
    std::string s;
    for (int i = 0; i < 256; ++i)
        if (!(f.memo == MemoFormat::Db3 && i == 0x1A)) s.push_back(static_cast<char>(i));
    s.append(70000, '\x80');
    return s + "end";
}

Fixture fixture(const Format& f, const std::string& name, const std::string& text) {
    const bool vfp = f.version == 0x30;
    const int pw = vfp ? 4 : 10;
    MemoBuilder m(f.memo, f.block_size);
    const std::string binary = bytes_of({0x80, 0xA0, 0xE0, 0x00, 0xFF});
    const uint32_t text_block = m.add(text), object_block = m.add(binary);
    uint32_t picture_block = 0;
    if (f.memo == MemoFormat::Fox) picture_block = m.add_raw(be32(0) + be32(5) + binary);
    auto pointer = [&](uint32_t block, size_t length) {
        if (f.memo == MemoFormat::Six) return six_pointer(static_cast<uint32_t>(length), block);
        return vfp ? le32(block) : text_pointer(block);
    };
    DbfBuilder b(f.version, f.level7);
    // Every byte but zero in NAME; in STOP the zero byte ends the conversion.
    b.field("NAME", 'C', 255).field("STOP", 'C', 3).field("NOTES", 'M', pw).field("OBJ", 'G', pw);
    b.field("PICT", 'M', pw);
    if (vfp) b.trailing_header_bytes(263);
    b.raw_record(name + pointer(text_block, text.size()) + pointer(object_block, 5) +
                 (picture_block ? pointer(picture_block, 5) : std::string(static_cast<size_t>(pw), ' ')));
    return {b.bytes(), m.bytes()};
}

}  // namespace

// Every byte of every character field and memo text, in every memo format:
// OEM2ANSI converts exactly those, binary memo data stays, and ANSI2OEM gives
// back both files byte for byte.
TEST(CodepageRewrite, EveryByteOfEveryFormatAndBack) {
    const std::string name = every_byte_but_zero() + std::string("\x80\0\x80", 3);
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        TempDir d;
        const std::string text = memo_text(f);
        const Fixture before = fixture(f, name, text);
        std::string name_after = converted(every_byte_but_zero(), OEM_TO_ANSI_TABLE) + std::string("\xC0\0\x80", 3);
        const Fixture after = fixture(f, name_after, converted(text, OEM_TO_ANSI_TABLE));
        write_file(d / "t.dbf", before.table);
        write_file(d / f.memo_file, before.memo);
        RunResult r = run_quiltab({"t.dbf", "/verbose", "/oem2ansi"}, d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Enter OemToAnsi\nLeave OemToAnsi\n"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(d / "t.dbf"), after.table);
        EXPECT_EQ(read_file(d / f.memo_file), after.memo);
        r = run_quiltab({"t.dbf", "/verbose", "/ansi2oem"}, d.path());
        EXPECT_NE(r.out.find("Enter Ansi2Oem\nLeave Ansi2Oem\n"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(d / "t.dbf"), before.table);
        EXPECT_EQ(read_file(d / f.memo_file), before.memo);
    }
}

// The INI lists: in the INI file they hold for the first table; on the
// command line only from the next table on.
TEST(CodepageRewrite, IniListsAndTheirTurn) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 4).record({"\x80\x81\x82 "});
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "u.dbf", b.bytes());
    std::filesystem::create_symlink(QUILTAB_BIN, d / "quiltab");
    const std::string program = (d / "quiltab").string();
    auto name_of = [&](const char* table) { return read_file(d / table).substr(b.header_length() + 1, 4); };

    write_file(d / "quiltab.ini", "TableOEM=\x81\x82\nTableAnsi=A\nLowercase=xyz\n");
    RunResult r = run_program(program, {"t.dbf", "/oem2ansi"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(name_of("t.dbf"), "\x80" "A. ");  // 0x80 not listed; 0x82 beyond the ANSI list
    std::filesystem::remove(d / "quiltab.ini");

    write_file(d / "t.dbf", b.bytes());
    r = run_program(program, {"t.dbf", "u.dbf", "/TableOEM=\x80", "/TableAnsi=B", "/oem2ansi"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(name_of("t.dbf"), "\xC0\xC1\xC2 ");  // built-in tables for the first table
    EXPECT_EQ(name_of("u.dbf"), "B\x81\x82 ");
}

// The INI lists also drive the conversions of output, case-insensitive
// conditions and ORDER keys.
TEST(CodepageRewrite, IniListsInOutputConditionsAndOrder) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 2).record({"\xE4" "b"}).record({"\xC4" "a"}).record({"zz"});
    write_file(d / "t.dbf", b.bytes());
    std::filesystem::create_symlink(QUILTAB_BIN, d / "quiltab");
    write_file(d / "quiltab.ini", "TableOEM=\xE4\nTableAnsi=#\nNormal=\xE4\nUppercase=\xC4\n");
    RunResult r = run_program((d / "quiltab").string(),
                              {"t.dbf", "/case", "/filter:NAME=\xC4", "/order:NAME", "/2ansi", "/select:NAME"},
                              d.path());
    EXPECT_EQ(r.out, "\xC4" "a\n#b\n");  // both fold to 0xC4; ordered by the folded key; 0xE4 shown as #
}

// A cp866 table written by python3-dbf reads as the same text in cp1251
// with dbfread once converted; character fields of every record also after
// an SQL statement narrowed the columns; the backup holds the old table.
TEST(CodepageRewrite, Cp866ToCp1251ReadByDbfread) {
    if (run_program("/usr/bin/python3", {"-c", "import dbf, dbfread"}, "/").status != 0) GTEST_SKIP();
    TempDir d;
    write_file(d / "make.py",
               "import dbf\n"
               "t = dbf.Table('c.dbf', 'NAME C(20); CITY C(14); NOTES M', dbf_type='vfp', codepage='cp866')\n"
               "t.open(dbf.READ_WRITE)\n"
               "t.append(('Привет мир', 'Москва', 'Длинный текст памяти'))\n"
               "t.append(('абвгдежзийклмнопрст', 'уфхцчшщъыьэюя', 'АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ'))\n"
               "t.close()\n");
    write_file(d / "read.py",
               "from dbfread import DBF\n"
               "for r in DBF('c.dbf', encoding='cp1251'): print('|'.join(r.values()))\n");
    ASSERT_EQ(shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 make.py 2>&1"), "");
    const std::string old_table = read_file(d / "c.dbf");
    RunResult r = run_quiltab({"c.dbf", "/bak", "/sql=select NAME from c", "/oem2ansi"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 read.py 2>&1"),
              "Привет мир|Москва|Длинный текст памяти\n"
              "абвгдежзийклмнопрст|уфхцчшщъыьэюя|АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ\n");
    EXPECT_EQ(read_file(d / "c.bak"), old_table);
}

// Enciphered records are converted as their plain text; a table opened
// read-only is refused silently.
TEST(CodepageRewrite, EncipheredAndReadOnlyTables) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 6).record({"\x80\x81 abc"}).record({"\xE0 x"});
    write_file(d / "p.dbf", b.bytes());
    write_file(d / "e.dbf", b.bytes());
    RunResult r = run_quiltab({"p.dbf", "/oem2ansi"}, d.path());
    r = run_quiltab({"e.dbf", "/encode:secret", "/psw:secret", "/oem2ansi", "/decode:secret"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / "e.dbf").substr(32), read_file(d / "p.dbf").substr(32));
    r = run_quiltab({"#p.dbf", "/verbose", "/oem2ansi"}, d.path());
    EXPECT_NE(r.out.find("Enter OemToAnsi\nLeave OemToAnsi\n"), std::string::npos) << r.out;
}

// A conversion that fails at any step (a call failing alone, or with every
// call after it; or a write cut short) is reported and leaves the table and
// its memo file as they were; or, when the run stopped between the two
// renames and left its commit record, the next open finishes the exchange.
// Either way both files are old or both are new. The memo file goes in place
// first, the table last.
TEST(CodepageRewrite, AFailureLeavesBothFilesAsTheyWere) {
    const Format& f = FORMATS[2];  // FoxPro
    const Fixture before = fixture(f, "\x80\x81", memo_text(f));
    TempDir ref;
    write_file(ref / "t.dbf", before.table);
    write_file(ref / f.memo_file, before.memo);
    ASSERT_EQ(run_quiltab({"t.dbf", "/oem2ansi"}, ref.path()).status, 0);
    const std::string new_table = read_file(ref / "t.dbf"), new_memo = read_file(ref / f.memo_file);
    ASSERT_NE(new_table, before.table);
    const unsigned no_undo = IO_FAULT_ALL & ~(IO_FAULT_CLOSE | IO_FAULT_RENAME | IO_FAULT_REMOVE);
    for (const FaultPlan& plan : fault_plans({no_undo, IO_FAULT_ALL & ~IO_FAULT_REMOVE})) {
        bool failed = false;
        for (long n = 0; n < 200; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            const std::string table_path = (d / "t.dbf").string();
            write_file(d / "t.dbf", before.table);
            write_file(d / f.memo_file, before.memo);
            Table* t = table_open(table_path.c_str(), 0);
            ASSERT_NE(t, nullptr);
            Session s;
            s.table = t;
            io_write_failed_clear(s.engine);
            testing::internal::CaptureStdout();
            io_fault_arm(n, plan.mask, plan.kind);
            io_log_start();
            cmd_oem2ansi(s, "");
            const bool hit = io_fault_hit();
            const std::vector<IoCall> log = io_log();
            io_fault_clear();
            const std::string out = testing::internal::GetCapturedStdout();
            s.table = nullptr;
            table_free(t);
            const bool pending = rewrite_pending(table_path);
            rewrite_recover(table_path, (d / f.memo_file).string());  // the next open
            const std::string table = read_file(d / "t.dbf"), memo = read_file(d / f.memo_file);
            if (out.empty()) {
                EXPECT_FALSE(io_write_failed(s.engine));
                EXPECT_EQ(table, new_table);
                EXPECT_EQ(memo, new_memo);
                // The memo file's rename comes before the table's.
                long memo_at = -1, table_at = -1;
                for (size_t i = 0; i < log.size(); ++i) {
                    if (log[i].kind != IO_FAULT_RENAME || log[i].failed) continue;
                    if (log[i].path2 == (d / f.memo_file).string() && memo_at < 0) memo_at = static_cast<long>(i);
                    if (log[i].path2 == table_path && table_at < 0) table_at = static_cast<long>(i);
                }
                EXPECT_GE(memo_at, 0);
                EXPECT_GT(table_at, memo_at);
            } else {
                failed = true;
                EXPECT_EQ(out.rfind("Write failed: ", 0), 0u) << out;
                EXPECT_TRUE(io_write_failed(s.engine));
                if (pending) {
                    EXPECT_TRUE((table == before.table && memo == before.memo) || (table == new_table && memo == new_memo));
                } else {
                    EXPECT_EQ(table, before.table);
                    EXPECT_EQ(memo, before.memo);
                }
            }
            if (plan.mask == no_undo) {
                size_t files = 0;
                for (const auto& e : std::filesystem::directory_iterator(d.path())) (void)e, ++files;
                EXPECT_EQ(files, 2u);  // no temporary left behind
            }
            if (!hit) {
                EXPECT_TRUE(out.empty()) << out;
                break;
            }
        }
        if (plan.kind != IO_FAULT_SHORT) {
            EXPECT_TRUE(failed);
        }
    }
}
