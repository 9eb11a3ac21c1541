// Record output: OUT, SELECT in every format, the output switches, COUNT.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "commands/output.h"
#include "commands/session.h"
#include "table/table.h"
#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/run.h"

namespace {

// A dBase III memo file: 512-byte blocks, block 0 the header with the next
// free block, each memo ending with two 0x1A bytes.
std::string dbt_file(const std::vector<std::string>& memos) {
    std::string f(512, '\0');
    for (const std::string& m : memos) {
        std::string block = m + "\x1A\x1A";
        block.resize((block.size() + 511) / 512 * 512, '\0');
        f += block;
    }
    patch(f, 0, le32(static_cast<uint32_t>(f.size() / 512)));
    return f;
}

// The fixture: every kind of field rendering, a deleted record, an empty
// record, quotes, a comma, a line break, links, a mail address and bytes
// above 0x7F.
void write_fixture(const TempDir& d) {
    DbfBuilder b(0x83);
    b.field("NAME", 'C', 24)
        .field("AMOUNT", 'N', 8, 2)
        .field("RATE", 'F', 6, 2)
        .field("PAID", 'L', 1)
        .field("BORN", 'D', 8)
        .field("STAMP", 'T', 14)
        .field("NOTES", 'M', 10)
        .field("QTY", 'I', 4)
        .field("PRICE", 'Y', 8)
        .field("RATIO", 'B', 8, 2)
        .field("PIC", 'G', 10)
        .field("SERIAL", '+', 4)
        .field("WEIGHT", 'O', 8)
        .field("RAW", '@', 8)
        .field("SYS", '0', 2);
    b.record({"Ann Smith", "   12.50", "  1.25", "T", "20240102", "20240102123015", "         1", i32(42), i64(12345),
              f64(3.25), "         1", i32(1), level7_double(2.5), "@raw,\"<>", "ab"});
    b.deleted_record({"O\"Neil, J.", "   -3.00", "  0.00", "y", "19991231", "", "", i32(-7), i64(0), f64(0), "", i32(2),
                      level7_double(-2.5), "", ""});
    b.record({"", "", "", "", "", "", "", i32(0), i64(0), f64(0), "", i32(0), level7_double(0), "", ""});
    b.record({"a\nb & \x80\xA0 www.x.y", "    0.00", " 99.99", "F", "20240229", "20241231235959", "         2",
              i32(2147483647), i64(-15000), f64(-0.5), "", i32(4), level7_double(1e6), "", "\x80"});
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.dbt", dbt_file({"Line one\r\nsee www.example.com\r\n\r\nmail <ann@example.org>",
                                      "http://x.org/?a=1&b=2 \x80"}));
}

struct Outcome {
    std::string out;  // standard output
    std::string file; // the target file afterwards (empty when none)
};

// Runs quiltab on t.dbf with the parameters; `target` names the file to read.
Outcome run_on(const TempDir& d, const std::vector<std::string>& params, const std::string& target = "") {
    std::vector<std::string> args{"t.dbf"};
    args.insert(args.end(), params.begin(), params.end());
    RunResult r = run_quiltab(args, d.path());
    EXPECT_EQ(r.status, status_of_messages(r.out));
    Outcome result{r.out, ""};
    if (!target.empty() && std::filesystem::exists(d / target)) result.file = read_file(d / target);
    return result;
}

std::string hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        h.push_back(digits[c >> 4]);
        h.push_back(digits[c & 15]);
    }
    return h;
}

}  // namespace

// ---- OUT and the failure messages --------------------------------------------

TEST(OutputTarget, EndingsChooseTheFormatCaseIgnored) {
    struct Case {
        std::string name;
        bool written;  // the file receives the output
    };
    const Case cases[] = {{"r.csv", true},  {"r.HTM", true},  {"r.prg", true},  {"r.Fox", true},
                          {"r.sql", true},  {"r.TXT", true},  {"r.html", true}, {"r.HtMl", true},
                          {".sql", true},   {"sql", false},   {"r.tx", false},  {"r.txt.bak", false},
                          {"", false},      {"html", false}};
    for (const Case& c : cases) {
        TempDir d;
        write_fixture(d);
        Outcome r = run_on(d, {"/out:" + c.name, "/s:name"}, c.name);
        if (c.written) {
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_FALSE(r.file.empty()) << c.name;
        } else {
            EXPECT_EQ(r.out.substr(0, 25), "Invalid output format...\n") << c.name;
        }
    }
}

TEST(OutputTarget, FailuresAndTheirMessages) {
    struct Case {
        std::vector<std::string> params;
        std::string out;
    };
    const Case cases[] = {
        {{"/s:"}, "Field[s] required for select...\n"},
        {{"/select:"}, "Field[s] required for select...\n"},
        {{"/s:bogus;name"}, "Invalid field[s]...\n"},
        {{"/s:;;,"}, "Invalid field[s]...\n"},
        {{"/out:x.foo"}, "Invalid output format...\n"},
        {{"/out:nodir/x.csv", "/s:name"}, "Can't open nodir/x.csv\n"},
        {{"/out:nodir/x.dbf", "/s:name"}, "Can't open nodir/x.dbf\n"},
        {{"/verbose", "/out:x.foo", "/out:y.csv", "/quotes:single", "/s:bogus", "/s:"},
         "Enter Out\nInvalid output format...\nEnter Out\nLeave Out\nEnter SetQuotes\nLeave SetQuotes\n"
         "Enter Select\nInvalid field[s]...\nEnter Select\nField[s] required for select...\n"},
        {{"/verbose", "/out:nodir/x.csv", "/s:name"}, "Enter Out\nLeave Out\nEnter Select\nCan't open nodir/x.csv\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_fixture(d);
        Outcome r = run_on(d, c.params);
        // The driver's own trace lines are not this unit's concern.
        std::string out;
        size_t at = 0;
        while (at < r.out.size()) {
            size_t end = r.out.find('\n', at);
            std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            at = end == std::string::npos ? r.out.size() : end + 1;
            if (line.rfind("Processing", 0) != 0) out += line;
        }
        EXPECT_EQ(out, c.out) << c.params.back();
        EXPECT_FALSE(std::filesystem::exists(d / "y.csv"));
    }
}

TEST(OutputTarget, FailedOutKeepsTheTargetAndOutWithoutNameGoesBackToTheScreen) {
    TempDir d;
    write_fixture(d);
    Outcome r = run_on(d, {"/out:a.csv", "/out:b.xyz", "/s:qty", "/out", "/s:qty"}, "a.csv");
    EXPECT_EQ(r.file, "42\n-7\n\n2147483647\n");
    EXPECT_EQ(r.out, "Invalid output format...\n        42\n        -7\n         0\n2147483647\n");
}

// ---- COUNT -------------------------------------------------------------------

TEST(OutputCount, PlainWithNameIgnoringRangeFollowingTheFilter) {
    TempDir d;
    write_fixture(d);
    EXPECT_EQ(run_on(d, {"/count"}).out, "4\n");
    EXPECT_EQ(run_on(d, {"/range:1", "/name", "/count", "/name-", "/count"}).out, "       4|t.dbf\n4\n");
    // The view decides, for COUNT and SELECT alike.
    EXPECT_EQ(run_on(d, {"/filter:QTY>0", "/count", "/s:qty"}).out, "2\n        42\n2147483647\n");
}

// ---- safe forms: values and names that hold the format's own characters ------

namespace {

// A table whose values and names carry quotes, backslashes, commas, line
// breaks, tags and high bytes, in character, date, date-time and memo fields
// (dates in the as-is mode show their stored bytes, so a crafted date field
// can hold them too).
struct Hostile {
    std::string val, day, stamp, memo, flag, n, xy;
};

const char* const HOSTILE_TABLE = "h'q\"t.dbf";

const std::vector<Hostile>& hostile_records() {
    static const std::vector<Hostile> r = {
        {"it's \"q\" \\ back", "2'\"&1'1\"", "2'\"&1'1\"1'2\"3,", "a'b\r\nc\"d\\\n\n\xE9 x\"", "T", "1.5", "<b>"},
        {"line1\r\nline2, <i>x</i> \xC0\xFF", "\n\r,<1\n1\\", "20240102123015", "", "N", "-2.0", "a,b"},
        {"x'); drop table \"t\"; --", "20240102", "", "]\"'\r[ www.a\"b.c <m@x\"y.z>", "y", "", "\"\""},
    };
    return r;
}

std::string pad(std::string s, size_t n) {
    s.resize(std::max(s.size(), n), ' ');
    return s;
}

void write_hostile(const TempDir& d) {
    DbfBuilder b(0x83);
    b.field("VAL", 'C', 40).field("DAY", 'D', 8).field("STAMP", 'T', 14).field("NOTES", 'M', 10);
    b.field("FLAG", 'L', 1).field("N", 'N', 6, 1).field("X Y\"", 'C', 5);
    std::vector<std::string> memos;
    for (const Hostile& h : hostile_records()) {
        std::string pointer;
        if (!h.memo.empty()) {
            memos.push_back(h.memo);
            pointer = std::string(9, ' ') + std::to_string(memos.size());
        }
        b.record({h.val, h.day, h.stamp, pointer, h.flag, std::string(6 - h.n.size(), ' ') + h.n, h.xy});
    }
    write_file(d / HOSTILE_TABLE, b.bytes());
    write_file(d / "h'q\"t.dbt", dbt_file(memos));
}

Outcome run_hostile(const TempDir& d, std::vector<std::string> params, const std::string& target) {
    params.insert(params.begin(), HOSTILE_TABLE);
    RunResult r = run_quiltab(params, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    return {r.out, std::filesystem::exists(d / target) ? read_file(d / target) : ""};
}

// The memo text as SQL and CSV carry it under MEMO:text.
std::string sql_memo(const std::string& m) {
    std::string out, line;
    for (char c : m + "\n") {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) out += line + "\n";
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        if (end == std::string::npos) end = s.size();
        v.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return v;
}

}  // namespace

TEST(OutputSafeForms, SqlRoundTripThroughSqlite) {
    TempDir d;
    write_hostile(d);
    Outcome r = run_hostile(d, {"/sql2000", "/name", "/memo:text", "/out:o.sql", "/s:*"}, "o.sql");
    ASSERT_FALSE(r.file.empty());
    // Through the SQLite library (its shell drops a carriage return before
    // a line feed even inside a literal); latin-1 carries every byte.
    write_file(d / "load.py",
               "import sqlite3\n"
               "con = sqlite3.connect(':memory:')\n"
               "con.execute('create table \"h\\'q\"\"t.dbf\" (VAL, DAY, STAMP, NOTES, FLAG, N, \"X Y\"\"\")')\n"
               "con.executescript(open('o.sql', encoding='latin-1', newline='').read())\n"
               "for row in con.execute('select * from \"h\\'q\"\"t.dbf\"'):\n"
               "    print('|'.join(v.encode('latin-1').hex().upper() if isinstance(v, str) else repr(v) for v in row))\n");
    std::string got = shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 load.py 2>&1");
    std::string want;
    for (const Hostile& h : hostile_records()) {
        std::string flag = h.flag == "T" || h.flag == "Y" ? "1" : "0";
        std::string n = h.n.empty() ? "0.0" : h.n;
        want += hex(pad(h.val, 40)) + "|" + hex(pad(h.day, 8)) + "|" + hex(pad(h.stamp, 14)) + "|" + hex(sql_memo(h.memo)) +
                "|" + flag + "|" + n + "|" + hex(pad(h.xy, 5)) + "\n";
    }
    EXPECT_EQ(got, want) << r.file;
}

TEST(OutputSafeForms, SqlQuotingWithEachQuoteAndEscape) {
    const std::string blanks(25, ' ');  // VAL of the first record is padded to 40
    struct Case {
        std::vector<std::string> switches;
        std::string want;  // the first record's insert, for the columns VAL and DAY
    };
    const Case cases[] = {
        {{}, "insert into \"h'q\"\"t.dbf\"  values (\"it's \"\"q\"\" \\ back" + blanks + "\", \"2'\"\"&1'1\"\"\");"},
        {{"/quotes:single", "/escape:\\"},
         "insert into \"h'q\"\"t.dbf\"  values ('it\\'s \"q\" \\\\ back" + blanks + "', '2\\'\"&1\\'1\"');"},
        {{"/escape:\\"},
         "insert into \"h'q\"\"t.dbf\"  values (\"it's \\\"q\\\" \\\\ back" + blanks + "\", \"2'\\\"&1'1\\\"\");"},
        {{"/name", "/quotes:single"},
         "insert into \"h'q\"\"t.dbf\"  (VAL, DAY ) values ('it''s \"q\" \\ back" + blanks + "', '2''\"&1''1\"');"},
        // The escape character in the table name is doubled as well.
        {{"/escape:'"}, "insert into \"h''q\"\"t.dbf\"  values (\"it''s '\"q'\" \\ back" + blanks + "\", \"2'''\"&1''1'\"\");"},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_hostile(d);
        std::vector<std::string> params = c.switches;
        params.push_back("/out:o.sql");
        params.push_back("/s:val;day");
        Outcome r = run_hostile(d, params, "o.sql");
        EXPECT_EQ(lines_of(r.file).at(0), c.want);
    }
}

TEST(OutputSafeForms, CsvKeepsEveryColumnInAReader) {
    TempDir d;
    write_hostile(d);
    Outcome r = run_hostile(d, {"/memo:text", "/out:o.csv", "/s:*"}, "o.csv");
    write_file(d / "read.py",
               "import csv, sys\n"
               "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
               "    for row in csv.reader(f):\n"
               "        print('|'.join(v.encode('latin-1').hex().upper() for v in row))\n");
    std::string got = shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 read.py o.csv 2>&1");
    std::string want;
    for (const Hostile& h : hostile_records()) {
        std::string memo = without_cr(h.memo);
        bool blank_memo = memo.find_first_not_of(' ') == std::string::npos;
        want += hex(without_cr(pad(h.val, 40))) + "|" + hex(h.day) + "|" + hex(h.stamp) + "|" +
                (blank_memo ? "" : hex(memo)) + "|" + hex(h.flag == "" ? "" : h.flag) + "|" + hex(h.n) + "|" +
                hex(pad(h.xy, 5)) + "\n";
    }
    EXPECT_EQ(got, want) << r.file;
}

TEST(OutputSafeForms, HtmlParsesWithEveryValueIntact) {
    for (const std::string layout : {"/browse", "/fields"}) {
        TempDir d;
        write_hostile(d);
        Outcome r = run_hostile(d, {layout, "/hdr", "/name", "/del", "/memo:text", "/out:o.htm", "/s:*"}, "o.htm");
        write_file(d / "read.py",
                   "import html.parser, sys\n"
                   "class P(html.parser.HTMLParser):\n"
                   "    def __init__(s):\n"
                   "        super().__init__(convert_charrefs=True); s.tags = set(); s.cell = None\n"
                   "    def handle_starttag(s, tag, attrs):\n"
                   "        s.tags.add(tag)\n"
                   "        if tag == 'td': s.cell = ''\n"
                   "    def handle_endtag(s, tag):\n"
                   "        if tag == 'td' and s.cell is not None: print(s.cell.encode('latin-1').hex().upper()); s.cell = None\n"
                   "    def handle_data(s, data):\n"
                   "        if s.cell is not None: s.cell += data\n"
                   "p = P(); p.feed(open(sys.argv[1], encoding='latin-1').read()); p.close()\n"
                   "print(' '.join(sorted(p.tags)))\n");
        std::vector<std::string> got = lines_of(shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 read.py o.htm 2>&1"));
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "a br table td tr") << r.file;
        got.pop_back();
        // Cell texts compared word by word: the writer sets "<" and ">" off
        // with blanks and turns line breaks into <br>.
        auto words = [](const std::string& s) {
            std::string spaced, out, word;
            for (char c : s) spaced += c == '<' ? std::string(" <") : c == '>' ? std::string("> ") : std::string(1, c);
            for (char c : spaced + " ") {
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                    if (!word.empty()) out += (out.empty() ? "" : " ") + word;
                    word.clear();
                } else {
                    word += c;
                }
            }
            return out.empty() ? std::string("\xA0") : out;
        };
        auto unhex = [](const std::string& h) {
            std::string s;
            for (size_t i = 0; i + 1 < h.size(); i += 2) s.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
            return s;
        };
        auto ansi = [](std::string s) {  // OEM text shown as ANSI
            for (char& c : s) {
                unsigned char b = static_cast<unsigned char>(c);
                if (b >= 0x80 && b <= 0xAF) b += 0x40;
                else if (b >= 0xB0 && b <= 0xDF) b -= 0x30;
                else if (b >= 0xE0 && b <= 0xEF) b += 0x10;
                else if (b >= 0xF0) b -= 0x40;
                c = static_cast<char>(b);
            }
            return s;
        };
        const std::vector<std::string> names = {"VAL", "DAY", "STAMP", "NOTES", "FLAG", "N", "X Y\""};
        std::vector<std::string> want;
        bool fields = layout == "/fields";
        if (!fields) {
            want.push_back("*");
            for (const std::string& n : names) want.push_back(n);
        }
        for (const Hostile& h : hostile_records()) {
            std::vector<std::string> cells = {ansi(h.val), h.day, h.stamp, ansi(h.memo), h.flag, h.n.empty() ? "0.0" : h.n,
                                              ansi(h.xy)};
            if (fields) want.push_back("*");
            want.push_back("\xA0");  // the live flag
            for (size_t i = 0; i < cells.size(); ++i) {
                if (fields) want.push_back(names[i]);
                want.push_back(without_cr(cells[i]));
            }
            want.push_back(HOSTILE_TABLE);
        }
        ASSERT_EQ(got.size(), want.size()) << r.file;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(words(unhex(got[i])), words(want[i])) << i << "\n" << r.file;
    }
}

TEST(OutputSafeForms, XbaseLiteralsNeverEndEarly) {
    TempDir d;
    write_hostile(d);
    Outcome r = run_hostile(d, {"/memo:text", "/out:o.prg", "/s:val;day;notes"}, "o.prg");
    EXPECT_EQ(r.file,
              "use h'q\"t.dbf\n"
              "append blank\nreplace ;\n"
              "\tVAL with [it's \"q\" \\ back" + std::string(25, ' ') + "], ;\n"
              "\tDAY with ctod([2'\"&1'1\"]), ;\n"
              "\tNOTES with ;\n"
              "\t\t\"a'b\" + chr(13) + chr(10) +;\n"
              "\t\t'c\"d\\' + chr(10) +;\n"  // a lone LF (the empty line after it vanishes)
              "\t\t'\xE9 x\"' + chr(13) + chr(10) +;\n"
              "\t\t\"\"\n"
              "append blank\nreplace ;\n"
              "\tVAL with \"line1\" + chr(13) + chr(10) + \"line2, <i>x</i> \xC0\xFF" + std::string(15, ' ') + "\", ;\n"
              "\tDAY with ctod(chr(10) + chr(13) + \",<1\" + chr(10) + \"1\\\"), ;\n"
              "\tNOTES with ;\n"
              "\t\t\"\"\n"
              "append blank\nreplace ;\n"
              "\tVAL with [x'); drop table \"t\"; --" + std::string(17, ' ') + "], ;\n"
              "\tDAY with ctod(\"20240102\"), ;\n"
              "\tNOTES with ;\n"
              "\t\t\"]\" + chr(34) + \"'\" + chr(13) +;\n"  // a lone CR
              "\t\t'[ www.a\"b.c <m@x\"y.z>' + chr(13) + chr(10) +;\n"
              "\t\t\"\"\n"
              "use\t&&\th'q\"t.dbf\n\n");
}

// Under EXACT a zero byte inside a character value or a memo text cuts
// nothing in any text format, and numbers are written as stored (a B double
// in its shortest form); without EXACT the default forms stay.
TEST(OutputSafeForms, ExactKeepsEveryByteAndDigit) {
    TempDir d;
    MemoBuilder m(MemoFormat::Fox, 64);
    const uint32_t notes = m.add(std::string("x\0y", 3));
    DbfBuilder b(0x30);
    b.field("NAME", 'C', 6).field("NOTES", 'M', 4).field("N", 'N', 20, 5);
    b.trailing_header_bytes(263);
    b.raw_record(std::string("a\0b   ", 6) + le32(notes) + "1.42948681360561E+03");
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.fpt", m.bytes());
    for (const char* ending : {".csv", ".sql", ".htm", ".prg", ".txt"}) {
        SCOPED_TRACE(ending);
        const std::string file = std::string("o") + ending;
        RunResult r = run_quiltab({"t.dbf", "/memo:text", "/exact", "/out:" + file, "/select:*"}, d.path());
        EXPECT_EQ(r.status, 0);
        const std::string out = read_file(d / file);
        EXPECT_NE(out.find(std::string("a\0b", 3)), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("x\0y", 3)), std::string::npos) << out;
        EXPECT_NE(out.find("1.42948681360561E+03"), std::string::npos) << out;
        r = run_quiltab({"t.dbf", "/memo:text", "/overwrite", "/out:" + file, "/select:*"}, d.path());
        EXPECT_EQ(read_file(d / file).find(std::string("\0b", 2)), std::string::npos);
        EXPECT_NE(read_file(d / file).find("1429.48681"), std::string::npos);
    }
}

// The screen and text files are columns: under EXACT a number is its stored
// text, blanks included, so the columns stay as wide as without EXACT and a
// blank number stays blank.
TEST(OutputSafeForms, ExactNumbersKeepTheColumnsOfScreenAndTextFiles) {
    TempDir d;
    DbfBuilder b;
    b.field("QTY", 'N', 5).field("RATE", 'N', 10, 3);
    b.record({"3", "1.0e3"}).record({"", ""});
    write_file(d / "t.dbf", b.bytes());
    RunResult r = run_quiltab({"t.dbf", "/exact", "/hdr", "/s:QTY;RATE"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "QTY  |RATE      \n    3|     1.0e3\n     |          \n");
    r = run_quiltab({"t.dbf", "/exact", "/out:o.txt", "/fields", "/range:1", "/s:QTY;RATE"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(d / "o.txt"), "QTY       |    3\nRATE      |     1.0e3\n\n");
}

// Field names that become one identifier (or are one already) get a
// numeric suffix in the program, so that no replace names a field twice.
TEST(OutputSafeForms, XbaseIdentifiersStayApart) {
    TempDir d;
    DbfBuilder b;
    b.field("A B", 'C', 1).field("A_B", 'C', 1).field("a&b", 'C', 1).field("ID", 'N', 1).field("ID", 'N', 1);
    b.record({"1", "2", "3", "4", "5"});
    write_file(d / "t.dbf", b.bytes());
    RunResult r = run_quiltab({"t.dbf", "/out:o.prg", "/select:*"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(d / "o.prg"),
              "use t.dbf\nappend blank\nreplace ;\n\tA_B_2 with \"1\", ;\n\tA_B with \"2\", ;\n\ta_b_3 with \"3\", ;\n"
              "\tID with 4, ;\n\tID_2 with 5\nuse\t&&\tt.dbf\n\n");
}

// ---- every format to the byte --------------------------------------------------

TEST(OutputGolden, EveryFormatOnTheFixture) {
    struct Expected {
        std::string file;  // "" for standard output
        std::string bytes;
    };
    struct Case {
        std::string name;
        std::vector<std::string> params;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"ScreenBrowseWithHeaderFlagAndName",
         {"/hdr", "/del", "/name", "/s:*"},
         {
         {"",
         "*|NAME                    |AMOUNT  |RATE  |PAID|BORN    |STAMP         |NOTES     |QTY       |PRICE                   |RATIO               |PIC       |SERIAL    |WEIGHT              |RAW     |SYS\n"
         " |Ann Smith               |   12.50|  1.25|T|20240102|20240102123015|Full memo |        42|                  1.2345|                3.25|Full memo |         1|          2.50000000|@raw,\"<>|abt.dbf\n"
         "*|O\"Neil, J.              |   -3.00|  0.00|y|19991231|              |Empty memo|        -7|                  0.0000|                0.00|Empty memo|         2|         -2.50000000|        |  t.dbf\n"
         " |                        |    0.00|  0.00| |        |              |Empty memo|         0|                  0.0000|                0.00|Empty memo|         0|          0.00000000|        |  t.dbf\n"
         " |a\n"
         "b & \x80\xA0 www.x.y        |    0.00| 99.99|F|20240229|20241231235959|Full memo |2147483647|                 -1.5000|               -0.50|Empty memo|         4|    1000000.00000000|        | \x80t.dbf\n"}}},
        {"TextFileBrowse",
         {"/out:o.TXT", "/s:*"},
         {
         {"o.TXT",
         "Ann Smith               |   12.50|  1.25|T|20240102|20240102123015|Full memo |        42|                  1.2345|                3.25|Full memo |         1|          2.50000000|@raw,\"<>|ab\n"
         "O\"Neil, J.              |   -3.00|  0.00|y|19991231|              |Empty memo|        -7|                  0.0000|                0.00|Empty memo|         2|         -2.50000000|        |  \n"
         "                        |    0.00|  0.00| |        |              |Empty memo|         0|                  0.0000|                0.00|Empty memo|         0|          0.00000000|        |  \n"
         "a\n"
         "b & \x80\xA0 www.x.y        |    0.00| 99.99|F|20240229|20241231235959|Full memo |2147483647|                 -1.5000|               -0.50|Empty memo|         4|    1000000.00000000|        | \x80\n"}}},
        {"TextFileFieldsTwoSelects",
         {"/fields", "/hdr", "/del", "/name", "/out:o.txt", "/s:name,paid,name", "/s:qty bogus name"},
         {
         {"o.txt",
         "*         | \n"
         "NAME      |Ann Smith               \n"
         "PAID      |T\n"
         "NAME      |Ann Smith               \n"
         "t.dbf\n"
         "\n"
         "*         |*\n"
         "NAME      |O\"Neil, J.              \n"
         "PAID      |y\n"
         "NAME      |O\"Neil, J.              \n"
         "t.dbf\n"
         "\n"
         "*         | \n"
         "NAME      |                        \n"
         "PAID      | \n"
         "NAME      |                        \n"
         "t.dbf\n"
         "\n"
         "*         | \n"
         "NAME      |a\n"
         "b & \x80\xA0 www.x.y        \n"
         "PAID      |F\n"
         "NAME      |a\n"
         "b & \x80\xA0 www.x.y        \n"
         "t.dbf\n"
         "\n"
         "*         | \n"
         "QTY       |        42\n"
         "t.dbf\n"
         "\n"
         "*         |*\n"
         "QTY       |        -7\n"
         "t.dbf\n"
         "\n"
         "*         | \n"
         "QTY       |         0\n"
         "t.dbf\n"
         "\n"
         "*         | \n"
         "QTY       |2147483647\n"
         "t.dbf\n"
         "\n"}}},
        {"RangeInListOrderPastTheViewSkipped",
         {"/range:4,1,1,9", "/s:qty"},
         {{"", "2147483647\n        42\n        42\n"}}},
        {"ScreenMemoText",
         {"/memo:text", "/s:notes;name"},
         {
         {"",
         "Line one\n"
         "see www.example.com\n"
         "\n"
         "mail <ann@example.org>|Ann Smith               \n"
         "|O\"Neil, J.              \n"
         "|                        \n"
         "http://x.org/?a=1&b=2 \x80|a\n"
         "b & \x80\xA0 www.x.y        \n"}}},
        {"Csv",
         {"/out:o.csv", "/s:*", "/hdr", "/name", "/del", "/memo:text", "/s:*"},
         {
         {"o.csv",
         "\"Ann Smith               \",12.50,1.25,T,20240102,20240102123015,\"Full memo \",42,1.2345,3.25,\"Full memo \",1,2.50000000,\"@raw,\"\"<>\",ab\n"
         "\"O\"\"Neil, J.              \",-3.00,,y,19991231,,\"Empty memo\",-7,,,\"Empty memo\",2,-2.50000000,,\n"
         ",,,,,,\"Empty memo\",,,,\"Empty memo\",,,,\n"
         "\"a\n"
         "b & \x80\xA0 www.x.y        \",,99.99,F,20240229,20241231235959,\"Full memo \",2147483647,-1.5000,-0.50,\"Empty memo\",4,1000000.00000000,,\x80\n"
         "\"Ann Smith               \",12.50,1.25,T,20240102,20240102123015,\"Line one\n"
         "see www.example.com\n"
         "\n"
         "mail <ann@example.org>\",42,1.2345,3.25,\"Line one\n"
         "see www.example.com\n"
         "\n"
         "mail <ann@example.org>\",1,2.50000000,\"@raw,\"\"<>\",ab\n"
         "\"O\"\"Neil, J.              \",-3.00,,y,19991231,,,-7,,,,2,-2.50000000,,\n"
         ",,,,,,,,,,,,,,\n"
         "\"a\n"
         "b & \x80\xA0 www.x.y        \",,99.99,F,20240229,20241231235959,\"http://x.org/?a=1&b=2 \x80\",2147483647,-1.5000,-0.50,,4,1000000.00000000,,\x80\n"}}},
        {"Sql",
         {"/out:o.sql", "/s:*", "/sql2000", "/name", "/memo:text", "/s:*"},
         {
         {"o.sql",
         "insert into \"t.dbf\"  values (\"Ann Smith               \",    12.50,   1.25, TRUE , \"20240102\", \"20240102123015\", \"Full memo \",         42,                   1.2345,                 3.25, \"Full memo \",          1,           2.50000000, \"@raw,\"\"<>\", \"ab\");\n"
         "insert into \"t.dbf\"  values (\"O\"\"Neil, J.              \",    -3.00,   0.00, FALSE, \"19991231\", \"              \", \"Empty memo\",         -7,                   0.0000,                 0.00, \"Empty memo\",          2,          -2.50000000, \"        \", \"  \");\n"
         "insert into \"t.dbf\"  values (\"                        \",     0.00,   0.00, FALSE, \"        \", \"              \", \"Empty memo\",          0,                   0.0000,                 0.00, \"Empty memo\",          0,           0.00000000, \"        \", \"  \");\n"
         "insert into \"t.dbf\"  values (\"a\n"
         "b & \x80\xA0 www.x.y        \",     0.00,  99.99, FALSE, \"20240229\", \"20241231235959\", \"Full memo \", 2147483647,                  -1.5000,                -0.50, \"Empty memo\",          4,     1000000.00000000, \"        \", \" \x80\");\n"
         "insert into \"t.dbf\"  (NAME, AMOUNT, RATE, PAID, BORN, STAMP, NOTES, QTY, PRICE, RATIO, PIC, SERIAL, WEIGHT, RAW, SYS ) values ('Ann Smith               ',    12.50,   1.25, 1, '20240102', '20240102123015', 'Line one\n"
         "see www.example.com\n"
         "mail <ann@example.org>\n"
         "',         42,                   1.2345,                 3.25, 'Line one\n"
         "see www.example.com\n"
         "mail <ann@example.org>\n"
         "',          1,           2.50000000, '@raw,\"<>', 'ab');\n"
         "insert into \"t.dbf\"  (NAME, AMOUNT, RATE, PAID, BORN, STAMP, NOTES, QTY, PRICE, RATIO, PIC, SERIAL, WEIGHT, RAW, SYS ) values ('O\"Neil, J.              ',    -3.00,   0.00, 0, '19991231', '              ', '',         -7,                   0.0000,                 0.00, '',          2,          -2.50000000, '        ', '  ');\n"
         "insert into \"t.dbf\"  (NAME, AMOUNT, RATE, PAID, BORN, STAMP, NOTES, QTY, PRICE, RATIO, PIC, SERIAL, WEIGHT, RAW, SYS ) values ('                        ',     0.00,   0.00, 0, '        ', '              ', '',          0,                   0.0000,                 0.00, '',          0,           0.00000000, '        ', '  ');\n"
         "insert into \"t.dbf\"  (NAME, AMOUNT, RATE, PAID, BORN, STAMP, NOTES, QTY, PRICE, RATIO, PIC, SERIAL, WEIGHT, RAW, SYS ) values ('a\n"
         "b & \x80\xA0 www.x.y        ',     0.00,  99.99, 0, '20240229', '20241231235959', 'http://x.org/?a=1&b=2 \x80\n"
         "', 2147483647,                  -1.5000,                -0.50, '',          4,     1000000.00000000, '        ', ' \x80');\n"}}},
        {"Prg",
         {"/out:o.fox", "/s:*", "/memo:text", "/s:name;notes;paid"},
         {
         {"o.fox",
         "use t.dbf\n"
         "append blank\n"
         "replace ;\n"
         "\tNAME with \"Ann Smith               \", ;\n"
         "\tAMOUNT with    12.50, ;\n"
         "\tRATE with   1.25, ;\n"
         "\tPAID with .T., ;\n"
         "\tBORN with ctod(\"20240102\"), ;\n"
         "\tSTAMP with ctod(\"20240102123015\"), ;\n"
         "\tNOTES with ;\n"
         "\t\t\"\", ;\n"
         "\tQTY with         42, ;\n"
         "\tPRICE with                   1.2345, ;\n"
         "\tRATIO with                 3.25, ;\n"
         "\tPIC with ;\n"
         "\t\t\"\", ;\n"
         "\tSERIAL with          1, ;\n"
         "\tWEIGHT with           2.50000000, ;\n"
         "\tRAW with '@raw,\"<>', ;\n"
         "\tSYS with \"ab\"\n"
         "append blank\n"
         "replace ;\n"
         "\tNAME with 'O\"Neil, J.              ', ;\n"
         "\tAMOUNT with    -3.00, ;\n"
         "\tRATE with   0.00, ;\n"
         "\tPAID with .F., ;\n"
         "\tBORN with ctod(\"19991231\"), ;\n"
         "\tSTAMP with ctod(\"              \"), ;\n"
         "\tNOTES with ;\n"
         "\t\t\"\", ;\n"
         "\tQTY with         -7, ;\n"
         "\tPRICE with                   0.0000, ;\n"
         "\tRATIO with                 0.00, ;\n"
         "\tPIC with ;\n"
         "\t\t\"\", ;\n"
         "\tSERIAL with          2, ;\n"
         "\tWEIGHT with          -2.50000000, ;\n"
         "\tRAW with \"        \", ;\n"
         "\tSYS with \"  \"\n"
         "append blank\n"
         "replace ;\n"
         "\tNAME with \"                        \", ;\n"
         "\tAMOUNT with     0.00, ;\n"
         "\tRATE with   0.00, ;\n"
         "\tPAID with .F., ;\n"
         "\tBORN with ctod(\"        \"), ;\n"
         "\tSTAMP with ctod(\"              \"), ;\n"
         "\tNOTES with ;\n"
         "\t\t\"\", ;\n"
         "\tQTY with          0, ;\n"
         "\tPRICE with                   0.0000, ;\n"
         "\tRATIO with                 0.00, ;\n"
         "\tPIC with ;\n"
         "\t\t\"\", ;\n"
         "\tSERIAL with          0, ;\n"
         "\tWEIGHT with           0.00000000, ;\n"
         "\tRAW with \"        \", ;\n"
         "\tSYS with \"  \"\n"
         "append blank\n"
         "replace ;\n"
         "\tNAME with \"a\" + chr(10) + \"b & \x80\xA0 www.x.y        \", ;\n"
         "\tAMOUNT with     0.00, ;\n"
         "\tRATE with  99.99, ;\n"
         "\tPAID with .F., ;\n"
         "\tBORN with ctod(\"20240229\"), ;\n"
         "\tSTAMP with ctod(\"20241231235959\"), ;\n"
         "\tNOTES with ;\n"
         "\t\t\"\", ;\n"
         "\tQTY with 2147483647, ;\n"
         "\tPRICE with                  -1.5000, ;\n"
         "\tRATIO with                -0.50, ;\n"
         "\tPIC with ;\n"
         "\t\t\"\", ;\n"
         "\tSERIAL with          4, ;\n"
         "\tWEIGHT with     1000000.00000000, ;\n"
         "\tRAW with \"        \", ;\n"
         "\tSYS with \" \x80\"\n"
         "use\t&&\tt.dbf\n"
         "\n"
         "use t.dbf\n"
         "append blank\n"
         "replace ;\n"
         "\tNAME with \"Ann Smith               \", ;\n"
         "\tNOTES with ;\n"
         "\t\t\"Line one\" + chr(13) + chr(10) +;\n"
         "\t\t\"see www.example.com\" + chr(13) + chr(10) +;\n"
         "\t\t\"mail <ann@example.org>\" + chr(13) + chr(10) +;\n"
         "\t\t\"\", ;\n"
         "\tPAID with .T.\n"
         "append blank\n"
         "replace ;\n"
         "\tNAME with 'O\"Neil, J.              ', ;\n"
         "\tNOTES with ;\n"
         "\t\t\"\", ;\n"
         "\tPAID with .F.\n"
         "append blank\n"
         "replace ;\n"
         "\tNAME with \"                        \", ;\n"
         "\tNOTES with ;\n"
         "\t\t\"\", ;\n"
         "\tPAID with .F.\n"
         "append blank\n"
         "replace ;\n"
         "\tNAME with \"a\" + chr(10) + \"b & \x80\xA0 www.x.y        \", ;\n"
         "\tNOTES with ;\n"
         "\t\t\"http://x.org/?a=1&b=2 \x80\" + chr(13) + chr(10) +;\n"
         "\t\t\"\", ;\n"
         "\tPAID with .F.\n"
         "use\t&&\tt.dbf\n"
         "\n"}}},
        {"Html",
         {"/out:o.html", "/hdr", "/del", "/name", "/s:*", "/fields", "/memo:text", "/s:*", "/hdr-", "/del-", "/name-", "/browse", "/s:name"},
         {
         {"o.html",
         "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n"
         "<tr><td align=center>*</td><td align=center>NAME</td><td align=center>AMOUNT</td><td align=center>RATE</td><td align=center>PAID</td><td align=center>BORN</td><td align=center>STAMP</td><td align=center>NOTES</td><td align=center>QTY</td><td align=center>PRICE</td><td align=center>RATIO</td><td align=center>PIC</td><td align=center>SERIAL</td><td align=center>WEIGHT</td><td align=center>RAW</td><td align=center>SYS</td></tr>\n"
         "<tr valign=top><td>&nbsp;</td><td>Ann Smith </td><td align=right>12.50</td><td align=right>1.25</td><td>T </td><td align=center>20240102</td><td align=center>20240102123015</td><td>Full memo </td><td align=right>42</td><td align=right>1.2345</td><td align=right>3.25</td><td>Full memo </td><td align=right>1</td><td align=right>2.50000000</td><td>@raw,&quot; &lt;&gt; </td><td>ab </td><td>t.dbf</td></tr>\n"
         "<tr valign=top><td align=center>*</td><td>O&quot;Neil, J. </td><td align=right>-3.00</td><td align=right>0.00</td><td>y </td><td align=center>19991231</td><td>&nbsp;</td><td>Empty memo </td><td align=right>-7</td><td align=right>0.0000</td><td align=right>0.00</td><td>Empty memo </td><td align=right>2</td><td align=right>-2.50000000</td><td>&nbsp;</td><td>&nbsp;</td><td>t.dbf</td></tr>\n"
         "<tr valign=top><td>&nbsp;</td><td>&nbsp;</td><td align=right>0.00</td><td align=right>0.00</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>Empty memo </td><td align=right>0</td><td align=right>0.0000</td><td align=right>0.00</td><td>Empty memo </td><td align=right>0</td><td align=right>0.00000000</td><td>&nbsp;</td><td>&nbsp;</td><td>t.dbf</td></tr>\n"
         "<tr valign=top><td>&nbsp;</td><td>a <br>\n"
         " b &amp; \xC0\xE0 <a href=\"http://www.x.y\">www.x.y</a> </td><td align=right>0.00</td><td align=right>99.99</td><td>F </td><td align=center>20240229</td><td align=center>20241231235959</td><td>Full memo </td><td align=right>2147483647</td><td align=right>-1.5000</td><td align=right>-0.50</td><td>Empty memo </td><td align=right>4</td><td align=right>1000000.00000000</td><td>&nbsp;</td><td>\xC0 </td><td>t.dbf</td></tr>\n"
         "</table>\n"
         "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n"
         "<tr valign=top><td>*</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>NAME</td><td>Ann Smith </td></tr>\n"
         "<tr valign=top><td valign=top>AMOUNT</td><td>12.50 </td></tr>\n"
         "<tr valign=top><td valign=top>RATE</td><td>1.25 </td></tr>\n"
         "<tr valign=top><td valign=top>PAID</td><td>T </td></tr>\n"
         "<tr valign=top><td valign=top>BORN</td><td>20240102 </td></tr>\n"
         "<tr valign=top><td valign=top>STAMP</td><td>20240102123015 </td></tr>\n"
         "<tr valign=top><td valign=top>NOTES</td><td>Line one <br>\n"
         " see <a href=\"http://www.example.com\">www.example.com</a> <br>\n"
         " <br>\n"
         " mail <a href=\"mailto:ann@example.org\">&lt;ann@example.org&gt;</a> </td></tr>\n"
         "<tr valign=top><td valign=top>QTY</td><td>42 </td></tr>\n"
         "<tr valign=top><td valign=top>PRICE</td><td>1.2345 </td></tr>\n"
         "<tr valign=top><td valign=top>RATIO</td><td>3.25 </td></tr>\n"
         "<tr valign=top><td valign=top>PIC</td><td>Line one <br>\n"
         " see <a href=\"http://www.example.com\">www.example.com</a> <br>\n"
         " <br>\n"
         " mail <a href=\"mailto:ann@example.org\">&lt;ann@example.org&gt;</a> </td></tr>\n"
         "<tr valign=top><td valign=top>SERIAL</td><td>1 </td></tr>\n"
         "<tr valign=top><td valign=top>WEIGHT</td><td>2.50000000 </td></tr>\n"
         "<tr valign=top><td valign=top>RAW</td><td>@raw,&quot; &lt;&gt; </td></tr>\n"
         "<tr valign=top><td valign=top>SYS</td><td>ab </td></tr>\n"
         "<tr><td colspan=2>t.dbf</td></tr>\n"
         "<tr valign=top><td>*</td><td align=left>*</td></tr>\n"
         "<tr valign=top><td valign=top>NAME</td><td>O&quot;Neil, J. </td></tr>\n"
         "<tr valign=top><td valign=top>AMOUNT</td><td>-3.00 </td></tr>\n"
         "<tr valign=top><td valign=top>RATE</td><td>0.00 </td></tr>\n"
         "<tr valign=top><td valign=top>PAID</td><td>y </td></tr>\n"
         "<tr valign=top><td valign=top>BORN</td><td>19991231 </td></tr>\n"
         "<tr valign=top><td valign=top>STAMP</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>NOTES</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>QTY</td><td>-7 </td></tr>\n"
         "<tr valign=top><td valign=top>PRICE</td><td>0.0000 </td></tr>\n"
         "<tr valign=top><td valign=top>RATIO</td><td>0.00 </td></tr>\n"
         "<tr valign=top><td valign=top>PIC</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>SERIAL</td><td>2 </td></tr>\n"
         "<tr valign=top><td valign=top>WEIGHT</td><td>-2.50000000 </td></tr>\n"
         "<tr valign=top><td valign=top>RAW</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>SYS</td><td>&nbsp;</td></tr>\n"
         "<tr><td colspan=2>t.dbf</td></tr>\n"
         "<tr valign=top><td>*</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>NAME</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>AMOUNT</td><td>0.00 </td></tr>\n"
         "<tr valign=top><td valign=top>RATE</td><td>0.00 </td></tr>\n"
         "<tr valign=top><td valign=top>PAID</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>BORN</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>STAMP</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>NOTES</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>QTY</td><td>0 </td></tr>\n"
         "<tr valign=top><td valign=top>PRICE</td><td>0.0000 </td></tr>\n"
         "<tr valign=top><td valign=top>RATIO</td><td>0.00 </td></tr>\n"
         "<tr valign=top><td valign=top>PIC</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>SERIAL</td><td>0 </td></tr>\n"
         "<tr valign=top><td valign=top>WEIGHT</td><td>0.00000000 </td></tr>\n"
         "<tr valign=top><td valign=top>RAW</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>SYS</td><td>&nbsp;</td></tr>\n"
         "<tr><td colspan=2>t.dbf</td></tr>\n"
         "<tr valign=top><td>*</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>NAME</td><td>a <br>\n"
         " b &amp; \xC0\xE0 <a href=\"http://www.x.y\">www.x.y</a> </td></tr>\n"
         "<tr valign=top><td valign=top>AMOUNT</td><td>0.00 </td></tr>\n"
         "<tr valign=top><td valign=top>RATE</td><td>99.99 </td></tr>\n"
         "<tr valign=top><td valign=top>PAID</td><td>F </td></tr>\n"
         "<tr valign=top><td valign=top>BORN</td><td>20240229 </td></tr>\n"
         "<tr valign=top><td valign=top>STAMP</td><td>20241231235959 </td></tr>\n"
         "<tr valign=top><td valign=top>NOTES</td><td><a href=\"http://x.org/?a=1&amp;b=2\">http://x.org/?a=1&amp;b=2</a> \xC0 </td></tr>\n"
         "<tr valign=top><td valign=top>QTY</td><td>2147483647 </td></tr>\n"
         "<tr valign=top><td valign=top>PRICE</td><td>-1.5000 </td></tr>\n"
         "<tr valign=top><td valign=top>RATIO</td><td>-0.50 </td></tr>\n"
         "<tr valign=top><td valign=top>PIC</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>SERIAL</td><td>4 </td></tr>\n"
         "<tr valign=top><td valign=top>WEIGHT</td><td>1000000.00000000 </td></tr>\n"
         "<tr valign=top><td valign=top>RAW</td><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td valign=top>SYS</td><td>\xC0 </td></tr>\n"
         "<tr><td colspan=2>t.dbf</td></tr>\n"
         "</table>\n"
         "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n"
         "<tr valign=top><td>Ann Smith </td></tr>\n"
         "<tr valign=top><td>O&quot;Neil, J. </td></tr>\n"
         "<tr valign=top><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td>a <br>\n"
         " b &amp; \xC0\xE0 <a href=\"http://www.x.y\">www.x.y</a> </td></tr>\n"
         "</table>\n"}}},
        {"ScreenToAnsiThenToOem",
         {"/2ansi", "/s:name", "/2oem", "/s:name"},
         {
         {"",
         "Ann Smith               \n"
         "O\"Neil, J.              \n"
         "                        \n"
         "a\n"
         "b & \xC0\xE0 www.x.y        \n"
         "Ann Smith               \n"
         "O\"Neil, J.              \n"
         "                        \n"
         "a\n"
         "b & \xB0\xD0 www.x.y        \n"}}},
        {"AnsiTableOnScreenCsvAndHtml",
         {"/ansi", "/s:name", "/out:o.csv", "/s:name", "/out:o.htm", "/s:name", "/oem", "/s:name"},
         {
         {"",
         "Ann Smith               \n"
         "O\"Neil, J.              \n"
         "                        \n"
         "a\n"
         "b & \xB0\xD0 www.x.y        \n"},
         {"o.csv",
         "\"Ann Smith               \"\n"
         "\"O\"\"Neil, J.              \"\n"
         "\n"
         "\"a\n"
         "b & \x80\xA0 www.x.y        \"\n"},
         {"o.htm",
         "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n"
         "<tr valign=top><td>Ann Smith </td></tr>\n"
         "<tr valign=top><td>O&quot;Neil, J. </td></tr>\n"
         "<tr valign=top><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td>a <br>\n"
         " b &amp; \x80\xA0 <a href=\"http://www.x.y\">www.x.y</a> </td></tr>\n"
         "</table>\n"
         "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n"
         "<tr valign=top><td>Ann Smith </td></tr>\n"
         "<tr valign=top><td>O&quot;Neil, J. </td></tr>\n"
         "<tr valign=top><td>&nbsp;</td></tr>\n"
         "<tr valign=top><td>a <br>\n"
         " b &amp; \xC0\xE0 <a href=\"http://www.x.y\">www.x.y</a> </td></tr>\n"
         "</table>\n"}}},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_fixture(d);
        Outcome r = run_on(d, c.params);
        bool screen = false;
        for (const Expected& e : c.expected) {
            if (e.file.empty()) {
                screen = true;
                EXPECT_EQ(r.out, e.bytes) << c.name;
            } else {
                EXPECT_EQ(read_file(d / e.file), e.bytes) << c.name << " " << e.file;
            }
        }
        if (!screen) {
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

TEST(OutputGolden, FileTargetsAppend) {
    TempDir d;
    write_fixture(d);
    write_file(d / "o.csv", "kept\n");
    run_on(d, {"/out:o.csv", "/s:qty;paid", "/s:paid"});
    EXPECT_EQ(read_file(d / "o.csv"), "kept\n42,T\n-7,y\n,\n2147483647,F\nT\ny\n\nF\n");
}

namespace {

// SELECT of `list` on t, run in this process with t as the current table,
// into d/o.csv; the file's contents.
std::string select_in_process(Session& s, const TempDir& d, Table* t, const char* list) {
    s.table = t;
    std::string target(1, ':');
    target += (d / "o.csv").string();
    cmd_out(s, target.c_str());
    cmd_select(s, list);
    s.table = nullptr;
    return read_file(d / "o.csv");
}

}  // namespace

TEST(OutputGolden, RangeListInListOrderSkippingPositionsPastTheView) {
    TempDir d;
    write_fixture(d);
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    Session s;
    s.options.has_range = true;
    s.options.range_list = {3, 0, 0, 4, 9};
    std::string out = select_in_process(s, d, t, "qty");
    table_free(t);
    EXPECT_EQ(out, "2147483647\n42\n42\n");
}

// "!" takes the columns of the last SQL statement from the field map, in
// its order, repeats included; unmapped slots are skipped.
TEST(OutputGolden, BangListFollowsTheFieldMap) {
    TempDir d;
    write_fixture(d);
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < t->field_count; ++i) t->field_map[i] = -1;
    t->field_map[0] = 7;  // QTY
    t->field_map[1] = 3;  // PAID
    t->field_map[3] = 7;
    Session s;
    std::string out = select_in_process(s, d, t, "!");
    table_free(t);
    EXPECT_EQ(out, "42,T,42\n-7,y,-7\n,,\n2147483647,F,2147483647\n");
}

TEST(OutputSafeForms, XbaseNamesWithLineBreaksStayOnTheirLine) {
    TempDir d;
    DbfBuilder b;
    b.field("A\nZAP", 'C', 3).record({"v"});
    write_file(d / "x\nzap.dbf", b.bytes());
    RunResult r = run_quiltab({"x\nzap.dbf", "/out:o.prg", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / "o.prg"), "use x_zap.dbf\nappend blank\nreplace ;\n\tA_ZAP with \"v  \"\nuse\t&&\tx_zap.dbf\n\n");
}

TEST(OutputTable, AnExistingTableReceivesTheRecordsAtItsEnd) {
    TempDir d;
    write_fixture(d);
    DbfBuilder b(0x83);
    b.field("NAME", 'C', 10).field("QTY", 'C', 12).field("AMOUNT", 'N', 10, 3).field("PAID", 'L', 1);
    b.field("BORN", 'D', 8).field("NOTES", 'M', 10);
    b.record({"old", "x", "1.000", "F", "20000101", ""});
    write_file(d / "o.dbf", b.bytes());
    write_file(d / "o.dbt", dbt_file({}));
    // STAMP is not in the target: dropped without a message.
    // Dates go over in the source's date mode, which the target takes on.
    Outcome r = run_on(d, {"/date:dmy", "/memo:text", "/out:o.dbf", "/s:name;qty;amount;paid;born;notes;stamp"});
    EXPECT_EQ(r.out, "");
    write_file(d / "read.py",
               "from dbfread import DBF\n"
               "t = DBF('o.dbf', encoding='latin-1', char_decode_errors='strict')\n"
               "for name, rows in (('live', t.records), ('deleted', t.deleted)):\n"
               "    for row in rows: print(name, [v.encode('latin-1') if isinstance(v, str) else v for v in row.values()])\n");
    std::string got = shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 read.py 2>&1");
    EXPECT_EQ(got,
              "live [b'old', b'x', 1.0, False, datetime.date(2000, 1, 1), None]\n"
              "live [b'Ann Smith', b'42.000000', 12.5, True, datetime.date(2024, 1, 2), "
              "b'Line one\\r\\nsee www.example.com\\r\\n\\r\\nmail <ann@example.org>']\n"
              "live [b'', b'0.000000', 0.0, None, None, None]\n"
              "live [b'a\\nb & \\x80\\xa0 w', b'2147483647.0', 0.0, False, datetime.date(2024, 2, 29), "
              "b'http://x.org/?a=1&b=2 \\x80']\n"
              "deleted [b'O\"Neil, J.', b'-7.000000', -3.0, True, datetime.date(1999, 12, 31), None]\n");
}


// A file that is there but does not open as a table is never made into a
// new one: it may be a damaged table, or no table at all.
TEST(OutputTable, AFileThatIsNoTableIsLeftAsItIs) {
    const std::string contents[] = {"not a table\n", std::string(40, '\0'), DbfBuilder().bytes().substr(0, 40)};
    for (const std::string& bytes : contents) {
        TempDir d;
        write_fixture(d);
        write_file(d / "o.dbf", bytes);
        write_file(d / "o.dbt", "memos");
        Outcome r = run_on(d, {"/out:o.dbf", "/s:name"});
        EXPECT_EQ(r.out, "Can't open o.dbf\n");
        EXPECT_EQ(read_file(d / "o.dbf"), bytes);
        EXPECT_EQ(read_file(d / "o.dbt"), "memos");
    }
}

// A memo field of the target takes the whole text of the column, however
// the number that text begins with (or the source's number) reads.
TEST(OutputTable, AMemoTargetFieldHoldsTheWholeText) {
    TempDir d;
    DbfBuilder s;
    s.field("TXT", 'C', 3).field("NUM", 'N', 5);
    s.record({"999", "  300"}).record({"5x", "    2"}).record({"abc", "   -1"});
    write_file(d / "s.dbf", s.bytes());
    DbfBuilder o(0x83);
    o.field("TXT", 'M', 10).field("NUM", 'M', 10);
    write_file(d / "o.dbf", o.bytes());
    write_file(d / "o.dbt", dbt_file({}));
    RunResult r = run_quiltab({"s.dbf", "/out:o.dbf", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    write_file(d / "read.py",
               "from dbfread import DBF\n"
               "for row in DBF('o.dbf', encoding='latin-1'): print(list(row.values()))\n");
    EXPECT_EQ(shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 read.py 2>&1"),
              "['999', '300.000000']\n['5x ', '2.000000']\n['abc', '-1.000000']\n");
}
TEST(OutputHtmlEscape, EntitiesLineBreaksBlanksAndLinks) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"  a  b\t\tc  ", "a b c "},
        {"a\r\nb", "a <br>\n b "},
        {"x<y>z \"&\"", "x &lt;y&gt; z &quot;&amp;&quot; "},
        {"www.x www. www.x.y", "www.x www. <a href=\"http://www.x.y\">www.x.y</a> "},
        {"ftp.a ftp.a.b", "ftp.a <a href=\"ftp://ftp.a.b\">ftp.a.b</a> "},
        {"http://h ftp://h HTTP://h", "<a href=\"http://h\">http://h</a> <a href=\"ftp://h\">ftp://h</a> HTTP://h "},
        {"a@b.c a.b@c", "<a href=\"mailto:a@b.c\">a@b.c</a> a.b@c "},
        {"mail <a@b.c>!", "mail <a href=\"mailto:a@b.c\">&lt;a@b.c&gt;</a> ! "},
        // A quote inside a link stays an entity inside the attribute too.
        {"http://x/\"onclick=y", "<a href=\"http://x/&quot;onclick=y\">http://x/&quot;onclick=y</a> "},
        {"\x80\xFF", "\x80\xFF "},
    };
    for (const Case& c : cases) EXPECT_EQ(output_html_escape(c.in), c.out) << c.in;
}

TEST(OutputInterop, CsvOfATableWrittenByPython3DbfHoldsItsValues) {
    TempDir d;
    write_file(d / "make.py", R"(import dbf, datetime
t = dbf.Table('p.dbf', 'NAME C(20); AMOUNT N(8,2); PAID L; BORN D; NOTES M', dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
t.append(('Smith, "Bob"', 12.5, True, datetime.date(2024, 1, 2), 'one\r\ntwo, "three"'))
t.append(('plain', 0, False, None, ''))
t.append(('', -3.25, None, datetime.date(1999, 12, 31), 'x'))
t.close()
)");
    write_file(d / "check.py", R"(import csv, dbf
t = dbf.Table('p.dbf'); t.open(dbf.READ_ONLY)
rows = list(csv.reader(open('p.csv', newline='', encoding='cp437')))
bad = []
for rec, row in zip(t, rows):
    want = [rec.name.rstrip(), float(rec.amount or 0), {True: 'T', False: 'F', None: '?'}[rec.paid],
            rec.born.strftime('%Y%m%d') if rec.born else '', (rec.notes or '').replace('\r', '')]
    got = [row[0].rstrip(), float(row[1] or 0), row[2], row[3], row[4]]
    if want != got: bad.append((want, got))
print('rows', len(rows), 'of', len(t), 'mismatches', bad)
)");
    std::string dir = "cd '" + d.path().string() + "' && ";
    ASSERT_EQ(shell_output(dir + "/usr/bin/python3 make.py 2>&1"), "");
    RunResult r = run_quiltab({"p.dbf", "/memo:text", "/out:p.csv", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(shell_output(dir + "/usr/bin/python3 check.py 2>&1"), "rows 3 of 3 mismatches []\n");
}

// A lone carriage return (no line feed, comma or quote beside it) in values
// that CSV writes bare (a date, a logical) still gets the value quoted, and
// xBase code carries it as chr(13), never raw between the delimiters.
TEST(OutputSafeForms, LoneCarriageReturnsKeepTheRecordWhole) {
    TempDir d;
    DbfBuilder b;
    b.field("D", 'D', 8).field("L", 'L', 1).field("C", 'C', 4);
    b.record({"2024\r102", "\r", "a\rb"});
    write_file(d / "t.dbf", b.bytes());
    EXPECT_EQ(run_on(d, {"/out:o.csv", "/s:*"}, "o.csv").file, "\"2024\r102\",\"\r\",\"ab \"\n");
    EXPECT_EQ(run_on(d, {"/out:o.prg", "/s:*"}, "o.prg").file,
              "use t.dbf\nappend blank\nreplace ;\n"
              "\tD with ctod(\"2024\" + chr(13) + \"102\"), ;\n"
              "\tL with .F., ;\n"
              "\tC with \"a\" + chr(13) + \"b \"\n"
              "use\t&&\tt.dbf\n\n");
}

// Field and table names holding a double quote are entity-escaped in the
// header row, the FIELDS rows and the NAME cell.
TEST(OutputSafeForms, HtmlNamesWithQuotesAreEscaped) {
    TempDir d;
    DbfBuilder b;
    b.field("A\"B", 'C', 3).record({"x\"y"});
    write_file(d / "q\"t.dbf", b.bytes());
    const std::string table_head = "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n";
    RunResult r = run_quiltab({"q\"t.dbf", "/hdr", "/name", "/out:o.htm", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / "o.htm"), table_head +
                                          "<tr><td align=center>A&quot;B</td></tr>\n"
                                          "<tr valign=top><td>x&quot;y </td><td>q&quot;t.dbf</td></tr>\n"
                                          "</table>\n");
    r = run_quiltab({"q\"t.dbf", "/fields", "/hdr", "/name", "/del", "/out:p.htm", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / "p.htm"), table_head +
                                          "<tr valign=top><td>*</td><td>&nbsp;</td></tr>\n"
                                          "<tr valign=top><td valign=top>A&quot;B</td><td>x&quot;y </td></tr>\n"
                                          "<tr><td colspan=2>q&quot;t.dbf</td></tr>\n"
                                          "</table>\n");
}

// CSV values come from the record bytes by a plan made once per SELECT, and
// large tables are rendered in blocks on several threads; values the plan
// cannot take go the general way. Both must give the general way's bytes,
// also on damaged and odd values. /2ansi turns the plan off without changing
// these ASCII values.
TEST(OutputCsvPlan, SameBytesAsTheGeneralWayOnOddValues) {
    const std::vector<std::vector<std::string>> odd = {
        {"plain", "   12.50", "20240229", "T", "  7"},
        {"quote\"d", "  12.5  ", "20230229", ",", "007"},
        {"cr\rhere", "abc", "2024-1-1", "\"", " -0"},
        {std::string("nul\0x", 5), "   -0.00", "        ", std::string(1, '\0'), "1e2"},
        {"", "    0.00", "00000000", " ", ""},
        {"   ", "  -.50  ", "99991231", "\r", "-12"},
        {"comma,", "1234.567", "1900010 ", "\n", "+5"},
        {"x", "     .50", "20241301", "?", "0"},
        {"  lead", "   -1.25", "20000101", "F", " 1"},
    };
    for (int records : {50, 250000}) {
        SCOPED_TRACE(records);
        TempDir d;
        DbfBuilder b;
        b.field("C", 'C', 8).field("N", 'N', 8, 2).field("D", 'D', 8).field("L", 'L', 1).field("I", 'N', 3);
        for (int i = 0; i < records; ++i) {
            // Mostly plain records, an odd one now and then, and runs of odd ones.
            const auto& r = odd[(i % 97 == 0 || (i / 1000) % 50 == 3) ? 1 + i % (odd.size() - 1) : 0];
            b.record(r, i % 13 == 0 ? '*' : ' ');
        }
        write_file(d / "t.dbf", b.bytes());
        // Every TRIM mode, DATE:iso and the recipe's switches keep the plan.
        const std::vector<std::vector<std::string>> switch_sets = {
            {}, {"/trim:right"}, {"/trim:left"}, {"/trim:all"}, {"/date:iso"},
            {"/utf8", "/csvhdr", "/nulls", "/date:iso", "/trim:right"}};
        for (const auto& switches : switch_sets) {
            std::vector<std::string> fast_args = switches, general_args = switches;
            fast_args.insert(fast_args.end(), {"/overwrite", "/out:a.csv", "/s:*"});
            general_args.insert(general_args.end(), {"/2ansi", "/overwrite", "/out:b.csv", "/s:*"});
            Outcome fast = run_on(d, fast_args, "a.csv");
            Outcome general = run_on(d, general_args, "b.csv");
            SCOPED_TRACE(switches.empty() ? "" : switches[0]);
            ASSERT_EQ(fast.out, "");
            ASSERT_EQ(general.file.size(), fast.file.size());
            EXPECT_TRUE(general.file == fast.file);
        }
        // The plan by column order too, over the view of a filter.
        Outcome fast2 = run_on(d, {"/filter:I>0", "/out:c.csv", "/s:L;C;N;D"}, "c.csv");
        Outcome general2 = run_on(d, {"/filter:I>0", "/2ansi", "/out:e.csv", "/s:L;C;N;D"}, "e.csv");
        EXPECT_TRUE(fast2.file == general2.file);
        EXPECT_FALSE(fast2.file.empty());
        // Text files and the screen, with the delete flag and the table name.
        Outcome text = run_on(d, {"/out:a.txt", "/s:*"}, "a.txt");
        Outcome text_general = run_on(d, {"/2ansi", "/out:b.txt", "/s:*"}, "b.txt");
        EXPECT_TRUE(text.file == text_general.file);
        Outcome screen = run_on(d, {"/del", "/name", "/s:D;L;N;C;I"});
        Outcome screen_general = run_on(d, {"/2ansi", "/del", "/name", "/s:D;L;N;C;I"});
        ASSERT_EQ(screen.out.size(), screen_general.out.size());
        EXPECT_TRUE(screen.out == screen_general.out);
    }
}

// Memo columns under MEMO:text take the plan too, read through a memo window
// of each thread: the same bytes as the general way, memos with quotes, CR,
// zero bytes, blanks only, and pointers to nothing included.
TEST(OutputCsvPlan, MemoColumnsUnderMemoTextGiveTheGeneralBytes) {
    const std::vector<std::string> memos = {"plain memo", "with \"quotes\"", "cr\r\nlf", std::string("zero\0byte", 9), "   ",
                                            "comma, here"};
    for (int records : {40, 210000}) {
        SCOPED_TRACE(records);
        TempDir d;
        MemoBuilder m(MemoFormat::Fox, 32);
        std::vector<uint32_t> blocks;
        for (const std::string& s : memos) blocks.push_back(m.add(s));
        DbfBuilder b(0xF5);
        b.field("ID", 'N', 7).field("NOTE", 'M', 10);
        for (int i = 0; i < records; ++i) {
            std::string pointer = std::string(10, ' ');
            if (i % 7 < static_cast<int>(memos.size())) pointer = text_pointer(blocks[i % 7]);
            if (i % 1000 == 999) pointer = text_pointer(99999);  // past the end of the file
            b.raw_record(std::string(7 - std::to_string(i).size(), ' ') + std::to_string(i) + pointer);
        }
        write_file(d / "t.dbf", b.bytes());
        write_file(d / "t.fpt", m.bytes());
        for (const char* target : {"/out:x.csv", "/out:x.txt"}) {
            SCOPED_TRACE(target);
            std::filesystem::remove(d / "x.csv");
            std::filesystem::remove(d / "x.txt");
            const std::string name = target + 5;
            Outcome fast = run_on(d, {"/memo:text", target, "/s:*"}, name);
            std::filesystem::rename(d / name, d / "fast");
            Outcome general = run_on(d, {"/2ansi", "/memo:text", target, "/s:*"}, name);
            ASSERT_EQ(fast.file.size(), general.file.size());
            EXPECT_TRUE(fast.file == general.file);
            EXPECT_NE(fast.file.find("quotes"), std::string::npos);
        }
    }
}

// A CSV record goes by its plans in one loop that writes character values
// eight bytes at a time: values of every width around eight, with quotes,
// CR, zero bytes and bytes above 127 anywhere in them, numbers odd and
// plain, memo texts between the columns, under UTF8 and the TRIM modes.
// DATE:dmy turns the plans off and changes nothing in a table without dates.
TEST(OutputCsvPlan, OneLoopPerRecordGivesTheGeneralBytes) {
    const int widths[] = {1, 7, 8, 9, 16, 21};
    const char letters[] = "abcdefgh  \x80\xE9\"\r\n,";
    const char figures[] = "0123456789   -.";
    const std::vector<std::string> memos = {"memo", "caf\xE9 \"au\" lait", "   ", "cr\r\nlf"};
    for (int records : {60, 120000}) {
        SCOPED_TRACE(records);
        TempDir d;
        MemoBuilder m(MemoFormat::Fox, 32);
        std::vector<uint32_t> blocks;
        for (const std::string& t : memos) blocks.push_back(m.add(t));
        DbfBuilder b(0xF5);
        for (int w : widths) b.field(std::string("C").append(std::to_string(w)), 'C', w);
        b.field("NOTE", 'M', 10).field("N", 'N', 9, 2).field("T", 'N', 3, 2).field("I", 'N', 4);
        uint64_t x = 7;
        auto next = [&x](uint64_t n) {
            x = x * 6364136223846793005u + 1442695040888963407u;
            return (x >> 33) % n;
        };
        auto noise = [&next](const char* alphabet, size_t size, int width, uint64_t odd_in) {
            std::string v(static_cast<size_t>(width), ' ');
            for (char& c : v) c = alphabet[next(odd_in) < 2 ? next(size) : next(9)];
            if (next(5) == 0) v.replace(0, v.size() / 2, v.size() / 2, ' ');
            return v;
        };
        for (int i = 0; i < records; ++i) {
            // Mostly plain records, so that the plans take most of them.
            const uint64_t odd_in = i % 11 == 0 ? 3 : 60;
            std::string bytes;
            for (int w : widths) bytes += noise(letters, sizeof letters - 1, w, odd_in);
            if (i % 50 == 7) bytes.back() = '\0';
            bytes += i % 5 < 4 ? text_pointer(blocks[static_cast<size_t>(i) % blocks.size()]) : std::string(10, ' ');
            char number[16];
            std::snprintf(number, sizeof number, "%9.2f", (static_cast<double>(next(2000000)) - 1000000) / 100);
            bytes += next(8) ? std::string(number) : noise(figures, sizeof figures - 1, 9, 2);
            std::snprintf(number, sizeof number, ".%02u%4d", static_cast<unsigned>(next(100)), i % 10000);
            bytes += next(2) ? std::string(number, 3) : noise(figures, sizeof figures - 1, 3, 2);
            bytes += next(2) ? std::string(number + 3, 4) : noise(figures, sizeof figures - 1, 4, 2);
            b.raw_record(bytes, i % 9 == 0 ? '*' : ' ');
        }
        write_file(d / "t.dbf", b.bytes());
        write_file(d / "t.fpt", m.bytes());
        const std::vector<std::vector<std::string>> switch_sets = {
            {}, {"/utf8"}, {"/trim:all"}, {"/utf8", "/trim:right", "/nulls", "/memo:text"}, {"/trim:left", "/memo:text"}};
        for (const auto& switches : switch_sets) {
            SCOPED_TRACE(switches.empty() ? "" : switches.back());
            std::vector<std::string> fast_args = switches, general_args = switches;
            fast_args.insert(fast_args.end(), {"/overwrite", "/out:a.csv", "/s:*"});
            general_args.insert(general_args.end(), {"/date:dmy", "/overwrite", "/out:b.csv", "/s:*"});
            Outcome fast = run_on(d, fast_args, "a.csv");
            Outcome general = run_on(d, general_args, "b.csv");
            EXPECT_EQ(fast.out, general.out);
            ASSERT_EQ(general.file.size(), fast.file.size());
            EXPECT_TRUE(general.file == fast.file);
        }
    }
}
