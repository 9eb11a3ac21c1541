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
};

// Writes t.dbf (ID C 2, NOTES M) and its memo file with one record per text;
// an empty text gives an empty memo field.
void write_table(const TempDir& d, const Format& f, const std::vector<std::string>& texts) {
    MemoBuilder m(f.format, 64);
    DbfBuilder b(f.version);
    if (f.version == 0x30) b.trailing_header_bytes(263);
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
