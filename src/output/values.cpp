/*
 * Turns a column of the record in the table's buffer into text, decides whether it is null, and
 * holds small escaping helpers for the output formats. A column index below field_count is a
 * stored field; from field_count up it is a computed column with no bytes in the record.
 * column_value builds its result in SelectWork's reused buffers, while plan_memo_text works in the
 * caller's PlanScratch, so threads with separate scratches share no text buffer.
 */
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

std::string_view field_bytes(const Table* t, int c) {
    if (c < 0 || c >= t->field_count) return {};
    size_t at = t->fields[c].offset, width = static_cast<size_t>(std::max(0, field_width(t, c)));
    if (at >= t->record_buffer.size()) return {};
    // The test above keeps this unsigned subtraction from wrapping. A field at offset 10 of width
    // 8 in a 15-byte buffer gives the 5 bytes that are there.
    width = std::min(width, t->record_buffer.size() - at);
    return {reinterpret_cast<const char*>(t->record_buffer.data()) + at, width};
}

bool SelectWork::null_flag_set(const Table* t, int c) const { return c < t->field_count && field_null_flagged(t, c); }

bool blank_number(const Table* t, int c) {
    // A field whose bytes lie outside the record buffer counts as blank too, since the loop then
    // has nothing to look at.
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
        // Judged by the stored bytes, not by v, so a stored 0 is a value while a field of blanks
        // is null.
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
        // The piece includes the quote it stopped at and the next put adds the second, so a"b goes
        // out as a" then " then b.
        out.put(s.substr(at, q + 1 - at));
        out.put('"');
    }
    out.put(s.substr(at));
    out.put('"');
}

bool stored_day_in_month(const unsigned char* p) {
    auto num = [p](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i) v = v * 10 + (p[i] - '0');
        return v;
    };
    // num does not check its bytes; valid_stored_date makes sure they are digits before it calls.
    // 20240230 gives year 2024, month 1 (counted from 0) and day 30, and a result of 0 from
    // date_is_valid means valid.
    DateParts d;
    d.year = num(0, 4);
    d.month = num(4, 2) - 1;
    d.day = num(6, 2);
    return date_is_valid(d) == 0;
}

// The value of a field under EXACT into v: a number with every digit it
// holds (empty for none), a character field's bytes whole (a zero byte in
// it ends nothing), trimmed by the TRIM mode. False for the other types.
bool exact_value(const Table* t, int c, std::string& v) {
    if (c < 0 || c >= t->field_count) return false;
    // Cleared before the type is looked at, so a refused type leaves v empty, and column_value
    // then fills it from column_text.
    v.clear();
    const char type = t->fields[c].type;
    if (column_is_numeric(t, c)) {
        if (!field_exact_number(t, c, nullptr, v)) v.clear();
        return true;
    }
    if (type != 'C' && type != 'V') return false;
    std::string_view s(reinterpret_cast<const char*>(t->record_buffer.data()) + t->fields[c].offset,
                       field_stored_length(t, c));
    const int mode = t->settings.trim_mode;
    if (mode == 1 || mode == 3)
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (mode == 2 || mode == 3)
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    v.assign(s);
    return true;
}

void SelectWork::column_value(Table* t, int c) {
    std::string& v = value;
    has_memo_text = false;
    if (opt.memo_as_text && memo_column(c)) {
        memo.clear();
        v.clear();
        if (memo_read(t, c, memo)) {
            // A table target, and EXACT, take the memo whole; text formats
            // otherwise end it at its first zero byte.
            if (writer->traits.table_target || opt.exact)
                v.assign(memo);
            else
                v.assign(memo.c_str());
            // Set after the cut, so in text formats without EXACT a memo that starts with a zero
            // byte counts as having no text.
            has_memo_text = !v.empty();
        }
        if (!t->field_text.empty()) t->field_text[0] = '\0';
    } else if (opt.exact && !writer->traits.table_target && exact_value(t, c, v)) {
    } else {
        // Apart from memo texts, table targets, runs without EXACT and the types exact_value
        // refuses come here; a null text becomes an empty value.
        const char* text = column_text(t, c);
        v.assign(text ? text : "");
    }
    if (utf8) {
        // UTF8 takes the place of every OEM/ANSI conversion.
        converted.clear();
        bytemap_append(*utf8, v, converted);
        // v refers to the member value, so the swap puts the UTF-8 text there and keeps both
        // buffers for the next column.
        v.swap(converted);
        return;
    }
    int direction = opt.output_codepage;
    // Both conversions work in place, so the length stays the same. CODEPAGE_TO_ANSI is tested
    // first and so wins over the screen's rule for ANSI tables.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(v.data());
    if (direction == CODEPAGE_TO_ANSI)
        codepage_oem_to_ansi(t, bytes, v.size());
    else if (direction == CODEPAGE_TO_OEM || (t->settings.is_ansi && writer->traits.screen))
        codepage_ansi_to_oem(t, bytes, v.size());
}

const std::string& plan_memo_text(const SelectWork& work, const Table* t, const PlannedColumn& col,
                                  const unsigned char* rec, PlanScratch& sc, bool keep_cr) {
    // The result lives in sc.text, so the returned reference holds only until the next call with
    // the same scratch.
    memo_read_record(t, col.column, rec, *sc.window, sc.memo);
    sc.text.clear();
    // Up to the first zero byte, but whole under EXACT.
    const std::string_view memo = work.opt.exact ? std::string_view(sc.memo) : std::string_view(sc.memo.c_str());
    if (work.utf8)
        bytemap_append(*work.utf8, memo, sc.text);
    else
        sc.text.assign(memo);
    if (!keep_cr) output_strip_cr(sc.text);
    return sc.text;
}

void output_strip_cr(std::string& text) {
    size_t at = text.find('\r');
    if (at == std::string::npos) return;
    // w never passes r, so the text is packed in place: for a, CR, LF, b the CR is at 1, LF moves
    // to 1, b to 2, and resize cuts the length from 4 to 3.
    size_t w = at;
    for (size_t r = at; r < text.size(); ++r)
        if (text[r] != '\r') text[w++] = text[r];
    text.resize(w);
}
