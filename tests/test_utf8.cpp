// UTF8 and CODEPAGE: text output in UTF-8 from the table's code page, known
// from the language-driver mark or given by CODEPAGE:, read back by Python's
// csv module, dbfread and html.parser.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "text/multibyte.h"
#include "text/utf8.h"
#include "support/dbf_builder.h"
#include "support/python.h"
#include "support/run.h"

namespace {

// A one-record table of one C field, with the language-driver mark.
void write_text_table(const std::filesystem::path& p, unsigned char mark, const std::string& text,
                      const std::string& field = "NAME") {
    DbfBuilder b(0x03);
    b.field(field, 'C', static_cast<int>(text.size()));
    b.record({text});
    std::string bytes = b.bytes();
    bytes[29] = static_cast<char>(mark);
    write_file(p, bytes);
}

}  // namespace

// Every mark of a single-byte code page: the text of all 128 upper-half
// bytes comes out as dbfread decodes it by the same mark (undefined bytes as
// U+FFFD); unknown marks give code page 437. The double-byte marks have a
// test of their own.
TEST(Utf8, EveryMarkConvertsAsDbfreadDecodesIt) {
    if (!have_python_modules("dbfread")) GTEST_SKIP() << "dbfread not installed";
    TempDir d;
    std::string upper;
    for (int b = 0x80; b < 0x100; ++b) upper.push_back(static_cast<char>(b));
    std::vector<std::string> args;
    for (int mark = 0; mark < 256; ++mark) {
        std::string name = std::string("t").append(std::to_string(mark)).append(".dbf");
        write_text_table(d / name, static_cast<unsigned char>(mark), "Az" + upper);
        args.push_back(name);
    }
    args.insert(args.end(), {"/utf8", "/out:all.csv", "/select:*"});
    RunResult r = run_quiltab(args, d.path());
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out, "");
    r = run_python(R"(
import codecs, csv, dbfread.codepages
# Marks of Visual FoxPro that dbfread does not list.
extra = {0xCC: 'cp1257', 0x86: 'cp737', 0x87: 'cp852', 0x88: 'cp857', 0x6C: 'cp863'}
rows = list(csv.reader(open('all.csv', encoding='utf-8', newline='')))
assert len(rows) == 256, len(rows)
bad = []
for mark in range(256):
    codec = extra.get(mark) or dbfread.codepages.codepages.get(mark, ('cp437',))[0]
    if mark in (0x13, 0x4D, 0x4E, 0x4F, 0x78, 0x79, 0x7A, 0x7B):
        continue
    if codec == 'ascii':
        codec = 'cp437'
    want = bytes([65, 122] + list(range(0x80, 0x100))).decode(codec, errors='replace')
    got = rows[mark][0]
    if got != want:
        bad.append(hex(mark))
    if mark in dbfread.codepages.codepages and codec != 'cp437' and mark not in extra:
        rec = next(iter(dbfread.DBF('t%d.dbf' % mark, char_decode_errors='replace')))
        if rec['NAME'] != got:
            bad.append('dbfread ' + hex(mark))
print(' '.join(bad))
)",
                   d.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\n");
}

// The awkward values in each text format: accents in cp1252, Cyrillic with
// ё and Ё in cp866 and cp1251, a quote and a comma, and a field name with
// an accent in the header line.
TEST(Utf8, EveryTextFormatCarriesTheTextInUtf8) {
    struct Table {
        unsigned char mark;
        std::string stored, field;
        std::vector<std::string> words;  // the words of the text in UTF-8
        std::string field_utf8;
    };
    const Table tables[] = {
        {0x03, "M\xFCller \"Caf\xE9\", y", "GR\xD6SSE", {"Müller", "Café", "y"}, "GRÖSSE"},
        {0x26, "\xF0\xAB\xAA\xA0 \xF1\xA6 \x80\x9F", "\x88\x8C\x9F", {"Ёлка", "ёж", "АЯ"}, "ИМЯ"},
        {0xC9, "\xA8\xEB\xEA\xE0 \xB8\xE6 \xC0\xDF", "\xC8\xCC\xDF", {"Ёлка", "ёж", "АЯ"}, "ИМЯ"},
    };
    struct Format {
        const char* target;
        std::vector<std::string> extra;
    };
    const Format formats[] = {{"", {"/hdr"}}, {":x.txt", {"/hdr"}}, {":x.sql", {"/name"}},
                              {":x.prg", {}},  {":x.htm", {"/hdr"}}, {":x.csv", {}}};
    for (const Table& t : tables) {
        for (const Format& f : formats) {
            SCOPED_TRACE(t.words[0] + " " + f.target);
            TempDir d;
            write_text_table(d / "t.dbf", t.mark, t.stored, t.field);
            std::vector<std::string> args{"t.dbf", "/utf8", std::string("/out") + f.target};
            args.insert(args.end(), f.extra.begin(), f.extra.end());
            args.push_back("/select:*");
            RunResult r = run_quiltab(args, d.path());
            EXPECT_EQ(r.status, 0);
            std::string out = *f.target ? read_file(d / std::string(f.target + 1)) : r.out;
            for (const std::string& word : t.words) EXPECT_NE(out.find(word), std::string::npos) << out;
            if (std::string(f.target) != ":x.csv") {
                EXPECT_NE(out.find(t.field_utf8), std::string::npos) << out;
            }
        }
    }
}

// Python's csv reads the values whole; html.parser finds the declared
// charset once at the start of the file, not again for a second SELECT.
TEST(Utf8, CsvAndHtmlReadBackWithTheirConsumers) {
    if (!have_python_modules("csv, html.parser")) GTEST_SKIP() << "python3 not installed";
    TempDir d;
    write_text_table(d / "t.dbf", 0x03, "M\xFCller \"Caf\xE9\",\ny");
    RunResult r = run_quiltab({"t.dbf", "/utf8", "/out:x.csv", "/select:*", "/out:x.htm", "/select:*", "/select:*"},
                              d.path());
    ASSERT_EQ(r.status, 0);
    r = run_python(R"(
import csv, html.parser
print(list(csv.reader(open('x.csv', encoding='utf-8', newline=''))))
class P(html.parser.HTMLParser):
    def handle_starttag(self, tag, attrs):
        if tag == 'meta': print('meta', dict(attrs))
P().feed(open('x.htm', encoding='utf-8').read())
)",
                   d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[['Müller \"Café\",\\ny']]\nmeta {'charset': 'utf-8'}\n");
    EXPECT_EQ(read_file(d / "x.htm").find("<meta charset=\"utf-8\">\n<table "), 0u);
}

// CODEPAGE: overrides the mark, also a mark of 0; 0 goes back to the mark;
// without a known mark the ANSI switch chooses between 437 and 1252.
TEST(Utf8, CodepageOverridesTheMark) {
    struct Case {
        unsigned char mark;
        std::vector<std::string> switches;
        std::string out;
    };
    const std::string text = "\xC0\xE9\x8E";  // 866: Ащ╬ / 1251: Ащ?  / 1252: Àé\x8E / 437: └Θ\x8E
    const Case cases[] = {
        {0x00, {}, "└ΘÄ\n"},
        {0x00, {"/ansi"}, "ÀéŽ\n"},
        {0x00, {"/codepage:866"}, "└щО\n"},
        {0x26, {"/codepage:1251"}, "АйЋ\n"},
        {0x26, {"/codepage:1251", "/codepage:0"}, "└щО\n"},
        {0xC9, {"/codepage:10007"}, "јйО\n"},
        {0x00, {"/codepage:999"}, "Unknown code page: 999.\n└ΘÄ\n"},
        {0x00, {"/codepage:"}, "Unknown code page: .\n└ΘÄ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        TempDir d;
        write_text_table(d / "t.dbf", c.mark, text);
        std::vector<std::string> args{"t.dbf", "/utf8"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        args.push_back("/select:*");
        EXPECT_EQ(run_quiltab(args, d.path()).out, c.out);
    }
}

// UTF8- turns it off again: the output is the default one, with the implicit
// conversions; a table target keeps the source's bytes.
TEST(Utf8, OffAndTableTargetsKeepTheBytes) {
    TempDir d;
    write_text_table(d / "t.dbf", 0x03, "M\xFC");
    write_text_table(d / "n.dbf", 0x03, "  ");
    RunResult r = run_quiltab({"t.dbf", "/utf8", "/utf8-", "/ansi", "/select:*", "/utf8", "/out:n.dbf", "/select:*"},
                              d.path());
    EXPECT_EQ(r.out, "M\xEC\n");  // ANSI to OEM by the built-in table: 0xFC -> 0xEC
    std::string made = read_file(d / "n.dbf");
    EXPECT_NE(made.find("M\xFC"), std::string::npos);
}

// STRUCT's CREATE TABLE names the columns as the record output's name list
// does under UTF8, so a field name with an accent loads into sqlite3.
TEST(Utf8, StructAndInsertsAgreeOnFieldNames) {
    if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "sqlite3 not installed";
    TempDir d;
    write_text_table(d / "t.dbf", 0x03, "gro\xDF", "GR\xD6SSE");
    RunResult r = run_quiltab({"t.dbf", "/utf8", "/quotes:single", "/name", "/struct:t.sql", "/out:t.sql", "/select:*"},
                              d.path());
    ASSERT_EQ(r.out, "");
    r = run_program("/usr/bin/sqlite3", {"-bail", "-cmd", ".read t.sql", "t.db", "select \"GRÖSSE\" from \"t.dbf\""},
                    d.path());
    EXPECT_EQ(r.out, "groß\n");
}

// The double-byte code pages by their marks and by CODEPAGE:, and text that
// is UTF-8 already: trail bytes in the ASCII range (0x7B, a backslash) belong
// to their character; a pair that is no character becomes U+FFFD (an ASCII
// trail is read again as itself); a character cut by the end of the field is
// left out.
TEST(Utf8, MultiByteCodePages) {
    struct Case {
        unsigned char mark;
        const char* codepage;  // CODEPAGE: given, or nullptr
        std::string stored;
        std::string json;  // the value as JSON Lines writes it
    };
    const Case cases[] = {
        {0x4D, nullptr, "\xD6\xD0\xCE\xC4 ab", "中文 ab"},
        {0x7A, nullptr, "\xD6\xD0\xCE\xC4\x80", "中文€"},
        {0x78, nullptr, "\xA4\xA4\xA5\x5C\"", "中功\\\""},
        {0x4F, nullptr, "\xA4\xA4\xA5\x5C", "中功"},
        {0x7B, nullptr, "\x93\xFA\x96\x7B\x95\x5C\xB6\xC0", "日本表ｶﾀ"},
        {0x13, nullptr, "\x93\xFA", "日"},
        {0x79, nullptr, "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},
        {0x4E, nullptr, "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},
        {0x00, "/codepage:936", "\xD6\xD0\xCE\xC4", "中文"},
        {0x03, "/codepage:GBK", "\xD6\xD0\xCE\xC4", "中文"},
        {0x00, "/codepage:950", "\xA4\xA4", "中"},
        {0x00, "/codepage:65001", "Caf\xC3\xA9 \xE2\x82\xAC", "Café €"},
        {0x4D, nullptr, "x\x81\x30y\xD6", "x\uFFFD0y"},
        {0x4D, nullptr, "a\x81\xFF" "b", "a\uFFFDb"},
        {0x00, "/codepage:65001", "\xFF\xC3\xA9\xE2\x82", "\uFFFDé"},
        {0x00, "/codepage:65001", "\xE2\x28\xA1\xED\xA0\x80", "\uFFFD(\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        TempDir d;
        write_text_table(d / "t.dbf", c.mark, c.stored);
        std::vector<std::string> args{"t.dbf"};
        if (c.codepage) args.push_back(c.codepage);
        args.insert(args.end(), {"/out:-.jsonl", "/select:*"});
        RunResult r = run_quiltab(args, d.path());
        EXPECT_EQ(r.out, "{\"NAME\":\"" + c.json + "\"}\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// Every character of the double-byte pages that Python's codecs decode:
// quiltab gives the same text, but for the Big5 range C6A1-C8FE, where
// Python reads kana and the C library private-use characters.
TEST(Utf8, DoubleBytePagesAgreeWithPython) {
    if (!have_python_modules("json")) GTEST_SKIP() << "python3 not installed";
    TempDir d;
    RunResult made = run_python(R"(
import struct
pages = {0x7B: 'cp932', 0x7A: 'cp936', 0x79: 'cp949', 0x78: 'cp950'}
for mark, codec in pages.items():
    chars = []
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            b = bytes([lead, trail])
            try:
                if len(b.decode(codec)) == 1: chars.append(b)
            except UnicodeDecodeError:
                pass
    rows = [b''.join(chars[i:i + 127]) for i in range(0, len(chars), 127)]
    width = 254
    header = struct.pack('<BBBBIHH', 3, 124, 1, 2, len(rows), 65, width + 1) + bytes(17) + bytes([mark]) + bytes(2)
    field = b'T'.ljust(11, b'\0') + b'C' + bytes(4) + bytes([width, 0]) + bytes(14)
    body = b''.join(b' ' + r.ljust(width) for r in rows)
    open(codec + '.dbf', 'wb').write(header + field + b'\r' + body + b'\x1a')
)",
                                d.path());
    ASSERT_EQ(made.status, 0) << made.out;
    for (const char* codec : {"cp932", "cp936", "cp949", "cp950"}) {
        SCOPED_TRACE(codec);
        RunResult r = run_quiltab({std::string(codec) + ".dbf", "/out:" + std::string(codec) + ".jsonl", "/select:T"}, d.path());
        ASSERT_EQ(r.status, 0);
        RunResult cmp = run_python(R"(
import json, sys
codec = sys.argv[1]
raw = open(codec + '.dbf', 'rb').read()
rows = [json.loads(line)['T'] for line in open(codec + '.jsonl', encoding='utf-8')]
want_rows = []
count = int.from_bytes(raw[4:8], 'little')
for i in range(count):
    rec = raw[65 + i * 255 + 1: 65 + (i + 1) * 255].rstrip(b' ')
    want_rows.append(rec)
bad = []
for got, rec in zip(rows, want_rows):
    pairs = [rec[k:k + 2] for k in range(0, len(rec), 2)]
    if len(got) != len(pairs):
        bad.append('length'); continue
    for g, p in zip(got, pairs):
        if g != p.decode(codec) and not (codec == 'cp950' and 0xC6A1 <= int.from_bytes(p, 'big') <= 0xC8FE):
            bad.append(p.hex())
total = sum(len(r) for r in rows)
print('ok' if not bad and len(rows) == len(want_rows) and total > 9000 else (len(rows), len(want_rows), total, bad[:10]))
)",
                                    d.path(), {codec});
        EXPECT_EQ(cmp.out, "ok\n");
    }
}

TEST(Utf8, CodePageNames) {
    const std::pair<const char*, int> names[] = {
        {"UTF-8", 65001},    {"utf8\r\n", 65001}, {"\xEF\xBB\xBFUTF-8\n", 65001}, {"1252", 1252},
        {"CP1252", 1252},    {"cp 866", 866},     {"ANSI 1251", 1251},            {"OEM 866", 866},
        {"Windows-1250", 1250}, {"IBM437", 437}, {"ISO-8859-1", 28591},          {"iso8859_15", 28605},
        {"88591", 28591},    {"GBK", 936},        {"Big5", 950},                  {"Shift_JIS", 932},
        {"EUC-KR", 949},     {"KOI8-R", 20866},   {"", 0},                        {"Klingon", 0},
        {"CP", 0},           {"ISO-8859-99", 0},  {"1252x", 0},
    };
    for (const auto& [name, number] : names) EXPECT_EQ(codepage_from_name(name), number) << name;
}

// A .cpg file beside a table of mark 0 names its code page (in either
// letter case); with none, the formats for other programs say on standard
// error, once per table, which code page they assumed, but only for a table
// whose text has bytes above 127.
TEST(Utf8, CpgFileAndTheAssumedCodePage) {
    const std::string notice =
        "t.dbf: code page 437 assumed (no code-page mark, no t.cpg); /CODEPAGE:number or t.cpg names another.\n";
    struct Case {
        unsigned char mark;
        std::string stored;
        const char* cpg_name;  // the .cpg file, or nullptr
        const char* cpg_text;
        std::vector<std::string> switches;
        std::string out, err;
    };
    const std::vector<std::string> jsonl{"/out:-.jsonl", "/select:NAME", "/select:NAME"};
    const std::string muller = "{\"NAME\":\"Müller\"}\n";
    const Case cases[] = {
        {0x00, "M\xFCller", "t.cpg", "1252", jsonl, muller + muller, ""},
        {0x00, "M\xC3\xBCller", "t.CPG", "UTF-8\r\n", jsonl, muller + muller, ""},
        {0x00, "M\xFCller", "t.cpg", "Klingon", jsonl, "{\"NAME\":\"Mⁿller\"}\n{\"NAME\":\"Mⁿller\"}\n",
         "t.dbf: code page 437 assumed (no code-page mark; t.cpg names no code page known here); /CODEPAGE:number or "
         "t.cpg names another.\n"},
        {0x00, "M\xFCller", nullptr, nullptr, jsonl, "{\"NAME\":\"Mⁿller\"}\n{\"NAME\":\"Mⁿller\"}\n", notice},
        {0x00, "M\xFCller", nullptr, nullptr, {"/utf8", "/select:NAME"}, "Mⁿller\n", notice},
        {0x00, "Muller", nullptr, nullptr, jsonl, "{\"NAME\":\"Muller\"}\n{\"NAME\":\"Muller\"}\n", ""},
        {0x00, "M\xFCller", nullptr, nullptr, {"/codepage:1252", "/out:-.jsonl", "/select:NAME"}, muller, ""},
        {0x03, "M\xFCller", "t.cpg", "866", {"/out:-.jsonl", "/select:NAME"}, muller, ""},
        {0x00, "M\xFCller", nullptr, nullptr, {"/select:NAME"}, "M\xFCller\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        TempDir d;
        write_text_table(d / "t.dbf", c.mark, c.stored);
        if (c.cpg_name) write_file(d / c.cpg_name, c.cpg_text);
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        RunResult r = run_quiltab(args, d.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}
