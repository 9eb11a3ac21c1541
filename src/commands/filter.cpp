/*
 * Narrows the view of the current table, and of a pending comparison table, to the records that
 * meet a condition, and switches deleted records in or out of the current table's view. A
 * condition is checked before either view is filtered, so a malformed one is refused for both
 * tables alike. Failures while filtering are reported to the engine run instead, apart from
 * refusals.
 */
#include "commands/filter.h"

#include <cerrno>

#include <cstring>
#include <string>

#include "expr/cond.h"
#include "table/table.h"
#include "table/io.h"
#include "view/filter.h"
#include "view/view.h"

void cmd_filter(Session& s, const char* rest) {
    if (!s.table) return;
    s.trace_enter("Filter");
    size_t n = std::strlen(rest);
    bool comparison = false;
    // The last character is not examined, because an operator there would have nothing after it to
    // compare with; an empty condition therefore fails too.
    for (size_t i = 0; i + 1 < n && !comparison; ++i) comparison = std::strchr(FILTER_COMPARISON_CHARACTERS, rest[i]);
    // "{" and "}" stand for "<" and ">", ";" for "|", for shells that take those.
    std::string condition(rest, n);
    for (char& c : condition) {
        if (c == '}') c = '>';
        else if (c == '{') c = '<';
        else if (c == ';') c = '|';
    }
    if (!comparison || cond_has_unknown_left_name(s.table, condition)) {
        for (Table* t : {s.table, s.compare_table})
            if (t) {
                s.refuse("Invalid filter...\n");
                filter_refuse(t);
            }
        return;
    }
    filter_restore_refused(s.table);
    if (s.compare_table) filter_restore_refused(s.compare_table);
    // Both tables are tried even when the first fails, and errno is read straight after the
    // failing call, before other work can change it.
    bool failed = false;
    for (Table* t : {s.table, s.compare_table})
        if (t && !filter_apply(t, condition.c_str(), s.options.threads)) {
            io_report_read_failure(s.engine, t->name, "Filter", errno);
            failed = true;
        }
    if (!failed) s.trace_leave("Filter");
}

void cmd_deleted(Session& s, const char* rest) {
    Table* t = s.table;
    if (!t) return;
    s.trace_enter("Deleted");
    // A leading "-" hides deleted records; anything else, including no text, shows them.
    int skip = rest[0] == '-';
    if (skip != t->settings.skip_deleted) {
        t->settings.skip_deleted = skip;
        filter_reapply(t, s.options.threads);
    }
    // With deleted records shown and no filter text, nothing is left to restrict the view, so
    // selection and order are dropped together, even when the setting did not change.
    if (!skip && !view_of(t).has_filter_text) {
        view_of(t).has_order = false;
        view_of(t).order.clear();
        view_of(t).selection.clear();
        view_of(t).has_selection = false;
    }
    s.trace_leave("Deleted");
}
