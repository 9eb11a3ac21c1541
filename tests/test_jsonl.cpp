// JSON Lines (OUT:x.jsonl): one JSON object per record, every line read
// back by Python's json module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/memo_builder.h"
#include "support/python.h"
#include "support/run.h"

namespace {

// A Visual FoxPro table in code page 1252 with every kind of value: a text
// with an accent, a quote, a backslash, a line break and a NUL byte; blank
// and zero numbers; ".5" (N(2,1) renders it without its 0); binary numbers;
// logicals T, blank and "?"; dates and binary date-times; a text memo with
// a NUL byte, a general field of binary bytes; AMT may be null.
void write_fixture(const std::filesystem::path& dir) {
    MemoBuilder m(MemoFormat::Fox, 64);
    uint32_t notes = m.add(std::string("Line\r\n\"one\"\0two", 15));
    uint32_t pic = m.add(std::string("\x00\x01\xFF\x1A", 4));
    DbfBuilder b(0x30);
    b.field("NAME", 'C', 10).field("AMT", 'N', 6, 2).field("HALF", 'N', 2, 1).field("QTY", 'I', 4)
        .field("PRICE", 'Y', 8).field("RATIO", 'B', 8, 2).field("OK", 'L', 1).field("BORN", 'D', 8)
        .field("AT", 'T', 8).field("NOTES", 'M', 4).field("PIC", 'G', 4).field("_NullFlags", '0', 1);
    b.trailing_header_bytes(263);
    b.raw_record(std::string("M\xFC\"\\\n\0x   ", 10) + "  1.50" + ".5" + i32(42) + i64(12345) + f64(-0.5) + "T" +
                 "20240229" + i32(2451545) + i32(45015000) + le32(notes) + le32(pic) + std::string(1, '\0'));
    b.raw_record(std::string(10, ' ') + "      " + "  " + i32(0) + i64(0) + f64(0) + " " + "        " + i32(0) + i32(0) +
                 le32(0) + le32(0) + std::string(1, '\0'));
    b.raw_record(std::string("\xC0", 1) + std::string(9, ' ') + "  0.00" + " 0" + i32(-7) + i64(-15000) + f64(1e6) + "?" +
                 "20081231" + i32(2451545) + i32(0) + le32(0) + le32(0) + std::string(1, '\x01'));
    std::string bytes = b.bytes();
    bytes[29] = 0x03;                // code page 1252
    bytes[32 + 32 + 18] = 0x02;      // AMT may be null
    bytes[32 + 11 * 32 + 18] = 0x05;  // _NullFlags
    write_file(dir / "v.dbf", bytes);
    write_file(dir / "v.fpt", m.bytes());
}

}  // namespace

TEST(Jsonl, EveryLineReadsBackInPythonsJson) {
    if (!have_python_modules("json")) GTEST_SKIP() << "python3 not installed";
    TempDir d;
    write_fixture(d.path());
    RunResult r = run_quiltab({"v.dbf", "/memo:text", "/out:x.jsonl", "/select:*", "/memo", "/out:m.jsonl",
                               "/select:NOTES;NAME", "/out:-.jsonl", "/select:QTY"},
                              d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"QTY\":42}\n{\"QTY\":0}\n{\"QTY\":-7}\n");
    r = run_python(R"(
import base64, json
rows = [json.loads(line) for line in open('x.jsonl', encoding='utf-8')]
want = [
    {'NAME': 'Mü"\\\n\x00x', 'AMT': 1.5, 'HALF': 0.5, 'QTY': 42, 'PRICE': 1.2345, 'RATIO': -0.5, 'OK': True,
     'BORN': '2024-02-29', 'AT': '2000-01-01T12:30:15', 'NOTES': 'Line\r\n"one"\x00two', 'PIC': 'AAH/Gg=='},
    {'NAME': '', 'AMT': None, 'HALF': None, 'QTY': 0, 'PRICE': 0, 'RATIO': 0, 'OK': None,
     'BORN': None, 'AT': None, 'NOTES': None, 'PIC': None},
    {'NAME': 'À', 'AMT': None, 'HALF': 0, 'QTY': -7, 'PRICE': -1.5, 'RATIO': 1000000, 'OK': None,
     'BORN': '2008-12-31', 'AT': '2000-01-01T00:00:00', 'NOTES': None, 'PIC': None},
]
for got, w in zip(rows, want):
    if got != w: print('got', got, 'want', w)
    if list(got) != list(w): print('keys', list(got))
assert base64.b64decode(rows[0]['PIC']) == b'\x00\x01\xff\x1a'
print(len(rows), [json.loads(line) for line in open('m.jsonl', encoding='utf-8')])
)",
                   d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "3 [{'NOTES': 'Full memo', 'NAME': 'Mü\"\\\\\\n\\x00x'}, {'NOTES': 'Empty memo', 'NAME': ''}, "
                     "{'NOTES': 'Empty memo', 'NAME': 'À'}]\n");
}

// Every byte value in the text of every code page mark gives a line that
// Python reads as strict UTF-8 JSON with the text that the code page holds.
TEST(Jsonl, AnyBytesGiveValidJson) {
    if (!have_python_modules("json")) GTEST_SKIP() << "python3 not installed";
    TempDir d;
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    all.push_back('\0');
    all += "end";
    std::vector<std::string> args;
    for (unsigned char mark : {0x00, 0x03, 0x26, 0xC9, 0x50, 0x96}) {
        DbfBuilder b(0x03);
        b.field("T\xE9XT", 'C', static_cast<int>(all.size()));
        b.raw_record(all);
        std::string bytes = b.bytes();
        bytes[29] = static_cast<char>(mark);
        std::string name = std::string("t").append(std::to_string(mark)).append(".dbf");
        write_file(d / name, bytes);
        args.push_back(name);
    }
    args.insert(args.end(), {"/out:x.jsonl", "/select:*"});
    run_quiltab(args, d.path());
    RunResult r = run_python(R"(
import json
codecs = ['cp437', 'cp1252', 'cp866', 'cp1251', 'cp874', 'mac_cyrillic']
raw = bytes(range(1, 256)) + b'\x00end'
for line, codec in zip(open('x.jsonl', encoding='utf-8', errors='strict'), codecs):
    row = json.loads(line)
    want = {'TéXT'.encode('cp1252').decode(codec, errors='replace'): raw.decode(codec, errors='replace')}
    print(row == want, end=' ')
)",
                             d.path());
    EXPECT_EQ(r.out, "True True True True True True ");
}

// Values come from the record bytes by a plan made once per SELECT, large
// tables in blocks on several threads; values the plan cannot take (numbers
// not in their rendered form, damaged dates) go the general way, which
// writes a number as it is stored (null where it holds none). Every
// record's line must be its variant's, threaded or not; the CSV under UTF8
// and NULLS (same plans) must give the bytes of the general way (2ANSI turns the plans
// off, and UTF8 takes its place, so the values stay the same).
TEST(Jsonl, PlansAndThreadsGiveTheGeneralValues) {
    struct Variant {
        std::vector<std::string> values;
        std::string json;
    };
    const Variant variants[] = {
        {{"pl\xE4in", "   12.50", "20240229", "T", "  7"},
         "{\"C\":\"pläin\",\"N\":12.50,\"D\":\"2024-02-29\",\"L\":true,\"I\":7}"},
        {{"quote\"d", "  12.5  ", "20230229", ",", "007"},
         "{\"C\":\"quote\\\"d\",\"N\":12.5,\"D\":null,\"L\":false,\"I\":7}"},
        {{"cr\rhere", "abc", "2024-1-1", "\"", " -0"},
         "{\"C\":\"cr\\rhere\",\"N\":null,\"D\":null,\"L\":false,\"I\":-0}"},
        {{std::string("nul\0x", 5), "   -0.00", "        ", std::string(1, '\0'), "1e2"},
         "{\"C\":\"nul\\u0000x\",\"N\":-0.00,\"D\":null,\"L\":null,\"I\":1e2}"},
        {{"", "    0.00", "00000000", " ", ""}, "{\"C\":\"\",\"N\":0.00,\"D\":null,\"L\":null,\"I\":null}"},
        {{"   ", "  -.50  ", "99991231", "\r", "-12"},
         "{\"C\":\"\",\"N\":-0.50,\"D\":\"9999-12-31\",\"L\":false,\"I\":-12}"},
        {{"comma,", "1234.567", "1900010 ", "\n", "+5"},
         "{\"C\":\"comma,\",\"N\":1234.567,\"D\":null,\"L\":false,\"I\":5}"},
        {{"x", "     .50", "20241301", "?", "0"}, "{\"C\":\"x\",\"N\":0.50,\"D\":null,\"L\":null,\"I\":0}"},
    };
    const size_t count = std::size(variants);
    for (int records : {50, 250000}) {
        SCOPED_TRACE(records);
        TempDir d;
        DbfBuilder b;
        b.field("C", 'C', 8).field("N", 'N', 8, 2).field("D", 'D', 8).field("L", 'L', 1).field("I", 'N', 3);
        std::string want;
        for (int i = 0; i < records; ++i) {
            // Mostly plain records, an odd one now and then, and runs of odd ones.
            size_t v = (i % 97 == 0 || (i / 1000) % 50 == 3) ? 1 + i % (count - 1) : 0;
            b.record(variants[v].values, i % 13 == 0 ? '*' : ' ');
            want += variants[v].json + "\n";
        }
        std::string bytes = b.bytes();
        bytes[29] = 0x03;
        write_file(d / "t.dbf", bytes);
        RunResult r = run_quiltab({"t.dbf", "/out:a.jsonl", "/select:*", "/filter:I>-1000", "/out:b.jsonl", "/select:*"},
                                  d.path());
        ASSERT_EQ(r.out, "");
        std::string a = read_file(d / "a.jsonl"), f = read_file(d / "b.jsonl");
        ASSERT_EQ(a.size(), want.size());
        EXPECT_TRUE(a == want);
        EXPECT_TRUE(f == want);
        r = run_quiltab({"t.dbf", "/utf8", "/out:a.csv", "/select:*", "/out:a.txt", "/select:*", "/nulls", "/out:n.csv",
                         "/select:*"},
                        d.path());
        ASSERT_EQ(r.out, "");
        r = run_quiltab({"t.dbf", "/utf8", "/2ansi", "/out:b.csv", "/select:*", "/out:b.txt", "/select:*", "/nulls",
                         "/out:m.csv", "/select:*"},
                        d.path());
        ASSERT_EQ(r.out, "");
        EXPECT_TRUE(read_file(d / "n.csv") == read_file(d / "m.csv"));
        EXPECT_TRUE(read_file(d / "a.csv") == read_file(d / "b.csv"));
        EXPECT_TRUE(read_file(d / "a.txt") == read_file(d / "b.txt"));
        EXPECT_NE(read_file(d / "a.csv").find("\"pläin   \""), std::string::npos);
    }
}

// Picture, general and text memos of a Visual FoxPro table written by
// python3-dbf: base64 and text under MEMO:text, null without a memo, the
// markers without MEMO:text.
TEST(Jsonl, MemosOfPythonDbfTables) {
    if (!have_python_modules("dbf, json")) GTEST_SKIP() << "python3-dbf not installed";
    TempDir d;
    ASSERT_EQ(run_python(R"(
import dbf
t = dbf.Table('v.dbf', 'name C(10); pic P; g G; m M', dbf_type='vfp')
t.open(dbf.READ_WRITE)
t.append(('kept', b'\x00\x01pic', b'gen\xff', 'memo\r\n"two"'))
t.append(('none', None, None, None))
t.close()
)",
                         d.path())
                  .status,
              0);
    RunResult r = run_quiltab({"v.dbf", "/memo:text", "/out:-.jsonl", "/select:*", "/memo", "/select:*"}, d.path());
    r = run_python(R"(
import base64, json, sys
for line in sys.argv[1].splitlines():
    row = json.loads(line)
    print({k: base64.b64decode(v) if k in ('PIC', 'G') and v and 'memo' not in v else v for k, v in row.items()})
)",
                   d.path(), {r.out});
    EXPECT_EQ(r.out,
              "{'NAME': 'kept', 'PIC': b'\\x00\\x01pic', 'G': b'gen\\xff', 'M': 'memo\\r\\n\"two\"'}\n"
              "{'NAME': 'none', 'PIC': None, 'G': None, 'M': None}\n"
              "{'NAME': 'kept', 'PIC': 'Full memo', 'G': 'Full memo', 'M': 'Full memo'}\n"
              "{'NAME': 'none', 'PIC': 'Empty memo', 'G': 'Empty memo', 'M': 'Empty memo'}\n");
}

// Keys stay apart (a second ID is ID_2), memo texts come without /MEMO:text,
// a V field has its stored length, a Q field is base64, and numbers keep
// every digit: a double in its shortest form, N in exponent form as stored.
TEST(Jsonl, KeysApartMemosByDefaultExactNumbers) {
    if (!have_python_modules("json")) GTEST_SKIP() << "python3 not installed";
    TempDir d;
    MemoBuilder m(MemoFormat::Fox, 64);
    const uint32_t notes = m.add("a\r\nb");
    DbfBuilder b(0x30);
    b.field("ID", 'N', 3).field("ID", 'I', 4).field("V", 'V', 6).field("Q", 'Q', 4).field("D", 'B', 8)
        .field("E", 'N', 20, 5).field("M", 'M', 4).field("_NullFlags", '0', 1);
    b.trailing_header_bytes(263);
    b.raw_record("  1" + i32(2) + std::string("ab\0\0\0\x02", 6) + std::string("\x01\xFF\0\x02", 4) + f64(105.539) +
                 "1.42948681360561E+03" + le32(notes) + std::string(1, '\x03'));
    write_file(d / "t.dbf", b.bytes());
    write_file(d / "t.fpt", m.bytes());
    RunResult r = run_quiltab({"t.dbf", "/out:-.jsonl", "/select:*"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"ID\":1,\"ID_2\":2,\"V\":\"ab\",\"Q\":\"Af8=\",\"D\":105.539,\"E\":1.42948681360561E+03,"
                     "\"M\":\"a\\r\\nb\"}\n");
    r = run_python("import json, sys\nprint(json.loads(sys.argv[1]))", d.path(), {r.out});
    EXPECT_EQ(r.out, "{'ID': 1, 'ID_2': 2, 'V': 'ab', 'Q': 'Af8=', 'D': 105.539, 'E': 1429.48681360561, 'M': 'a\\r\\nb'}\n");
    // A table target keeps the V and Q values at their lengths.
    EXPECT_EQ(run_quiltab({"t.dbf", "/out:w.dbf", "/select:*"}, d.path()).status, 0);
    EXPECT_EQ(run_quiltab({"w.dbf", "/out:-.jsonl", "/select:V;Q"}, d.path()).out, "{\"V\":\"ab\",\"Q\":\"Af8=\"}\n");
}
