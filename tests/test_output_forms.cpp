// Record output in the safe forms (values and names that hold a format's own
// characters, EXACT) and the column plans against the general way.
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
#include "support/output_run.h"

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
