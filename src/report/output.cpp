/*
 * Carries the OUT, QUOTES and SELECT commands from the run's options to the output code.
 * output_context lasts for the whole run, so a target set by one command is there for a later
 * output_select, which builds its settings afresh from run_options each time.
 */
#include "report/output.h"

#include <strings.h>

#include "cli/options.h"

OutputContext output_context;

OutputSettings output_settings() {
    OutputSettings s;
    s.show_delete_flag = run_options.show_delete_flag != 0;
    s.show_name = run_options.show_name != 0;
    s.show_header = run_options.show_header != 0;
    s.memo_as_text = run_options.memo_as_text != 0;
    s.sql2000 = run_options.sql2000 != 0;
    s.utf8 = run_options.utf8 != 0;
    s.nulls = run_options.nulls != 0;
    s.csv_header = run_options.csv_header != 0;
    s.exact = run_options.exact != 0;
    s.quote_char = run_options.quote_char;
    s.escape_char = run_options.escape_char;
    s.output_codepage = run_options.output_codepage;
    s.target_kind = run_options.target_kind;
    // Points into run_options instead of copying, so the settings see later changes to the list;
    // null stands for no range.
    s.range = run_options.has_range ? &run_options.range_list : nullptr;
    s.threads = run_options.threads;
    return s;
}

void output_set_target(const char* rest) {
    trace_enter("Out");
    // When the overload returns false, trace_leave is not called.
    if (output_set_target(output_context, rest, run_options.overwrite_next)) trace_leave("Out");
}

void output_set_quotes(const char* rest) {
    trace_enter("SetQuotes");
    if (strcasecmp(rest, "single") == 0)
        run_options.quote_char = '\'';
    else if (strcasecmp(rest, "double") == 0)
        run_options.quote_char = '"';
    trace_leave("SetQuotes");
}

void output_select(const char* list) {
    trace_enter("Select");
    const OutputSettings settings = output_settings();
    if (output_select(output_context, settings, current_table, list)) trace_leave("Select");
}
