// The parameter dispatcher: keyword order, compared lengths, rest offsets,
// the switch rule and the switches it sets.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <set>
#include <string>

#include "cli/dispatch.h"
#include "commands/session.h"
#include "table/table.h"

namespace {

// The keywords in matching order, with the characters compared.
struct Row {
    // Spelled exactly as the match reports it. The parameter is matched without regard to case,
    // but this text is compared with case, so the capitals of "Normal=" matter here.
    const char* keyword;
    // How many leading characters a parameter must share with the keyword. It may be less than the
    // keyword's length: "sum:" compares 3, so "sum" matches without its colon, while "trunc:"
    // compares all 6 and needs it.
    int compared;
};
// The order is part of the test: the position, counted from 1, is the row number expected from the
// dispatcher. A long keyword must stand before a short one that begins it: "deldupes" is row 4 and
// "del" row 49, and the other way round "del" would take both.
const Row ROWS[] = {
    {"ignorequotes", 12}, {"oem2ansi", 8}, {"ansi2oem", 8}, {"deldupes", 8}, {"version", 7}, {"verbose", 7},
    {"modify:", 7}, {"delete:", 7}, {"deleted", 7}, {"sql2000", 7}, {"quotes:", 7}, {"encode:", 7},
    {"decode:", 7}, {"recall:", 7}, {"append", 6}, {"cpzero", 6}, {"update", 6}, {"browse", 6},
    {"fields", 6}, {"struct", 6}, {"select:", 7}, {"filter:", 7}, {"trunc:", 6}, {"field:", 6},
    {"range:", 6}, {"order:", 6}, {"escape:", 7}, {"check", 5}, {"clear", 5}, {"blank", 5},
    {"count", 5}, {"2ansi", 5}, {"sort:", 5}, {"make:", 5}, {"calc:", 5}, {"2oem", 4},
    {"pack", 4}, {"type", 4}, {"trim", 4}, {"desc", 4}, {"ansi", 4}, {"case", 4},
    {"name", 4}, {"date", 4}, {"memo", 4}, {"sum:", 3}, {"avg:", 3}, {"sql=", 3},
    {"del", 3}, {"bak", 3}, {"hdr", 3}, {"out", 3}, {"psw", 3}, {"oem", 3},
    {"zap", 3}, {"asc", 3}, {"cdx", 3}, {"cmp", 3}, {"s:", 2}, {"f:", 2},
    {"l:", 2}, {"o:", 2}, {"?", 1}, {"Normal=", 7}, {"Lowercase=", 10}, {"Uppercase=", 10},
    {"TableOEM=", 9}, {"TableAnsi=", 10},
};

// A parameter and the row it must reach.
struct MatchCase {
    // Written as the dispatcher gets it, without the leading "-" or "/" of the command line.
    const char* parameter;
    const char* keyword;  // nullptr: no row matches
    const char* rest;     // nullptr: the rest is not used
};

// Checks the keyword and rest of the match; returns the row (0: none).
int expect_match(const MatchCase& c) {
    // The match holds a row counted from 1, the keyword of that row and a rest pointing at the
    // text for the command. Row 0 stands for no match.
    DispatchMatch m = cli_dispatch_match(c.parameter);
    if (!c.keyword) {
        EXPECT_EQ(m.row, 0) << c.parameter << " matched " << (m.keyword ? m.keyword : "");
        return m.row;
    }
    // An ASSERT macro can't be used in a function that returns a value, so the failure is recorded
    // here and the next line leaves before the null keyword is compared.
    EXPECT_NE(m.keyword, nullptr) << c.parameter;
    if (!m.keyword) return m.row;
    EXPECT_STREQ(m.keyword, c.keyword) << c.parameter;
    if (c.rest) {
        EXPECT_STREQ(m.rest, c.rest) << c.parameter;
    }
    // Lets a caller check the row number as well, as the test of the added keywords does against
    // 68.
    return m.row;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Feeds each row's keyword back to the dispatcher and expects that row's own number. This checks
// the table order and the compared lengths together, since a row placed too early would catch the
// parameters of a later one.
TEST(Dispatch, EveryKeywordReachesItsOwnRow) {
    // Stops the test at once if a row is missing or extra, because the row numbers below are
    // derived from positions in the table.
    ASSERT_EQ(std::size(ROWS), 68u);
    for (size_t i = 0; i < std::size(ROWS); ++i) {
        const int row = static_cast<int>(i) + 1;
        const std::string k = ROWS[i].keyword;
        // Three spellings per row: as listed, in capitals, and cut to the compared length. For
        // "sum:" these are "sum:", "SUM:" and "sum".
        for (const std::string& p : {k, upper(k), k.substr(0, ROWS[i].compared)}) {
            DispatchMatch m = cli_dispatch_match(p.c_str());
            EXPECT_EQ(m.row, row) << p;
            // On a wrong row the keyword may be null or another one; the failure above already
            // tells enough.
            if (m.row == row) {
                EXPECT_STREQ(m.keyword, ROWS[i].keyword) << p;
            }
        }
        // One character fewer than compared matches no longer (rows sharing
        // the shorter prefix come later and must not be reached first).
        if (ROWS[i].compared > 1) {
            // "deldupes" is cut to "deldupe", which falls through to "del", so the check is only
            // that the row differs, not that nothing matches. Keywords with one compared character
            // are left out, as nothing would remain of them.
            std::string shorter = k.substr(0, ROWS[i].compared - 1);
            EXPECT_NE(cli_dispatch_match(shorter.c_str()).row, row) << shorter;
        }
    }
}

// The commands that change the table (or replace it) hold an exclusive
// lock; PSW, ENCODE and DECODE take a password that the trace hides.
TEST(Dispatch, LockModeAndPasswordRestsOfEveryRow) {
    // Spelled as in ROWS, since the lookup below is by exact text. A row that starts or stops
    // writing must be changed here too.
    const std::set<std::string> writing = {"oem2ansi", "ansi2oem", "deldupes", "modify:", "delete:", "encode:",
                                           "decode:",  "recall:",  "append",   "cpzero",  "update",  "trunc:",
                                           "check",    "sort:",    "pack",     "zap",     "cdx"};
    const std::set<std::string> secret = {"psw", "encode:", "decode:"};
    for (const Row& r : ROWS) {
        // The bare keyword serves as the parameter, which works because each one reaches its own
        // row.
        DispatchMatch m = cli_dispatch_match(r.keyword);
        // Compared in both directions: a listed row that does not write fails, and so does an
        // unlisted row that does.
        EXPECT_EQ(m.writes, writing.count(r.keyword) == 1) << r.keyword;
        EXPECT_EQ(m.secret, secret.count(r.keyword) == 1) << r.keyword;
    }
    // These keywords are not in ROWS, so the loop above does not reach them.
    for (const char* later : {"utf8", "codepage:", "nulls", "csvhdr", "overwrite", "exact"}) {
        DispatchMatch m = cli_dispatch_match(later);
        EXPECT_FALSE(m.writes) << later;
        EXPECT_FALSE(m.secret) << later;
    }
}

// Shows where the rest begins. It is counted by the keyword's length, not the compared one:
// "SUMMARY" matches on "SUM", but "sum:" has four characters, so "ARY" is left. DATE and MEMO also
// skip one separator, so "Date:dmy" gives "dmy", while STRUCT and OUT keep their colon. A
// parameter that ends before the rest would begin, such as "sum" or "sql", must give an empty
// string.
TEST(Dispatch, PrefixesAndRests) {
    const MatchCase cases[] = {
        {"SUMMARY", "sum:", "ARY"},
        {"sum:AMOUNT;QTY", "sum:", "AMOUNT;QTY"},
        {"sum", "sum:", ""},
        {"Avg:X", "avg:", "X"},
        {"DELX", "del", nullptr},
        {"DEL+", "del", nullptr},
        {"DELETE", "del", nullptr},  // neither "delete:" nor "deleted"
        {"DELETE:3", "delete:", "3"},
        {"deleted", "deleted", ""},
        {"DELETED-", "deleted", "-"},
        {"DELDUPES:NAME", "deldupes", ":NAME"},
        {"SQL2000", "sql2000", nullptr},
        {"SQLX", "sql=", ""},
        {"sql", "sql=", ""},
        {"SQL=SELECT * FROM T", "sql=", "SELECT * FROM T"},
        {"STRUCTURE", "struct", "URE"},
        {"struct:out.sql", "struct", ":out.sql"},
        {"APPENDIX", "append", "IX"},
        {"append:blank", "append", ":blank"},
        {"Date:dmy", "date", "dmy"},
        {"DATE:DMY", "date", "DMY"},
        {"DATE", "date", ""},
        {"date.", "date", ""},
        {"MEMO:Text", "memo", "Text"},
        {"NAMES", "name", nullptr},
        {"normal=abc", "Normal=", "abc"},
        {"TABLEOEM=xy", "TableOEM=", "xy"},
        {"?x", "?", nullptr},
        {"OEM", "oem", nullptr},
        {"oem2ansix", "oem2ansi", nullptr},
        {"2ANSI", "2ansi", nullptr},
        {"fields", "fields", nullptr},
        {"field:A=1", "field:", "A=1"},
        {"l:A=1", "l:", "A=1"},
        {"S:NAME;QTY", "s:", "NAME;QTY"},
        {"f:QTY>1", "f:", "QTY>1"},
        {"o:NAME", "o:", "NAME"},
        {"out:list.csv", "out", ":list.csv"},
        {"PSW", "psw", ""},
        {"psw:secret", "psw", ":secret"},
        {"encode:pw", "encode:", "pw"},
        {"cmp:other.dbf", "cmp", ":other.dbf"},
        {"cmp:is", "cmp", ":is"},
        {"pack:memo", "pack", ":memo"},
        {"type:db4", "type", ":db4"},
        {"trim:left", "trim", ":left"},
        {"calc:1+2", "calc:", "1+2"},
        {"escape:\\", "escape:", "\\"},
        {"versionx", "version", nullptr},
        {"selec", nullptr, nullptr},
        {"+other.dbf", nullptr, nullptr},
        {"xyz", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const MatchCase& c : cases) expect_match(c);
}

// Runs whole commands through the dispatcher and looks at the one setting each should change. Some
// settings live in the session's options and others in the table's settings, so a case carries a
// function that finds its target.
TEST(Dispatch, SwitchesAndSettings) {
    Table table;
    table_init(&table);
    Session session;
    session.table = &table;
    // A reference into the table that the session points to, so assigning to it resets what the
    // dispatcher sees.
    TableSettings& s = table.settings;

    struct Case {
        const char* parameter;
        // A plain function pointer, which the lambdas of RUN and TAB convert to because they
        // capture nothing.
        int* (*target)(Session&, TableSettings&);
        // Differs from the expected value in each case, so a command that does nothing fails.
        int before;
        int after;
    };
// RUN picks a member of the session's options, TAB one of the table's settings; both give its
// address, so one loop can set and read either kind.
#define RUN(member) [](Session& session, TableSettings&) { return &session.options.member; }
#define TAB(member) [](Session&, TableSettings& t) { return &t.member; }
    // For DEL and NAME, nothing or "+" after the keyword turns the switch on and other text turns
    // it off: "DELETE" reaches "del" with "ETE" left over and ends at 0. MEMO is on only for
    // exactly "text" in any case, so "memo:texts" turns it off.
    const Case cases[] = {
        {"del+", RUN(show_delete_flag), 0, 1},   {"del", RUN(show_delete_flag), 0, 1},
        {"DEL-", RUN(show_delete_flag), 1, 0},   {"DELX", RUN(show_delete_flag), 1, 0},
        {"DELETE", RUN(show_delete_flag), 1, 0}, {"NAME", RUN(show_name), 0, 1},
        {"NAME+", RUN(show_name), 0, 1},         {"NAME-", RUN(show_name), 1, 0},
        {"NAMES", RUN(show_name), 1, 0},         {"hdr", RUN(show_header), 0, 1},
        {"hdr-", RUN(show_header), 1, 0},        {"MEMO:Text", RUN(memo_as_text), 0, 1},
        {"memo:TEXT", RUN(memo_as_text), 0, 1},  {"MEMO", RUN(memo_as_text), 1, 0},
        {"MEMO:html", RUN(memo_as_text), 1, 0},  {"memo:texts", RUN(memo_as_text), 1, 0},
        {"2ansi", RUN(output_codepage), 0, 1},   {"2OEM", RUN(output_codepage), 0, 2},
        {"verbose", RUN(verbose), 0, 1},         {"sql2000", RUN(sql2000), 0, 1},
        {"case", TAB(case_insensitive), 0, 1},   {"case+", TAB(case_insensitive), 0, 1},
        {"case-", TAB(case_insensitive), 1, 0},  {"bak", TAB(make_backup), 0, 1},
        {"BAK-", TAB(make_backup), 1, 0},        {"fields", TAB(layout_fields), 0, 1},
        {"browse", TAB(layout_fields), 1, 0},    {"desc", TAB(descending), 0, 1},
        {"ASC", TAB(descending), 1, 0},          {"ansi", TAB(is_ansi), 0, 1},
        {"oem", TAB(is_ansi), 1, 0},
    };
#undef RUN
#undef TAB
    // Both groups of settings are reset before the start value is stored, so no case sees what an
    // earlier one switched.
    for (const Case& c : cases) {
        session.options = RunOptions();
        s = TableSettings();
        *c.target(session, s) = c.before;
        cli_dispatch(session, c.parameter);
        EXPECT_EQ(*c.target(session, s), c.after) << c.parameter;
    }

    struct CharCase {
        const char* parameter;
        // The values expected after the command: the quote for output, the two quotes accepted in
        // conditions, and the escape character, where 0 means none.
        char quote, cond0, cond1, escape;
    };
    for (const CharCase& c : std::initializer_list<CharCase>{
             {"sql2000", '\'', '"', '\'', 0},
             {"IGNOREQUOTES", '"', 0, 0, 0},
             {"escape:\\", '"', '"', '\'', '\\'},
             {"ESCAPE:", '"', '"', '\'', 0},
         }) {
        session.options = RunOptions();
        // Only "ESCAPE:" starts with a capital E. It begins with an escape character already set,
        // so the test shows that an empty value clears it; the others begin with none.
        session.options.escape_char = c.parameter[0] == 'E' ? 'x' : 0;
        cli_dispatch(session, c.parameter);
        EXPECT_EQ(session.options.quote_char, c.quote) << c.parameter;
        // SQL2000 changes the output quote but leaves both condition quotes, while IGNOREQUOTES
        // clears these two and leaves the output quote.
        EXPECT_EQ(session.options.condition_quotes[0], c.cond0) << c.parameter;
        EXPECT_EQ(session.options.condition_quotes[1], c.cond1) << c.parameter;
        EXPECT_EQ(session.options.escape_char, c.escape) << c.parameter;
    }
    session.options = RunOptions();
    session.table = nullptr;
}

// Keywords added after version 1.20 stand after its 68 rows, so every
// spelling that one of those rows matches keeps its meaning: an added
// keyword is reached only by parameters that no row matched before. Near
// spellings that an added row must not take stay where they were.
TEST(Dispatch, AddedKeywordsTakeOnlyParametersNoRowMatched) {
    // Each must land on a row above 68, and those with a colon also hand over the text after it.
    const MatchCase added[] = {
        {"UTF8", "utf8", nullptr},
        {"utf8-", "utf8", nullptr},
        {"CODEPAGE:1252", "codepage:", "1252"},
        {"codepage:", "codepage:", ""},
        {"NULLS", "nulls", nullptr},
        {"nulls-", "nulls", nullptr},
        {"CSVHDR", "csvhdr", nullptr},
        {"csvhdr+", "csvhdr", nullptr},
        {"OVERWRITE", "overwrite", nullptr},
        {"EXACT", "exact", nullptr},
        {"exact-", "exact", nullptr},
    };
    // Spellings near the added keywords, with the row of version 1.20 they
    // reach (or none).
    const MatchCase kept[] = {
        {"CODEPAGE", nullptr, nullptr},
        {"codepage=1252", nullptr, nullptr},
        {"UTF", nullptr, nullptr},
        {"NULL", nullptr, nullptr},
        {"CSV", nullptr, nullptr},
        {"DATE:iso", "date", "iso"},  // a new value of DATE, refused before
        {"OVER", nullptr, nullptr},
        {"EXAC", nullptr, nullptr},
        {"ESCAPE:x", "escape:", "x"},
        {"OUT:-.csv", "out", ":-.csv"},  // standard output: a new value of OUT
    };
    // No match gives row 0, so this also fails when an added keyword is not found at all.
    for (const MatchCase& c : added) EXPECT_GT(expect_match(c), 68) << c.parameter;
    // Holds both for an old row, such as 27 for "ESCAPE:x", and for 0 when nothing matches;
    // expect_match tells the two apart by the keyword.
    for (const MatchCase& c : kept) EXPECT_LE(expect_match(c), 68) << c.parameter;
}
