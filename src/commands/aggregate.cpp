#include "commands/aggregate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output/format.h"
#include "output/output.h"
#include "table/field.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/columns.h"
#include "view/view.h"

namespace {

constexpr size_t MAX_AGGREGATE_COLUMNS = 65536;

// Work state of one SUM or AVG: the chosen columns, one accumulator per
// column and the number of records added.
struct AggregateWork {
    std::vector<int> columns;
    std::vector<double> sums;
    uint32_t added = 0;
    int read_error = 0;  // the first record the file failed to give
};

enum AggregateKind { AGGREGATE_SUM = 0, AGGREGATE_AVG = 1 };

const char* kind_name(int kind) { return kind == AGGREGATE_AVG ? "Avg" : "Sum"; }

// The chosen columns: "*" every field, else names (fields, then SQL
// aliases) up to the first that is neither. False when none was found.
bool parse_columns(Table* t, const char* list, std::vector<int>& columns) {
    columns.clear();
    if (list[0] == '*') {
        for (int i = 0; i < t->field_count; ++i) columns.push_back(i);
        return true;
    }
    output_parse_names(t, list, MAX_AGGREGATE_COLUMNS, columns);
    return !columns.empty();
}

// Reads the record at a view position and adds every chosen column's number.
void aggregate_add_record(Table* t, AggregateWork& w, uint32_t position) {
    errno = 0;
    if (!view_read(t, position) && errno) {
        // Not the record before it once more: the sums fail.
        if (!w.read_error) w.read_error = errno;
        return;
    }
    for (size_t i = 0; i < w.columns.size(); ++i) w.sums[i] += column_number(t, w.columns[i]);
    ++w.added;
}

const char* column_name(const Table* t, int c) { return c >= 0 && c < MAX_FIELDS ? t->fields[c].name : ""; }

int column_decimals(const Table* t, int c) { return c < t->field_count ? t->fields[c].decimals : 0; }

}  // namespace

void cmd_count(Session& s, const char*) {
    s.trace_enter("Count");
    Table* t = s.table;
    if (t) {
        uint32_t n = view_count(t);
        if (s.options.show_name)
            std::printf("%8u|%s\n", n, t->name.c_str());
        else
            std::printf("%u\n", n);
    }
    s.trace_leave("Count");
}

namespace {

void sum_avg(Session& s, const char* list, int kind) {
    Table* t = s.table;
    if (!t) return;
    s.trace_enter(kind_name(kind));
    if (!list || !*list) {
        s.refuse("Field[s] required for select...\n");
        return;
    }
    AggregateWork w;
    if (!parse_columns(t, list, w.columns)) {
        s.refuse("Invalid field[s]...\n");
        return;
    }
    w.sums.assign(w.columns.size(), 0.0);

    // One pass over the view, or over the RANGE positions in list order.
    uint32_t visible = view_count(t);
    if (s.options.has_range) {
        for (uint32_t position : s.options.range_list)
            if (position < visible) aggregate_add_record(t, w, position);
    } else {
        for (uint32_t position = 0; position < visible; ++position) aggregate_add_record(t, w, position);
    }

    if (w.read_error) {
        io_report_read_failure(s.engine, t->name, kind_name(kind), w.read_error);
        return;
    }
    std::string out;
    bool fields = t->settings.layout_fields != 0;
    if (!fields && s.options.show_header) {
        for (int c : w.columns) {
            format_append_padded(out, column_name(t, c), column_display_width(t, c));
            out.push_back('|');
        }
        out.push_back('\n');
    }
    for (size_t i = 0; i < w.columns.size(); ++i) {
        int c = w.columns[i];
        double value = w.sums[i];
        if (kind == AGGREGATE_AVG) value = w.added ? value / w.added : 0.0;
        if (fields && s.options.show_header) {
            format_append_padded(out, column_name(t, c), 10);
            out.push_back('|');
        }
        if (fields)
            format_append(out, "%*.*f\n", column_display_width(t, c), column_decimals(t, c), value);
        else
            format_append(out, "%*.*f|", column_display_width(t, c), column_decimals(t, c), value);
    }
    if (!fields) out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    s.trace_leave(kind_name(kind));
}

}  // namespace

void cmd_sum(Session& s, const char* rest) { sum_avg(s, rest, AGGREGATE_SUM); }

void cmd_avg(Session& s, const char* rest) { sum_avg(s, rest, AGGREGATE_AVG); }
