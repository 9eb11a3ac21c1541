#include "output/values.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "text/codepage.h"
#include "expr/sql.h"
#include "table/field.h"
#include "table/memo.h"
#include "table/table.h"
#include "view/columns.h"

bool layout_fields(const Table* t) { return t->settings.layout_fields != 0; }

char column_type(const Table* t, int c) { return c < t->field_count ? t->fields[c].type : '\0'; }

const char* column_name(const Table* t, int c) {
    if (c >= t->field_count) return sql_column_alias(t, c);
    return c >= 0 ? t->fields[c].name : "";
}

std::string_view SelectWork::column_label(const Table* t, int c) {
    const char* name = column_name(t, c);
    if (!utf8 || c >= t->field_count) return name;
    label.clear();
    bytemap_append(*utf8, name, label);
    return label;
}

bool is_null_flags_field(const Table* t, int i) {
    return i >= 0 && i < t->field_count && t->fields[i].type == '0' && strcasecmp(t->fields[i].name, "_NullFlags") == 0;
}

// In field order, a variable-length field (V, Q) takes one bit for its
// length, then a field that may be null one bit for its null flag.
void SelectWork::find_null_bits(const Table* t) {
    null_flags_field = -1;
    null_bits.assign(t->field_count, -1);
    for (int i = 0; i < t->field_count && null_flags_field < 0; ++i)
        if (is_null_flags_field(t, i)) null_flags_field = i;
    if (null_flags_field < 0) return;
    int bit = 0;
    for (int i = 0; i < t->field_count; ++i) {
        if (i == null_flags_field) continue;
        if (t->fields[i].type == 'V' || t->fields[i].type == 'Q') ++bit;
        if (t->fields[i].field_flags & FIELD_FLAG_NULLABLE) null_bits[i] = bit++;
    }
}

std::string_view field_bytes(const Table* t, int c) {
    if (c < 0 || c >= t->field_count) return {};
    size_t at = t->fields[c].offset, width = static_cast<size_t>(std::max(0, field_width(t, c)));
    if (at >= t->record_buffer.size()) return {};
    width = std::min(width, t->record_buffer.size() - at);
    return {reinterpret_cast<const char*>(t->record_buffer.data()) + at, width};
}

bool SelectWork::null_flag_set(const Table* t, int c) const {
    if (c < 0 || c >= static_cast<int>(null_bits.size()) || null_bits[c] < 0) return false;
    std::string_view flags = field_bytes(t, null_flags_field);
    size_t byte = static_cast<size_t>(null_bits[c]) / 8;
    return byte < flags.size() && (static_cast<unsigned char>(flags[byte]) >> (null_bits[c] % 8) & 1);
}

bool blank_number(const Table* t, int c) {
    for (char b : field_bytes(t, c))
        if (b != ' ' && b != '\0') return false;
    return true;
}

// Null: marked so in _NullFlags, or a blank N or F field (blanks or zero
// bytes only), a date or date-time that renders as blanks (blank or not a
// valid date), a logical holding a blank or "?", a memo without text under
// MEMO:text.
bool SelectWork::value_is_null(const Table* t, int c, std::string_view v) const {
    if (null_flag_set(t, c)) return true;
    if (c >= t->field_count) return false;
    switch (t->fields[c].type) {
        case 'N':
        case 'F': return blank_number(t, c);
        case 'D':
        case 'T': return v.find_first_not_of(' ') == std::string_view::npos;
        case 'L': return v.empty() || v[0] == ' ' || v[0] == '?' || v[0] == '\0';
        default: return memo_column(c) && opt.memo_as_text && v.empty();  // no memo text
    }
}

bool logical_true(const Table* t, int c) {
    if (c >= t->field_count) return false;
    size_t at = t->fields[c].offset;
    if (at >= t->record_buffer.size()) return false;
    unsigned char letter = t->record_buffer[at];
    return letter == 'T' || letter == 'Y';
}

bool is_date_type(char type) { return type == 'D' || type == 'T'; }

void put_html_text(Sink& out, std::string_view s) {
    size_t at = 0;
    while (at < s.size()) {
        size_t q = at;
        while (q < s.size() && s[q] != '&' && s[q] != '<' && s[q] != '>' && s[q] != '"') ++q;
        out.put(s.substr(at, q - at));
        if (q == s.size()) break;
        switch (s[q]) {
            case '&': out.put("&amp;"); break;
            case '<': out.put("&lt;"); break;
            case '>': out.put("&gt;"); break;
            default: out.put("&quot;"); break;
        }
        at = q + 1;
    }
}

void put_csv_quoted(Sink& out, std::string_view s) {
    out.put('"');
    size_t at = 0;
    for (size_t q; (q = s.find('"', at)) != std::string_view::npos; at = q + 1) {
        out.put(s.substr(at, q + 1 - at));
        out.put('"');
    }
    out.put(s.substr(at));
    out.put('"');
}

bool valid_stored_date(const unsigned char* p) {
    for (int i = 0; i < 8; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    auto num = [p](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i) v = v * 10 + (p[i] - '0');
        return v;
    };
    DateParts d;
    d.year = num(0, 4);
    d.month = num(4, 2) - 1;
    d.day = num(6, 2);
    return date_is_valid(d) == 0;
}

void SelectWork::column_value(Table* t, int c) {
    std::string& v = value;
    has_memo_text = false;
    if (opt.memo_as_text && memo_column(c)) {
        memo.clear();
        v.clear();
        if (memo_read(t, c, memo)) {
            // A table target takes the memo whole; text formats end it at
            // its first zero byte.
            if (writer->traits.table_target)
                v.assign(memo);
            else
                v.assign(memo.c_str());
            has_memo_text = !v.empty();
        }
        if (!t->field_text.empty()) t->field_text[0] = '\0';
    } else {
        const char* text = column_text(t, c);
        v.assign(text ? text : "");
    }
    if (utf8) {
        // UTF8 takes the place of every OEM/ANSI conversion.
        converted.clear();
        bytemap_append(*utf8, v, converted);
        v.swap(converted);
        return;
    }
    int direction = opt.output_codepage;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(v.data());
    if (direction == CODEPAGE_TO_ANSI)
        codepage_oem_to_ansi(t, bytes, v.size());
    else if (direction == CODEPAGE_TO_OEM || (t->settings.is_ansi && writer->traits.screen))
        codepage_ansi_to_oem(t, bytes, v.size());
}

const std::string& plan_memo_text(const SelectWork& work, const Table* t, const PlannedColumn& col,
                                  const unsigned char* rec, PlanScratch& sc, bool keep_cr) {
    memo_read_record(t, col.column, rec, *sc.window, sc.memo);
    sc.text.clear();
    if (work.utf8)
        bytemap_append(*work.utf8, sc.memo.c_str(), sc.text);
    else
        sc.text.assign(sc.memo.c_str());
    if (!keep_cr) output_strip_cr(sc.text);
    return sc.text;
}

void output_strip_cr(std::string& text) {
    size_t at = text.find('\r');
    if (at == std::string::npos) return;
    size_t w = at;
    for (size_t r = at; r < text.size(); ++r)
        if (text[r] != '\r') text[w++] = text[r];
    text.resize(w);
}
