// Output into a new table: made from the view's columns in the kind TYPE
// names, values kept through every conversion, records appended in pieces,
// and read back by independent readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "commands/output.h"
#include "commands/session.h"
#include "support/child.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/run.h"
#include "table/io.h"
#include "table/table.h"

namespace {

bool have(const std::string& program, const std::vector<std::string>& check) {
    return access(program.c_str(), X_OK) == 0 && run_program(program, check, "/").status == 0;
}

// A dBase III memo file holding the memos from block 1 on, one 0x1A after each.
std::string dbt_file(const std::vector<std::string>& memos) {
    std::string f(512, '\0');
    for (const std::string& m : memos) {
        std::string block = m + "\x1A";
        block.resize((block.size() + 511) / 512 * 512, '\0');
        f += block;
    }
    patch(f, 0, le32(static_cast<uint32_t>(f.size() / 512)));
    return f;
}

RunResult run(const TempDir& d, const std::vector<std::string>& args) {
    RunResult r = run_quiltab(args, d.path());
    EXPECT_EQ(r.status, 0) << r.out;
    return r;
}

// Every record of a table as the readers below print it.
const char* READ_PY = R"(import sys, datetime
sys.stdout.reconfigure(encoding='latin-1')
reader, path = sys.argv[1], sys.argv[2]
def show(values, deleted):
    out = []
    for v in values:
        if isinstance(v, str): v = v.rstrip(' \x00') or None
        if isinstance(v, bytes): v = v.rstrip(b' \x00').decode('latin-1')
        if isinstance(v, datetime.date): v = v.isoformat()
        if isinstance(v, float) and v == int(v): v = int(v)
        out.append(repr(v))
    print(('*' if deleted else ' ') + '|'.join(out))
if reader == 'dbfread':
    from dbfread import DBF
    t = DBF(path, encoding='latin-1', char_decode_errors='strict')
    for r in t.records: show(r.values(), False)
    for r in t.deleted: show(r.values(), True)
else:
    import dbf
    t = dbf.Table(path, codepage='cp1252'); t.open()
    for r in t:
        if not dbf.is_deleted(r): show(list(r), False)
    for r in t:
        if dbf.is_deleted(r): show(list(r), True)
)";

const char* READ_PL = R"(use XBase;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
my @later;
for my $i (0 .. $t->last_record) {
    my ($deleted, @r) = $t->get_record($i);
    s/[ \0]+$// for @r;
    my $line = join('|', map { defined $_ && $_ ne '' ? "'$_'" : 'None' } @r);
    if ($deleted) { push @later, "*$line" } else { print " $line\n" }
}
print "$_\n" for @later;
)";

}  // namespace

// One extract per kind: quiltab reads back what it read from the source, and
// every independent reader that knows the kind sees the same values, memos
// included.
TEST(Extract, NewTableOfEachKindReadBackByIndependentReaders) {
    const bool python = have("/usr/bin/python3", {"-c", "import dbf, dbfread"});
    const bool perl = have("/usr/bin/perl", {"-MXBase", "-e", "1"});
    TempDir d;
    DbfBuilder b(0x83);
    b.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8).field("PAID", 'L', 1);
    b.field("NOTES", 'M', 10);
    b.record({"Ann", "12.50", "20240102", "T", "         1"});
    b.deleted_record({"Bob", "-3.00", "", "F", ""});
    b.record({"Cy \xE9", "0.00", "19991231", "F", "         2"});
    b.record({"Dee", "7.25", "20000229", "T", ""});
    write_file(d / "s.dbf", b.bytes());
    const std::string long_memo = std::string(300, 'x') + std::string(300, 'y');
    write_file(d / "s.dbt", dbt_file({"Line one\r\nline two", long_memo}));
    write_file(d / "read.py", READ_PY);
    write_file(d / "read.pl", READ_PL);
    const std::string source = run(d, {"s.dbf", "/memo:text", "/del+", "/select:*"}).out;

    const std::string expected = " 'Ann'|12.5|'2024-01-02'|True|'Line one\\r\\nline two'\n"
                                 " 'Cy \xE9'|0|'1999-12-31'|False|'" + long_memo + "'\n"
                                 " 'Dee'|7.25|'2000-02-29'|True|None\n"
                                 "*'Bob'|-3|None|False|None\n";
    const std::string expected_perl = " 'Ann'|'12.5'|'20240102'|'1'|'Line one\r\nline two'\n"
                                      " 'Cy \xE9'|'0'|'19991231'|'0'|'" + long_memo + "'\n"
                                      " 'Dee'|'7.25'|'20000229'|'1'|None\n"
                                      "*'Bob'|'-3'|None|'0'|None\n";
    struct Case {
        const char* type;
        const char* memo_file;
        bool dbfread, python_dbf, xbase;
    } cases[] = {
        {"db3", "o.dbt", true, false, true},  {"fox", "o.fpt", true, true, true}, {"db4", "o.dbt", true, false, true},
        {"vfp", "o.fpt", true, true, true},   {"smt", "o.smt", false, false, false},
        {"db7", "o.dbt", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (const char* name : {"o.dbf", "o.dbt", "o.fpt", "o.smt"}) std::filesystem::remove(d / name);
        EXPECT_EQ(run(d, {"s.dbf", std::string("/type:") + c.type, "/memo:text", "/out:o.dbf", "/select:*"}).out, "");
        ASSERT_TRUE(std::filesystem::exists(d / c.memo_file));
        EXPECT_EQ(run(d, {"o.dbf", "/memo:text", "/del+", "/select:*"}).out, source);
        const std::string dir = "cd '" + d.path().string() + "' && ";
        if (python && c.dbfread) {
            EXPECT_EQ(shell_output(dir + "/usr/bin/python3 read.py dbfread o.dbf 2>&1"), expected);
        }
        if (python && c.python_dbf) {
            EXPECT_EQ(shell_output(dir + "/usr/bin/python3 read.py dbf o.dbf 2>&1"), expected);
        }
        if (perl && c.xbase) {
            EXPECT_EQ(shell_output(dir + "/usr/bin/perl read.pl o.dbf 2>&1"), expected_perl);
        }
    }
}

// Without MEMO:text a memo column carries its marker into the new memo.
TEST(Extract, MemoMarkerWithoutMemoText) {
    TempDir d;
    DbfBuilder b(0x83);
    b.field("NOTES", 'M', 10).record({"         1"}).record({""});
    write_file(d / "s.dbf", b.bytes());
    write_file(d / "s.dbt", dbt_file({"text"}));
    run(d, {"s.dbf", "/out:o.dbf", "/select:*"});
    EXPECT_EQ(run(d, {"o.dbf", "/memo:text", "/select:*"}).out, "Full memo \nEmpty memo\n");
}

// The conversions of TYPE, case by case: the target field made for each
// source field, and the value it then holds.
TEST(Extract, TypeConversionsKeepValues) {
    TempDir d;
    // Visual FoxPro: binary integer, currency, double, date-time, null flags.
    DbfBuilder vfp(0x30);
    vfp.field("QTY", 'I', 4).field("PRICE", 'Y', 8, 4).field("RATIO", 'B', 8, 2).field("STAMP", 'T', 8);
    vfp.field("NUM", 'N', 5).trailing_header_bytes(263);
    // 2024-01-02 12:30:15.250: Julian day 2460312, milliseconds 45015250.
    vfp.raw_record(i32(54321) + i64(12345678) + f64(1e20) + i32(2460312) + i32(45015250) + "  -42");
    vfp.raw_record(i32(-2147483647 - 1) + i64(-15000) + f64(-0.5) + i32(0) + i32(0) + "    7");
    write_file(d / "v.dbf", vfp.bytes());
    // dBase 7 with a long field name.
    DbfBuilder db7(0x04, true);
    db7.field("CUSTOMER_NAME_LONG", 'C', 8).field("CUSTOMER_NAME_OTHER", 'C', 3);
    db7.record({"Ann", "abc"});
    write_file(d / "seven.dbf", db7.bytes());

    struct Case {
        const char* source;
        std::vector<std::string> params;
        const char* structure;  // name type length decimals of every field of o.dbf
        const char* values;     // o.dbf listed by quiltab
    } cases[] = {
        // To dBase III: I, Y, B, T become C fields wide enough for their whole values.
        {"v.dbf", {"/type:db3"}, "QTY C 11 0|PRICE C 24 0|RATIO C 20 0|STAMP C 14 0|NUM N 5 0",
         "54321.00000|1234.567800             |1e+20               |20240102123015|  -42\n"
         "-2147483648|-1.500000               |-0.500000           |              |    7\n"},
        {"v.dbf", {"/date:dmy", "/type:db4"}, "QTY C 11 0|PRICE C 24 0|RATIO C 20 0|STAMP C 19 0|NUM N 5 0",
         "54321.00000|1234.567800             |1e+20               |02.01.2024 12:30:15|  -42\n"
         "-2147483648|-1.500000               |-0.500000           |                   |    7\n"},
        // FoxPro keeps Y and B; its date-times are text of 14.
        {"v.dbf", {"/type:fox"}, "QTY C 11 0|PRICE Y 8 0|RATIO B 8 2|STAMP T 14 0|NUM N 5 0",
         "54321.00000|               1234.5678|100000000000000000000.00|20240102123015|  -42\n"
         "-2147483648|                 -1.5000|               -0.50|              |    7\n"},
        // Visual FoxPro to Visual FoxPro: every binary value exactly, milliseconds included.
        {"v.dbf", {"/type"}, "QTY I 4 0|PRICE Y 8 0|RATIO B 8 2|STAMP T 8 0|NUM N 5 0", nullptr},
        // A long level-7 name keeps its values in a table of 10-character names.
        {"seven.dbf", {"/type:db3"}, "CUSTOMER_N C 8 0|CUSTOMER_N C 3 0", "Ann     |abc\n"},
        {"seven.dbf", {"/type:db7"}, "CUSTOMER_NAME_LONG C 8 0|CUSTOMER_NAME_OTHER C 3 0", "Ann     |abc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.params.back());
        std::filesystem::remove(d / "o.dbf");
        std::vector<std::string> args{c.source};
        args.insert(args.end(), c.params.begin(), c.params.end());
        args.insert(args.end(), {"/out:o.dbf", "/select:*"});
        EXPECT_EQ(run(d, args).out, "");
        Table* t = table_open((d / "o.dbf").c_str(), 1);
        ASSERT_NE(t, nullptr);
        std::string structure;
        for (int i = 0; i < t->field_count; ++i) {
            const FieldDesc& f = t->fields[i];
            if (i) structure += "|";
            structure += std::string(f.name) + " " + f.type + " " + std::to_string(f.length) + " " +
                         std::to_string(f.decimals);
        }
        table_free(t);
        EXPECT_EQ(structure, c.structure);
        if (c.values) {
            EXPECT_EQ(run(d, {"o.dbf", "/select:*"}).out, c.values);
        } else {
            // The records byte for byte.
            std::string in = read_file(d / c.source), out = read_file(d / "o.dbf");
            const size_t rl = 34, records = 2;
            EXPECT_EQ(out.substr(out.size() - 1 - rl * records, rl * records),
                      in.substr(in.size() - 1 - rl * records, rl * records));
        }
    }
}

// Many records go out in pieces with one header write at the end; the file
// holds exactly the records the header counts, and a second SELECT adds to
// the table the first one made.
TEST(Extract, ManyRecordsInPiecesAndASecondSelectAppends) {
    TempDir d;
    DbfBuilder b;
    b.field("N", 'N', 6).field("C", 'C', 3);
    const int n = 30000;
    for (int i = 0; i < n; ++i) b.record({std::to_string(i), i % 2 ? "odd" : "ev"});
    write_file(d / "s.dbf", b.bytes());
    run(d, {"s.dbf", "/out:o.dbf", "/select:N;C", "/select:C;N"});
    const std::string out = read_file(d / "o.dbf");
    ASSERT_EQ(out.size(), 32u + 2 * 32 + 1 + 2u * n * 10 + 1);
    EXPECT_EQ(get_le32(reinterpret_cast<const unsigned char*>(out.data()) + 4), 2u * n);
    EXPECT_EQ(out.back(), '\x1A');
    EXPECT_EQ(out.substr(97 + 10 * (n - 1), 10), std::string(" ") + " 29999" + "odd");
    EXPECT_EQ(out.substr(97 + 10 * (2 * n - 1), 10), std::string(" ") + " 29999" + "odd");
}

// A write that fails at any point is reported, and the table made for the
// SELECT goes again: no partial table is left.
TEST(Extract, AFailedWriteIsReportedAndLeavesNoPartialTable) {
    TempDir d;
    DbfBuilder b;
    b.field("C", 'C', 100);
    const uint32_t n = 25000;  // about 2.5 MB: three pieces
    for (uint32_t i = 0; i < n; ++i) b.record({std::to_string(i)});
    const std::string source = b.bytes();
    write_file(d / "s.dbf", source);
    Table* t = table_open((d / "s.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    Session s;
    s.table = t;
    const std::string target = std::string(1, ':') + (d / "o.dbf").string();
    cmd_out(s, target.c_str());
    const size_t rl = 101, hl = 65;
    bool failed_in_records = false;
    for (const FaultPlan& plan : fault_plans({IO_FAULT_WRITE})) {
        for (long countdown = 0;; ++countdown) {
            SCOPED_TRACE(plan.label(countdown));
            std::filesystem::remove(d / "o.dbf");
            io_write_failed_clear(s.engine);
            io_report_mark(s.engine);  // as before every command
            testing::internal::CaptureStdout();
            io_fault_arm(countdown, plan.mask, plan.kind);
            cmd_select(s, "C");
            const bool hit = io_fault_hit();
            io_fault_clear();
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string o = std::filesystem::exists(d / "o.dbf") ? read_file(d / "o.dbf") : "";
            if (!hit) {
                EXPECT_EQ(out, "");
                break;
            }
            if (out == "Can't open " + (d / "o.dbf").string() + "\n") continue;  // the table itself was not made
            if (out.empty()) {
                EXPECT_EQ(o.size(), hl + n * rl + 1);
                EXPECT_EQ(get_le32(reinterpret_cast<const unsigned char*>(o.data()) + 4), n);
                continue;
            }
            EXPECT_EQ(out.rfind("Write failed: " + (d / "o.dbf").string() + " (Select): ", 0), 0u) << out;
            EXPECT_TRUE(io_write_failed(s.engine));
            // The table made for the SELECT goes again: no partial table.
            EXPECT_FALSE(std::filesystem::exists(d / "o.dbf"));
            failed_in_records = true;
        }
    }
    EXPECT_TRUE(failed_in_records);
    io_write_failed_clear(s.engine);
    s.table = nullptr;
    table_free(t);
}

// Fields copied into fields of their own type and widths keep what going
// through text and number gives: raw bytes only where those are the result.
TEST(Extract, SameFieldsGiveWhatTextAndNumberGive) {
    TempDir d;
    DbfBuilder b;
    b.field("C", 'C', 5).field("N", 'N', 6, 2).field("D", 'D', 8).field("L", 'L', 1);
    b.raw_record("  ab " + std::string(" 12.50") + "20240102" + "y");
    b.raw_record(std::string("x\0y  ", 5) + "12.5  " + "20240230" + "?");
    b.raw_record(std::string("\x80   b") + "  -1.5" + " 2024010" + "T");
    write_file(d / "s.dbf", b.bytes());
    struct Case {
        std::vector<std::string> params;
        std::string records;  // the records of o.dbf after their delete flags
    } cases[] = {
        {{}, "  ab  12.5020240102Y|x     12.50         |\x80   b -1.50        T|"},
        {{"/trim:all"}, "ab    12.5020240102Y|x     12.50         |\x80   b -1.50        T|"},
        {{"/2ansi"}, "  ab  12.5020240102Y|x     12.50         |\xC0   b -1.50        T|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.empty() ? "" : c.params[0]);
        std::filesystem::remove(d / "o.dbf");
        std::vector<std::string> args{"s.dbf"};
        args.insert(args.end(), c.params.begin(), c.params.end());
        args.insert(args.end(), {"/out:o.dbf", "/select:*"});
        run(d, args);
        const std::string o = read_file(d / "o.dbf");
        std::string records;
        for (size_t at = 161; at + 21 <= o.size(); at += 21) records += o.substr(at + 1, 20) + "|";
        EXPECT_EQ(records, c.records);
    }
}

// Into an existing table whose C field has the same low width byte as the
// source's but another high byte: the value goes through its text, cut or
// padded to the target's width, and the field after it keeps its own value.
TEST(Extract, CharacterWidthsThatDifferInTheHighByteAreNotCopiedAsBytes) {
    const std::string long_value = "start" + std::string(250, 'm') + "end";
    struct Case {
        int from, to;           // NAME widths of the source and the target
        std::string name;       // the target's NAME bytes
    } cases[] = {
        {266, 10, long_value.substr(0, 10)},
        {10, 266, "start" + std::string(261, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        TempDir d;
        DbfBuilder s;
        s.field("NAME", 'C', c.from).field("X", 'C', 3);
        s.record({c.from > 10 ? long_value : std::string("start"), "xyz"});
        write_file(d / "s.dbf", s.bytes());
        DbfBuilder o;
        o.field("NAME", 'C', c.to).field("X", 'C', 3);
        write_file(d / "o.dbf", o.bytes());
        // X first: a copy running past NAME would overwrite it.
        EXPECT_EQ(run(d, {"s.dbf", "/out:o.dbf", "/select:X;NAME"}).status, 0);
        const std::string file = read_file(d / "o.dbf");
        const size_t hl = static_cast<size_t>(o.header_length());
        ASSERT_GE(file.size(), hl + 1 + c.to + 3);
        EXPECT_EQ(file.substr(hl + 1, static_cast<size_t>(c.to)), c.name);
        EXPECT_EQ(file.substr(hl + 1 + static_cast<size_t>(c.to), 3), "xyz");
    }
}

// A call of the I/O seam fails (alone, or with every call after it, or a
// write is cut short) while OUT makes a new table with a memo field: a table
// is never left without its memo file, and a run that reports no failure
// made the whole table.
TEST(Extract, ANewTableIsNeverLeftWithoutItsMemoFile) {
    TempDir ref;
    write_file(ref / "s.dbf", [] {
        DbfBuilder b(0x83);
        b.field("NAME", 'C', 6).field("NOTE", 'M', 10);
        b.record({"first", "1"}).record({"second", "2"});
        return b.bytes();
    }());
    write_file(ref / "s.dbt", dbt_file({"memo one", "memo two"}));
    run(ref, {"s.dbf", "/memo:text", "/out:o.dbf", "/select:*"});
    const std::string table = read_file(ref / "o.dbf"), memos = read_file(ref / "o.dbt");
    int removed = 0;
    for (const FaultPlan& plan : fault_plans({IO_FAULT_ALL & ~IO_FAULT_REMOVE, IO_FAULT_OPEN})) {
        for (long n = 0;; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_file(d / "s.dbf", read_file(ref / "s.dbf"));
            write_file(d / "s.dbt", read_file(ref / "s.dbt"));
            const std::string target = std::string(":").append((d / "o.dbf").string());
            const ChildRun r = run_in_child([&](Session& s) {
                s.table = table_open((d / "s.dbf").c_str(), 1);
                if (!s.table) std::exit(98);
                s.options.memo_as_text = 1;
                cmd_out(s, target.c_str());
                io_fault_arm(n, plan.mask, plan.kind);
                cmd_select(s, "*");
            });
            const bool made = std::filesystem::exists(d / "o.dbf");
            if (made) {
                EXPECT_TRUE(std::filesystem::exists(d / "o.dbt")) << r.out;
            }
            removed += !made;
            if (r.status == 0 && r.out.empty()) {
                EXPECT_EQ(read_file(d / "o.dbf"), table);
                EXPECT_EQ(read_file(d / "o.dbt"), memos);
            }
            if (!r.hit) {
                EXPECT_EQ(r.status, 0);
                break;
            }
        }
    }
    EXPECT_GT(removed, 0);
}
