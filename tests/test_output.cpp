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
#include "support/output_run.h"

namespace {

// The fixture: every kind of field rendering, a deleted record, an empty
// record, quotes, a comma, a line break, links, a mail address and bytes
// above 0x7F.
void write_fixture(const TempDir& d) {
    DbfBuilder b(0x83);
    // The values in the records below follow this field order, and the golden texts depend on the
    // widths. Counted from 0, PAID is field 3 and QTY is field 7, numbers that the field map test
    // uses directly.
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
    // Numeric and date fields are given as text, while I, Y, B, + and O fields are given as their
    // stored bytes. The Y value is a count of ten-thousandths, so 12345 is printed as 1.2345.
    // NOTES and PIC both hold memo number 1 and therefore show the same text when memo text is
    // switched on.
    b.record({"Ann Smith", "   12.50", "  1.25", "T", "20240102", "20240102123015", "         1", i32(42), i64(12345),
              f64(3.25), "         1", i32(1), level7_double(2.5), "@raw,\"<>", "ab"});
    // This record is marked deleted and still belongs to the view, so the expected outputs include
    // it. Its name holds both a double quote and a comma, which CSV, SQL and xBase code have to
    // delimit differently. The lower-case y is kept as it is on the screen and in CSV, while SQL
    // and xBase code write it as false.
    b.deleted_record({"O\"Neil, J.", "   -3.00", "  0.00", "y", "19991231", "", "", i32(-7), i64(0), f64(0), "", i32(2),
                      level7_double(-2.5), "", ""});
    // Blank text next to zero numbers shows how the formats differ on emptiness: the screen prints
    // 0 and 0.00 where CSV leaves the value out.
    b.record({"", "", "", "", "", "", "", i32(0), i64(0), f64(0), "", i32(0), level7_double(0), "", ""});
    // The line feed inside NAME splits the value over two lines on the screen, sits inside quotes
    // in CSV, becomes chr(10) in xBase code and a line break tag in HTML. QTY is the largest
    // 32-bit integer, which exactly fills its ten columns.
    b.record({"a\nb & \x80\xA0 www.x.y", "    0.00", " 99.99", "F", "20240229", "20241231235959", "         2",
              i32(2147483647), i64(-15000), f64(-0.5), "", i32(4), level7_double(1e6), "", "\x80"});
    write_file(d / "t.dbf", b.bytes());
    // The memo file shares the base name of the table. Memo 1 has a blank line, a web address and
    // a mail address; memo 2 has an ampersand inside its link and a byte above 0x7F after it.
    write_file(d / "t.dbt", dbt_file({"Line one\r\nsee www.example.com\r\n\r\nmail <ann@example.org>",
                                      "http://x.org/?a=1&b=2 \x80"}));
}


}  // namespace

// ---- OUT and the failure messages --------------------------------------------

TEST(OutputTarget, EndingsChooseTheFormatCaseIgnored) {
    struct Case {
        std::string name;
        bool written;  // the file receives the output
    };
    // The last ending decides, so r.txt.bak is refused, and the dot is required, so sql and html
    // alone are refused while .sql passes. The empty name produces the parameter "/out:", which is
    // an error, unlike "/out" without a colon, which selects the screen again.
    const Case cases[] = {{"r.csv", true},  {"r.HTM", true},  {"r.prg", true},  {"r.Fox", true},
                          {"r.sql", true},  {"r.TXT", true},  {"r.html", true}, {"r.HtMl", true},
                          {".sql", true},   {"sql", false},   {"r.tx", false},  {"r.txt.bak", false},
                          {"", false},      {"html", false}};
    for (const Case& c : cases) {
        TempDir d;
        write_fixture(d);
        // The last argument names the file whose contents come back in r.file, next to the
        // standard output in r.out.
        Outcome r = run_on(d, {"/out:" + c.name, "/s:name"}, c.name);
        if (c.written) {
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_FALSE(r.file.empty()) << c.name;
        } else {
            // Just the message is compared, which is 25 characters with its line feed. A refused
            // OUT leaves the screen as target, so the names printed by the SELECT follow it.
            EXPECT_EQ(r.out.substr(0, 25), "Invalid output format...\n") << c.name;
        }
    }
}

TEST(OutputTarget, FailuresAndTheirMessages) {
    struct Case {
        std::vector<std::string> params;
        std::string out;
    };
    // OUT checks the ending but does not open the file. The last case shows this: OUT is left
    // normally and the message about opening appears inside SELECT. The verbose cases also show
    // that a command that fails prints its Enter line and its message but no Leave line.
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
        // The output is cut into lines, each keeping its line feed so that the kept ones can be
        // joined unchanged. A last line without a line feed is taken up to the end, and moving the
        // position to the size of the output ends the loop.
        size_t at = 0;
        while (at < r.out.size()) {
            size_t end = r.out.find('\n', at);
            std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            at = end == std::string::npos ? r.out.size() : end + 1;
            // Searching backwards from position 0 can match at the start alone, so this tests for
            // a prefix and keeps lines that contain the word further on.
            if (line.rfind("Processing", 0) != 0) out += line;
        }
        EXPECT_EQ(out, c.out) << c.params.back();
        // One case sets y.csv as a valid target and then has two SELECTs that fail on their field
        // lists. The file must not appear, so a target is not created before there is a valid
        // list.
        EXPECT_FALSE(std::filesystem::exists(d / "y.csv"));
    }
}

TEST(OutputTarget, FailedOutKeepsTheTargetAndOutWithoutNameGoesBackToTheScreen) {
    TempDir d;
    write_fixture(d);
    // The refused b.xyz does not replace a.csv, so the first SELECT still writes there and the
    // message is all it adds to the screen. After "/out" the second SELECT prints on the screen.
    // The same zero shows the difference between the targets: an empty line in CSV, a
    // right-aligned 0 on the screen.
    Outcome r = run_on(d, {"/out:a.csv", "/out:b.xyz", "/s:qty", "/out", "/s:qty"}, "a.csv");
    EXPECT_EQ(r.file, "42\n-7\n\n2147483647\n");
    EXPECT_EQ(r.out, "Invalid output format...\n        42\n        -7\n         0\n2147483647\n");
}

// ---- COUNT -------------------------------------------------------------------

TEST(OutputCount, PlainWithNameIgnoringRangeFollowingTheFilter) {
    TempDir d;
    write_fixture(d);
    // The count is 4 although one record is marked deleted.
    EXPECT_EQ(run_on(d, {"/count"}).out, "4\n");
    // The range of one record does not change the count. With NAME the count is right-aligned in
    // eight columns before the file name, and "/name-" brings the plain number back.
    EXPECT_EQ(run_on(d, {"/range:1", "/name", "/count", "/name-", "/count"}).out, "       4|t.dbf\n4\n");
    // The view decides, for COUNT and SELECT alike.
    EXPECT_EQ(run_on(d, {"/filter:QTY>0", "/count", "/s:qty"}).out, "2\n        42\n2147483647\n");
}

// ---- every format to the byte --------------------------------------------------

TEST(OutputGolden, EveryFormatOnTheFixture) {
    // One output of a run and its complete contents. The comparison is made byte for byte, so
    // padding, separators and the last line feed are part of what is expected.
    struct Expected {
        std::string file;  // "" for standard output
        std::string bytes;
    };
    struct Case {
        std::string name;
        // Parameters act in the order given, and a switch affects the SELECTs after it. Several
        // cases use this to run two or more SELECTs into the same file, such as one without and
        // one with memo text, and expect the results one after the other.
        std::vector<std::string> params;
        // A run can have several outputs: the code page case prints on the screen and also fills a
        // CSV and an HTML file.
        std::vector<Expected> expected;
    };
    // Some rules show up across the cases. HDR, DEL and NAME add a header, a deletion mark and the
    // file name on the screen and in HTML, but leave CSV as it was. On the screen the file name
    // follows the last column without a separator. SQL writes text in double quotes and logicals
    // as TRUE or FALSE; after SQL2000 it uses single quotes, 1 or 0, and a list of columns. In the
    // FIELDS form an unknown name ends the list, so "qty bogus name" prints QTY alone.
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
        // Each case starts from a fresh directory. Output files are appended to, so files left
        // from an earlier case would change the result.
        TempDir d;
        write_fixture(d);
        Outcome r = run_on(d, c.params);
        // Remembers whether the case states what the screen receives; if it does not, silence is
        // checked after the loop.
        bool screen = false;
        for (const Expected& e : c.expected) {
            // An empty file name stands for standard output, which is taken from the run result
            // and not read from the directory.
            if (e.file.empty()) {
                screen = true;
                EXPECT_EQ(r.out, e.bytes) << c.name;
            } else {
                EXPECT_EQ(read_file(d / e.file), e.bytes) << c.name << " " << e.file;
            }
        }
        // A case that lists files alone also promises that nothing was printed, so an unexpected
        // message fails the test even when the files are right.
        if (!screen) {
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

TEST(OutputGolden, FileTargetsAppend) {
    TempDir d;
    write_fixture(d);
    // The existing line has to survive in front of the new ones. Both SELECTs add to the same
    // file, the first with two columns and the second with one. The record with quantity 0 and a
    // blank logical gives a single comma in the first and an empty line in the second.
    write_file(d / "o.csv", "kept\n");
    run_on(d, {"/out:o.csv", "/s:qty;paid", "/s:paid"});
    EXPECT_EQ(read_file(d / "o.csv"), "kept\n42,T\n-7,y\n,\n2147483647,F\nT\ny\n\nF\n");
}

namespace {

// SELECT of `list` on t, run in this process with t as the current table,
// into d/o.csv; the file's contents.
std::string select_in_process(Session& s, const TempDir& d, Table* t, const char* list) {
    s.table = t;
    // The text for cmd_out begins with the colon that separates a command from its argument,
    // whereas cmd_select below gets the bare list.
    std::string target(1, ':');
    target += (d / "o.csv").string();
    // The target must be set before the SELECT, because cmd_select writes to whatever target the
    // session holds at that moment.
    cmd_out(s, target.c_str());
    cmd_select(s, list);
    // The caller frees the table while its session is still alive, so the session gives up the
    // pointer here. The table stays the property of the caller.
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
    // The session counts positions from 0, while the RANGE parameter counts from 1.
    s.options.has_range = true;
    // Position 3 is the fourth record, and 0 given twice prints the first record twice. The view
    // has positions 0 to 3, so 4, the first one past the end, and 9 are both skipped without a
    // message. The parameter "/range:4,1,1,9" gives the same three records in the golden cases.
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
    // A slot of -1 means unmapped. Clearing the slots first makes the three entries set below the
    // whole mapping.
    for (int i = 0; i < t->field_count; ++i) t->field_map[i] = -1;
    // Slot 2 is left unmapped between used ones, so the test tells skipping apart from stopping:
    // stopping there would lose the third column. QTY appears twice, and for the record with a
    // zero quantity and a blank logical the line is two commas.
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
    // Both the field name and the file name hold a line feed in front of a word that is an xBase
    // command. Written raw, the word would start a line of its own in the generated program and be
    // read as a command there.
    b.field("A\nZAP", 'C', 3).record({"v"});
    write_file(d / "x\nzap.dbf", b.bytes());
    RunResult r = run_quiltab({"x\nzap.dbf", "/out:o.prg", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    // The line feed becomes an underscore in both names, so each statement keeps its intended
    // lines. The file name is written twice, in the opening use and in the comment of the closing
    // one, and both are replaced.
    EXPECT_EQ(read_file(d / "o.prg"), "use x_zap.dbf\nappend blank\nreplace ;\n\tA_ZAP with \"v  \"\nuse\t&&\tx_zap.dbf\n\n");
}

TEST(OutputTable, AnExistingTableReceivesTheRecordsAtItsEnd) {
    TempDir d;
    write_fixture(d);
    DbfBuilder b(0x83);
    // The fields differ from the source on purpose: NAME is cut to 10 characters, QTY receives a
    // number into a text field, and AMOUNT has three decimals instead of two. Their order differs
    // from nothing in the SELECT list that matters for the match, except that STAMP finds no
    // partner.
    b.field("NAME", 'C', 10).field("QTY", 'C', 12).field("AMOUNT", 'N', 10, 3).field("PAID", 'L', 1);
    b.field("BORN", 'D', 8).field("NOTES", 'M', 10);
    b.record({"old", "x", "1.000", "F", "20000101", ""});
    write_file(d / "o.dbf", b.bytes());
    // The target has a memo field, so a memo file without texts is placed beside it for the new
    // memo text to go into.
    write_file(d / "o.dbt", dbt_file({}));
    // STAMP is not in the target: dropped without a message.
    // Dates go over in the source's date mode, which the target takes on.
    Outcome r = run_on(d, {"/date:dmy", "/memo:text", "/out:o.dbf", "/s:name;qty;amount;paid;born;notes;stamp"});
    EXPECT_EQ(r.out, "");
    // The result is read back by the dbfread package, so the check does not depend on the code
    // that wrote it. Latin-1 maps each byte to one character and back, which lets the script print
    // the stored bytes unchanged.
    write_file(d / "read.py",
               "from dbfread import DBF\n"
               "t = DBF('o.dbf', encoding='latin-1', char_decode_errors='strict')\n"
               "for name, rows in (('live', t.records), ('deleted', t.deleted)):\n"
               "    for row in rows: print(name, [v.encode('latin-1') if isinstance(v, str) else v for v in row.values()])\n");
    // Standard error is joined to the output, so a Python failure shows up as text in the
    // comparison below.
    std::string got = shell_output("cd '" + d.path().string() + "' && /usr/bin/python3 read.py 2>&1");
    // A number goes into a text field with six decimals and is cut at the field width:
    // 2147483647.000000 becomes the 12 characters 2147483647.0. The name of the last record ends
    // after www's first letter, its tenth character. The deleted record stays deleted in the
    // target and is printed last because the script lists live and deleted records separately.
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
    // Three kinds of content: plain text, zero bytes, and the beginning of a table without fields,
    // cut to at most 40 bytes. The zero bytes need the counted constructor, since a literal would
    // end at the first one.
    const std::string contents[] = {"not a table\n", std::string(40, '\0'), DbfBuilder().bytes().substr(0, 40)};
    for (const std::string& bytes : contents) {
        TempDir d;
        write_fixture(d);
        write_file(d / "o.dbf", bytes);
        // A memo file stands beside the target as well. Creating a new table could overwrite it
        // even if the table file were spared, so its contents are checked too.
        write_file(d / "o.dbt", "memos");
        Outcome r = run_on(d, {"/out:o.dbf", "/s:name"});
        // The ending is valid, so OUT accepts the name and the message comes when SELECT tries to
        // open the table. The names are not printed on the screen instead.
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
    // The texts cover a plain number, a number followed by a letter, and no number at all; the
    // numbers include a negative one. A memo field normally stores a block number, so a value such
    // as 999 or 300 copied over as it stands would point to a block instead of being the text.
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
    // Character values keep their trailing blank, as in "5x ", and numbers arrive as text with six
    // decimals, so 300 reads 300.000000.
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
    // The table comes from the Python dbf package, so the reader is tested on a file that the test
    // builder did not make. The values include a comma with quotes in a name, a line break in a
    // memo, an empty date and an unset logical.
    write_file(d / "make.py", R"(import dbf, datetime
t = dbf.Table('p.dbf', 'NAME C(20); AMOUNT N(8,2); PAID L; BORN D; NOTES M', dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
t.append(('Smith, "Bob"', 12.5, True, datetime.date(2024, 1, 2), 'one\r\ntwo, "three"'))
t.append(('plain', 0, False, None, ''))
t.append(('', -3.25, None, datetime.date(1999, 12, 31), 'x'))
t.close()
)");
    // The script compares the CSV with the table as the dbf package reads it. It allows for the
    // CSV conventions: an empty amount counts as 0, padding of the name is stripped, and carriage
    // returns are removed from the memo because CSV output carries line feeds alone. An unset
    // logical is expected as a question mark.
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
    // This stops the test if the table could not be made, since the later steps would then fail
    // for the wrong reason.
    ASSERT_EQ(shell_output(dir + "/usr/bin/python3 make.py 2>&1"), "");
    RunResult r = run_quiltab({"p.dbf", "/memo:text", "/out:p.csv", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    // Pairing the rows ends at the shorter list, so the two counts are printed as well; a missing
    // or additional row shows up there.
    EXPECT_EQ(shell_output(dir + "/usr/bin/python3 check.py 2>&1"), "rows 3 of 3 mismatches []\n");
}

// A lone carriage return (no line feed, comma or quote beside it) in values
// that CSV writes bare (a date, a logical) still gets the value quoted, and
// xBase code carries it as chr(13), never raw between the delimiters.
TEST(OutputSafeForms, LoneCarriageReturnsKeepTheRecordWhole) {
    TempDir d;
    DbfBuilder b;
    b.field("D", 'D', 8).field("L", 'L', 1).field("C", 'C', 4);
    // The date is eight bytes with the carriage return in the middle and fills its field, and the
    // logical is nothing but a carriage return. The third value is in a character field for
    // comparison.
    b.record({"2024\r102", "\r", "a\rb"});
    write_file(d / "t.dbf", b.bytes());
    // The date and the logical keep the carriage return and are quoted for it. In the character
    // field it is dropped, so "a", carriage return, "b" and the padding blank come out as "ab" and
    // a blank.
    EXPECT_EQ(run_on(d, {"/out:o.csv", "/s:*"}, "o.csv").file, "\"2024\r102\",\"\r\",\"ab \"\n");
    // The date text is split around chr(13) inside ctod, and the character value is split the same
    // way. The logical needs no such care, because a value that is not true is written as .F.
    // without its byte.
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
    // The quote is placed in the field name, the value and the file name, so one run covers the
    // three places where text enters the HTML.
    b.field("A\"B", 'C', 3).record({"x\"y"});
    write_file(d / "q\"t.dbf", b.bytes());
    const std::string table_head = "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n";
    RunResult r = run_quiltab({"q\"t.dbf", "/hdr", "/name", "/out:o.htm", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    // The header row has one cell and the record row has two, because NAME adds its cell to the
    // records but gets no heading.
    EXPECT_EQ(read_file(d / "o.htm"), table_head +
                                          "<tr><td align=center>A&quot;B</td></tr>\n"
                                          "<tr valign=top><td>x&quot;y </td><td>q&quot;t.dbf</td></tr>\n"
                                          "</table>\n");
    // The FIELDS form writes names in other places: the field name stands in the first cell of its
    // own row, and the file name fills a row across both columns. DEL adds the row with the mark,
    // which has an empty second cell for a record that is not deleted.
    r = run_quiltab({"q\"t.dbf", "/fields", "/hdr", "/name", "/del", "/out:p.htm", "/s:*"}, d.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(d / "p.htm"), table_head +
                                          "<tr valign=top><td>*</td><td>&nbsp;</td></tr>\n"
                                          "<tr valign=top><td valign=top>A&quot;B</td><td>x&quot;y </td></tr>\n"
                                          "<tr><td colspan=2>q&quot;t.dbf</td></tr>\n"
                                          "</table>\n");
}
