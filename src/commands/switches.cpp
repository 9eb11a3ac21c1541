/*
 * Parameter handlers that store one choice for the code that runs later; they produce no output
 * themselves. Choices for the whole run go into the session's options, while settings of a table
 * go through set_table into the table being processed. Parameters that write the same member, such
 * as BROWSE and FIELDS, override one another, so the last one given counts.
 */
#include "commands/switches.h"

#include <strings.h>

#include "table/table.h"
#include "text/codepage.h"

namespace {

// The switch rule on the text after the keyword.
int switch_value(const char* rest) { return rest[0] == '+' || rest[0] == '\0'; }

// The pointer to member lets one function write any int member of TableSettings. Only s.table is
// touched; s.compare_table keeps its own value.
void set_table(Session& s, int TableSettings::*setting, int value) {
    if (s.table) s.table->settings.*setting = value;
}

}  // namespace

// Both characters are cleared before give_quotes runs, because it is handed only the table and no
// characters.
void cmd_ignorequotes(Session& s, const char*) {
    s.options.condition_quotes[0] = s.options.condition_quotes[1] = 0;
    for (Table* t : {s.table, s.compare_table})
        if (t) s.give_quotes(t);
}

void cmd_verbose(Session& s, const char*) { s.options.verbose = 1; }

// Replaces any quote_char set before it.
void cmd_sql2000(Session& s, const char*) {
    s.options.sql2000 = 1;
    s.options.quote_char = '\'';
}

// With nothing after the keyword this stores '\0'.
void cmd_escape(Session& s, const char* rest) { s.options.escape_char = rest[0]; }

void cmd_2ansi(Session& s, const char*) { s.options.output_codepage = 1; }

void cmd_2oem(Session& s, const char*) { s.options.output_codepage = 2; }

void cmd_name(Session& s, const char* rest) { s.options.show_name = switch_value(rest); }

// Only the whole word "text", in any case, gives 1; "texts" gives 0. memo_given tells a 0 chosen
// here from one never set.
void cmd_memo(Session& s, const char* rest) {
    s.options.memo_as_text = strcasecmp(rest, "text") == 0;
    s.options.memo_given = 1;
}

void cmd_del(Session& s, const char* rest) { s.options.show_delete_flag = switch_value(rest); }

void cmd_hdr(Session& s, const char* rest) { s.options.show_header = switch_value(rest); }

void cmd_utf8(Session& s, const char* rest) { s.options.utf8 = switch_value(rest); }

void cmd_nulls(Session& s, const char* rest) { s.options.nulls = switch_value(rest); }

void cmd_csvhdr(Session& s, const char* rest) { s.options.csv_header = switch_value(rest); }

void cmd_overwrite(Session& s, const char*) { s.options.overwrite_next = 1; }

void cmd_exact(Session& s, const char* rest) { s.options.exact = switch_value(rest); }

void cmd_browse(Session& s, const char*) { set_table(s, &TableSettings::layout_fields, 0); }

void cmd_fields(Session& s, const char*) { set_table(s, &TableSettings::layout_fields, 1); }

void cmd_desc(Session& s, const char*) { set_table(s, &TableSettings::descending, 1); }

void cmd_asc(Session& s, const char*) { set_table(s, &TableSettings::descending, 0); }

// append_field in expr/cond.cpp reads is_ansi to decide whether text values are translated to OEM.
void cmd_ansi(Session& s, const char*) { set_table(s, &TableSettings::is_ansi, 1); }

void cmd_oem(Session& s, const char*) { set_table(s, &TableSettings::is_ansi, 0); }

void cmd_case(Session& s, const char* rest) { set_table(s, &TableSettings::case_insensitive, switch_value(rest)); }

void cmd_bak(Session& s, const char* rest) { set_table(s, &TableSettings::make_backup, switch_value(rest)); }

void cmd_normal_chars(Session& s, const char* rest) { codepage_store_chars(rest, s.options.normal_chars); }

void cmd_lower_chars(Session& s, const char* rest) { codepage_store_chars(rest, s.options.lower_chars); }

void cmd_upper_chars(Session& s, const char* rest) { codepage_store_chars(rest, s.options.upper_chars); }

void cmd_table_oem_chars(Session& s, const char* rest) { codepage_store_chars(rest, s.options.table_oem_chars); }

void cmd_table_ansi_chars(Session& s, const char* rest) { codepage_store_chars(rest, s.options.table_ansi_chars); }
