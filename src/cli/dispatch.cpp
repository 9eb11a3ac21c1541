/*
 * Turns one command-line parameter into the command that runs it, and builds the usage and help
 * texts from the same table, so that a keyword, its lock, its handler and its documentation stay
 * in one row. A parameter is matched against the rows of KEYWORDS from top to bottom, and the
 * first match gives the handler, the text passed to it and the kind of lock. cli_dispatch then
 * locks the session's table, runs the handler, flushes what it wrote and unlocks, in that order.
 * Because the first match wins, the position of a row is part of its meaning. The two listing
 * functions at the end only read the table.
 */
#include "cli/dispatch.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <vector>

#include "cli/driver.h"
#include "commands/aggregate.h"
#include "commands/append.h"
#include "commands/assign.h"
#include "commands/calc.h"
#include "commands/cipher.h"
#include "commands/codepage.h"
#include "commands/compare.h"
#include "commands/dedupe.h"
#include "commands/edit.h"
#include "commands/filter.h"
#include "commands/make.h"
#include "commands/output.h"
#include "commands/range.h"
#include "commands/session.h"
#include "commands/sort.h"
#include "commands/sql.h"
#include "commands/structexport.h"
#include "commands/structure.h"
#include "commands/switches.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"

namespace {

// A line of the usage text (the -? text) holds one or two entries; the
// second starts at the tab stop of column 40.
struct UsageEntry {
    unsigned char line;    // 0: none; the usage lines are numbered from 1
    // Used directly as an index into a pair, so a value above 1 would write outside it.
    unsigned char column;  // 0 or 1
    // Printed as it stands, and its length decides how many tabs come before a second entry on the
    // same line.
    const char* text;
};

// The value says how the command treats the table being processed, not whether it writes at all.
// MAKE creates a file and is still READS, because its source table is only read; FIELD is READS
// because the values it is given reach records only through UPDATE or APPEND.
enum Access : bool { READS = false, WRITES = true };

// One row of the keyword table. Rows are initialised by position, so a new member in the middle
// would shift the values of every row; one with a default belongs at the end, as secret does,
// where rows can leave it out.
struct Keyword {
    // Spelled as command_name shows it in messages, apart from the first letter and the final
    // separator. The case does not matter for matching.
    const char* keyword;
    // May be shorter than the keyword, which makes the separator optional: "sum:" compares 3
    // characters, so "SUM" alone matches as well as "SUM:AMOUNT". Characters after the compared
    // ones are not checked here; they are left to the handler as part of the rest.
    unsigned char compared;    // leading characters compared, case ignored
    // May be larger than the compared count, to step over a separator: DATE compares 4 and skips
    // 5, so "DATE:iso" hands over "iso". With 0 the handler gets the whole parameter, keyword
    // included, which suits commands that take no argument.
    unsigned char rest_after;  // the rest starts after this many characters
    // A command that changes the table being processed (or replaces it)
    // holds an exclusive lock on it while it runs; every other one a shared one.
    Access access;
    // Three places because OUT needs them all, one for files, one for standard output and one for
    // JSON Lines. A row needing more would have to raise this size.
    UsageEntry usage[3];
    // Called with the session and the rest of the parameter. The rest can be an empty string, for
    // instance for "PACK" without an argument, but it is not null.
    CommandHandler handler;
    // Its line in --help and in the manual page; none for the short forms,
    // which their long forms name.
    KeywordHelp help;
    // The rest is a password: the trace shows "***" for it.
    bool secret = false;
};

// Gives the last value of a row a readable name; the rows of ENCODE, DECODE and PSW carry it.
constexpr bool SECRET = true;

// Adapts a function without parameters to the handler signature, so the version line can be a row
// like the others.
void cmd_version(Session&, const char*) { cli_print_version(); }

// The same adapter for the usage text, reached by "?".
void cmd_usage(Session&, const char*) { cli_print_usage(); }

// The keyword table, in matching order. The first row whose keyword matches
// the first `compared` characters of the parameter decides. A switch's rest
// starts right after its keyword, where its "+" or "-" stands.
const Keyword KEYWORDS[] = {
    // The keywords of version 1.20.
    {"ignorequotes", 12, 12, READS, {{26, 0, "/IGNOREQUOTES"}}, cmd_ignorequotes, {HELP_VIEWING, "/IGNOREQUOTES", "quotes in FILTER and FIELD values are plain characters"}},
    {"oem2ansi", 8, 0, WRITES, {{24, 0, "/OEM2ANSI"}}, cmd_oem2ansi, {HELP_MAINTENANCE, "/OEM2ANSI", "rewrite the text of every record from the OEM to the ANSI code page"}},
    {"ansi2oem", 8, 0, WRITES, {{24, 1, "/ANSI2OEM"}}, cmd_ansi2oem, {HELP_MAINTENANCE, "/ANSI2OEM", "rewrite the text of every record from the ANSI to the OEM code page"}},
    {"deldupes", 8, 8, WRITES, {{26, 1, "/DELDUPES"}}, cmd_deldupes, {HELP_MAINTENANCE, "/DELDUPES", "mark as deleted every record of the view that copies an earlier one"}},
    {"version", 7, 0, READS, {{10, 1, "/VERSION"}}, cmd_version, {HELP_VIEWING, "/VERSION", "print the version line"}},
    {"verbose", 7, 0, READS, {{21, 0, "/VERBOSE"}}, cmd_verbose, {HELP_VIEWING, "/VERBOSE", "trace every parameter and command"}},
    {"modify:", 7, 7, WRITES, {}, cmd_modify, {HELP_STRUCTURE, "/MODIFY:description.txt", "restructure the table by a description: fields added, redefined, -dropped"}},
    {"delete:", 7, 7, WRITES, {{15, 0, "/DELETE:N1,N2-N3,all"}}, cmd_delete, {HELP_EDITING, "/DELETE:N1,N2-N3,all", "mark records of the view (counted from 1) as deleted"}},
    {"deleted", 7, 7, READS, {{6, 0, "/DELETED[+|-]"}}, cmd_deleted, {HELP_VIEWING, "/DELETED[+|-]", "DELETED- leaves deleted records out of the view, DELETED+ brings them back"}},
    {"sql2000", 7, 0, READS, {{22, 1, "/SQL2000"}}, cmd_sql2000, {HELP_EXPORT, "/SQL2000", "SQL output: logicals as 1 and 0, literals in apostrophes"}},
    {"quotes:", 7, 7, READS, {{27, 0, "/QUOTES:[single|double]"}}, cmd_quotes, {HELP_EXPORT, "/QUOTES:[single|double]", "the quote of SQL literals"}},
    {"encode:", 7, 7, WRITES, {{8, 0, "/ENCODE:password"}}, cmd_encode, {HELP_MAINTENANCE, "/ENCODE:password", "encipher the records of the table in place"}, SECRET},
    {"decode:", 7, 7, WRITES, {{8, 1, "/DECODE:password"}}, cmd_decode, {HELP_MAINTENANCE, "/DECODE:password", "decipher the records of the table in place"}, SECRET},
    {"recall:", 7, 7, WRITES, {{15, 1, "/RECALL:N1,N2-N3,all"}}, cmd_recall, {HELP_EDITING, "/RECALL:N1,N2-N3,all", "undelete records of the view"}},
    {"append", 6, 6, WRITES, {{13, 0, "/APPEND[:N|blank]"}}, cmd_append, {HELP_EDITING, "/APPEND[:N|blank]", "append N copies of the current record (with the FIELD values), or a blank one"}},
    {"cpzero", 6, 6, WRITES, {{3, 1, "/CPZERO"}}, cmd_cpzero, {HELP_MAINTENANCE, "/CPZERO[:N]", "set the code-page mark of the header (0 without a number)"}},
    {"update", 6, 0, WRITES, {{16, 1, "/UPDATE"}}, cmd_update, {HELP_EDITING, "/UPDATE", "apply the FIELD assignments to every record of the view (or of the RANGE)"}},
    {"browse", 6, 0, READS, {{11, 0, "/BROWSE"}}, cmd_browse, {HELP_VIEWING, "/BROWSE", "one line per record (the default)"}},
    {"fields", 6, 0, READS, {{11, 1, "/FIELDS"}}, cmd_fields, {HELP_VIEWING, "/FIELDS", "one line per field: name and value"}},
    {"struct", 6, 6, READS, {{28, 0, "/STRUCT:file.txt|file.dbf|file.sql|file.prg|file.fox"}}, cmd_struct, {HELP_STRUCTURE, "/STRUCT[:file.txt|.dbf|.sql|.prg|.fox]", "the structure as a report, a structure table, CREATE TABLE or xBase code"}},
    {"select:", 7, 7, READS, {{19, 0, "/SELECT:field1;field2;..."}}, cmd_select, {HELP_VIEWING, "/SELECT:field1;field2;...|*", "print (or write to the OUT target) the fields of every record of the view"}},
    {"filter:", 7, 7, READS, {{14, 0, "/FILTER:condition"}}, cmd_filter, {HELP_VIEWING, "/FILTER:condition", "the view: the records for which the condition holds (F: for short)"}},
    {"trunc:", 6, 6, WRITES, {{9, 0, "/TRUNC:N"}}, cmd_trunc, {HELP_EDITING, "/TRUNC:N", "cut the table to N records"}},
    {"field:", 6, 6, READS, {{25, 0, "/FIELD:field1=value;field2=value;..."}}, cmd_field, {HELP_EDITING, "/FIELD:field1=value;field2=value;...", "assignments for UPDATE and APPEND (L: for short)"}},
    {"range:", 6, 6, READS, {{13, 1, "/RANGE:N1,N2-N3,all"}}, cmd_range, {HELP_VIEWING, "/RANGE:N1,N2-N3,all", "positions of the view for SELECT, UPDATE, SUM and AVG; all: every position"}},
    {"order:", 6, 6, READS, {{18, 1, "/ORDER:field1;field2;..."}}, cmd_order, {HELP_VIEWING, "/ORDER:field1;field2;...", "the view in key order; the file stays as it is (O: for short)"}},
    {"escape:", 7, 7, READS, {{27, 1, "/ESCAPE:char"}}, cmd_escape, {HELP_EXPORT, "/ESCAPE:char", "SQL output: the character that escapes quotes instead of doubling them"}},
    {"check", 5, 0, WRITES, {{4, 0, "/CHECK"}}, cmd_check, {HELP_MAINTENANCE, "/CHECK", "write the repaired header of a damaged table (version, record count and length)"}},
    {"clear", 5, 0, READS, {{4, 1, "/CLEAR"}}, cmd_clear, {HELP_VIEWING, "/CLEAR", "drop the filter and the order: every record is in the view again"}},
    {"blank", 5, 0, READS, {{9, 1, "/BLANK"}}, cmd_blank, {HELP_EDITING, "/BLANK", "make the current record blank (for a following APPEND)"}},
    {"count", 5, 0, READS, {{10, 0, "/COUNT"}}, cmd_count, {HELP_VIEWING, "/COUNT", "print the number of records in the view"}},
    {"2ansi", 5, 0, READS, {{23, 0, "/2ANSI"}}, cmd_2ansi, {HELP_EXPORT, "/2ANSI", "convert every output value from OEM to ANSI"}},
    {"sort:", 5, 5, WRITES, {{18, 0, "/SORT:field1;field2;..."}}, cmd_sort, {HELP_MAINTENANCE, "/SORT:field1;field2;...", "rewrite the table in key order; the old file stays as .bak"}},
    {"make:", 5, 5, READS, {{14, 1, "/MAKE:filename.dbf"}}, cmd_make, {HELP_STRUCTURE, "/MAKE:filename.dbf", "an empty table of the same structure"}},
    {"calc:", 5, 5, READS, {{12, 1, "/CALC:condition"}}, cmd_calc, {HELP_VIEWING, "/CALC:expression", "print the value of an arithmetic expression"}},
    {"2oem", 4, 0, READS, {{23, 1, "/2OEM"}}, cmd_2oem, {HELP_EXPORT, "/2OEM", "convert every output value from ANSI to OEM"}},
    {"pack", 4, 4, WRITES, {{5, 0, "/PACK:[dbf|memo]"}}, cmd_pack, {HELP_MAINTENANCE, "/PACK[:dbf|memo]", "remove the deleted records and the memo blocks nobody uses"}},
    {"type", 4, 4, READS, {{22, 0, "/TYPE:db3|db4|fox|vfp|db7"}}, cmd_type, {HELP_STRUCTURE, "/TYPE:db3|db4|fox|vfp|smt|db7", "the kind of the tables OUT:file.dbf makes (TYPE alone: the source's)"}},
    {"trim", 4, 4, READS, {{17, 0, "/TRIM:left|right|all"}}, cmd_trim, {HELP_VIEWING, "/TRIM:left|right|all", "field texts without their leading and/or trailing blanks"}},
    {"desc", 4, 0, READS, {{2, 1, "/DESC"}}, cmd_desc, {HELP_VIEWING, "/DESC", "ORDER and SORT in descending order (ASC: ascending)"}},
    {"ansi", 4, 0, READS, {{1, 0, "/ANSI"}}, cmd_ansi, {HELP_EXPORT, "/ANSI", "the table's text is ANSI: converted to OEM on the screen (OEM: it is OEM)"}},
    {"case", 4, 4, READS, {{7, 0, "/CASE[+|-]"}}, cmd_case, {HELP_VIEWING, "/CASE[+|-]", "conditions, ORDER and SORT ignore letter case"}},
    {"name", 4, 4, READS, {{12, 0, "/NAME[+|-]"}}, cmd_name, {HELP_VIEWING, "/NAME[+|-]", "the table name after each record (SQL: the column names)"}},
    {"date", 4, 5, READS, {{16, 0, "/DATE:mdy|dmy|ymd|asis|char"}, {33, 0, "/DATE:iso"}}, cmd_date, {HELP_VIEWING, "/DATE:dmy|mdy|ymd|iso|asis|char", "how dates are shown; one character: the date separator"}},
    {"memo", 4, 5, READS, {{19, 1, "/MEMO[:text]"}}, cmd_memo, {HELP_VIEWING, "/MEMO[:text]", "MEMO:text shows memo texts instead of their markers"}},
    {"sum:", 3, 4, READS, {{20, 0, "/SUM:field1;field2;..."}}, cmd_sum, {HELP_VIEWING, "/SUM:field1;field2;...", "print the sums of numeric fields over the view (or the RANGE)"}},
    {"avg:", 3, 4, READS, {{20, 1, "/AVG:field1;field2;..."}}, cmd_avg, {HELP_VIEWING, "/AVG:field1;field2;...", "print the averages of numeric fields over the view (or the RANGE)"}},
    {"sql=", 3, 4, READS, {}, cmd_sql, {HELP_VIEWING, "/SQL=SELECT columns FROM t [WHERE ...] [ORDER BY ...]", "run one SELECT statement; computed columns as \"expression AS alias\""}},
    {"del", 3, 3, READS, {{6, 1, "/DEL[+|-]"}}, cmd_del, {HELP_VIEWING, "/DEL[+|-]", "show the deletion flag as the first column"}},
    {"bak", 3, 3, READS, {{21, 1, "/BAK[+|-]"}}, cmd_bak, {HELP_EDITING, "/BAK[+|-]", "keep the table as .bak before its first change"}},
    {"hdr", 3, 3, READS, {{17, 1, "/HDR[+|-]"}}, cmd_hdr, {HELP_VIEWING, "/HDR[+|-]", "a header line of field names"}},
    {"out", 3, 3, READS,
     {{29, 0, "/OUT:file.txt|file.dbf|file.sql|file.prg|file.htm|file.csv"},
      {34, 0, "/OUT:-.txt|-.sql|-.prg|-.htm|-.csv (standard output)"},
      {35, 0, "/OUT:file.jsonl|-.jsonl (JSON Lines)"}},
     cmd_out,
     {HELP_EXPORT, "/OUT:file.txt|.csv|.htm|.sql|.prg|.jsonl|.sqlite|.pgsql|.dbf",
      "where SELECT writes: a file of that kind (appended; .sqlite: a table of the database per table of the run);"
      " -.csv, -.jsonl, -.pgsql and the like: standard output; OUT alone: the screen"}},
    {"psw", 3, 3, READS, {{7, 1, "/PSW[:password]"}}, cmd_psw, {HELP_MAINTENANCE, "/PSW[:password]", "read and write an enciphered table as if it were plain (PSW alone: off)"}, SECRET},
    {"oem", 3, 0, READS, {{1, 1, "/OEM"}}, cmd_oem, {HELP_EXPORT, "/OEM", "the table's text is OEM (the default)"}},
    {"zap", 3, 0, WRITES, {{5, 1, "/ZAP"}}, cmd_zap, {HELP_EDITING, "/ZAP", "remove every record"}},
    {"asc", 3, 0, READS, {{2, 0, "/ASC"}}, cmd_asc, {HELP_VIEWING, "/ASC", "ORDER and SORT in ascending order (the default)"}},
    {"cdx", 3, 0, WRITES, {{3, 0, "/CDX"}}, cmd_cdx, {HELP_MAINTENANCE, "/CDX", "clear the header mark of a production index"}},
    {"cmp", 3, 3, READS, {{30, 0, "/CMP:file.dbf [/filter] [/order] /CMP[:[i][s][c]]"}}, cmd_cmp, {HELP_VIEWING, "/CMP:other.dbf ... /CMP[:[i][s][c]]", "compare the view with another table: differing values, [i] headers, [s] structures, [c] counts"}},
    {"s:", 2, 2, READS, {}, cmd_select, {}},
    {"f:", 2, 2, READS, {}, cmd_filter, {}},
    {"l:", 2, 2, READS, {}, cmd_field, {}},
    {"o:", 2, 2, READS, {}, cmd_order, {}},
    {"?", 1, 0, READS, {}, cmd_usage, {HELP_VIEWING, "/?", "print the short list of parameters (--help prints this one)"}},
    {"Normal=", 7, 7, READS, {}, cmd_normal_chars, {HELP_MAINTENANCE, "Normal=chars", "letters that have an upper-case partner, for CASE (with Uppercase=)"}},
    {"Lowercase=", 10, 10, READS, {}, cmd_lower_chars, {HELP_MAINTENANCE, "Lowercase=chars", "accepted and kept; nothing uses it"}},
    {"Uppercase=", 10, 10, READS, {}, cmd_upper_chars, {HELP_MAINTENANCE, "Uppercase=chars", "the upper-case partners of Normal=, position by position"}},
    {"TableOEM=", 9, 9, READS, {}, cmd_table_oem_chars, {HELP_MAINTENANCE, "TableOEM=chars", "OEM characters that the code-page conversions change (with TableAnsi=)"}},
    {"TableAnsi=", 10, 10, READS, {}, cmd_table_ansi_chars, {HELP_MAINTENANCE, "TableAnsi=chars", "their ANSI partners, position by position"}},
    // The keywords added after version 1.20. They stand after every row
    // above, so a parameter that one of those rows matches keeps its
    // meaning; only parameters that matched no row before reach them.
    {"utf8", 4, 4, READS, {{31, 0, "/UTF8[+|-]"}}, cmd_utf8, {HELP_EXPORT, "/UTF8[+|-]", "text output in UTF-8 from the table's code page"}},
    {"codepage:", 9, 9, READS, {{31, 1, "/CODEPAGE:number"}}, cmd_codepage, {HELP_EXPORT, "/CODEPAGE:number|name", "the table's code page (1252, 866, 936, 65001, GBK, UTF-8, ...); 0: from its mark"}},
    {"nulls", 5, 5, READS, {{32, 0, "/NULLS[+|-]"}}, cmd_nulls, {HELP_EXPORT, "/NULLS[+|-]", "blank values and Visual FoxPro nulls as NULL (SQL, CSV, HTML)"}},
    {"csvhdr", 6, 6, READS, {{32, 1, "/CSVHDR[+|-]"}}, cmd_csvhdr, {HELP_EXPORT, "/CSVHDR[+|-]", "a line of field names starts a CSV file"}},
    {"overwrite", 9, 0, READS, {{33, 1, "/OVERWRITE"}}, cmd_overwrite, {HELP_EXPORT, "/OVERWRITE", "the next OUT file starts empty"}},
    {"exact", 5, 5, READS, {{36, 0, "/EXACT[+|-]"}}, cmd_exact, {HELP_EXPORT, "/EXACT[+|-]", "texts whole: CSV keeps carriage returns, SQL the line breaks of memos"}},
};

// The rows of the keywords of version 1.20 come first, in their order.
constexpr size_t VERSION_1_20_ROWS = 68;
// Checks the number of rows only. Moving a row, or inserting one among the first 68, still
// compiles, so new keywords have to be added at the end by hand to keep older parameters matching
// as before.
static_assert(std::size(KEYWORDS) >= VERSION_1_20_ROWS, "the keywords of version 1.20 keep their 68 rows");

}  // namespace

// Looks a parameter up without running anything, so a caller can learn beforehand whether it
// writes or holds a password. The parameter must not be null and comes without its leading slash,
// since the keywords have none. The result's rest points into the parameter and is valid only as
// long as that text is.
DispatchMatch cli_dispatch_match(const char* parameter) {
    DispatchMatch m;
    size_t length = std::strlen(parameter);
    for (size_t i = 0; i < std::size(KEYWORDS); ++i) {
        const Keyword& k = KEYWORDS[i];
        // Longer keywords must stand before those that begin them. "DELETED-" fails on "delete:"
        // at the seventh character and matches "deleted"; "DEL+" is too short for both and goes on
        // to "del". If "del" stood first, it would take all of them, and "DELETE:3" would arrive
        // as the rest "ETE:3". An empty parameter matches no row.
        if (length < k.compared || strncasecmp(parameter, k.keyword, k.compared) != 0) continue;
        // Counted from 1, so that 0 can stand for no match; cli_dispatch subtracts the 1 again to
        // index the table.
        m.row = static_cast<int>(i) + 1;
        m.keyword = k.keyword;
        // A parameter that ends at or before the skipped separator gives its own terminating zero,
        // an empty rest, instead of a pointer past the end. "SUM" has length 3 and rest_after 4,
        // so the rest is parameter + 3; "SUM:A" has length 5, so it is parameter + 4, "A".
        m.rest = length > k.rest_after ? parameter + k.rest_after : parameter + length;
        m.writes = k.access == WRITES;
        m.secret = k.secret;
        return m;
    }
    // No row matched. A parameter that starts with "+" also ends here, as no keyword begins with
    // that character; cli_dispatch handles it itself.
    return m;
}

namespace {

// The command's name in messages: its keyword with a capital first letter,
// without the separator that ends it ("Pack", "Delete").
std::string command_name(const char* keyword) {
    // Being empty also tells the loop below that it is at the first character.
    std::string n;
    // Stops at the separator, so "sql=" becomes "Sql" and "TableOEM=" becomes "TableOEM".
    for (const char* p = keyword; *p && *p != ':' && *p != '='; ++p)
        n += static_cast<char>(n.empty() && *p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    // Only a first letter from a to z is changed: "2ansi" stays "2ansi" and "?" stays "?".
    return n;
}

}  // namespace

// Runs one parameter on the session. Commands that only set an option or a view go through the
// same locking and flushing as those that change records. Without a table in the session the
// handler still runs, just without a lock, so handlers must cope with a null table.
void cli_dispatch(Session& session, const char* parameter) {
    DispatchMatch m = cli_dispatch_match(parameter);
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // typed.
    if (m.row <= 0 && parameter[0] != '+') {
        session.refuse("Unknown function: [%s].\n", parameter);
        return;
    }
    // Built before locking, so nothing comes between a failed table_lock and the reading of errno
    // below.
    const std::string name = m.row > 0 ? command_name(m.keyword) : std::string("+");
    const bool writing = m.row > 0 ? m.writes : true;  // "+": append from another table
    Table* t = session.table;
    // Locking is tried only on a table with an open file.
    if (t && t->dbf_fd > 0 && !table_lock(t, writing)) {
        // Another run holds the table for longer than the wait: the command
        // does not run, and the run ends with status 2.
        const std::string why = errno == EAGAIN ? "the table is locked by another program" : std::strerror(errno);
        // Both branches report that the command did not run and differ only in the kind of report.
        // Returning here leaves the table as it was: no handler, no flush, and no unlock of a lock
        // that was not obtained.
        if (writing)
            io_report_write_refusal(session.engine, t->name, name.c_str(), why + "; the command was not run");
        else
            io_report_not_run(session.engine, t->name, name.c_str(), why);
        return;
    }
    // Placed after the last early return, so it is reached only when a handler is about to run,
    // and before that handler can report anything.
    io_report_mark(session.engine);
    if (m.row > 0)
        KEYWORDS[m.row - 1].handler(session, m.rest);
    else
        cmd_append_from(session, parameter + 1);
    // The session's table is read again because t may be the table that the handler has replaced.
    // A command that leaves no table in the session skips all the steps below.
    if (Table* after = session.table) {  // SORT and MODIFY put another table in place
        record_flush(after);  // batched writes reach the file while the lock is held
        // Comes after the flush, so that writes still held back until then have been tried when
        // failures are reported.
        table_report_write_failure(session.engine, after, name.c_str());
        // A memo file opened by the command stays open only for its length.
        memo_close(after);
        // Must stay last: once the lock is gone another program may change the file, so nothing
        // that touches the table belongs after this.
        table_unlock(after);
    }
}

// Sorts the usage entries of all rows into numbered lines, then joins the two halves of each line
// with tabs. The result holds the lines without line breaks.
std::vector<std::string> cli_usage_lines() {
    std::vector<std::array<const char*, 2>> entries;
    for (const Keyword& k : KEYWORDS)
        for (const UsageEntry& u : k.usage) {
            // An unused place of the array; without this test, line - 1 below would be a negative
            // index.
            if (!u.line) continue;
            if (entries.size() < u.line) entries.resize(u.line);
            // Two entries with the same line and column would silently replace one another, the
            // later row winning, so each pair of numbers may be used once.
            entries[u.line - 1][u.column] = u.text;
        }
    std::vector<std::string> lines;
    // A number that no row uses still gives a line, holding just the leading tab.
    for (const auto& e : entries) {
        std::string line = "\t";
        if (e[0]) line += e[0];
        if (e[1]) {
            // Tabs up to column 40, the fifth tab stop (a stop every 8 columns).
            const size_t end = 8 + line.size() - 1;
            // Each tab moves to the next multiple of 8, so 5 - end / 8 tabs reach column 40. For
            // "/ASC" the line has 5 characters, end is 8 + 5 - 1 = 12, and 5 - 1 = 4 tabs go
            // through 16, 24 and 32 to 40. A first half that already reaches column 40 gets one
            // tab, which keeps the entries apart. Without a first half, end is 8 and 4 tabs do it.
            line.append(end < 40 ? 5 - end / 8 : 1, '\t');
            line += e[1];
        }
        lines.push_back(line);
    }
    return lines;
}

// Collects the help of the rows in table order, not gathered by group, so lines of different
// groups are mixed in the result. The short forms s:, f:, l: and o: have an empty help and are
// left out.
std::vector<KeywordHelp> cli_keyword_help() {
    std::vector<KeywordHelp> help;
    for (const Keyword& k : KEYWORDS)
        if (k.help.group != HELP_NONE) help.push_back(k.help);
    return help;
}
