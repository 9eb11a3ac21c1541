// Memo files through the program: MEMO:text output of every format.
#include <gtest/gtest.h>

#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/run.h"

namespace {

struct Format {
    const char* name;
    unsigned char version;
    MemoFormat format;
    const char* memo_name;
    int pointer_width;
};

const Format FORMATS[] = {
    {"dBase III", 0x83, MemoFormat::Db3, "t.dbt", 10}, {"dBase IV", 0x8B, MemoFormat::Db4, "t.dbt", 10},
    {"FoxPro", 0xF5, MemoFormat::Fox, "t.fpt", 10},    {"Visual FoxPro", 0x30, MemoFormat::Fox, "t.fpt", 4},
    {"SIx", 0xE5, MemoFormat::Six, "t.smt", 10},
    // Visual FoxPro with autoincrement fields writes 0x31; its memos are FoxPro memos in a .fpt.
    {"Visual FoxPro 0x31", 0x31, MemoFormat::Fox, "t.fpt", 4},
};

// Writes t.dbf (ID C 2, NOTES M) and its memo file with one record per text;
// an empty text gives an empty memo field.
void write_table(const TempDir& d, const Format& f, const std::vector<std::string>& texts) {
    MemoBuilder m(f.format, 64);
    DbfBuilder b(f.version);
    if (f.version == 0x30 || f.version == 0x31) b.trailing_header_bytes(263);
    b.field("ID", 'C', 2).field("NOTES", 'M', f.pointer_width);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string id = std::to_string(i + 1);
        id.resize(2, ' ');
        std::string pointer;
        if (f.format == MemoFormat::Six) {
            pointer = texts[i].empty() ? std::string(10, '\0')
                                       : six_pointer(static_cast<uint32_t>(texts[i].size()), m.add(texts[i]));
        } else if (f.pointer_width == 4) {
            pointer = le32(texts[i].empty() ? 0 : m.add(texts[i]));
        } else {
            pointer = texts[i].empty() ? std::string(10, ' ') : text_pointer(m.add(texts[i]));
        }
        b.raw_record(id + pointer);
    }
    write_file(d / "t.dbf", b.bytes());
    write_file(d / f.memo_name, m.bytes());
}

}  // namespace

TEST(MemoCommands, MemoTextPrintsMemosOfEveryFormat) {
    const std::vector<std::string> texts = {"first", "", "two\r\nlines", std::string(700, 'w')};
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        TempDir d;
        write_table(d, f, texts);
        RunResult r = run_quiltab({"t.dbf", "/memo:text", "/s:ID;NOTES"}, d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "1 |first\n2 |\n3 |two\nlines\n4 |" + std::string(700, 'w') + "\n");
        r = run_quiltab({"t.dbf", "/memo:text", "/out:t.csv", "/s:NOTES", "/memo", "/s:NOTES"}, d.path());
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(d / "t.csv"), "\"first\"\n\n\"two\nlines\"\n\"" + std::string(700, 'w') +
                                              "\"\n\"Full memo \"\n\"Empty memo\"\n\"Full memo \"\n\"Full memo \"\n");
    }
}

namespace {

// t.dbf (ID C 2, NOTES M 10) of FoxPro with an empty memo file of 64-byte
// blocks; the records have the given IDs and flags and empty memo fields.
void write_fox_table(const TempDir& d, const std::vector<std::string>& rows) {
    DbfBuilder b(0xF5);
    b.field("ID", 'C', 2).field("NOTES", 'M', 10);
    for (const std::string& row : rows) b.raw_record(row.substr(1), row[0]);
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.fpt", MemoBuilder(MemoFormat::Fox, 64).bytes());
}

std::string record_bytes(const TempDir& d, int r) {
    const std::string file = read_file(d / "t.dbf");
    return file.substr(32 + 64 + 1 + 13 * static_cast<size_t>(r), 13);
}

}  // namespace

// FIELD and UPDATE append a memo for every record; a second UPDATE appends
// again, and PACK keeps only the memos the records refer to.
TEST(MemoCommands, UpdateAppendsMemosAndPackKeepsTheLastOnes) {
    TempDir d;
    write_fox_table(d, {" 1", " 2"});
    RunResult r = run_quiltab({"t.dbf", "/field:NOTES=first value", "/update", "/field:NOTES=second", "/update",
                               "/memo:text", "/s:ID;NOTES"},
                              d.path());
    EXPECT_EQ(r.out, "1 |second\n2 |second\n");
    const std::string before = read_file(d / "t.fpt");
    // Blocks 8 and 9 hold the first values, 10 and 11 the second ones.
    EXPECT_EQ(before.size(), 11u * 64 + 8 + 6);
    EXPECT_EQ(before.substr(0, 4), be32(12));
    EXPECT_EQ(record_bytes(d, 1), " 2         11");

    r = run_quiltab({"t.dbf", "/pack:memo", "/memo:text", "/s:ID;NOTES"}, d.path());
    EXPECT_EQ(r.out, "1 |second\n2 |second\n");
    EXPECT_EQ(read_file(d / "t.~pt"), before);
    const std::string after = read_file(d / "t.fpt");
    EXPECT_EQ(after.size(), 9u * 64 + 8 + 6);
    EXPECT_EQ(after.substr(0, 4), be32(10));
    EXPECT_EQ(after.substr(8 * 64, 14), be32(1) + be32(6) + "second");
    EXPECT_EQ(record_bytes(d, 0), " 1          8");
    EXPECT_EQ(record_bytes(d, 1), " 2          9");
}

// PACK removes deleted records first, then their memos; PACK:dbf leaves the
// memo file alone; with a filter in force nothing is packed.
TEST(MemoCommands, PackModesAndRefusal) {
    auto setup = [](const TempDir& d) {
        write_fox_table(d, {" 1", "*2", " 3"});
        RunResult r = run_quiltab({"t.dbf", "/field:NOTES=memo of the record", "/update"}, d.path());
        ASSERT_EQ(r.status, 0);
    };
    {
        TempDir d;
        setup(d);
        const std::string memo = read_file(d / "t.fpt");
        RunResult r = run_quiltab({"t.dbf", "/filter:ID=1", "/pack"}, d.path());
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(d / "t.fpt"), memo);
        EXPECT_FALSE(std::filesystem::exists(d / "t.~pt"));
        r = run_quiltab({"t.dbf", "/pack:dbf"}, d.path());
        EXPECT_EQ(read_file(d / "t.fpt"), memo);
        EXPECT_FALSE(std::filesystem::exists(d / "t.~pt"));
        EXPECT_EQ(read_file(d / "t.dbf").size(), 97u + 2 * 13 + 1);
    }
    {
        TempDir d;
        setup(d);
        RunResult r = run_quiltab({"t.dbf", "/pack", "/memo:text", "/s:ID;NOTES"}, d.path());
        EXPECT_EQ(r.out, "1 |memo of the record\n3 |memo of the record\n");
        EXPECT_EQ(read_file(d / "t.fpt").size(), 9u * 64 + 8 + 18);
        EXPECT_EQ(record_bytes(d, 1), " 3          9");
        EXPECT_EQ(read_file(d / "t.~pt").size(), 10u * 64 + 8 + 18);
    }
    {
        // Without its memo file the records are packed, and no memo file is made.
        TempDir d;
        write_fox_table(d, {" 1          8", "*2          9", " 3         10"});
        std::filesystem::remove(d / "t.fpt");
        RunResult r = run_quiltab({"t.dbf", "/pack", "/count"}, d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "2\n");
        EXPECT_EQ(record_bytes(d, 1), " 3         10");
        EXPECT_EQ(read_file(d / "t.dbf").size(), 97u + 2 * 13 + 1);
        EXPECT_FALSE(std::filesystem::exists(d / "t.fpt"));
        EXPECT_FALSE(std::filesystem::exists(d / "t.~pt"));
    }
}

// A memo file that takes no memo (empty, or a folder) makes UPDATE of a
// memo field a failed write; the record keeps its old pointer.
TEST(MemoCommands, UpdateIntoAMemoFileThatTakesNoMemoIsAFailedWrite) {
    struct Case {
        const char* what;
        bool folder;
        const char* out;
    } cases[] = {
        {"empty", false, "Write failed: t.fpt (Update): the memo file has no header; the memo is not written\n"},
        {"a folder", true, "Write failed: t.fpt (Update): Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_fox_table(d, {" 1"});
        std::filesystem::remove(d / "t.fpt");
        if (c.folder)
            std::filesystem::create_directory(d / "t.fpt");
        else
            write_file(d / "t.fpt", "");
        const std::string before = read_file(d / "t.dbf");
        RunResult r = run_quiltab({"t.dbf", "/field:NOTES=text", "/update"}, d.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(record_bytes(d, 0), " 1" + std::string(11, ' '));
        EXPECT_EQ(read_file(d / "t.dbf").substr(32), before.substr(32));
    }
}

// APPEND with FIELD stores the memo of the new record.
TEST(MemoCommands, AppendStoresMemoValues) {
    TempDir d;
    write_fox_table(d, {" 1"});
    RunResult r = run_quiltab({"t.dbf", "/field:ID=9;NOTES=appended memo", "/append", "/memo:text", "/s:ID;NOTES"},
                              d.path());
    EXPECT_EQ(r.out, "1 |\n9 |appended memo\n");
    EXPECT_EQ(record_bytes(d, 1), " 9          8");
}

// A table opened read-only ("#") keeps its memo file as it was: UPDATE of a
// memo field appends nothing, PACK writes no new memo file and no backup.
TEST(MemoCommands, ReadOnlyTableLeavesItsMemoFileAlone) {
    TempDir d;
    write_fox_table(d, {" 1", " 2"});
    ASSERT_EQ(run_quiltab({"t.dbf", "/field:NOTES=kept", "/update"}, d.path()).status, 0);
    const std::string table = read_file(d / "t.dbf"), memo = read_file(d / "t.fpt");
    for (const char* command : {"/update", "/pack:memo"}) {
        SCOPED_TRACE(command);
        RunResult r = run_quiltab({"#t.dbf", "/field:NOTES=changed", command, "/memo:text", "/s:ID;NOTES"}, d.path());
        EXPECT_EQ(r.out, "1 |kept\n2 |kept\n");
        EXPECT_EQ(read_file(d / "t.dbf"), table);
        EXPECT_EQ(read_file(d / "t.fpt"), memo);
        EXPECT_FALSE(std::filesystem::exists(d / "t.~pt"));
    }
}

// APPEND:blank appends a blank record whatever FIELD assignments are set: no
// memo is stored, and an assignment naming no field says nothing.
TEST(MemoCommands, AppendBlankIgnoresTheAssignments) {
    const Format& f = FORMATS[2];
    TempDir d;
    write_table(d, f, {"kept"});
    const std::string table = read_file(d / "t.dbf"), memo = read_file(d / f.memo_name);
    RunResult r = run_quiltab({"t.dbf", "/field:NOTES=new memo;NOPE=1;ID=xy", "/append:blank"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / f.memo_name), memo);
    const std::string after = read_file(d / "t.dbf");
    const size_t header = table.size() - 1 - 13;  // one 13-byte record and the end-of-file byte
    EXPECT_EQ(after.substr(header), table.substr(header, 13) + std::string(13, ' ') + "\x1A");
    EXPECT_EQ(after[4], 2);
}
