#include "cli/dispatch.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "cli/driver.h"
#include "cli/options.h"
#include "commands/append.h"
#include "commands/assign.h"
#include "commands/cipher.h"
#include "commands/codepage.h"
#include "commands/sort.h"
#include "text/codepage.h"
#include "commands/dedupe.h"
#include "commands/edit.h"
#include "commands/range.h"
#include "commands/structure.h"
#include "text/utf8.h"
#include "expr/cond.h"
#include "expr/expr.h"
#include "expr/sql.h"
#include "report/aggregate.h"
#include "report/compare.h"
#include "report/output.h"
#include "report/structexport.h"
#include "table/create.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "view/order.h"
#include "table/record.h"
#include "table/table.h"

namespace {

// The switch rule: "+" or the end of the parameter after the keyword turns a
// switch on, anything else turns it off.
int switch_value(const char* parameter, size_t keyword_length) {
    char c = std::strlen(parameter) > keyword_length ? parameter[keyword_length] : '\0';
    return c == '+' || c == '\0';
}

struct Keyword {
    const char* keyword;
    unsigned char compared;   // leading characters compared, case ignored
    unsigned char rest_after; // the rest starts after this many characters
    void (*action)(const char* parameter, const char* rest);
};

// Per-table switches change the current table; without one (a parameter
// dispatched outside the table loop) they have nothing to change.
TableSettings& settings() {
    static TableSettings none;
    if (!current_table) {
        none = TableSettings();
        return none;
    }
    return current_table->settings;
}

// The keyword table, in matching order. The first row whose keyword matches
// the first `compared` characters of the parameter decides.
const Keyword KEYWORDS[] = {
    {"ignorequotes", 12, 0, [](const char*, const char*) { run_options.condition_quotes[0] = run_options.condition_quotes[1] = 0; }},
    {"oem2ansi", 8, 0, [](const char*, const char*) { codepage_rewrite_table(1); }},
    {"ansi2oem", 8, 0, [](const char*, const char*) { codepage_rewrite_table(0); }},
    {"deldupes", 8, 8, [](const char*, const char* r) { dedupe_table(r); }},
    {"version", 7, 0, [](const char*, const char*) { cli_print_version(); }},
    {"verbose", 7, 0, [](const char*, const char*) { run_options.verbose = 1; }},
    {"modify:", 7, 7, [](const char*, const char* r) { structure_read_description(r, 0, nullptr); }},
    {"delete:", 7, 7, [](const char*, const char* r) { edit_delete(r); }},
    {"deleted", 7, 7, [](const char*, const char* r) { filter_set_deleted(r); }},
    {"sql2000", 7, 0, [](const char*, const char*) { run_options.sql2000 = 1; run_options.quote_char = '\''; }},
    {"quotes:", 7, 7, [](const char*, const char* r) { output_set_quotes(r); }},
    {"encode:", 7, 7, [](const char*, const char* r) { cipher_convert_table(r, 1); }},
    {"decode:", 7, 7, [](const char*, const char* r) { cipher_convert_table(r, 0); }},
    {"recall:", 7, 7, [](const char*, const char* r) { edit_recall(r); }},
    {"append", 6, 6, [](const char*, const char* r) { edit_append(r); }},
    {"cpzero", 6, 6, [](const char*, const char* r) { edit_cpzero(r); }},
    {"update", 6, 0, [](const char*, const char*) { edit_update(); }},
    {"browse", 6, 0, [](const char*, const char*) { settings().layout_fields = 0; }},
    {"fields", 6, 0, [](const char*, const char*) { settings().layout_fields = 1; }},
    {"struct", 6, 6, [](const char*, const char* r) { structure_export(r); }},
    {"select:", 7, 7, [](const char*, const char* r) { output_select(r); }},
    {"filter:", 7, 7, [](const char*, const char* r) { filter_set(r); }},
    {"trunc:", 6, 6, [](const char*, const char* r) { edit_trunc(r); }},
    {"field:", 6, 6, [](const char*, const char* r) { edit_field(r); }},
    {"range:", 6, 6, [](const char*, const char* r) { range_command(r); }},
    {"order:", 6, 6, [](const char*, const char* r) { order_command(r); }},
    {"escape:", 7, 7, [](const char*, const char* r) { run_options.escape_char = r[0]; }},
    {"check", 5, 0, [](const char*, const char*) { edit_check(); }},
    {"clear", 5, 0, [](const char*, const char*) { clear_command(); }},
    {"blank", 5, 0, [](const char*, const char*) { edit_blank(); }},
    {"count", 5, 0, [](const char*, const char*) { aggregate_count(); }},
    {"2ansi", 5, 0, [](const char*, const char*) { run_options.output_codepage = 1; }},
    {"sort:", 5, 5, [](const char*, const char* r) { sort_command(r); }},
    {"make:", 5, 5, [](const char*, const char* r) { make_command(r); }},
    {"calc:", 5, 5, [](const char*, const char* r) { expr_calc(r); }},
    {"2oem", 4, 0, [](const char*, const char*) { run_options.output_codepage = 2; }},
    {"pack", 4, 4, [](const char*, const char* r) { edit_pack(r); }},
    {"type", 4, 4, [](const char*, const char* r) { type_command(r); }},
    {"trim", 4, 4, [](const char*, const char* r) { edit_trim(r); }},
    {"desc", 4, 0, [](const char*, const char*) { settings().descending = 1; }},
    {"ansi", 4, 0, [](const char*, const char*) { settings().is_ansi = 1; }},
    {"case", 4, 0, [](const char* p, const char*) { settings().case_insensitive = switch_value(p, 4); }},
    {"name", 4, 0, [](const char* p, const char*) { run_options.show_name = switch_value(p, 4); }},
    {"date", 4, 5, [](const char*, const char* r) { edit_date(r); }},
    {"memo", 4, 5, [](const char*, const char* r) { run_options.memo_as_text = strcasecmp(r, "text") == 0; }},
    {"sum:", 3, 4, [](const char*, const char* r) { aggregate_sum_avg(r, AGGREGATE_SUM); }},
    {"avg:", 3, 4, [](const char*, const char* r) { aggregate_sum_avg(r, AGGREGATE_AVG); }},
    {"sql=", 3, 4, [](const char*, const char* r) { sql_execute(r); }},
    {"del", 3, 0, [](const char* p, const char*) { run_options.show_delete_flag = switch_value(p, 3); }},
    {"bak", 3, 0, [](const char* p, const char*) { settings().make_backup = switch_value(p, 3); }},
    {"hdr", 3, 0, [](const char* p, const char*) { run_options.show_header = switch_value(p, 3); }},
    {"out", 3, 3, [](const char*, const char* r) { output_set_target(r); }},
    {"psw", 3, 3, [](const char*, const char* r) { cipher_password(r); }},
    {"oem", 3, 0, [](const char*, const char*) { settings().is_ansi = 0; }},
    {"zap", 3, 0, [](const char*, const char*) { edit_zap(); }},
    {"asc", 3, 0, [](const char*, const char*) { settings().descending = 0; }},
    {"cdx", 3, 0, [](const char*, const char*) { edit_cdx(); }},
    {"cmp", 3, 3, [](const char*, const char* r) { compare_tables(r); }},
    {"s:", 2, 2, [](const char*, const char* r) { output_select(r); }},
    {"f:", 2, 2, [](const char*, const char* r) { filter_set(r); }},
    {"l:", 2, 2, [](const char*, const char* r) { edit_field(r); }},
    {"o:", 2, 2, [](const char*, const char* r) { order_command(r); }},
    {"?", 1, 0, [](const char*, const char*) { cli_print_usage(); }},
    {"Normal=", 7, 7, [](const char*, const char* r) { codepage_store_chars(r, run_options.normal_chars); }},
    {"Lowercase=", 10, 10, [](const char*, const char* r) { codepage_store_chars(r, run_options.lower_chars); }},
    {"Uppercase=", 10, 10, [](const char*, const char* r) { codepage_store_chars(r, run_options.upper_chars); }},
    {"TableOEM=", 9, 9, [](const char*, const char* r) { codepage_store_chars(r, run_options.table_oem_chars); }},
    {"TableAnsi=", 10, 10, [](const char*, const char* r) { codepage_store_chars(r, run_options.table_ansi_chars); }},
    // Additions. They stand after every row above, so a parameter that one
    // of those rows matches keeps its meaning; only parameters that matched
    // no row before reach them.
    {"utf8", 4, 0, [](const char* p, const char*) { run_options.utf8 = switch_value(p, 4); }},
    {"codepage:", 9, 9, [](const char*, const char* r) { codepage_set(r); }},
    {"nulls", 5, 0, [](const char* p, const char*) { run_options.nulls = switch_value(p, 5); }},
    {"csvhdr", 6, 0, [](const char* p, const char*) { run_options.csv_header = switch_value(p, 6); }},
    {"overwrite", 9, 0, [](const char*, const char*) { run_options.overwrite_next = 1; }},
    {"exact", 5, 0, [](const char* p, const char*) { run_options.exact = switch_value(p, 5); }},
};

// The rows of the original table come first, in their order.
constexpr size_t ORIGINAL_ROWS = 68;
static_assert(sizeof(KEYWORDS) / sizeof(KEYWORDS[0]) >= ORIGINAL_ROWS, "the keyword table keeps its 68 rows");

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

// Commands that change the current table (or replace it): they hold an
// exclusive lock on it while they run; every other command a shared one.
const char* const WRITING_KEYWORDS[] = {"oem2ansi", "ansi2oem", "deldupes", "modify:", "delete:", "encode:",
                                        "decode:",  "recall:",  "append",   "cpzero",  "update",  "trunc:",
                                        "check",    "sort:",    "pack",     "zap",     "cdx"};

bool is_writing(const char* keyword) {
    for (const char* w : WRITING_KEYWORDS)
        if (std::strcmp(w, keyword) == 0) return true;
    return false;
}

// The command's name in messages: its keyword with a capital first letter,
// without the separator that ends it ("Pack", "Delete").
std::string command_name(const char* keyword) {
    std::string n;
    for (const char* p = keyword; *p && *p != ':' && *p != '='; ++p)
        n += static_cast<char>(n.empty() && *p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    return n;
}

}  // namespace

void cli_dispatch(const char* parameter) {
    DispatchMatch m = cli_dispatch_match(parameter);
    if (m.row <= 0 && parameter[0] != '+') {
        std::printf("Unknown function: [%s].\n", parameter);
        return;
    }
    const std::string name = m.row > 0 ? command_name(m.keyword) : std::string("+");
    const bool writing = m.row > 0 ? is_writing(m.keyword) : true;  // "+": append from another table
    Table* t = current_table;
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
        KEYWORDS[m.row - 1].action(parameter, m.rest);
    else
        append_from(parameter + 1);
    if (current_table) {
        record_flush(current_table);  // batched writes reach the file while the lock is held
        table_report_write_failure(current_table, name.c_str());
        // A memo file opened by the command stays open only for its length.
        memo_close(current_table);
        table_unlock(current_table);
    }
}
