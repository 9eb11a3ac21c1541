// Record selection and editing commands: RANGE, CLEAR, DELETE, RECALL,
// PACK, TRIM, ZAP, BLANK, APPEND, TRUNC, CDX, CPZERO, CHECK and DATE, end
// to end on the exact bytes of the changed file, and under failing I/O.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>

#include "cli/dispatch.h"
#include "commands/assign.h"
#include "commands/session.h"
#include "commands/edit.h"
#include "commands/range.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/memo_builder.h"
#include "support/run.h"
#include "table/field.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Header length of the table that six() builds: a 32-byte header, a 32-byte descriptor for each of
// three fields, and one terminator byte, 129 in all. Record offsets here are counted from it, so a
// field added to six() must be added here too.
const int HL = 32 + 3 * 32 + 1;
// One deletion flag byte, then the widths of NAME, AMT and WHEN: 1 + 8 + 6 + 8 = 23 bytes.
const int RL = 1 + 8 + 6 + 8;

// Six records; the third is deleted.
DbfBuilder six(unsigned char version = 0x03) {
    // Tests below rely on these values by position. Index 2 is the deleted one, and the amounts
    // lie on both sides of 5 so that a filter AMT>5 picks only indexes 0, 1 and 5.
    DbfBuilder b(version);
    b.field("NAME", 'C', 8).field("AMT", 'N', 6, 2).field("WHEN", 'D', 8);
    b.record({"Ada", "10.00", "18151210"});
    b.record({"Blaise", "20.50", "16230619"});
    b.deleted_record({"Charles", "3.25", "17911226"});
    b.record({"Dorothy", "-4.00", "19100512"});
    b.record({"Edsger", "5.00", "19300511"});
    b.record({"Grace", "6.75", "19061209"});
    return b;
}

// Counts n from 0 and includes the flag byte: record 2 starts at 129 + 2 * 23 = 175. It fits only
// files with the field layout of six().
std::string record_at(const std::string& file, int n) { return file.substr(HL + static_cast<size_t>(n) * RL, RL); }

// Header and descriptors of `file`, the given records and the end-of-file byte.
std::string table_of(const std::string& file, const std::vector<std::string>& records) {
    // The header goes through written_today with the new record count, so this is the expected
    // file for commands that rewrite the header. Commands that only set flags are compared with
    // the old header bytes instead.
    std::string out = written_today(file.substr(0, HL), static_cast<uint32_t>(records.size()));
    for (const auto& r : records) out += r;
    return out + '\x1a';
}

// Byte 0 of a record is its deletion flag, '*' for deleted and a space for live; the field data
// after it stays as it is.
std::string flagged(const std::string& record, char flag) {
    std::string r = record;
    r[0] = flag;
    return r;
}

// What one program run printed, and the bytes of the table file after it.
struct Outcome {
    std::string out;
    std::string file;
};

// The file on disk is always t.dbf; `name` is only the argument given to the program, which lets a
// case pass "#t.dbf" and still have the same file read back.
Outcome run_on(const std::string& bytes, const std::vector<std::string>& params, const std::string& name = "t.dbf") {
    TempDir d;
    write_file(d / "t.dbf", bytes);
    std::vector<std::string> args{name};
    args.insert(args.end(), params.begin(), params.end());
    RunResult r = run_quiltab(args, d.path());
    // Checked for each run made here: the exit status must agree with the messages printed, so
    // cases need not list a status.
    EXPECT_EQ(r.status, status_of_messages(r.out));
    return {r.out, read_file(d / "t.dbf")};
}

std::vector<std::string> all_records(Table* t) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < table_record_count(t); ++i) {
        if (!view_read(t, i)) {
            // A placeholder keeps later records at their own index, and it shows up as a mismatch
            // when two lists are compared.
            out.push_back("<unreadable>");
            continue;
        }
        // Copied by length, not as a C string, because a record can hold zero bytes, as one added
        // by a lengthening TRUNC does.
        out.emplace_back(reinterpret_cast<const char*>(t->record_buffer.data()), table_record_length(t));
    }
    return out;
}

// A multiset ignores file order but still counts identical records, so a caller can see duplicates
// or collapse them into a set.
std::multiset<std::string> live_records(const std::vector<std::string>& records) {
    std::multiset<std::string> out;
    for (const auto& r : records)
        if (r[0] != '*') out.insert(r);
    return out;
}

// Runs `command` on the table with the n-th I/O call failing (alone, or
// with every call after it; or a write cut short), for n = 0, 1, ... until
// a run no longer reaches the n-th call; each time the table must still
// open, with the records that the Table in memory holds, and `check` sees
// both. `done` is the command reporting success (no failure with status 2):
// then the table must be complete. `prepare` runs before the fault is armed.
void fault_loop(const std::string& bytes, const std::function<void(Session&, Table*)>& command,
                const std::function<void(Table* memory, const std::vector<std::string>& disk, bool done)>& check,
                const std::function<void(Table*)>& prepare = {}) {
    // Each plan starts again from call 0 with a fresh directory and table, so no failure carries
    // over into the next run.
    for (const FaultPlan& plan : fault_plans()) {
        for (long n = 0;; ++n) {
            SCOPED_TRACE(plan.label(n));
            TempDir d;
            write_file(d / "t.dbf", bytes);
            Table* t = table_open((d / "t.dbf").c_str(), 0);
            // An ASSERT here returns from fault_loop only; the test that called it goes on. In the
            // same way an ASSERT inside `check` or `prepare` leaves just that function, and the
            // tables are still freed below.
            ASSERT_NE(t, nullptr);
            // With backups on, the I/O calls that make the backup are among those that get to
            // fail.
            t->settings.make_backup = 1;
            Session s;
            s.table = t;
            if (prepare) prepare(t);
            // Clears a failure left by the setup, so that the flag read after the command speaks
            // for the command alone.
            io_write_failed_clear(s.engine);
            testing::internal::CaptureStdout();
            io_fault_arm(n, plan.mask, plan.kind);
            command(s, t);
            // Read before io_fault_clear disarms the fault. It tells whether the command got as
            // far as call n, which decides when the loop ends.
            const bool hit = io_fault_hit();
            // Disarmed before the checks, because they open and read the files themselves and must
            // not run into the fault.
            io_fault_clear();
            const std::string out = testing::internal::GetCapturedStdout();
            const bool done = !io_write_failed(s.engine);
            io_write_failed_clear(s.engine);
            // The failure flag and the printed messages must tell the same story: no silent
            // failure, and no message after a success.
            EXPECT_EQ(done, !reports_failure(out)) << out;
            // With a fault that makes all later calls fail, many writes can go wrong in one
            // command, yet a file may be reported at most once.
            EXPECT_LE(failure_lines_per_file(out), 1) << out;
            // A second, independent Table reads what really reached the file, while `t` still
            // holds the state in memory after the failure.
            Table* disk = table_open((d / "t.dbf").c_str(), 1);
            ASSERT_NE(disk, nullptr);
            EXPECT_EQ(table_record_count(disk), table_record_count(t));
            std::vector<std::string> on_disk = all_records(disk);
            EXPECT_EQ(all_records(t), on_disk);  // memory reads what the file holds
            // Bytes 28 and 29 are the ones CDX and CPZERO change. Since memory and disk must agree
            // on them here, the checks for those commands need to look at one table only.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(t->header) + 28, 2),
                      std::string(reinterpret_cast<char*>(disk->header) + 28, 2));
            check(t, on_disk, done);
            // A fault may stop the backup from being made at all, but one that exists must be a
            // whole copy of the original, never a partial one.
            if (std::filesystem::exists(d / "t.bak")) {
                EXPECT_EQ(read_file(d / "t.bak"), bytes);
            }
            table_free(disk);
            table_free(t);
            // The Session must not be left pointing at the table just freed when it goes out of
            // scope.
            s.table = nullptr;
            // The command finished in fewer than n + 1 calls, so nothing failed in this run and it
            // must report success. It is the last run for this plan.
            if (!hit) {
                EXPECT_TRUE(done) << out;
                break;
            }
            // Stops a command that would keep reaching the n-th call for ever, such as one that
            // retries without end.
            ASSERT_LT(n, 200);
        }
    }
}

// UPDATE and DELDUPES under every fault kind on the six-record table `base`
// (its records in `rec`).
void update_and_deldupes_survive_faults(const std::string& base, const std::vector<std::string>& rec) {
    // UPDATE changes each record in place: each is old or new, all new when done.
    std::vector<std::string> doubled;
    {
        // The expected records come from the same builder, so number padding matches byte for
        // byte. The deleted Charles is doubled too, 3.25 to 6.50, and keeps its flag.
        DbfBuilder b;
        b.field("NAME", 'C', 8).field("AMT", 'N', 6, 2).field("WHEN", 'D', 8);
        b.record({"Ada", "20.00", "18151210"}).record({"Blaise", "41.00", "16230619"});
        b.deleted_record({"Charles", "6.50", "17911226"}).record({"Dorothy", "-8.00", "19100512"});
        b.record({"Edsger", "10.00", "19300511"}).record({"Grace", "13.50", "19061209"});
        for (int i = 0; i < 6; ++i) doubled.push_back(record_at(b.bytes(), i));
    }
    fault_loop(
        base,
        [](Session& s, Table*) {
            // The assignment is set first, as UPDATE is given no expression of its own. Both calls
            // run with the fault already armed.
            cmd_field(s, "AMT=AMT*2");  // reads no file
            cli_dispatch(s, "update");
        },
        [&](Table*, const std::vector<std::string>& disk, bool done) {
            ASSERT_EQ(disk.size(), 6u);
            for (size_t i = 0; i < 6; ++i) {
                // A mixture of old and new records is accepted after a failure, but a single
                // record must never be half written.
                EXPECT_TRUE(disk[i] == rec[i] || disk[i] == doubled[i]) << i << ": " << disk[i];
                if (done) {
                    EXPECT_EQ(disk[i], doubled[i]);
                }
            }
        });
    // DELDUPES sets flags only: the copy of Ada is marked when done.
    const std::string with_copy = [&] {
        // Adds a seventh record equal to the first, so index 6 is the only duplicate.
        DbfBuilder b = six();
        b.record({"Ada", "10.00", "18151210"});
        return b.bytes();
    }();
    fault_loop(with_copy, [](Session& s, Table*) { cli_dispatch(s, "deldupes"); },
               [&](Table*, const std::vector<std::string>& disk, bool done) {
                   ASSERT_EQ(disk.size(), 7u);
                   // Compared from byte 1 on, so the flag may differ but no field data may.
                   for (size_t i = 0; i < 7; ++i) EXPECT_EQ(disk[i].substr(1), record_at(with_copy, static_cast<int>(i)).substr(1));
                   // The first of two equal records must stay unmarked, and Charles must keep the
                   // flag he had, whether or not the command succeeds.
                   for (size_t i = 0; i < 6; ++i) EXPECT_EQ(disk[i], rec[i]);
                   if (done) {
                       EXPECT_EQ(disk[6][0], '*');
                   }
               });
}

}  // namespace

TEST(NumberList, PiecesAndSpans) {
    // Text numbers count from 1 and the pieces from 0, both ends included: "5-7" gives {4, 6}.
    // Pieces keep the order and repeats of the text, while 0, a falling span or a word gives none.
    // Text after the digits ends a piece, so "4x-9" is just 4. A number too large is held at
    // 4294967295, hence 4294967294 after subtracting 1.
    struct {
        const char* text;
        std::vector<std::pair<uint32_t, uint32_t>> pieces;
    } cases[] = {
        {"2,5-7", {{1, 1}, {4, 6}}},
        {"7;2", {{6, 6}, {1, 1}}},
        {"3,3", {{2, 2}, {2, 2}}},
        {"5-3", {}},
        {"0", {}},
        {"-5", {}},
        {"x", {}},
        {"all", {}},
        {",,4,,", {{3, 3}}},
        {" 4", {{3, 3}}},
        {"4x-9", {{3, 3}}},
        {"2-2", {{1, 1}}},
        {"1-", {}},  // the second number reads 0
        {"+3", {{2, 2}}},
        {"99999999999", {{4294967294u, 4294967294u}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        // The parser knows nothing of the table's size; the cut at the last record is tested
        // through cmd_range below.
        range_parse_list(c.text, [&](uint32_t a, uint32_t b) { got.emplace_back(a, b); });
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

TEST(RangeCommand, AddsPositionsUntilAll) {
    TempDir d;
    write_file(d / "t.dbf", six().bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    Session s;
    s.table = t;
    cmd_range(s, "2");
    // The 4 adds index 3, 6-7 adds only index 5 in a table of six, and 0 adds nothing. Index 1
    // from the call before stays in front.
    cmd_range(s, "4,6-7;0");
    EXPECT_TRUE(s.options.has_range);
    EXPECT_EQ(s.options.range_list, (std::vector<uint32_t>{1, 3, 5}));  // 6-7 ends at the table's end
    cmd_range(s, "5-3");
    cmd_range(s, "3-4000000000");  // a span ends at the end of the table
    // 5-3 added nothing, and 3 to the end added 2, 3, 4 and 5 although 3 and 5 were listed
    // already: repeats are kept.
    EXPECT_EQ(s.options.range_list, (std::vector<uint32_t>{1, 3, 5, 2, 3, 4, 5}));
    cmd_range(s, "ALL");
    EXPECT_FALSE(s.options.has_range);
    EXPECT_TRUE(s.options.range_list.empty());
    // Text with no usable number must not switch the range on; otherwise the range would be active
    // with an empty list.
    cmd_range(s, "x");
    EXPECT_FALSE(s.options.has_range);
    testing::internal::CaptureStdout();
    s.options.verbose = 1;
    cmd_range(s, "");
    s.options.verbose = 0;
    // The "Leave Range" line comes even after the missing parameter. DELETE and RECALL stop
    // without theirs, as the TraceLines test shows.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Enter Range\nParameter required for range...\nLeave Range\n");

    // The view is filled in by hand, so that CLEAR is tested without depending on the commands
    // that normally sort or filter.
    view_of(t).has_order = true;
    view_of(t).order = {1, 0};
    view_of(t).order_key_count = 1;
    view_of(t).has_selection = true;
    view_of(t).selection = {4, 2};
    cmd_clear(s, "");
    EXPECT_FALSE(view_of(t).has_order);
    EXPECT_FALSE(view_of(t).has_selection);
    EXPECT_EQ(view_of(t).order_key_count, 0);
    EXPECT_EQ(view_count(t), 6u);
    table_free(t);
    s.table = nullptr;
}

TEST(RangeCommand, SelectHonoursTheListAcrossTables) {
    TempDir d;
    write_file(d / "a.dbf", six().bytes());
    write_file(d / "b.dbf", six().bytes());
    // The parameters run for each table, and each RANGE adds to the one list.
    RunResult r = run_quiltab({"a.dbf", "b.dbf", "/range:5,2-3", "/select:NAME"}, d.path());
    ASSERT_EQ(r.status, 0);
    const std::string three = "Edsger  \nBlaise  \nCharles \n";
    // The first table lists 5, 2, 3 in the order of the list. By the second table the list holds
    // those three positions twice, so it prints six names, which makes nine lines in all.
    EXPECT_EQ(r.out, three + three + three);
    // Position 100 lies past the last record. After "all" has emptied the list this must select no
    // records, not fall back to the whole table.
    r = run_quiltab({"a.dbf", "/range:2", "/range:all", "/range:100", "/select:NAME"}, d.path());
    EXPECT_EQ(r.out, "");
    // CLEAR gives back the whole table in file order.
    r = run_quiltab({"a.dbf", "/filter:AMT>5", "/select:NAME", "/clear", "/select:NAME"}, d.path());
    // The filter passes 10.00, 20.50 and 6.75 but not Edsger's exact 5.00. After CLEAR the deleted
    // Charles is listed as well.
    EXPECT_EQ(r.out, "Ada     \nBlaise  \nGrace   \nAda     \nBlaise  \nCharles \nDorothy \nEdsger  \nGrace   \n");
}

TEST(EditCommands, ChangeTheFileAsTheySay) {
    const std::string base = six().bytes();
    std::vector<std::string> rec;
    for (int i = 0; i < 6; ++i) rec.push_back(record_at(base, i));
    // The flag byte is a space too, so an appended blank record is live.
    const std::string blank_record(RL, ' ');
    update_and_deldupes_survive_faults(base, rec);
    std::string flags1 = base;
    // Bytes 28 and 29 are both set, so that the CDX and CPZERO cases can show that each command
    // clears its own byte and leaves the other.
    flags1[28] = 1;
    flags1[29] = 0x57;
    std::string bad_count = base;
    // Overwrites the record count, four little-endian bytes at offset 4, with 100 while the file
    // still holds six records.
    patch(bad_count, 4, le32(100));

    // Each case gives the file before, the parameters, the exact output and the exact file after.
    // Positions past the end, such as 9 in "2,4-5,9", are ignored without a message. Where nothing
    // needs changing the expected file is `base` itself, so even a header rewritten with the same
    // count would fail if its date differed. TRUNC beyond the end lengthens the table with zero
    // bytes, while APPEND adds spaces.
    struct {
        const char* what;
        std::string before;
        std::vector<std::string> params;
        std::string out;
        std::string after;
    } cases[] = {
        {"delete list", base, {"/delete:2,4-5,9"}, "",
         base.substr(0, HL) + rec[0] + flagged(rec[1], '*') + rec[2] + flagged(rec[3], '*') + flagged(rec[4], '*') +
             rec[5] + "\x1a"},
        {"delete all", base, {"/delete:all"}, "",
         base.substr(0, HL) + flagged(rec[0], '*') + flagged(rec[1], '*') + rec[2] + flagged(rec[3], '*') +
             flagged(rec[4], '*') + flagged(rec[5], '*') + "\x1a"},
        {"delete all filtered", base, {"/filter:AMT>5", "/delete:all"}, "",
         base.substr(0, HL) + flagged(rec[0], '*') + flagged(rec[1], '*') + rec[2] + rec[3] + rec[4] +
             flagged(rec[5], '*') + "\x1a"},
        {"delete without list", base, {"/delete:"}, "Parameter required for delete...\n", base},
        {"recall all", base, {"/recall:all"}, "",
         base.substr(0, HL) + rec[0] + rec[1] + flagged(rec[2], ' ') + rec[3] + rec[4] + rec[5] + "\x1a"},
        {"recall without list", base, {"/recall:"}, "Parameter required for recall...\n", base},
        {"pack", base, {"/pack"}, "", table_of(base, {rec[0], rec[1], rec[3], rec[4], rec[5]})},
        {"pack records only", base, {"/pack:dbf"}, "", table_of(base, {rec[0], rec[1], rec[3], rec[4], rec[5]})},
        {"pack with nothing deleted", table_of(base, {rec[0], rec[1]}), {"/pack"}, "", table_of(base, {rec[0], rec[1]})},
        {"pack with a bad value", base, {"/pack:x"}, "Invalid pack parameter...\n", base},
        {"zap", base, {"/zap"}, "", table_of(base, {})},
        {"trunc", base, {"/trunc:2"}, "", table_of(base, {rec[0], rec[1]})},
        {"trunc to zero", base, {"/trunc:0"}, "", table_of(base, {})},
        {"trunc without count", base, {"/trunc:"}, "Parameter required for trunc...\n", base},
        {"trunc negative", base, {"/trunc:-1"}, "", base},
        {"trunc longer", table_of(base, {rec[0]}), {"/trunc:2"}, "", table_of(base, {rec[0], std::string(RL, '\0')})},
        {"append", base, {"/append"}, "", table_of(base, {rec[0], rec[1], rec[2], rec[3], rec[4], rec[5], blank_record})},
        {"append three", table_of(base, {rec[0]}), {"/append:3"}, "",
         table_of(base, {rec[0], blank_record, blank_record, blank_record})},
        {"append blank", table_of(base, {rec[0]}), {"/append:BLANK"}, "", table_of(base, {rec[0], blank_record})},
        {"append none", base, {"/append:0", "/append:x", "/append:-2"}, "", base},
        {"blank", base, {"/blank"}, "", base},
        {"cdx", flags1, {"/cdx"}, "", [&] {
             // Clearing byte 28 counts as a write, so the header is stamped as well; byte 29 keeps
             // 0x57.
             std::string s = written_today(flags1, 6);
             s[28] = 0;
             return s;
         }()},
        {"cdx already clear", base, {"/cdx"}, "", base},
        {"cpzero", flags1, {"/cpzero"}, "", [&] {
             // The counterpart of the CDX case: byte 29 becomes 0 when no value is given, and byte
             // 28 stays 1.
             std::string s = written_today(flags1, 6);
             s[29] = 0;
             return s;
         }()},
        {"cpzero 3", base, {"/cpzero:3"}, "", [&] {
             std::string s = written_today(base, 6);
             s[29] = 3;
             return s;
         }()},
        {"cpzero 259", base, {"/cpzero:259"}, "", [&] {
             // The value is stored in one byte, so 259 becomes 259 - 256 = 3.
             std::string s = written_today(base, 6);
             s[29] = 3;
             return s;
         }()},
        {"cpzero same", base, {"/cpzero:0"}, "", base},
        {"check repairs the count", bad_count, {"/check"}, "", written_today(base, 6)},
        {"check healthy", base, {"/check"}, "", base},
        {"date bad", base, {"/date:xy", "/date:"}, "Unknown date format: xy.\nUnknown date format: .\n", base},
        {"read-only table", base, {"/delete:1", "/zap", "/append", "/cpzero:5"}, "", base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The "#" in front of the name opens the table read-only. The choice hangs on the text of
        // `what`, so renaming that case would turn it into an ordinary writable run.
        Outcome r = run_on(c.before, c.params, std::string(c.what) == "read-only table" ? "#t.dbf" : "t.dbf");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.file, c.after);
    }
}

TEST(EditCommands, TraceLines) {
    const std::string base = six().bytes();
    struct {
        const char* param;
        const char* lines;
    } cases[] = {
        {"/delete:1", "Enter Delete\nLeave Delete\n"},
        {"/delete:", "Enter Delete\nParameter required for delete...\n"},
        {"/recall:1", "Enter Recall\nLeave Recall\n"},
        {"/pack", "Enter Pack\nLeave Pack\n"},
        {"/pack:no", "Enter Pack\nInvalid pack parameter...\n"},
        {"/trim:left", "Enter Trim\nLeave Trim\n"},
        {"/zap", "Enter Zap\nLeave Zap\n"},
        {"/blank", "Enter Blank\nLeave Blank\n"},
        {"/append:0", "Enter Append\nLeave Append\n"},
        {"/trunc:9", "Enter Trunc\nLeave Trunc\n"},
        {"/trunc:", "Enter Trunc\nParameter required for trunc...\nLeave Trunc\n"},
        {"/cdx", "Enter CDX\nLeave CDX\n"},
        {"/cpzero", "Enter CPZero\nLeave CPZero\n"},
        {"/check", "Enter Check\nLeave Check\n"},
        {"/date:ymd", "Enter Date\nLeave Date\n"},
        {"/date:bad", "Enter Date\nUnknown date format: bad.\n"},
        {"/range:1", "Enter Range\nLeave Range\n"},
        {"/clear", "Enter Clear\nLeave Clear\n"},
    };
    // Each case starts from a fresh copy of the table, so the lines of one command never depend on
    // the one before it.
    for (const auto& c : cases) {
        Outcome r = run_on(base, {"/verbose", c.param});
        std::string expected = std::string("Processing of parameter [") + c.param + "]\n" + c.lines;
        // Skips whatever was printed before this parameter was reached. The comparison then runs
        // to the end of the output, so extra lines after the command fail as well.
        size_t at = r.out.find(std::string("Processing of parameter [") + c.param);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at), expected) << c.param;
    }
}

TEST(EditCommands, BackupHoldsTheTableBeforeTheFirstChange) {
    const std::string base = six().bytes();
    // The first change a rewrite (PACK) or a change in place: the backup made
    // then is the one kept, whatever the run changes after it.
    const std::vector<std::string> cases[] = {
        {"/delete:1", "/delete:2", "/pack"},
        {"/pack", "/delete:1", "/delete:2", "/pack"},
    };
    for (const auto& params : cases) {
        SCOPED_TRACE(params[0]);
        TempDir d;
        write_file(d / "t.dbf", base);
        std::vector<std::string> args{"t.dbf", "/bak"};
        args.insert(args.end(), params.begin(), params.end());
        RunResult r = run_quiltab(args, d.path());
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(read_file(d / "t.bak"), base);
        // Both orders end alike. The first flags Ada and Blaise and packs them away with Charles;
        // the second drops Charles, then flags the two now at positions 1 and 2 and packs again.
        EXPECT_EQ(read_file(d / "t.dbf"),
                  table_of(base, {record_at(base, 3), record_at(base, 4), record_at(base, 5)}));
    }
    // Without changes no backup is made.
    TempDir e;
    write_file(e / "t.dbf", base);
    // Each command here finds nothing to do: there is no memo file, record 2 is live already,
    // record 3 is deleted already, and both header bytes are 0.
    run_quiltab({"t.dbf", "/bak", "/pack:memo", "/recall:2", "/delete:3", "/cpzero:0", "/cdx"}, e.path());
    EXPECT_FALSE(std::filesystem::exists(e / "t.bak"));
}

TEST(EditCommands, ViewsDecideWhatDeleteRecallAndPackSee) {
    TempDir d;
    const std::string base = six().bytes();
    write_file(d / "t.dbf", base);
    Table* t = table_open((d / "t.dbf").c_str(), 0);
    ASSERT_NE(t, nullptr);
    Session s;
    s.table = t;
    view_of(t).has_selection = true;
    view_of(t).selection = {0, 2, 4};
    view_of(t).has_order = true;
    // The order holds positions in the selection, not record numbers: position 1 is order[0] = 2,
    // and selection[2] is record 4.
    view_of(t).order = {2, 1, 0};
    cmd_delete(s, "1");  // the first in order: record 4 (Edsger)
    // Reaches the three selected records only, so it revives Edsger, deleted a line above, and
    // also Charles, who was deleted from the start.
    cmd_recall(s, "all");
    cmd_delete(s, "2");  // record 2 (Charles), deleted again
    cmd_pack(s, "");     // refused with a view
    cmd_zap(s, "");
    cmd_trunc(s, "1");
    std::string file = read_file(d / "t.dbf");
    // The flags have come back to where they began, so the file must equal the original. That also
    // shows that ZAP and TRUNC, like PACK, changed nothing while a view was set.
    EXPECT_EQ(file, base.substr(0, HL) + record_at(base, 0) + record_at(base, 1) + record_at(base, 2) +
                        record_at(base, 3) + record_at(base, 4) + record_at(base, 5) + "\x1a");
    // APPEND adds the current record buffer at the end of the view.
    cmd_clear(s, "");
    // Loads Blaise into the record buffer, which is what APPEND copies. In runs where no record
    // was read before, the appended record is blank.
    ASSERT_TRUE(view_read(t, 1));
    cmd_append(s, ":2");
    EXPECT_EQ(table_record_count(t), 8u);
    file = read_file(d / "t.dbf");
    EXPECT_EQ(record_at(file, 6), record_at(base, 1));
    EXPECT_EQ(record_at(file, 7), record_at(base, 1));
    table_free(t);
    s.table = nullptr;
}

TEST(EditCommands, PackModePersists) {
    TempDir d;
    write_file(d / "t.dbf", six().bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 0);
    ASSERT_NE(t, nullptr);
    Session s;
    s.table = t;
    s.options.pack_mode = 0;
    cmd_pack(s, ":MEMO");
    // The mode is kept in the session options: 2 for memo only, 1 for records only. The word is
    // accepted in capitals too.
    EXPECT_EQ(s.options.pack_mode, 2);
    EXPECT_EQ(table_record_count(t), 6u);  // memo only: the records stay
    cmd_pack(s, ":dbf");
    // No parameter means the mode set last, here 1. The second pack finds nothing deleted, so the
    // count stays at 5.
    cmd_pack(s, "");
    EXPECT_EQ(s.options.pack_mode, 1);
    EXPECT_EQ(table_record_count(t), 5u);
    cmd_pack(s, ":bad");
    // A word that is not known leaves the earlier mode in force.
    EXPECT_EQ(s.options.pack_mode, 1);
    s.options.pack_mode = 0;
    table_free(t);
    s.table = nullptr;
}

TEST(EditCommands, TrimAndDateSettings) {
    TempDir d;
    write_file(d / "t.dbf", six().bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    Session s;
    s.table = t;
    ASSERT_TRUE(view_read(t, 0));
    struct {
        const char* rest;
        // The cases build on each other: ":bogus" expects 3 only because ":all" ran just before
        // it, and the empty parameter sets the mode back to 0.
        int mode;
    } trims[] = {{":right", 1}, {":LEFT", 2}, {":all", 3}, {":bogus", 3}, {"", 0}};
    for (const auto& c : trims) {
        cmd_trim(s, c.rest);
        EXPECT_EQ(t->settings.trim_mode, c.mode) << c.rest;
    }
    struct {
        const char* rest;
        // Order and separator are separate settings that last from case to case. "-" changes
        // 1815.12.10 to 1815-12-10, and the later "dmy" keeps that dash. "asis" shows the eight
        // stored digits, and "bad" changes nothing.
        const char* text;
    } dates[] = {{"dmy", "10.12.1815"}, {"MDY", "12.10.1815"}, {"ymd", "1815.12.10"}, {"-", "1815-12-10"},
                 {"dmy", "10-12-1815"}, {"asis", "18151210"},   {"bad", "18151210"}};
    for (const auto& c : dates) {
        cmd_date(s, c.rest);
        EXPECT_STREQ(field_get_text(t, 2), c.text) << c.rest;
    }
    EXPECT_EQ(t->date_formats[7], "%04d-%02d-%02d %02d:%02d:%02d");
    EXPECT_EQ(t->date_formats[0], "%10s");
    table_free(t);
    s.table = nullptr;
}

TEST(EditCommands, FailingIoLeavesATableThatOpensWhole) {
    const std::string base = six().bytes();
    std::vector<std::string> rec;
    for (int i = 0; i < 6; ++i) rec.push_back(record_at(base, i));
    const auto original_live = live_records(rec);

    // Each record is either as it was or flagged as asked.
    auto flags_only = [&](char flag) {
        // `flag` is captured by value because the returned function outlives this call; `rec`
        // belongs to the test and can be held by reference.
        return [&, flag](Table*, const std::vector<std::string>& disk, bool done) {
            ASSERT_EQ(disk.size(), 6u);
            for (size_t i = 0; i < 6; ++i) {
                EXPECT_EQ(disk[i].substr(1), rec[i].substr(1));
                if (done) {
                    // After a failure any mix of flags is accepted; only a reported success
                    // requires the flag on all six records.
                    EXPECT_EQ(disk[i][0], flag);
                }
            }
        };
    };
    fault_loop(base, [](Session& s, Table*) { cli_dispatch(s, "delete:all"); }, flags_only('*'));
    fault_loop(base, [](Session& s, Table*) { cli_dispatch(s, "recall:all"); }, flags_only(' '));
    // No live record is lost and none comes back from the deleted. (With
    // every later write failing, a record that was moved can stay twice.)
    fault_loop(base, [](Session& s, Table*) { cli_dispatch(s, "pack"); }, [&](Table*, const std::vector<std::string>& disk, bool done) {
        std::multiset<std::string> live = live_records(disk);
        // Compared as sets, because a moved record may be there twice after a failure. When done,
        // the size of 5 below rules out such copies.
        EXPECT_EQ(std::set<std::string>(live.begin(), live.end()),
                  std::set<std::string>(original_live.begin(), original_live.end()));
        if (done) {
            EXPECT_EQ(disk.size(), 5u);
        }
    });
    // ZAP and TRUNC may only cut from the end: whatever count remains after a failure, the records
    // left must be the first ones, unchanged.
    auto prefix = [&](size_t done_size) {
        return [&, done_size](Table*, const std::vector<std::string>& disk, bool done) {
            ASSERT_LE(disk.size(), 6u);
            for (size_t i = 0; i < disk.size(); ++i) EXPECT_EQ(disk[i], rec[i]);
            if (done) {
                EXPECT_EQ(disk.size(), done_size);
            }
        };
    };
    fault_loop(base, [](Session& s, Table*) { cli_dispatch(s, "zap"); }, prefix(0));
    fault_loop(base, [](Session& s, Table*) { cli_dispatch(s, "trunc:2"); }, prefix(2));
    fault_loop(
        base, [](Session& s, Table*) { cli_dispatch(s, "append:3"); },
        [&](Table*, const std::vector<std::string>& disk, bool done) {
            ASSERT_GE(disk.size(), 6u);
            ASSERT_LE(disk.size(), 9u);
            // An added record must be a whole copy of record 1, which the last argument loads into
            // the buffer before the fault is armed. A failure may leave fewer than three new ones,
            // but no damaged one.
            for (size_t i = 0; i < disk.size(); ++i) EXPECT_EQ(disk[i], rec[i < 6 ? i : 1]);
            if (done) {
                EXPECT_EQ(disk.size(), 9u);
            }
        },
        [](Table* t) { ASSERT_TRUE(view_read(t, 1)); });
    update_and_deldupes_survive_faults(base, rec);
    std::string flags1 = base;
    flags1[28] = 1;
    fault_loop(flags1, [](Session& s, Table*) { cli_dispatch(s, "cdx"); }, [&](Table* t, const std::vector<std::string>&, bool done) {
        // Nothing is asked of a failed run here beyond what fault_loop itself compares, that
        // memory and disk agree.
        if (done) {
            EXPECT_EQ(t->header[28], 0);
        }
    });
    fault_loop(base, [](Session& s, Table*) { cli_dispatch(s, "cpzero:7"); }, [&](Table* t, const std::vector<std::string>&, bool done) {
        if (done) {
            EXPECT_EQ(t->header[29], 7);
        }
    });
}

TEST(EditCommands, PackRewritesTheMemoFileAsItsModeSays) {
    // The deleted record b is dropped in the modes that pack records, leaving 2; memo-only packing
    // leaves all 3.
    struct {
        const char* param;
        uint32_t records;  // after the pack
        bool memo_packed;
    } cases[] = {{"/pack", 2, true}, {"/pack:dbf", 2, false}, {"/pack:memo", 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        TempDir d;
        MemoBuilder m(MemoFormat::Db3);
        uint32_t a = m.add("first memo"), b = m.add("second memo"), z = m.add("third memo");
        DbfBuilder t(0x83);
        t.field("NAME", 'C', 4).field("NOTE", 'M', 10);
        t.record({"a", text_pointer(a)}).deleted_record({"b", text_pointer(b)}).record({"c", text_pointer(z)});
        write_file(d / "t.dbf", t.bytes());
        write_file(d / "t.dbt", m.bytes());
        // The pack and the listing share one run, so the memos are read through the table state
        // that the pack leaves in memory.
        RunResult r = run_quiltab({"t.dbf", c.param, "/memo:text", "/select:NAME;NOTE"}, d.path());
        ASSERT_EQ(r.status, 0);
        Table* back = table_open((d / "t.dbf").c_str(), 1);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(table_record_count(back), c.records);
        table_free(back);
        // The old memo file is kept as t.~bt exactly when the memo file was rewritten, so its
        // presence tells the two kinds of mode apart.
        EXPECT_EQ(std::filesystem::exists(d / "t.~bt"), c.memo_packed);
        if (c.memo_packed) {
            EXPECT_EQ(read_file(d / "t.~bt"), m.bytes());
            // The new memo file must be smaller in both rewriting modes, including /pack:memo,
            // which keeps the deleted record itself.
            EXPECT_LT(read_file(d / "t.dbt").size(), m.bytes().size());
        }
        // The memos of both live records must still be reached through their pointers, even if
        // packing gave them a new place in the memo file.
        EXPECT_NE(r.out.find("first memo"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("third memo"), std::string::npos) << r.out;
    }
}
