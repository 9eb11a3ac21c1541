#include "commands/assign.h"

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstring>

#include "expr/expr.h"
#include "table/field.h"
#include "table/io.h"
#include "table/record.h"
#include "table/scan.h"
#include "table/table.h"
#include "view/view.h"

namespace {

bool field_is_blank(const Table* t, int f, const unsigned char* bytes) {
    unsigned char blank = field_blank_byte(t, f);
    int width = field_width(t, f);
    for (int i = 0; i < width; ++i)
        if (bytes[i] != blank) return false;
    return true;
}

// A number into a numeric field. A value the field cannot hold (too wide
// for N or F, beyond the integer range of I, + and Y) leaves the field as
// it was; the result is then 0.
int store_number(Table* t, int f, double v, const std::string& text) {
    const FieldDesc& d = t->fields[f];
    unsigned char* bytes = t->record_buffer.data() + d.offset;
    int width = field_width(t, f);
    switch (d.type) {
        case 'I':
        case '+':
            if (!(v >= -2147483648.0 && v <= 2147483647.0)) return 0;
            break;
        case 'Y':
            if (!(std::fabs(v * 10000.0) < 9.2233720368547758e18)) return 0;
            break;
        case 'N':
        case 'F': {
            // A number that does not fit writes nothing: seen as the field
            // still blank after it was blanked, which no stored number is.
            unsigned char old[256];
            std::memcpy(old, bytes, static_cast<size_t>(width));
            field_blank(t, f);
            field_set(t, f, text.c_str(), v);
            if (field_is_blank(t, f, bytes)) {
                std::memcpy(bytes, old, static_cast<size_t>(width));
                return 0;
            }
            return 1;
        }
        default:
            break;
    }
    field_set(t, f, text.c_str(), v);
    return 1;
}

// A text into any other field. Types that store something from a text are
// blanked first, since the value may not cover the whole field (a shorter
// character text, a date in a field wider than 8); a memo field too, so
// that an empty text empties it. Other types keep what they hold.
int store_text(Table* t, int f, const std::string& text) {
    char type = t->fields[f].type;
    if (type == 'C' || type == 'L' || type == 'D' || type == 'T') {
        field_blank(t, f);
        field_set(t, f, text.c_str(), 0);
        return 1;
    }
    if (field_is_memo(t, f)) {
        unsigned char* bytes = t->record_buffer.data() + t->fields[f].offset;
        int width = field_width(t, f);
        std::string old(reinterpret_cast<const char*>(bytes), static_cast<size_t>(width));
        field_blank(t, f);
        field_set(t, f, text.c_str(), 0);
        if (!text.empty() && field_is_blank(t, f, bytes)) {
            std::memcpy(bytes, old.data(), old.size());  // the memo could not be appended
            return 0;
        }
        return 1;
    }
    field_set(t, f, text.c_str(), 0);
    return 1;
}

}  // namespace

void assign_prepare(Table* t, const std::string& list, std::vector<Assignment>& out) {
    out.clear();
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string_view piece(list.data() + start, end - start);
        size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            Assignment a;
            a.name.assign(piece.substr(0, eq));
            a.field = table_field_index(t, a.name.c_str());
            if (a.field >= 0) cond_prepare_text(t, piece.substr(eq + 1), a.value);
            out.push_back(std::move(a));
        }
        start = end + 1;
    }
}

int assign_apply(Session& s, Table* t, const std::vector<Assignment>& list, std::string& buffer) {
    int result = 1;
    for (const Assignment& a : list) {
        if (a.field < 0) {
            s.refuse("Invalid field: %s\n", a.name.c_str());
            result = 0;
            continue;
        }
        if (field_is_numeric(t, a.field)) {
            // The compiled value where it serves, else the text expanded
            // and evaluated; numeric fields take the number only.
            int ok;
            double v;
            if (!cond_evaluate_prepared(t, a.value, buffer, &v, &ok)) {
                cond_expand_prepared(t, a.value, buffer);
                v = expr_evaluate_n(buffer.data(), buffer.size(), &ok);
            }
            if (!ok) {
                cond_expand_prepared(t, a.value, buffer);
                std::printf("Error in: %s\n", buffer.c_str());
                result = 0;
                continue;
            }
            if (!store_number(t, a.field, v, buffer)) result = 0;
            continue;
        }
        cond_expand_prepared(t, a.value, buffer);
        if (!store_text(t, a.field, buffer)) result = 0;
    }
    return result;
}

int edit_apply_assignments(Session& s, Table* t, const std::string& assignments) {
    std::vector<Assignment> list;
    std::string buffer;
    assign_prepare(t, assignments, list);
    return assign_apply(s, t, list, buffer);
}

void cmd_field(Session& s, const char* rest) {
    s.trace_enter("Field");
    if (!rest[0] || !std::strchr(rest, '=')) {
        s.refuse("Invalid condition...\n");
        return;
    }
    s.options.field_assignments = rest;
    s.trace_leave("Field");
}

namespace {

// Large tables whose assignments all put a number into a numeric field
// through their compiled form are updated in blocks by the block scanner:
// each worker applies the assignments to the records of its blocks on its
// copy of the table's layout; the main thread writes the blocks in order,
// each with one write. A record
// that the compiled form cannot serve (a field whose text is no number, an
// expression that fails and would print its message) is left as it is in
// its block and updated afterwards by the main thread the ordinary way, in
// view order.
bool update_threads_apply(const Table* t, const std::vector<Assignment>& list, uint32_t n) {
    const View& view = view_of(t);
    if (view.has_order || view.has_selection || t->sql_columns || t->before_record_write_hook || t->read_only ||
        n != table_record_count(t) || list.empty())
        return false;
    for (const Assignment& a : list)
        if (a.field < 0 || a.field >= t->field_count || !field_is_numeric(t, a.field) || field_is_memo(t, a.field) ||
            !a.value.compiled)
            return false;
    return true;
}

// Applies the assignments to the records of a block on the worker's copy
// of the table; the records the compiled form cannot serve go to
// `general`, left as they are.
void update_block(Table* wt, const std::vector<Assignment>& list, ScanBlock& b, std::vector<uint32_t>& general,
                  std::string& buffer) {
    const size_t rl = table_record_length(wt);
    general.clear();
    for (uint32_t r = 0; r < b.count; ++r) {
        unsigned char* rec = b.records.data() + static_cast<size_t>(r) * rl;
        std::memcpy(wt->record_buffer.data(), rec, rl);
        bool served = true;
        for (const Assignment& a : list) {
            int ok;
            double v;
            if (!cond_evaluate_prepared(wt, a.value, buffer, &v, &ok) || !ok) {
                served = false;
                break;
            }
            store_number(wt, a.field, v, buffer);
        }
        if (served)
            std::memcpy(rec, wt->record_buffer.data(), rl);
        else
            general.push_back(b.first + r);
    }
}

// False when a block could not be written (already reported): the scan
// stops there. A block that could not be read goes the ordinary way.
bool update_threaded(BlockScanner& scan, Table* t, const std::vector<Assignment>& list,
                     const std::function<void(uint32_t)>& ordinary) {
    scan.make_worker_tables();
    std::vector<ScanLocal<std::vector<uint32_t>>> general(scan.slots());
    std::vector<ScanLocal<std::string>> buffers(scan.workers());
    return scan.run(
        [&](ScanBlock& b) {
            update_block(scan.worker_table(b.worker), list, b, general[b.slot].value, buffers[b.worker].value);
        },
        [&](ScanBlock& b) {
            if (!b.read_ok) {
                for (uint32_t r = 0; r < b.count; ++r) ordinary(b.first + r);
                return true;
            }
            if (!record_write_span(t, b.first, b.records.data(), b.count)) return false;
            for (uint32_t p : general[b.slot].value) ordinary(p);
            return true;
        });
}

}  // namespace

void cmd_update(Session& s, const char*) {
    Table* t = s.table;
    if (!t) return;
    s.trace_enter("Update");
    if (!s.options.field_assignments) {
        s.refuse("Fields must be specified...\n");
        return;
    }
    // Plain values stored into enciphered records would be garbage.
    if (table_refuse_enciphered(s.engine, t, "Update")) return;
    std::vector<Assignment> list;
    std::string buffer;
    assign_prepare(t, *s.options.field_assignments, list);
    int read_error = 0;  // the first record the file failed to give
    auto update = [&](uint32_t position) {
        // A record that could not be read is not written back: the buffer
        // would still hold the record before it.
        errno = 0;
        if (!view_read(t, position)) {
            if (errno && !read_error) read_error = errno;
            return;
        }
        assign_apply(s, t, list, buffer);
        // Changed in the read-ahead window and written back a window at a time.
        view_write_batched(t, position);
    };
    uint32_t n = view_count(t);
    if (s.options.has_range) {
        for (uint32_t p : s.options.range_list)
            if (p < n) update(p);
    } else if (BlockScanner scan(t, n, s.options.threads, SCAN_TEST); update_threads_apply(t, list, n) && scan.threaded()) {
        if (!update_threaded(scan, t, list, update)) {
            record_flush(t);
            return;  // the failed write is reported with the command
        }
    } else {
        for (uint32_t p = 0; p < n; ++p) update(p);
    }
    if (!record_flush(t)) {
        io_report_write_failure(s.engine, t->name, "Update", errno);
        return;
    }
    if (read_error) {
        io_report_read_failure(s.engine, t->name, "Update", read_error);
        return;
    }
    s.trace_leave("Update");
}
