// Record editing commands: DELETE, RECALL, PACK, TRIM, ZAP, BLANK, APPEND,
// TRUNC, CDX, CPZERO, CHECK and DATE, on the current table.
#include "commands/edit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "commands/assign.h"
#include "commands/range.h"
#include "table/field.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// DELETE and RECALL: "all" and a number list of view positions.
void flag_records(Session& s, const char* rest, const char* name, int deleted) {
    s.trace_enter(name);
    Table* t = s.table;
    if (!t) return;
    if (!*rest) {
        s.refuse("Parameter required for %s...\n", name[0] == 'D' ? "delete" : "recall");
        return;
    }
    const uint32_t visible = view_count(t);
    if (strncasecmp(rest, "all", 3) == 0 && visible) view_flag_range(t, 0, visible - 1, deleted);
    range_parse_list(rest, [&](uint32_t first, uint32_t last) {
        if (first < visible) view_flag_range(t, first, last < visible ? last : visible - 1, deleted);
    });
    s.trace_leave(name);
}

// Sets one header byte and writes the header; the byte goes back when the
// write fails, so that memory keeps matching the file.
void set_header_byte(Table* t, int offset, unsigned char value) {
    // An unchanged byte costs no write, so repeating the command leaves the file alone.
    if (t->header[offset] == value) return;
    unsigned char old = t->header[offset];
    t->header[offset] = value;
    if (!table_write_header(t)) t->header[offset] = old;
}

}  // namespace

void cmd_delete(Session& s, const char* rest) { flag_records(s, rest, "Delete", 1); }

void cmd_recall(Session& s, const char* rest) { flag_records(s, rest, "Recall", 0); }

void cmd_pack(Session& s, const char* rest) {
    s.trace_enter("Pack");
    Table* t = s.table;
    if (!t) return;
    if (*rest) {
        if (strcasecmp(rest, ":dbf") == 0) {
            s.options.pack_mode = 1;
        } else if (strcasecmp(rest, ":memo") == 0) {
            s.options.pack_mode = 2;
        } else {
            s.refuse("Invalid pack parameter...\n");
            return;
        }
    }
    if (!view_of(t).in_force()) {
        const int mode = s.options.pack_mode;
        table_pack(t, mode == 0 || mode == 1, mode == 0 || mode == 2);
    }
    s.trace_leave("Pack");
}

void cmd_trim(Session& s, const char* rest) {
    s.trace_enter("Trim");
    Table* t = s.table;
    if (!t) return;
    if (!*rest)
        t->settings.trim_mode = 0;
    else if (strcasecmp(rest, ":right") == 0)
        t->settings.trim_mode = 1;
    else if (strcasecmp(rest, ":left") == 0)
        t->settings.trim_mode = 2;
    else if (strcasecmp(rest, ":all") == 0)
        t->settings.trim_mode = 3;
    s.trace_leave("Trim");
}

void cmd_zap(Session& s, const char*) {
    s.trace_enter("Zap");
    if (!s.table) return;
    record_zap(s.table);
    s.trace_leave("Zap");
}

void cmd_blank(Session& s, const char*) {
    s.trace_enter("Blank");
    if (!s.table) return;
    record_blank(s.table);
    s.trace_leave("Blank");
}

void cmd_append(Session& s, const char* rest) {
    s.trace_enter("Append");
    Table* t = s.table;
    if (!t) return;
    long count = 1;
    int blank = 0;
    if (rest[0] == ':') {
        if (strcasecmp(rest + 1, "blank") == 0)
            blank = 1;
        else
            count = std::atol(rest + 1);  // not a number: 0; a negative count appends nothing
    }
    if (!blank && s.options.field_assignments) {
        // Plain values stored into enciphered records would be garbage.
        if (table_refuse_enciphered(s.engine, t, "Append")) return;
        edit_apply_assignments(s, t, *s.options.field_assignments);
    }
    if (count > 0) record_append_copies(t, blank, count > 0x7FFFFFFFL ? 0x7FFFFFFFu : static_cast<uint32_t>(count));
    s.trace_leave("Append");
}

void cmd_trunc(Session& s, const char* rest) {
    s.trace_enter("Trunc");
    Table* t = s.table;
    if (!t) return;
    if (!*rest) {
        s.refuse("Parameter required for trunc...\n");
    } else {
        long long n = std::atoll(rest);
        // A negative count names no table length: nothing is cut.
        if (n >= 0) record_truncate(t, n > 0xFFFFFFFELL ? 0xFFFFFFFEu : static_cast<uint32_t>(n));
    }
    s.trace_leave("Trunc");
}

void cmd_cdx(Session& s, const char*) {
    s.trace_enter("CDX");
    if (!s.table) return;
    set_header_byte(s.table, HDR_TABLE_FLAGS, 0);
    s.trace_leave("CDX");
}

void cmd_cpzero(Session& s, const char* rest) {
    s.trace_enter("CPZero");
    if (!s.table) return;
    unsigned char mark = *rest ? static_cast<unsigned char>(std::atoi(rest + 1)) : 0;
    set_header_byte(s.table, HDR_CODEPAGE_MARK, mark);
    s.trace_leave("CPZero");
}

void cmd_check(Session& s, const char*) {
    s.trace_enter("Check");
    Table* t = s.table;
    if (!t) return;
    // A record length that the fields and the file agree on replaces the
    // header's; one the file does not bear out is refused by the write.
    const bool length_wrong = t->record_length_conflict;
    if (length_wrong) table_settle_record_length(t);
    if (t->flags || length_wrong) table_write_header(t);
    s.trace_leave("Check");
}

void cmd_date(Session& s, const char* rest) {
    s.trace_enter("Date");
    Table* t = s.table;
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
        s.refuse("Unknown date format: %s.\n", rest);
        return;
    }
    s.trace_leave("Date");
}
