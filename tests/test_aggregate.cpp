// Aggregates: SUM and AVG over the view or the RANGE positions, their
// layouts and messages, and agreement with sqlite3 over the CSV export.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "commands/aggregate.h"
#include "commands/filter.h"
#include "commands/session.h"
#include "support/dbf_builder.h"
#include "support/faults.h"
#include "support/run.h"
#include "table/io.h"
#include "table/table.h"

namespace {

// Every numeric type, a text and a date; a record of blank numbers and a
// deleted one.
void write_numbers(const TempDir& d) {
    DbfBuilder b(0x30);
    b.field("NAME", 'C', 6)
        .field("AMOUNT", 'N', 10, 2)
        .field("RATE", 'F', 8, 3)
        .field("QTY", 'I', 4)
        .field("PRICE", 'Y', 8, 4)
        .field("RATIO", 'B', 8, 2)
        .field("SERIAL", '+', 4)
        .field("WEIGHT", 'O', 8, 1)
        .field("BORN", 'D', 8);
    b.record({"a", "12.50", "1.125", i32(3), i64(12345), f64(2.5), i32(1), level7_double(1.5), "20240101"});
    b.record({"b", "-3.25", "-0.500", i32(-7), i64(-20000), f64(-0.25), i32(2), level7_double(-2.5), "20240102"});
    b.record({"", "", "", i32(0), i64(0), f64(0), i32(3), level7_double(0), ""});
    b.deleted_record({"d", "100.00", "2.000", i32(10), i64(50000), f64(1), i32(4), level7_double(3), "20240104"});
    write_file(d / "n.dbf", b.bytes());
}

RunResult run_on(const TempDir& d, std::vector<std::string> params) {
    params.insert(params.begin(), "n.dbf");
    return run_quiltab(params, d.path());
}

}  // namespace

TEST(Aggregate, SumAndAvgCases) {
    TempDir d;
    write_numbers(d);
    struct Case {
        std::vector<std::string> params;
        std::string want;
    };
    const Case cases[] = {
        // Blank numbers count 0, negatives subtract, the deleted record is in the view.
        {{"/sum:AMOUNT"}, "    109.25|\n"},
        {{"/avg:AMOUNT"}, "     27.31|\n"},
        // Each numeric type in its display width and decimals.
        {{"/sum:RATE,QTY PRICE;RATIO;SERIAL;WEIGHT"},
         "   2.625|         6|                  4.2345|                3.25|        10|                 2.0|\n"},
        {{"/avg:QTY;SERIAL"}, "         2|         2|\n"},
        // Texts and dates sum to 0.
        {{"/sum:*"},
         "     0|    109.25|   2.625|         6|                  4.2345|                3.25|        10|                 "
         "2.0|       0|\n"},
        // A later name that is no field ends the list; a first one stops the command.
        {{"/sum:AMOUNT;XYZ;RATE"}, "    109.25|\n"},
        {{"/sum:XYZ;AMOUNT"}, "Invalid field[s]...\n"},
        {{"/sum:"}, "Field[s] required for select...\n"},
        {{"/avg"}, "Field[s] required for select...\n"},
        // SUMMARY reaches SUM with the rest "ary".
        {{"/summary"}, "Invalid field[s]...\n"},
        {{"/summary:AMOUNT"}, "Invalid field[s]...\n"},
        // The view: DELETED- drops the deleted record, FILTER narrows it.
        {{"/deleted-", "/sum:AMOUNT;QTY"}, "      9.25|        -4|\n"},
        // 6.5 prints as 6: printf rounds an exact half to even.
        {{"/filter:AMOUNT>0", "/avg:AMOUNT;QTY"}, "     56.25|         6|\n"},
        // An empty view: 0 in each column's format, for AVG too.
        {{"/filter:AMOUNT>1000", "/avg:AMOUNT;RATE"}, "      0.00|   0.000|\n"},
        {{"/filter:AMOUNT>1000", "/sum:AMOUNT"}, "      0.00|\n"},
        // RANGE positions in list order, one named twice counts twice, those past the view are skipped.
        {{"/range:1,1,9", "/sum:AMOUNT"}, "     25.00|\n"},
        {{"/range:1,1,2", "/avg:AMOUNT"}, "      7.25|\n"},
        // A position just past the view adds nothing (here the deleted record is the next one in the file).
        {{"/deleted-", "/range:1,4", "/sum:AMOUNT"}, "     12.50|\n"},
        {{"/deleted-", "/range:1,4", "/avg:AMOUNT"}, "     12.50|\n"},
        {{"/range:5", "/sum:AMOUNT"}, "      0.00|\n"},
        // COUNT ignores RANGE.
        {{"/range:1", "/count"}, "4\n"},
        // Header lines: BROWSE names each column in its width; FIELDS one line per column.
        {{"/hdr", "/sum:AMOUNT;QTY"}, "AMOUNT    |QTY       |\n    109.25|         6|\n"},
        {{"/fields", "/sum:AMOUNT;QTY"}, "    109.25\n         6\n"},
        {{"/fields", "/hdr", "/avg:AMOUNT;QTY"}, "AMOUNT    |     27.31\nQTY       |         2\n"},
        {{"/verbose", "/sum:QTY"}, "Enter Sum\n         6|\nLeave Sum\n"},
        {{"/verbose", "/avg:XYZ"}, "Enter Avg\nInvalid field[s]...\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_on(d, c.params);
        // The driver's own trace lines are not the aggregate's.
        std::string kept = without_lines(r.out, {"Processing", "Enter Filter"});
        EXPECT_EQ(r.status, status_of_messages(c.want)) << c.params.back();
        EXPECT_EQ(kept, c.want) << c.params.back();
    }
}

// A computed SQL column counts by its alias, in width 20 with no decimals
// and a blank header.
TEST(Aggregate, SqlAliasColumns) {
    TempDir d;
    write_numbers(d);
    RunResult r = run_on(d, {"/sql=SELECT NAME, AMOUNT*2 AS DBL FROM n", "/hdr", "/sum:AMOUNT;DBL;QTY", "/avg:dbl"});
    EXPECT_EQ(r.status, 0);
    const std::string want = "AMOUNT    |                    |QTY       |\n    109.25|                 218|         6|\n"
                             "                    |\n                  55|\n";
    ASSERT_GE(r.out.size(), want.size());
    EXPECT_EQ(r.out.substr(r.out.size() - want.size()), want);
}

// SUM and AVG over a large table agree with sqlite3 reading quiltab's CSV
// export of the same view.
TEST(Aggregate, AgreesWithSqliteOverTheCsvExport) {
    TempDir d;
    DbfBuilder b(0x30);
    b.field("AMOUNT", 'N', 12, 2).field("QTY", 'I', 4).field("RATE", 'F', 10, 4);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> cents(-5000000, 5000000);
    std::uniform_int_distribution<int> qty(-1000, 1000);
    std::uniform_int_distribution<int> rate(-999999, 999999);
    const int records = 40000;
    for (int i = 0; i < records; ++i) {
        char amount[32], r[32];
        int c = cents(rng);
        std::snprintf(amount, sizeof amount, "%.2f", c / 100.0);
        std::snprintf(r, sizeof r, "%.4f", rate(rng) / 10000.0);
        if (i % 97 == 0)
            b.record({"", i32(0), ""});  // blank numbers
        else
            b.record({amount, i32(qty(rng)), r});
    }
    write_file(d / "big.dbf", b.bytes());

    for (const std::string& filter : {std::string(), std::string("/filter:AMOUNT>1000")}) {
        std::filesystem::remove(d / "v.csv");
        std::vector<std::string> params{"big.dbf"};
        if (!filter.empty()) params.push_back(filter);
        for (const char* p : {"/sum:AMOUNT;QTY;RATE", "/avg:AMOUNT;QTY;RATE", "/out:v.csv", "/s:AMOUNT;QTY;RATE"})
            params.push_back(p);
        RunResult r = run_quiltab(params, d.path());
        ASSERT_EQ(r.status, 0);
        std::string ours;
        for (char ch : r.out) ours.push_back(ch == '|' || ch == ' ' ? (ch == '|' ? ' ' : '\0') : ch);
        std::erase(ours, '\0');
        // Each line ended "|": the values are now separated by blanks.
        std::string sql =
            "create table v(a, q, r);\n.mode csv\n.import v.csv v\n"
            "select printf('%.2f %.0f %.4f', sum(cast(a as real)), sum(cast(q as real)), sum(cast(r as real))) from v;\n"
            "select printf('%.2f %.0f %.4f', avg(cast(a as real)), avg(cast(q as real)), avg(cast(r as real))) from v;\n";
        write_file(d / "check.sql", sql);
        std::string theirs = shell_output("cd '" + d.path().string() + "' && sqlite3 < check.sql");
        std::erase(theirs, '"');
        std::string trimmed;
        for (size_t at = 0; at < ours.size();) {
            size_t end = ours.find('\n', at);
            std::string line = ours.substr(at, end - at);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            trimmed += line + "\n";
            at = end + 1;
        }
        EXPECT_EQ(trimmed, theirs) << filter;
    }
}

// A record the table fails to give (a read failing alone, or every read
// from one on) is not counted as the record before it once more, nor left
// out of a FILTER in silence: the sum is the right one or a command says it
// failed (status 2).
TEST(Aggregate, AFailedReadGivesNoWrongSum) {
    TempDir d;
    write_numbers(d);
    struct Case {
        std::vector<std::string> params;
        void (*run)(Session&);
    } cases[] = {
        {{"/sum:AMOUNT;QTY"}, [](Session& s) { cmd_sum(s, "AMOUNT;QTY"); }},
        {{"/filter:QTY>0", "/sum:AMOUNT;QTY"},
         [](Session& s) {
             cmd_filter(s, "QTY>0");
             cmd_sum(s, "AMOUNT;QTY");
         }},
    };
    for (const Case& c : cases) {
        RunResult whole = run_on(d, c.params);
        ASSERT_EQ(whole.status, 0);
        for (const FaultPlan& plan : fault_plans({IO_FAULT_READ})) {
            if (plan.kind == IO_FAULT_SHORT || plan.kind == IO_FAULT_FULL) continue;  // no writes
            for (long n = 0;; ++n) {
                SCOPED_TRACE(plan.label(n) + " " + c.params[0]);
                Session s;
                s.table = table_open((d / "n.dbf").c_str(), 1);
                ASSERT_NE(s.table, nullptr);
                io_write_failed_clear(s.engine);
                testing::internal::CaptureStdout();
                io_fault_arm(n, plan.mask, plan.kind);
                c.run(s);
                const bool hit = io_fault_hit();
                io_fault_clear();
                const std::string out = testing::internal::GetCapturedStdout();
                const bool failed = io_write_failed(s.engine);
                io_write_failed_clear(s.engine);
                if (failed) {
                    EXPECT_EQ(out.rfind("Read failed: ", 0), 0u) << out;
                } else {
                    EXPECT_EQ(out, whole.out);
                }
                if (!hit) break;
            }
        }
    }
}
