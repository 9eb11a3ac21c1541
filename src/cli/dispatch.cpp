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
    unsigned char column;  // 0 or 1
    const char* text;
};

enum Access : bool { READS = false, WRITES = true };

struct Keyword {
    const char* keyword;
    unsigned char compared;    // leading characters compared, case ignored
    unsigned char rest_after;  // the rest starts after this many characters
    // A command that changes the table being processed (or replaces it)
    // holds an exclusive lock on it while it runs; every other one a shared one.
    Access access;
    UsageEntry usage[3];
    CommandHandler handler;
};

void cmd_version(Session&, const char*) { cli_print_version(); }

void cmd_usage(Session&, const char*) { cli_print_usage(); }

// The keyword table, in matching order. The first row whose keyword matches
// the first `compared` characters of the parameter decides. A switch's rest
// starts right after its keyword, where its "+" or "-" stands.
const Keyword KEYWORDS[] = {
    // The keywords of version 1.20.
    {"ignorequotes", 12, 12, READS, {{26, 0, "/IGNOREQUOTES"}}, cmd_ignorequotes},
    {"oem2ansi", 8, 0, WRITES, {{24, 0, "/OEM2ANSI"}}, cmd_oem2ansi},
    {"ansi2oem", 8, 0, WRITES, {{24, 1, "/ANSI2OEM"}}, cmd_ansi2oem},
    {"deldupes", 8, 8, WRITES, {{26, 1, "/DELDUPES"}}, cmd_deldupes},
    {"version", 7, 0, READS, {{10, 1, "/VERSION"}}, cmd_version},
    {"verbose", 7, 0, READS, {{21, 0, "/VERBOSE"}}, cmd_verbose},
    {"modify:", 7, 7, WRITES, {}, cmd_modify},
    {"delete:", 7, 7, WRITES, {{15, 0, "/DELETE:N1,N2-N3,all"}}, cmd_delete},
    {"deleted", 7, 7, READS, {{6, 0, "/DELETED[+|-]"}}, cmd_deleted},
    {"sql2000", 7, 0, READS, {{22, 1, "/SQL2000"}}, cmd_sql2000},
    {"quotes:", 7, 7, READS, {{27, 0, "/QUOTES:[single|double]"}}, cmd_quotes},
    {"encode:", 7, 7, WRITES, {{8, 0, "/ENCODE:password"}}, cmd_encode},
    {"decode:", 7, 7, WRITES, {{8, 1, "/DECODE:password"}}, cmd_decode},
    {"recall:", 7, 7, WRITES, {{15, 1, "/RECALL:N1,N2-N3,all"}}, cmd_recall},
    {"append", 6, 6, WRITES, {{13, 0, "/APPEND[:N|blank]"}}, cmd_append},
    {"cpzero", 6, 6, WRITES, {{3, 1, "/CPZERO"}}, cmd_cpzero},
    {"update", 6, 0, WRITES, {{16, 1, "/UPDATE"}}, cmd_update},
    {"browse", 6, 0, READS, {{11, 0, "/BROWSE"}}, cmd_browse},
    {"fields", 6, 0, READS, {{11, 1, "/FIELDS"}}, cmd_fields},
    {"struct", 6, 6, READS, {{28, 0, "/STRUCT:file.txt|file.dbf|file.sql|file.prg|file.fox"}}, cmd_struct},
    {"select:", 7, 7, READS, {{19, 0, "/SELECT:field1;field2;..."}}, cmd_select},
    {"filter:", 7, 7, READS, {{14, 0, "/FILTER:condition"}}, cmd_filter},
    {"trunc:", 6, 6, WRITES, {{9, 0, "/TRUNC:N"}}, cmd_trunc},
    {"field:", 6, 6, READS, {{25, 0, "/FIELD:field1=value;field2=value;..."}}, cmd_field},
    {"range:", 6, 6, READS, {{13, 1, "/RANGE:N1,N2-N3,all"}}, cmd_range},
    {"order:", 6, 6, READS, {{18, 1, "/ORDER:field1;field2;..."}}, cmd_order},
    {"escape:", 7, 7, READS, {{27, 1, "/ESCAPE:char"}}, cmd_escape},
    {"check", 5, 0, WRITES, {{4, 0, "/CHECK"}}, cmd_check},
    {"clear", 5, 0, READS, {{4, 1, "/CLEAR"}}, cmd_clear},
    {"blank", 5, 0, READS, {{9, 1, "/BLANK"}}, cmd_blank},
    {"count", 5, 0, READS, {{10, 0, "/COUNT"}}, cmd_count},
    {"2ansi", 5, 0, READS, {{23, 0, "/2ANSI"}}, cmd_2ansi},
    {"sort:", 5, 5, WRITES, {{18, 0, "/SORT:field1;field2;..."}}, cmd_sort},
    {"make:", 5, 5, READS, {{14, 1, "/MAKE:filename.dbf"}}, cmd_make},
    {"calc:", 5, 5, READS, {{12, 1, "/CALC:condition"}}, cmd_calc},
    {"2oem", 4, 0, READS, {{23, 1, "/2OEM"}}, cmd_2oem},
    {"pack", 4, 4, WRITES, {{5, 0, "/PACK:[dbf|memo]"}}, cmd_pack},
    {"type", 4, 4, READS, {{22, 0, "/TYPE:db3|db4|fox|vfp|db7"}}, cmd_type},
    {"trim", 4, 4, READS, {{17, 0, "/TRIM:left|right|all"}}, cmd_trim},
    {"desc", 4, 0, READS, {{2, 1, "/DESC"}}, cmd_desc},
    {"ansi", 4, 0, READS, {{1, 0, "/ANSI"}}, cmd_ansi},
    {"case", 4, 4, READS, {{7, 0, "/CASE[+|-]"}}, cmd_case},
    {"name", 4, 4, READS, {{12, 0, "/NAME[+|-]"}}, cmd_name},
    {"date", 4, 5, READS, {{16, 0, "/DATE:mdy|dmy|ymd|asis|char"}, {33, 0, "/DATE:iso"}}, cmd_date},
    {"memo", 4, 5, READS, {{19, 1, "/MEMO[:text]"}}, cmd_memo},
    {"sum:", 3, 4, READS, {{20, 0, "/SUM:field1;field2;..."}}, cmd_sum},
    {"avg:", 3, 4, READS, {{20, 1, "/AVG:field1;field2;..."}}, cmd_avg},
    {"sql=", 3, 4, READS, {}, cmd_sql},
    {"del", 3, 3, READS, {{6, 1, "/DEL[+|-]"}}, cmd_del},
    {"bak", 3, 3, READS, {{21, 1, "/BAK[+|-]"}}, cmd_bak},
    {"hdr", 3, 3, READS, {{17, 1, "/HDR[+|-]"}}, cmd_hdr},
    {"out", 3, 3, READS,
     {{29, 0, "/OUT:file.txt|file.dbf|file.sql|file.prg|file.htm|file.csv"},
      {34, 0, "/OUT:-.txt|-.sql|-.prg|-.htm|-.csv (standard output)"},
      {35, 0, "/OUT:file.jsonl|-.jsonl (JSON Lines)"}},
     cmd_out},
    {"psw", 3, 3, READS, {{7, 1, "/PSW[:password]"}}, cmd_psw},
    {"oem", 3, 0, READS, {{1, 1, "/OEM"}}, cmd_oem},
    {"zap", 3, 0, WRITES, {{5, 1, "/ZAP"}}, cmd_zap},
    {"asc", 3, 0, READS, {{2, 0, "/ASC"}}, cmd_asc},
    {"cdx", 3, 0, WRITES, {{3, 0, "/CDX"}}, cmd_cdx},
    {"cmp", 3, 3, READS, {{30, 0, "/CMP:file.dbf [/filter] [/order] /CMP[:[i][s][c]]"}}, cmd_cmp},
    {"s:", 2, 2, READS, {}, cmd_select},
    {"f:", 2, 2, READS, {}, cmd_filter},
    {"l:", 2, 2, READS, {}, cmd_field},
    {"o:", 2, 2, READS, {}, cmd_order},
    {"?", 1, 0, READS, {}, cmd_usage},
    {"Normal=", 7, 7, READS, {}, cmd_normal_chars},
    {"Lowercase=", 10, 10, READS, {}, cmd_lower_chars},
    {"Uppercase=", 10, 10, READS, {}, cmd_upper_chars},
    {"TableOEM=", 9, 9, READS, {}, cmd_table_oem_chars},
    {"TableAnsi=", 10, 10, READS, {}, cmd_table_ansi_chars},
    // The keywords added after version 1.20. They stand after every row
    // above, so a parameter that one of those rows matches keeps its
    // meaning; only parameters that matched no row before reach them.
    {"utf8", 4, 4, READS, {{31, 0, "/UTF8[+|-]"}}, cmd_utf8},
    {"codepage:", 9, 9, READS, {{31, 1, "/CODEPAGE:number"}}, cmd_codepage},
    {"nulls", 5, 5, READS, {{32, 0, "/NULLS[+|-]"}}, cmd_nulls},
    {"csvhdr", 6, 6, READS, {{32, 1, "/CSVHDR[+|-]"}}, cmd_csvhdr},
    {"overwrite", 9, 0, READS, {{33, 1, "/OVERWRITE"}}, cmd_overwrite},
    {"exact", 5, 5, READS, {{36, 0, "/EXACT[+|-]"}}, cmd_exact},
};

// The rows of the keywords of version 1.20 come first, in their order.
constexpr size_t VERSION_1_20_ROWS = 68;
static_assert(std::size(KEYWORDS) >= VERSION_1_20_ROWS, "the keywords of version 1.20 keep their 68 rows");

}  // namespace

DispatchMatch cli_dispatch_match(const char* parameter) {
    DispatchMatch m;
    size_t length = std::strlen(parameter);
    for (size_t i = 0; i < std::size(KEYWORDS); ++i) {
        const Keyword& k = KEYWORDS[i];
        if (length < k.compared || strncasecmp(parameter, k.keyword, k.compared) != 0) continue;
        m.row = static_cast<int>(i) + 1;
        m.keyword = k.keyword;
        m.rest = length > k.rest_after ? parameter + k.rest_after : parameter + length;
        return m;
    }
    return m;
}

namespace {

// The command's name in messages: its keyword with a capital first letter,
// without the separator that ends it ("Pack", "Delete").
std::string command_name(const char* keyword) {
    std::string n;
    for (const char* p = keyword; *p && *p != ':' && *p != '='; ++p)
        n += static_cast<char>(n.empty() && *p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    return n;
}

}  // namespace

void cli_dispatch(Session& session, const char* parameter) {
    DispatchMatch m = cli_dispatch_match(parameter);
    if (m.row <= 0 && parameter[0] != '+') {
        session.refuse("Unknown function: [%s].\n", parameter);
        return;
    }
    const std::string name = m.row > 0 ? command_name(m.keyword) : std::string("+");
    const bool writing = m.row > 0 ? KEYWORDS[m.row - 1].access == WRITES : true;  // "+": append from another table
    Table* t = session.table;
    if (t && t->dbf_fd > 0 && !table_lock(t, writing)) {
        // Another run holds the table for longer than the wait: the command
        // does not run, and the run ends with status 2.
        const std::string why = errno == EAGAIN ? "the table is locked by another program" : std::strerror(errno);
        if (writing)
            io_report_write_refusal(t->name, name.c_str(), why + "; the command was not run");
        else
            io_report_not_run(t->name, name.c_str(), why);
        return;
    }
    io_report_mark();
    if (m.row > 0)
        KEYWORDS[m.row - 1].handler(session, m.rest);
    else
        cmd_append_from(session, parameter + 1);
    if (Table* after = session.table) {  // SORT and MODIFY put another table in place
        record_flush(after);  // batched writes reach the file while the lock is held
        table_report_write_failure(after, name.c_str());
        // A memo file opened by the command stays open only for its length.
        memo_close(after);
        table_unlock(after);
    }
}

std::vector<std::string> cli_usage_lines() {
    std::vector<std::array<const char*, 2>> entries;
    for (const Keyword& k : KEYWORDS)
        for (const UsageEntry& u : k.usage) {
            if (!u.line) continue;
            if (entries.size() < u.line) entries.resize(u.line);
            entries[u.line - 1][u.column] = u.text;
        }
    std::vector<std::string> lines;
    for (const auto& e : entries) {
        std::string line = "\t";
        if (e[0]) line += e[0];
        if (e[1]) {
            // Tabs up to column 40, the fifth tab stop (a stop every 8 columns).
            const size_t end = 8 + line.size() - 1;
            line.append(end < 40 ? 5 - end / 8 : 1, '\t');
            line += e[1];
        }
        lines.push_back(line);
    }
    return lines;
}
