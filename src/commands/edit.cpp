// Record editing commands: DELETE, RECALL, PACK, TRIM, ZAP, BLANK, APPEND,
// TRUNC, CDX, CPZERO, CHECK and DATE, on the current table.
#include "commands/edit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cli/options.h"
#include "commands/assign.h"
#include "commands/range.h"
#include "table/field.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"

namespace {

// DELETE and RECALL: "all" and a number list of view positions.
void flag_records(const char* rest, const char* name, int deleted) {
    trace_enter(name);
    Table* t = current_table;
    if (!t) return;
    if (!*rest) {
        std::printf("Parameter required for %s...\n", name[0] == 'D' ? "delete" : "recall");
        return;
    }
    const uint32_t visible = table_visible_count(t);
    if (strncasecmp(rest, "all", 3) == 0 && visible) record_flag_range(t, 0, visible - 1, deleted);
    range_parse_list(rest, [&](uint32_t first, uint32_t last) {
        if (first < visible) record_flag_range(t, first, last < visible ? last : visible - 1, deleted);
    });
    trace_leave(name);
}

// Sets one header byte and writes the header; the byte goes back when the
// write fails, so that memory keeps matching the file.
void set_header_byte(Table* t, int offset, unsigned char value) {
    if (t->header[offset] == value) return;
    unsigned char old = t->header[offset];
    t->header[offset] = value;
    if (!table_write_header(t)) t->header[offset] = old;
}

}  // namespace

void edit_delete(const char* rest) { flag_records(rest, "Delete", 1); }

void edit_recall(const char* rest) { flag_records(rest, "Recall", 0); }

void edit_pack(const char* rest) {
    trace_enter("Pack");
    Table* t = current_table;
    if (!t) return;
    if (*rest) {
        if (strcasecmp(rest, ":dbf") == 0) {
            run_options.pack_mode = 1;
        } else if (strcasecmp(rest, ":memo") == 0) {
            run_options.pack_mode = 2;
        } else {
            std::printf("Invalid pack parameter...\n");
            return;
        }
    }
    if (!t->has_order && !t->has_selection) {
        const int mode = run_options.pack_mode;
        t->use_selection = 0;
        table_pack(t, mode == 0 || mode == 1, mode == 0 || mode == 2);
        t->use_selection = 1;
    }
    trace_leave("Pack");
}

void edit_trim(const char* rest) {
    trace_enter("Trim");
    Table* t = current_table;
    if (!t) return;
    if (!*rest)
        t->settings.trim_mode = 0;
    else if (strcasecmp(rest, ":right") == 0)
        t->settings.trim_mode = 1;
    else if (strcasecmp(rest, ":left") == 0)
        t->settings.trim_mode = 2;
    else if (strcasecmp(rest, ":all") == 0)
        t->settings.trim_mode = 3;
    trace_leave("Trim");
}

void edit_zap() {
    trace_enter("Zap");
    if (!current_table) return;
    record_zap(current_table);
    trace_leave("Zap");
}

void edit_blank() {
    trace_enter("Blank");
    if (!current_table) return;
    record_blank(current_table);
    trace_leave("Blank");
}

void edit_append(const char* rest) {
    trace_enter("Append");
    Table* t = current_table;
    if (!t) return;
    long count = 1;
    int blank = 0;
    if (rest[0] == ':') {
        if (strcasecmp(rest + 1, "blank") == 0)
            blank = 1;
        else
            count = std::atol(rest + 1);  // not a number: 0; a negative count appends nothing
    }
    if (!blank && run_options.field_assignments) edit_apply_assignments(t);
    if (count > 0) record_append_copies(t, blank, count > 0x7FFFFFFFL ? 0x7FFFFFFFu : static_cast<uint32_t>(count));
    trace_leave("Append");
}

void edit_trunc(const char* rest) {
    trace_enter("Trunc");
    Table* t = current_table;
    if (!t) return;
    if (!*rest) {
        std::printf("Parameter required for trunc...\n");
    } else {
        long long n = std::atoll(rest);
        // A negative count names no table length: nothing is cut.
        if (n >= 0) record_truncate(t, n > 0xFFFFFFFELL ? 0xFFFFFFFEu : static_cast<uint32_t>(n));
    }
    trace_leave("Trunc");
}

void edit_cdx() {
    trace_enter("CDX");
    if (!current_table) return;
    set_header_byte(current_table, HDR_TABLE_FLAGS, 0);
    trace_leave("CDX");
}

void edit_cpzero(const char* rest) {
    trace_enter("CPZero");
    if (!current_table) return;
    unsigned char mark = *rest ? static_cast<unsigned char>(std::atoi(rest + 1)) : 0;
    set_header_byte(current_table, HDR_CODEPAGE_MARK, mark);
    trace_leave("CPZero");
}

void edit_check() {
    trace_enter("Check");
    Table* t = current_table;
    if (!t) return;
    // A record length that the fields and the file agree on replaces the
    // header's; one the file does not bear out is refused by the write.
    const bool length_wrong = t->record_length_conflict;
    if (length_wrong) table_settle_record_length(t);
    if (t->flags || length_wrong) table_write_header(t);
    trace_leave("Check");
}

void edit_date(const char* rest) {
    trace_enter("Date");
    Table* t = current_table;
    if (!t) return;
    if (strcasecmp(rest, "dmy") == 0) {
        t->settings.date_mode = 1;
    } else if (strcasecmp(rest, "mdy") == 0) {
        t->settings.date_mode = 2;
    } else if (strcasecmp(rest, "ymd") == 0) {
        t->settings.date_mode = 3;
    } else if (strcasecmp(rest, "iso") == 0) {
        t->settings.date_mode = DATE_MODE_ISO;
    } else if (strcasecmp(rest, "asis") == 0) {
        t->settings.date_mode = 0;
    } else if (std::strlen(rest) == 1) {
        for (int i : {1, 2, 3, 5, 6, 7}) {
            std::string& f = t->date_formats[i];
            if (f.size() > 9) f[4] = f[9] = rest[0];
        }
    } else {
        std::printf("Unknown date format: %s.\n", rest);
        return;
    }
    trace_leave("Date");
}
