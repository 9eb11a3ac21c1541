// Table comparison: CMP's two steps, the header summary, the structure
// comparison and the value comparison with their switches, FILTER and ORDER
// between the steps, each table's own memo file; neither table is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/compare.h"
#include "commands/session.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/io.h"
#include "table/table.h"

namespace {

// a.dbf (dBase III, .dbt) and b.dbf (FoxPro, .fpt) differ in header,
// structure (every grade of match) and records; b has one record more.
void write_pair(const TempDir& d) {
    // Memos go in before the records, because add returns the block number that text_pointer then
    // writes into the record. The finished memo bytes are written last.
    MemoBuilder ma(MemoFormat::Db3);
    uint32_t a_same = ma.add("same text");
    // Same as its partner in b except for the final character. The report quotes just the first 20
    // characters, so the two sides print alike and only the full text tells them apart.
    uint32_t a_late = ma.add("a long memo text that differs late: A");
    uint32_t a_remark = ma.add("remark");
    DbfBuilder a(0x83);
    a.field("NAME", 'C', 10)
        .field("AMOUNT", 'N', 8, 2)
        .field("CODE", 'C', 4)
        .field("NOTES", 'M', 10)
        .field("REMARK", 'M', 10)
        .field("BORN", 'D', 8)
        .field("QTY", 'N', 5)
        .field("OLDNAME", 'C', 5)
        .date(124, 5, 6);
    a.record({"Ann", "12.50", "X1", text_pointer(a_same), text_pointer(a_remark), "20240101", "3", "old"});
    // Trailing blanks in NAME and a CODE of "   0" against b's blank numeric code both count as
    // equal: VALUES lists neither field for record 1.
    a.record({"Bob  ", "-3.00", "   0", text_pointer(a_late), "", "20240102", "4", ""});
    // The leading blank in " Cy" is a real difference, unlike trailing ones, and the empty NOTES
    // meets a filled one in b.
    a.record({" Cy", "0.00", "X3", "", "", "20240103", "5", ""});
    write_file(d / "a.dbf", a.bytes());
    write_file(d / "a.dbt", ma.bytes());

    // Another memo format and block size than a.dbt, so the equal NOTES of record 0 are found
    // equal only if each text is read through its own table's memo file.
    MemoBuilder mb(MemoFormat::Fox, 64);
    uint32_t b_same = mb.add("same text");
    uint32_t b_late = mb.add("a long memo text that differs late: B");
    uint32_t b_only = mb.add("only b");
    DbfBuilder b(0xF5);
    // AMOUNT is two bytes wider than in a, which moves the later fields by two. EXTRA is two bytes
    // shorter than OLDNAME, so both records still come to 61 bytes.
    b.field("NAME", 'C', 10)
        .field("AMOUNT", 'N', 10, 2)
        .field("code", 'N', 4)
        .field("NOTES", 'M', 10)
        .field("REMARK", 'C', 10)
        .field("BORN", 'D', 8)
        .field("QTY", 'N', 5)
        .field("EXTRA", 'C', 3)
        .date(123, 12, 31);
    b.record({"Ann", "12.50", "12", text_pointer(b_same), "r", "20240101", "3", "e"});
    b.record({"Bob", "-3.01", "", text_pointer(b_late), "", "20240102", "4", ""});
    b.record({"Cy", "0.00", "0", text_pointer(b_only), "", "20240103", "5", ""});
    // The fourth record has no partner in a. It makes the comparison run into the end of the
    // shorter table.
    b.record({"Dan", "1.00", "0", "", "", "20240104", "6", ""});
    write_file(d / "b.dbf", b.bytes());
    write_file(d / "b.fpt", mb.bytes());
}

// The sizes follow from write_pair: the header is 32 + 8 * 32 + 1 = 289 bytes, and the files are
// 289 + 3 * 61 + 1 = 473 and 289 + 4 * 61 + 1 = 534, the last byte being the end-of-file mark.
// Dates print month first, with the stored year counted from 1900. A change to the fields or
// records above has to be carried over here.
const std::string INFO =
    "File: a.dbf                          | File: b.dbf                         \n"
    "Type: dBase III                      | Type: FoxPro                        \n"
    "Last updated: 05.06.2024             | Last updated: 12.31.2023\n"
    "File size:           473             | File size:           534\n"
    "Header size:         289             | Header size:         289\n"
    "Record count:          3             | Record count:          4\n"
    "Field count:           8             | Field count:           8\n"
    "Record length:        61             | Record length:        61\n"
    "\n";

// Fields pair by name without regard to case (CODE with code). NAME starts at the same offset in
// both records and shows ==. NOTES, BORN and QTY agree in type and size but start two bytes later
// in b, and show a single =. AMOUNT differs in width alone (~=), CODE and REMARK in type (<>), and
// a field found in one table only gets --.
const std::string STRUCTURE =
    "NAME        Character      10     |==| NAME        Character      10   \n"
    "AMOUNT      Numeric         8  2  |~=| AMOUNT      Numeric        10  2\n"
    "CODE        Character       4     |<>| code        Numeric         4  0\n"
    "NOTES       Memo           10     |= | NOTES       Memo           10   \n"
    "REMARK      Memo           10     |<>| REMARK      Character      10   \n"
    "BORN        Date            8     |= | BORN        Date            8   \n"
    "QTY         Numeric         5  0  |= | QTY         Numeric         5  0\n"
    "OLDNAME     Character       5     |--| -                             \n"
    "-                                 |--| EXTRA       Character       3   \n";

// Differences come record by record, and within a record in field order, numbered from 0. The
// REMARK type clash is reported once, at the first pair, and not again. OLDNAME and EXTRA have no
// partner and never appear. The last line names the table that ran out; b's remaining record is
// not listed.
const std::string VALUES =
    "  a.dbf            0: CODE       (C) 'X1'\n<>b.dbf            0: code       (N) '  12'\n\n"
    "Can't compare a.dbf: REMARK (Memo) with b.dbf: REMARK (Character)\n\n"
    "  a.dbf            1: AMOUNT     (N) -3.000000\n<>b.dbf            1: AMOUNT     (N) -3.010000\n\n"
    "  a.dbf       : NOTES - 'a long memo text tha'\n<> b.dbf       : NOTES - 'a long memo text tha'\n\n"
    "  a.dbf            2: NAME       (C) ' Cy'\n<>b.dbf            2: NAME       (C) 'Cy'\n\n"
    "  a.dbf            2: CODE       (C) 'X3'\n<>b.dbf            2: code       (N) '   0'\n\n"
    "a.dbf       : NOTES - '<empty>' <> b.dbf       : NOTES - 'only b'\n\n"
    "EOF found: a.dbf\n";

// Standard output without the driver's trace lines.
std::string run_out(const TempDir& d, std::vector<std::string> args, int* status = nullptr) {
    RunResult r = run_quiltab(args, d.path());
    if (status) *status = r.status;
    std::string out = without_lines(r.out, {"Processing"});
    return out;
}

}  // namespace

TEST(Compare, EachSwitchCombination) {
    TempDir d;
    write_pair(d);
    // Taken once before the loop, so the checks at the end cover all ten runs, with two
    // comparisons in each.
    const std::string a_before = read_file(d / "a.dbf"), b_before = read_file(d / "b.dbf");
    const std::string dbt_before = read_file(d / "a.dbt"), fpt_before = read_file(d / "b.fpt");
    struct Case {
        std::string flags;
        std::string want;
    };
    // A bare /cmp as the second step acts like /cmp:i, whereas an explicit empty value selects
    // nothing.
    const Case cases[] = {
        {"/cmp", INFO},
        {"/cmp:i", INFO},
        {"/cmp:s", STRUCTURE},
        {"/cmp:c", VALUES},
        {"/cmp:is", INFO + STRUCTURE},
        {"/cmp:ic", INFO + VALUES},
        {"/cmp:sc", STRUCTURE + VALUES},
        // Letters anywhere in the value, always in the order i, s, c.
        {"/cmp:c-s-i", INFO + STRUCTURE + VALUES},
        // Upper-case letters and an empty value run nothing, but close the comparison.
        {"/cmp:SC", ""},
        {"/cmp:", ""},
    };
    for (const Case& c : cases) {
        int status = -1;
        // A second comparison after the first starts afresh.
        std::string out = run_out(d, {"a.dbf", "/cmp:b.dbf", c.flags, "/cmp:b.dbf", "/cmp:i"}, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, c.want + INFO) << c.flags;
    }
    EXPECT_EQ(read_file(d / "a.dbf"), a_before);
    EXPECT_EQ(read_file(d / "b.dbf"), b_before);
    EXPECT_EQ(read_file(d / "a.dbt"), dbt_before);
    EXPECT_EQ(read_file(d / "b.fpt"), fpt_before);
}

// QTY>3 leaves two records in a and three in b, and numbering restarts in the view: Bob, record 1
// of the file, prints as 0. The file size line keeps the size of the whole file. In the ordered
// run DESC puts Cy (QTY 5) first, and QTY<6 drops Dan from b, so both views hold three records and
// no EOF line follows.
TEST(Compare, ViewsBetweenTheSteps) {
    TempDir d;
    write_pair(d);
    // The current table is the longer one: the second runs out.
    EXPECT_EQ(run_out(d, {"b.dbf", "/cmp:a.dbf", "/cmp:c"}),
              "  b.dbf            0: code       (N) '  12'\n<>a.dbf            0: CODE       (C) 'X1'\n\n"
              "Can't compare b.dbf: REMARK (Character) with a.dbf: REMARK (Memo)\n\n"
              "  b.dbf            1: AMOUNT     (N) -3.010000\n<>a.dbf            1: AMOUNT     (N) -3.000000\n\n"
              "  b.dbf       : NOTES - 'a long memo text tha'\n<> a.dbf       : NOTES - 'a long memo text tha'\n\n"
              "  b.dbf            2: NAME       (C) 'Cy'\n<>a.dbf            2: NAME       (C) ' Cy'\n\n"
              "  b.dbf            2: code       (N) '   0'\n<>a.dbf            2: CODE       (C) 'X3'\n\n"
              "b.dbf       : NOTES - 'only b' <> a.dbf       : NOTES - '<empty>'\n\n"
              "EOF found: a.dbf\n");
    // A FILTER between the steps narrows both tables; pairs form from the narrowed views.
    EXPECT_EQ(run_out(d, {"a.dbf", "/cmp:b.dbf", "/filter:QTY>3", "/cmp:ic"}),
              INFO.substr(0, INFO.find("Record count")) +
                  "Record count:          2             | Record count:          3\n" +
                  INFO.substr(INFO.find("Field count")) +
                  "  a.dbf            0: AMOUNT     (N) -3.000000\n<>b.dbf            0: AMOUNT     (N) -3.010000\n\n"
                  "  a.dbf       : NOTES - 'a long memo text tha'\n<> b.dbf       : NOTES - 'a long memo text tha'\n\n"
                  "Can't compare a.dbf: REMARK (Memo) with b.dbf: REMARK (Character)\n\n"
                  "  a.dbf            1: NAME       (C) ' Cy'\n<>b.dbf            1: NAME       (C) 'Cy'\n\n"
                  "  a.dbf            1: CODE       (C) 'X3'\n<>b.dbf            1: code       (N) '   0'\n\n"
                  "a.dbf       : NOTES - '<empty>' <> b.dbf       : NOTES - 'only b'\n\n"
                  "EOF found: a.dbf\n");
    // ORDER between the steps orders both (DESC before the first step is
    // copied to the second table); the numbers printed are the order's entries.
    EXPECT_EQ(run_out(d, {"a.dbf", "/desc", "/cmp:b.dbf", "/order:QTY", "/filter:QTY<6", "/order:QTY", "/cmp:c"}),
              "  a.dbf            2: NAME       (C) ' Cy'\n<>b.dbf            2: NAME       (C) 'Cy'\n\n"
              "  a.dbf            2: CODE       (C) 'X3'\n<>b.dbf            2: code       (N) '   0'\n\n"
              "a.dbf       : NOTES - '<empty>' <> b.dbf       : NOTES - 'only b'\n\n"
              "Can't compare a.dbf: REMARK (Memo) with b.dbf: REMARK (Character)\n\n"
              "  a.dbf            1: AMOUNT     (N) -3.000000\n<>b.dbf            1: AMOUNT     (N) -3.010000\n\n"
              "  a.dbf       : NOTES - 'a long memo text tha'\n<> b.dbf       : NOTES - 'a long memo text tha'\n\n"
              "  a.dbf            0: CODE       (C) 'X1'\n<>b.dbf            0: code       (N) '  12'\n\n");
    // Two equal tables: the summary with i, nothing at all with c.
    std::string same = run_out(d, {"a.dbf", "/cmp:a.dbf", "/cmp:is"});
    // Adding c to the switches must not add a single character when the values agree.
    EXPECT_EQ(same, run_out(d, {"a.dbf", "/cmp:a.dbf", "/cmp:isc"}));
    EXPECT_EQ(same.substr(0, same.find('\n')), "File: a.dbf                          | File: a.dbf                         ");
    // No row may carry a mark for clashing types or for a field without a partner.
    EXPECT_EQ(same.find("|<>|"), std::string::npos);
    EXPECT_EQ(same.find("|--|"), std::string::npos);
    // Empty output also means no EOF line: both sides end at the same record.
    EXPECT_EQ(run_out(d, {"a.dbf", "/cmp:a.dbf", "/cmp:c"}), "");
}

// Every field of the first table has its partner in the second, which has
// two more: those are listed too. Decimals alone make another size.
TEST(Compare, FieldsOnlyTheSecondTableHasAndDecimals) {
    TempDir d;
    DbfBuilder a;
    a.field("X", 'N', 8, 2).field("Y", 'C', 5);
    a.record({"1.25", "a"});
    DbfBuilder b;
    b.field("X", 'N', 8, 3).field("Y", 'C', 5).field("Z", 'C', 2).field("W", 'N', 3);
    b.record({"1.250", "a", "z", "1"});
    write_file(d / "a.dbf", a.bytes());
    write_file(d / "b.dbf", b.bytes());
    EXPECT_EQ(run_out(d, {"a.dbf", "/cmp:b.dbf", "/cmp:s"}),
              "X           Numeric         8  2  |~=| X           Numeric         8  3\n"
              "Y           Character       5     |==| Y           Character       5   \n"
              "-                                 |--| Z           Character       2   \n"
              "-                                 |--| W           Numeric         3  0\n");
}

TEST(Compare, MessagesAndTrace) {
    TempDir d;
    write_pair(d);
    int status = -1;
    EXPECT_EQ(run_out(d, {"a.dbf", "/cmp:missing.dbf", "/count"}, &status), "Can't open missing.dbf: No such file or directory\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run_out(d, {"a.dbf", "/verbose", "/cmp:b.dbf", "/cmp:x"}, &status), "Enter CMP\nLeave CMP\nEnter CMP\nLeave CMP\n");
    EXPECT_EQ(status, 0);
    // The pending comparison table is never a STRUCT target.
    EXPECT_EQ(run_out(d, {"a.dbf", "/cmp:b.dbf", "/struct:b.dbf", "/cmp:x"}), "Target is an open table: b.dbf\n");
    EXPECT_EQ(read_file(d / "b.dbf").size(), 534u);
    // A comparison still pending when the run ends prints nothing; the
    // second table is closed with the run.
    EXPECT_EQ(run_out(d, {"a.dbf", "/cmp:b.dbf", "/count"}, &status), "3\n");
    EXPECT_EQ(status, 0);
}

// A read failing (alone, or every read from one on) while CMP compares the
// values: the comparison printed is the whole one, or it says that it
// failed (status 2); no stale record is compared.
TEST(Compare, AFailedReadIsReportedNotCompared) {
    TempDir d;
    write_pair(d);
    std::string whole;  // the comparison with nothing failing
    for (IoFaultKind kind : {IO_FAULT_FROM, IO_FAULT_ONCE}) {
        for (long n = 0;; ++n) {
            SCOPED_TRACE((FaultPlan{kind, IO_FAULT_READ}.label(n)));
            Session s;
            s.table = table_open((d / "a.dbf").c_str(), 1);
            ASSERT_NE(s.table, nullptr);
            io_write_failed_clear(s.engine);
            testing::internal::CaptureStdout();
            cmd_cmp(s, std::string(":").append((d / "b.dbf").string()).c_str());
            io_fault_arm(whole.empty() ? -1 : n, IO_FAULT_READ, kind);
            cmd_cmp(s, ":c");
            const bool hit = io_fault_hit();
            io_fault_clear();
            const std::string out = testing::internal::GetCapturedStdout();
            const bool failed = io_write_failed(s.engine);
            io_write_failed_clear(s.engine);
            if (whole.empty()) {
                ASSERT_FALSE(failed);
                whole = out;
                --n;
                continue;
            }
            if (failed) {
                EXPECT_NE(out.find("Read failed: "), std::string::npos) << out;
            } else {
                EXPECT_EQ(out, whole);
            }
            if (!hit) break;
        }
    }
}
