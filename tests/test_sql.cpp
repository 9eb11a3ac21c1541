// SQL statements: computed columns, the statement front end and its output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "expr/sql.h"
#include "table/field.h"
#include "table/record.h"
#include "table/table.h"
#include "support/dbf_builder.h"
#include "support/run.h"
#include "view/columns.h"
#include "view/select.h"
#include "view/view.h"

namespace {

// Computed columns read the record in the buffer through the field value
// functions, like fields do.
TEST(SqlColumns, ComputedValuesThroughFieldAccess) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("QTY", 'N', 4).field("PRICE", 'N', 6, 2).field("DAY", 'D', 8);
    b.record({"  Ann", "3", "2.50", "20240102"});
    b.record({"Bob", "", "1.00", "20231231"});
    write_file(d / "t.dbf", b.bytes());
    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sql_column_index(t, "TOTAL"), -1);  // no computed columns yet
    sql_columns_create(t);
    int total = sql_add_computed(t, "Total", "QTY*PRICE");
    int name = sql_add_computed(t, "N", "TRIM(NAME)");
    int bad = sql_add_computed(t, "BAD", "QTY/0*");
    int day = sql_add_computed(t, "D", "LEFT(DAY,4)");
    EXPECT_EQ(total, 4);
    EXPECT_EQ(name, 5);
    EXPECT_EQ(sql_add_computed(t, "", "QTY"), -1);
    EXPECT_EQ(sql_add_computed(t, "X", ""), -1);
    EXPECT_EQ(sql_column_index(t, "total"), total);
    EXPECT_EQ(sql_column_index(t, "n"), name);
    EXPECT_EQ(sql_column_index(t, "NAME"), -1);  // fields are no aliases
    EXPECT_EQ(sql_column_index(t, "nothing"), -1);
    EXPECT_EQ(column_is_numeric(t, total), 1);
    EXPECT_EQ(column_is_numeric(t, name), 0);
    EXPECT_EQ(field_is_memo(t, total), 0);
    EXPECT_EQ(column_display_width(t, total), 20);

    ASSERT_TRUE(view_read(t, 0));
    EXPECT_STREQ(column_text(t, total), "            7.500000");
    EXPECT_DOUBLE_EQ(column_number(t, total), 7.5);
    EXPECT_STREQ(column_text(t, name), "Ann");
    EXPECT_EQ(column_number(t, name), 0);
    EXPECT_STREQ(column_text(t, bad), "");  // does not evaluate
    EXPECT_EQ(column_number(t, bad), 0);
    EXPECT_STREQ(column_text(t, day), "2024");  // dates as stored, whatever the date mode
    EXPECT_STREQ(column_text(t, 100), "");     // a free slot
    ASSERT_TRUE(view_read(t, 1));
    EXPECT_STREQ(column_text(t, total), "            0.000000");  // a blank QTY reads as 0
    EXPECT_STREQ(column_text(t, name), "Bob");
    table_free(t);
}

// The statement fixture: four records, one with blank numbers, one deleted.
std::string write_people(const TempDir& d) {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("CITY", 'C', 6).field("PRICE", 'N', 6, 2).field("QTY", 'N', 3).field("PAID", 'L', 1);
    b.record({"Ann", "Oslo", "2.50", "3", "T"});
    b.record({"Bob", "Bergen", "10.00", "1", "F"});
    b.record({"Cy", "Oslo", "1.25", "12", "T"});
    b.deleted_record({"Dee", "Oslo", "", "", "F"});
    write_file(d / "t.dbf", b.bytes());
    return b.bytes();
}

struct StatementCase {
    std::vector<std::string> params;  // after the table name
    std::string out;
};

const char ALL_FIELDS[] =
    "5\n"
    "Ann     |Oslo  |  2.50|  3|T\n"
    "Bob     |Bergen| 10.00|  1|F\n"
    "Cy      |Oslo  |  1.25| 12|T\n"
    "Dee     |Oslo  |  0.00|  0|F\n";

const char NAMES[] = "1\nAnn     \nBob     \nCy      \nDee     \n";

TEST(SqlStatements, GoldenScreenOutput) {
    const StatementCase cases[] = {
        // column lists
        {{"/sql=SELECT NAME,PRICE FROM T"}, "2\nAnn     |  2.50\nBob     | 10.00\nCy      |  1.25\nDee     |  0.00\n"},
        {{"/sql=select qty;name\tfrom t"}, "2\n  3|Ann     \n  1|Bob     \n 12|Cy      \n  0|Dee     \n"},
        {{"/sql=SELECT * FROM T"}, ALL_FIELDS},
        {{"/sql=SELECT NAME,NAME FROM T"}, NAMES},
        {{"/sql=SELECT NAME FROM nosuch.dbf"}, NAMES},
        {{"/sql=\"SELECT NAME FROM T\""}, NAMES},
        {{"/sql='SELECT NAME FROM T'"}, NAMES},
        {{"/sql=SELECT NAME FROM"}, NAMES},
        {{"/sql=SELECT XYZ FROM T"}, ALL_FIELDS},  // no column chosen: every field
        // "SELECT *" after a narrower statement shows every field again, as SELECT:* does
        {{"/sql=SELECT CITY,NAME FROM T", "/sql=SELECT * FROM T", "/s:!"},
         std::string("2\nOslo  |Ann     \nBergen|Bob     \nOslo  |Cy      \nOslo  |Dee     \n") + ALL_FIELDS +
             (ALL_FIELDS + 2)},
        // computed columns
        {{"/sql=SELECT PRICE*2 AS TWICE FROM T"},
         "1\n            5.000000\n           20.000000\n            2.500000\n            0.000000\n"},
        {{"/sql=SELECT NAME AS N FROM T"}, "2\nAnn     |Ann     \nBob     |Bob     \nCy      |Cy      \nDee     |Dee     \n"},
        {{"/sql=SELECT TRIM(NAME) AS N,(QTY+1)/2 AS H FROM T WHERE QTY>2"},
         "2\nAnn|            2.000000\nCy|            6.500000\n"},
        {{"/sql=SELECT CITY+NAME AS J FROM T WHERE PAID=T"}, "1\nOslo  +Ann     \nOslo  +Cy      \n"},
        {{"/sql=SELECT QTY/ AS BAD FROM T WHERE NAME=Ann"}, "1\n\n"},
        // Quotes keep a name as text; once IGNOREQUOTES takes them away it is the field.
        {{"/sql=SELECT 'NAME' AS Q FROM T WHERE QTY>2", "/ignorequotes", "/s:Q"}, "1\nNAME\nNAME\n'Ann     '\n'Cy      '\n"},
        {{"/sql=SELECT PRICE*QTY AS TOTAL FROM T", "/hdr", "/s:NAME,TOTAL"},
         "1\n            7.500000\n           10.000000\n           15.000000\n            0.000000\n"
         "NAME    |TOTAL               \nAnn     |            7.500000\nBob     |           10.000000\n"
         "Cy      |           15.000000\nDee     |            0.000000\n"},
        // WHERE
        {{"/sql=SELECT NAME FROM T WHERE CITY=Oslo&QTY}2"}, "1\nAnn     \nCy      \n"},
        {{"/sql=SELECT NAME FROM T WHERE (QTY>5|PRICE>5)&CITY=Oslo"}, "1\nCy      \n"},
        {{"/sql=SELECT NAME FROM T WHERE NAME='Bob'"}, "1\nBob     \n"},
        {{"/sql=SELECT NAME FROM T WHERE NAME=A;NAME=B"}, "1\n"},  // ";" is no OR here
        {{"/sql=SELECT NAME FROM T WHERE PRICE{2"}, "1\nCy      \nDee     \n"},
        {{"/sql=SELECT NAME FROM T WHERE NAME="}, NAMES},  // an empty right side matches all
        {{"/sql=SELECT NAME FROM T WHERE"}, "1\n"},       // an empty clause passes nothing
        {{"/filter:CITY=Bergen", "/sql=SELECT NAME FROM T WHERE CITY=Oslo"}, "1\nAnn     \nCy      \nDee     \n"},
        {{"/filter:CITY=Bergen", "/sql=SELECT NAME FROM T"}, "1\nBob     \n"},
        {{"/deleted-", "/sql=SELECT NAME FROM T WHERE CITY=Oslo"}, "1\nAnn     \nCy      \n"},
        // ORDER BY
        {{"/sql=SELECT NAME,QTY FROM T ORDER BY QTY"}, "2\nDee     |  0\nBob     |  1\nAnn     |  3\nCy      | 12\n"},
        {{"/sql=SELECT * FROM T WHERE PRICE>2 ORDER BY NAME DESC"},
         "5\nBob     |Bergen| 10.00|  1|F\nAnn     |Oslo  |  2.50|  3|T\n"},
        {{"/sql=SELECT * FROM T ORDER BY NAME DESC WHERE PRICE>2"},
         "5\nBob     |Bergen| 10.00|  1|F\nAnn     |Oslo  |  2.50|  3|T\n"},
        {{"/sql=SELECT NAME FROM T ORDER BY CITY;NAME DESC FROM X"}, "1\nDee     \nCy      \nAnn     \nBob     \n"},
        {{"/desc", "/sql=SELECT NAME FROM T ORDER BY NAME ASC"}, NAMES},
        {{"/sql=SELECT NAME FROM T ORDER BY CITY DESC", "/order:QTY", "/s:!"},
         "1\nDee     \nCy      \nAnn     \nBob     \nCy      \nAnn     \nBob     \nDee     \n"},
        {{"/sql=SELECT NAME, PRICE*QTY AS TOTAL FROM T ORDER BY TOTAL DESC"},
         "2\nCy      |           15.000000\nBob     |           10.000000\nAnn     |            7.500000\n"
         "Dee     |            0.000000\n"},
        {{"/sql=SELECT PRICE-5 AS M FROM T", "/sql=SELECT NAME FROM T ORDER BY M"},  // an alias defined before
         "1\n           -2.500000\n            5.000000\n           -3.750000\n           -5.000000\n"
         "1\nDee     \nCy      \nAnn     \nBob     \n"},
        {{"/sql=SELECT PRICE-5 AS M,NAME FROM T WHERE M<0", "/s:NAME"}, "2\n"},  // WHERE sees fields only: M<0 is text
        {{"/sql=SELECT PRICE-5 AS M FROM T WHERE NAME=X", "/clear", "/order:M", "/s:NAME"},
         "1\nDee     \nCy      \nAnn     \nBob     \n"},
        {{"/order:QTY", "/sql=SELECT NAME FROM T ORDER BY XYZ"}, NAMES},  // no such key: file order
        {{"/order:QTY", "/sql=SELECT NAME FROM T ORDER BY"}, NAMES},
        {{"/order:QTY", "/sql=SELECT NAME FROM T"}, "1\nDee     \nBob     \nAnn     \nCy      \n"},
        // statements that print nothing
        {{"/sql=SELECT NAME"}, ""},
        {{"/sql=FROM T"}, ""},
        {{"/sql=SELECT FROM T"}, ""},
        {{"/sql=SELECT , ; FROM T"}, ""},
        {{"/sql=INSERT INTO T VALUES (1)"}, ""},
        {{"/sql=UPDATE T SET NAME=1", "/sql=DELETE FROM T", "/sql=CREATE TABLE X (A INT)"}, ""},
        {{"/sql=DROP TABLE T", "/sql=", "/sql", "/sql=''"}, ""},
    };
    for (const StatementCase& c : cases) {
        TempDir d;
        std::string bytes = write_people(d);
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), c.params.begin(), c.params.end());
        RunResult r = run_quiltab(args, d.path());
        EXPECT_EQ(r.out, c.out) << c.params[0];
        EXPECT_EQ(r.status, 0) << c.params[0];
        EXPECT_EQ(read_file(d / "t.dbf"), bytes) << "the table is not changed";
    }
}

// A statement with a computed numeric and a computed text column in every
// file format: aliases name the columns, numbers stay numbers.
TEST(SqlStatements, ComputedColumnsInEveryFormat) {
    TempDir d;
    write_people(d);
    const std::string statement = "/sql=SELECT NAME, PRICE*QTY AS TOTAL, TRIM(CITY) AS C FROM t WHERE QTY>1";
    RunResult r = run_quiltab({"t.dbf", "/out:o.csv", statement, "/out:o.sql", "/name", statement, "/out:o.htm", "/hdr",
                               statement, "/out:o.prg", statement, "/out:o.dbf", statement, "/out", "/fields", statement},
                              d.path());
    EXPECT_EQ(r.out,
              "3\n3\n3\n3\n3\n3\n"
              "NAME      |Ann     \nTOTAL     |            7.500000\nC         |Oslo\nt.dbf\n\n"
              "NAME      |Cy      \nTOTAL     |           15.000000\nC         |Oslo\nt.dbf\n\n");
    EXPECT_EQ(read_file(d / "o.csv"), "\"Ann     \",7.500000,Oslo\n\"Cy      \",15.000000,Oslo\n");
    EXPECT_EQ(read_file(d / "o.sql"),
              "insert into \"t.dbf\"  (NAME, TOTAL, C ) values (\"Ann     \",             7.500000, \"Oslo\");\n"
              "insert into \"t.dbf\"  (NAME, TOTAL, C ) values (\"Cy      \",            15.000000, \"Oslo\");\n");
    EXPECT_EQ(read_file(d / "o.htm"),
              "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n"
              "<tr><td align=center>NAME</td><td align=center>TOTAL</td><td align=center>C</td></tr>\n"
              "<tr valign=top><td>Ann </td><td align=right>7.500000</td><td>Oslo </td><td>t.dbf</td></tr>\n"
              "<tr valign=top><td>Cy </td><td align=right>15.000000</td><td>Oslo </td><td>t.dbf</td></tr>\n"
              "</table>\n");
    EXPECT_EQ(read_file(d / "o.prg"),
              "use t.dbf\nappend blank\nreplace ;\n\tNAME with \"Ann     \", ;\n\tTOTAL with             7.500000, ;\n"
              "\tC with \"Oslo\"\nappend blank\nreplace ;\n\tNAME with \"Cy      \", ;\n"
              "\tTOTAL with            15.000000, ;\n\tC with \"Oslo\"\nuse\t&&\tt.dbf\n\n");
    // A new table gets a field for each computed column: N(20,6) for a
    // number, C(254) for a text.
    RunResult t = run_quiltab({"o.dbf", "/trim:right", "/s:*"}, d.path());
    EXPECT_EQ(t.out, "Ann|            7.500000|Oslo\nCy|           15.000000|Oslo\n");
    std::string bytes = read_file(d / "o.dbf");
    ASSERT_GT(bytes.size(), 32u + 3 * 32);
    EXPECT_EQ(bytes.substr(32 + 32, 12), std::string("TOTAL\0\0\0\0\0\0N", 12));
    EXPECT_EQ(bytes[32 + 32 + 16], 20);
    EXPECT_EQ(bytes[32 + 32 + 17], 6);
    EXPECT_EQ(bytes.substr(32 + 64, 12), std::string("C\0\0\0\0\0\0\0\0\0\0C", 12));
    EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 64 + 16]), 254);
}

// A column list is taken whole or refused whole: at most SQL_MAX_COLUMNS
// tokens, and a free slot for every computed column it defines anew.
TEST(SqlStatements, ColumnListsBeyondTheSlotsAreRefusedWhole) {
    TempDir d;
    std::string bytes = write_people(d);
    auto statement = [](int names, const char* tail) {
        std::string s = "/sql=SELECT";
        for (int i = 0; i < names; ++i) s += i % 2 ? ",CITY" : " NAME";
        return s + " FROM T" + tail;
    };
    RunResult ok = run_quiltab({"t.dbf", statement(SQL_MAX_COLUMNS, " WHERE QTY>2"), "/s:!"}, d.path());
    EXPECT_EQ(ok.out, "2\nAnn     |Oslo  \nCy      |Oslo  \nAnn     |Oslo  \nCy      |Oslo  \n");
    RunResult refused = run_quiltab({"t.dbf", statement(SQL_MAX_COLUMNS + 1, " WHERE QTY>2"), "/s:!"}, d.path());
    EXPECT_EQ(refused.out, std::string(ALL_FIELDS + 2));  // no count, no filter, the field map as it was

    Table* t = table_open((d / "t.dbf").c_str(), 1);
    ASSERT_NE(t, nullptr);
    // Each statement defines 1000 columns: A0 AS A1 AS A2 ... (A0 for A1, A1 for A2, ...).
    auto computed = [](int first) {
        std::string s = "SELECT A" + std::to_string(first);
        for (int i = first + 1; i <= first + 1000; ++i) s += " AS A" + std::to_string(i);
        return s + " FROM T";
    };
    const int free_slots = SQL_MAX_COLUMNS - 5;
    EXPECT_EQ(sql_run_statement(t, computed(0).c_str(), ScanSettings{}), 0);
    EXPECT_EQ(sql_run_statement(t, computed(1000).c_str(), ScanSettings{}), 0);
    EXPECT_EQ(sql_run_statement(t, computed(0).c_str(), ScanSettings{}), 0);  // the same columns again keep their slots
    EXPECT_EQ(sql_columns_of(t)->output_count, 1000);
    std::string fill = "SELECT NAME";
    for (int i = 0; i < free_slots - 2000; ++i) fill += " QTY AS F" + std::to_string(i);
    EXPECT_EQ(sql_run_statement(t, (fill + " FROM T").c_str(), ScanSettings{}), 0);  // exactly the free slots
    std::vector<int> map(t->field_map, t->field_map + MAX_FIELDS);
    EXPECT_EQ(sql_run_statement(t, "SELECT NAME,PRICE AS ONEMORE FROM T WHERE QTY>2", ScanSettings{}), 1);
    EXPECT_EQ(sql_column_index(t, "ONEMORE"), -1);
    EXPECT_EQ(sql_columns_of(t)->output_count, 2 + free_slots - 2000);  // NAME, QTY and the F columns
    EXPECT_EQ(std::vector<int>(t->field_map, t->field_map + MAX_FIELDS), map);
    EXPECT_FALSE(view_of(t).has_selection);
    EXPECT_EQ(sql_column_index(t, "A1"), 5);
    EXPECT_EQ(sql_column_index(t, "F0"), 2005);
    table_free(t);
    EXPECT_EQ(read_file(d / "t.dbf"), bytes);
}

// A large table: quiltab's statement result agrees with sqlite3 running the
// same statement on quiltab's own CSV export of the table.
TEST(SqlInterop, LargeTableAgreesWithSqlite) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("CITY", 'C', 4).field("PRICE", 'N', 8, 2).field("QTY", 'N', 3);
    const char* cities[] = {"Oslo", "Rome", "Lima", "Kiev"};
    const int n = 30000;
    for (int i = 0; i < n; ++i) {
        char name[16], price[16], qty[8];
        std::snprintf(name, sizeof name, "N%06d", (i * 7919) % n);  // every name once, not in file order
        std::snprintf(price, sizeof price, "%8.2f", ((i * 37) % 100000) / 100.0 + 0.01);
        std::snprintf(qty, sizeof qty, "%3d", (i * 13) % 100);
        b.record({name, cities[(i * 7) % 4], price, qty});
    }
    write_file(d / "t.dbf", b.bytes());
    const std::string statements[] = {
        "SELECT NAME, PRICE*QTY AS TOTAL FROM t WHERE QTY>50 ORDER BY NAME",
        "SELECT NAME, CITY FROM t WHERE CITY='Oslo' ORDER BY NAME DESC",
    };
    std::vector<std::string> args{"t.dbf", "/out:all.csv", "/s:*"};
    for (size_t i = 0; i < 2; ++i) {
        args.push_back("/out:r" + std::to_string(i) + ".csv");
        args.push_back("/sql=" + statements[i]);
    }
    RunResult r = run_quiltab(args, d.path());
    EXPECT_EQ(r.out, "2\n2\n");
    // Numbers print as "%.6f" on both sides; CSV leaves a zero number empty.
    write_file(d / "check.py",
               "import csv, sqlite3, sys\n"
               "con = sqlite3.connect(':memory:')\n"
               "con.execute('create table t (NAME text, CITY text, PRICE real, QTY real)')\n"
               "rows = [(a, b, float(c or 0), float(e or 0)) for a, b, c, e in csv.reader(open('all.csv', newline=''))]\n"
               "con.executemany('insert into t values (?, ?, ?, ?)', rows)\n"
               "def show(v):\n"
               "    return '%.6f' % v if isinstance(v, float) else v\n"
               "for i, statement in enumerate(sys.argv[1:]):\n"
               "    theirs = ['|'.join(show(v) for v in row) for row in con.execute(statement)]\n"
               "    ours = ['|'.join(row) for row in csv.reader(open('r%d.csv' % i, newline=''))]\n"
               "    print(len(rows), len(theirs), theirs == ours, theirs[:2], ours[:2])\n");
    std::string got = shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 check.py '" + statements[0] +
                                   "' \"" + statements[1] + "\" 2>&1");
    EXPECT_EQ(got,
              "30000 14700 True ['N000002 |36853.380000', 'N000003 |42419.700000'] "
              "['N000002 |36853.380000', 'N000003 |42419.700000']\n"
              "30000 7500 True ['N029996 |Oslo', 'N029992 |Oslo'] ['N029996 |Oslo', 'N029992 |Oslo']\n");
}

// Under ANSI a computed text is in the table's code page like the field it
// comes from, so the screen's conversion to OEM treats both alike.
TEST(SqlStatements, ComputedTextsKeepTheTablesCodePage) {
    TempDir d;
    DbfBuilder b;
    b.field("NAME", 'C', 4);
    b.record({"\xC0\xE1 "});  // cp1251
    write_file(d / "t.dbf", b.bytes());
    // The condition is written in OEM, as conditions compare ANSI tables.
    RunResult r = run_quiltab({"t.dbf", "/ansi", "/sql=SELECT NAME, TRIM(NAME) AS N FROM T WHERE NAME=\x80"}, d.path());
    EXPECT_EQ(r.out, "2\n\x80\xA1  |\x80\xA1\n");  // cp866
}

}  // namespace
