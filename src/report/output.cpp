#include "report/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <strings.h>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "text/codepage.h"
#include "text/utf8.h"
#include "expr/sql.h"
#include "report/quote.h"
#include "table/create.h"
#include "table/io.h"
#include "table/field.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/columns.h"

OutputFormat output_format = OUTPUT_SCREEN;
std::string output_path;
bool output_start_empty = false;

namespace {

constexpr size_t MAX_COLUMNS = 65534;
// Width of the character field a computed text column gets in a new table.
constexpr uint16_t COMPUTED_TEXT_WIDTH = 254;
constexpr size_t STREAM_BUFFER = 1 << 20;
constexpr size_t SINK_FLUSH = 1 << 16;
constexpr const char* NAME_SEPARATORS = ";, \t\n\r";

// Pending output of one SELECT: pieces gather in `pending` and go to the
// stream in large writes, so a record costs no library call per piece.
struct Sink {
    std::FILE* stream = nullptr;
    std::string pending;

    void put(char c) { pending.push_back(c); }
    void put(std::string_view s) { pending.append(s.data(), s.size()); }
    void pad(std::string_view s, size_t width) {
        put(s);
        if (s.size() < width) pending.append(width - s.size(), ' ');
    }
    void flush() {
        if (!pending.empty() && stream) std::fwrite(pending.data(), 1, pending.size(), stream);
        pending.clear();
    }
    void flush_if_full() {
        if (pending.size() >= SINK_FLUSH) flush();
    }
};

// Work state of the running SELECT; buffers keep their capacity from one
// record (and one SELECT) to the next.
struct SelectWork {
    Table* table = nullptr;
    Table* output_table = nullptr;  // the OUTPUT_DBF target while a SELECT runs
    std::vector<int> target_fields;  // per column its field in output_table, or -1
    bool target_is_new = false;      // output_table was made from the columns (target_fields set)
    RecordBatch batch;               // records appended to output_table, written in pieces
    // Field classes of the columns by field index, found once per SELECT:
    // CLASS_NUMERIC, CLASS_MEMO.
    std::vector<unsigned char> classes;
    std::vector<int> columns;
    Sink out;
    std::string value;       // the current column's value
    std::string memo;        // memo text as read
    std::string scratch;     // escaped forms
    std::string html_pass;   // the character pass of the HTML escaping
    std::string sql_prefix;  // "insert into ... values (", the same for every record
    std::string converted;   // a value in UTF-8
    std::string label;       // a field name in UTF-8
    const ByteMap* utf8 = nullptr;  // UTF8 on: the table's code page to UTF-8
    const ByteMap* json = nullptr;  // JSON Lines: the code page to JSON string text
    std::vector<std::string> json_keys;  // per column: its key, after a comma but for the first
    // Visual FoxPro nulls: the _NullFlags field (-1: none) and, by field
    // index, the bit of each field that may be null (-1: none).
    int null_flags_field = -1;
    std::vector<int> null_bits;
    // Standard output as a file target: whether a CSV header line and an
    // HTML charset declaration have been written to it in this run.
    bool stdout_csv_header = false, stdout_meta = false;
    // Files emptied by OVERWRITE in this run: each only once, so that
    // several tables (or SELECTs) still gather in it.
    std::vector<std::string> emptied;
    bool has_memo_text = false;
    std::vector<char> stream_buffer;
};

SelectWork work;

constexpr unsigned char CLASS_NUMERIC = 1, CLASS_MEMO = 2;

bool layout_fields(const Table* t) { return t->settings.layout_fields != 0; }

// field_is_numeric and field_is_memo of a column of the running SELECT.
bool numeric(int c) { return work.classes[c] & CLASS_NUMERIC; }
bool memo(int c) { return work.classes[c] & CLASS_MEMO; }

char column_type(const Table* t, int c) { return c < t->field_count ? t->fields[c].type : '\0'; }

// A field's name, or the alias of a computed column.
const char* column_name(const Table* t, int c) {
    if (c >= t->field_count) return sql_column_alias(t, c);
    return c >= 0 ? t->fields[c].name : "";
}

// A field name as the output writes it: in UTF-8 under UTF8 (valid until
// the next call), else as it stands. The alias of a computed column comes
// from the command line, not from the table, and stays as given.
std::string_view column_label(const Table* t, int c) {
    const char* name = column_name(t, c);
    if (!work.utf8 || c >= t->field_count) return name;
    work.label.clear();
    bytemap_append(*work.utf8, name, work.label);
    return work.label;
}

// Visual FoxPro's system field that holds the null bits of a record.
bool is_null_flags_field(const Table* t, int i) {
    return i >= 0 && i < t->field_count && t->fields[i].type == '0' && strcasecmp(t->fields[i].name, "_NullFlags") == 0;
}

// Finds the _NullFlags field and numbers the null bits: in field order,
// a variable-length field (V, Q) takes one bit for its length, then a field
// that may be null one bit for its null flag.
void find_null_bits(const Table* t) {
    work.null_flags_field = -1;
    work.null_bits.assign(t->field_count, -1);
    for (int i = 0; i < t->field_count && work.null_flags_field < 0; ++i)
        if (is_null_flags_field(t, i)) work.null_flags_field = i;
    if (work.null_flags_field < 0) return;
    int bit = 0;
    for (int i = 0; i < t->field_count; ++i) {
        if (i == work.null_flags_field) continue;
        if (t->fields[i].type == 'V' || t->fields[i].type == 'Q') ++bit;
        if (t->fields[i].field_flags & FIELD_FLAG_NULLABLE) work.null_bits[i] = bit++;
    }
}

// The field's bytes in the record buffer (empty when they lie outside).
std::string_view field_bytes(const Table* t, int c) {
    if (c < 0 || c >= t->field_count) return {};
    size_t at = t->fields[c].offset, width = static_cast<size_t>(std::max(0, field_width(t, c)));
    if (at >= t->record_buffer.size()) return {};
    width = std::min(width, t->record_buffer.size() - at);
    return {reinterpret_cast<const char*>(t->record_buffer.data()) + at, width};
}

// Whether _NullFlags marks the column's value as null.
bool null_flag_set(const Table* t, int c) {
    if (c < 0 || c >= static_cast<int>(work.null_bits.size()) || work.null_bits[c] < 0) return false;
    std::string_view flags = field_bytes(t, work.null_flags_field);
    size_t byte = static_cast<size_t>(work.null_bits[c]) / 8;
    return byte < flags.size() && (static_cast<unsigned char>(flags[byte]) >> (work.null_bits[c] % 8) & 1);
}

// An N or F field of blanks or zero bytes only.
bool blank_number(const Table* t, int c) {
    for (char b : field_bytes(t, c))
        if (b != ' ' && b != '\0') return false;
    return true;
}

// Whether the value is null: marked so in _NullFlags, or a blank N or F
// field (blanks or zero bytes only), a date or date-time that renders as
// blanks (blank or not a valid date), a logical holding a blank or "?", a
// memo without text under MEMO:text.
bool value_is_null(const Table* t, int c, std::string_view v) {
    if (null_flag_set(t, c)) return true;
    if (c >= t->field_count) return false;
    switch (t->fields[c].type) {
        case 'N':
        case 'F': return blank_number(t, c);
        case 'D':
        case 'T': return v.find_first_not_of(' ') == std::string_view::npos;
        case 'L': return v.empty() || v[0] == ' ' || v[0] == '?' || v[0] == '\0';
        default: return memo(c) && run_options.memo_as_text && v.empty();  // no memo text
    }
}

// The stored letter of a logical field counts as true when it is T or Y.
bool logical_true(const Table* t, int c) {
    if (c >= t->field_count) return false;
    size_t at = t->fields[c].offset;
    if (at >= t->record_buffer.size()) return false;
    unsigned char letter = t->record_buffer[at];
    return letter == 'T' || letter == 'Y';
}

bool is_date_type(char type) { return type == 'D' || type == 'T'; }

std::string_view trim_blanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

// Text for an HTML element or attribute: the four markup characters as
// entities, every other byte as it is.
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

// ---- SQL -------------------------------------------------------------------

// A quoted SQL literal. Inside it the quote character is doubled, or, with
// an escape character set, the quote and the escape character itself are
// preceded by the escape character; a value can therefore never end its
// literal early.
void put_sql_chars(Sink& out, std::string_view s) {
    const char quote = run_options.quote_char;
    const char escape = run_options.escape_char;
    // Runs without a quote (or escape character) go out whole; before each
    // of those the escape character, or without one the quote again.
    size_t at = 0;
    while (at < s.size()) {
        size_t q = at;
        while (q < s.size() && s[q] != quote && !(escape && s[q] == escape)) ++q;
        out.put(s.substr(at, q - at));
        if (q == s.size()) break;
        out.put(escape ? escape : quote);
        out.put(s[q]);
        at = q + 1;
    }
}

void put_sql_literal(Sink& out, std::string_view s) {
    out.put(run_options.quote_char);
    put_sql_chars(out, s);
    out.put(run_options.quote_char);
}

// Calls fn for every line of a memo text; lines end at runs of carriage
// returns and line feeds, and empty lines vanish.
template <typename Fn>
void for_each_line(std::string_view text, Fn fn) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        if (i > start) fn(text.substr(start, i - start));
    }
}

void sql_value(Table* t, int c, std::string_view v) {
    Sink& out = work.out;
    char type = column_type(t, c);
    if (run_options.nulls && value_is_null(t, c, v)) {
        out.put("NULL");
    } else if (numeric(c)) {
        out.put(v);
    } else if (is_date_type(type) && t->settings.date_mode == DATE_MODE_ISO) {
        // An ISO date is an SQL string literal, always in apostrophes.
        out.put('\'');
        out.put(v);
        out.put('\'');
    } else if (is_date_type(type)) {
        put_sql_literal(out, v);
    } else if (memo(c) && run_options.memo_as_text && run_options.exact) {
        put_sql_literal(out, v);  // the text whole, its line breaks as they are
    } else if (memo(c) && run_options.memo_as_text) {
        bool any = false;
        for_each_line(v, [&](std::string_view line) {
            if (!any) out.put(run_options.quote_char);
            any = true;
            put_sql_chars(out, line);
            out.put('\n');
        });
        if (!any) out.put(run_options.quote_char);
        out.put(run_options.quote_char);
    } else if (type == 'L') {
        bool yes = logical_true(t, c);
        out.put(run_options.sql2000 ? LOGICAL_WORDS[yes ? 2 : 3] : LOGICAL_WORDS[yes ? 0 : 1]);
    } else {
        put_sql_literal(out, v);
    }
}

// ---- xBase program ---------------------------------------------------------

void prg_value(Table* t, int c, std::string_view v) {
    Sink& out = work.out;
    char type = column_type(t, c);
    out.put('\t');
    // A field name goes into the command as a plain identifier: a name such
    // as "ZAP &&" would otherwise end the command in a comment and run its
    // continuation as a command of its own.
    quote_xbase_identifier(out.pending, column_label(t, c));
    out.put(" with ");
    if (numeric(c)) {
        out.put(v);
    } else if (is_date_type(type)) {
        out.put("ctod(");
        quote_xbase_literal(out.pending, v);
        out.put(')');
    } else if (memo(c)) {
        out.put(";\n");
        if (run_options.memo_as_text)
            for_each_line(v, [&](std::string_view line) {
                out.put("\t\t");
                quote_xbase_literal(out.pending, line);
                out.put(" + chr(13) + chr(10) +;\n");
            });
        out.put("\t\t\"\"");
    } else if (type == 'L') {
        out.put('.');
        out.put(logical_true(t, c) ? 'T' : 'F');
        out.put('.');
    } else {
        quote_xbase_literal(out.pending, v);
    }
}

// ---- CSV -------------------------------------------------------------------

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

// Whether a bare CSV value would break its record: a comma, a double quote
// or a line break.
bool needs_csv_quotes(std::string_view s) {
    for (char c : s)
        if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
    return false;
}

// Whether a number text reads as zero (as atof reads it), without a full
// conversion for the plain decimal forms that numeric fields render.
bool reads_as_zero(const char* p) {
    const char* q = p;
    while (*q == ' ' || *q == '\t') ++q;
    if (*q == '+' || *q == '-') ++q;
    bool dot = false;
    for (;; ++q) {
        if (*q >= '1' && *q <= '9') return false;
        if (*q == '0') continue;
        if (*q == '.' && !dot) {
            dot = true;
            continue;
        }
        break;
    }
    // An exponent, a hexadecimal form, inf or nan: the full conversion.
    if ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')) return std::atof(p) == 0;
    return true;
}

void csv_value(Table* t, int c, std::string& v) {
    Sink& out = work.out;
    if (run_options.nulls && value_is_null(t, c, v)) return;
    if (column_type(t, c) == 'C' || memo(c)) {
        if (!run_options.exact) output_strip_cr(v);
        if (v.find_first_not_of(' ') != std::string::npos) put_csv_quoted(out, v);
        return;
    }
    std::string_view s = trim_blanks(v);
    // Without NULLS a zero is written as nothing; with it a blank field is
    // the empty value and a zero is written.
    if (numeric(c) && !run_options.nulls) {
        if (reads_as_zero(s.data())) return;
    }
    // Values written bare get quotes when they would break the columns.
    if (needs_csv_quotes(s))
        put_csv_quoted(out, s);
    else
        out.put(s);
}

// Whether the 8 stored bytes of a D field are the digits of a valid date.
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

// ---- JSON Lines ------------------------------------------------------------

void put_base64(Sink& out, std::string_view s) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= s.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(s[i]) << 16 | static_cast<unsigned char>(s[i + 1]) << 8 |
                     static_cast<unsigned char>(s[i + 2]);
        char quad[4] = {DIGITS[v >> 18], DIGITS[(v >> 12) & 63], DIGITS[(v >> 6) & 63], DIGITS[v & 63]};
        out.put(std::string_view(quad, 4));
    }
    if (i < s.size()) {
        unsigned v = static_cast<unsigned char>(s[i]) << 16;
        if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
        char quad[4] = {DIGITS[v >> 18], DIGITS[(v >> 12) & 63], i + 1 < s.size() ? DIGITS[(v >> 6) & 63] : '=', '='};
        out.put(std::string_view(quad, 4));
    }
}

// Bytes of the table as a JSON string: UTF-8 from the table's code page,
// quotes, backslashes and control characters (NUL too) escaped.
void put_json_string(Sink& out, std::string_view s) {
    out.put('"');
    bytemap_append(*work.json, s, out.pending);
    out.put('"');
}

// A number as rendered, in JSON's form: no blanks, a 0 before a leading
// point; null for anything that is no finite decimal number (nan, inf).
void put_json_number(Sink& out, std::string_view s) {
    s = trim_blanks(s);
    std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
    bool any_digit = false, point = false;
    for (char ch : digits) {
        if (ch >= '0' && ch <= '9') {
            any_digit = true;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            any_digit = false;
            break;
        }
    }
    if (!any_digit) {
        out.put("null");
        return;
    }
    if (digits.size() < s.size()) out.put('-');
    if (digits[0] == '.') out.put('0');
    out.put(digits);
    if (digits.back() == '.') out.put('0');
}

// A memo column: its text as a string under MEMO:text (a picture, general
// or binary object in base64), null when it has none; else its marker.
void json_memo(Table* t, int c) {
    Sink& out = work.out;
    if (!run_options.memo_as_text) {
        if (t->fields[c].type == 'P') {
            // A picture field has no rendering of its own; its marker as a
            // memo field would show it.
            std::string_view p = field_bytes(t, c);
            out.put(p.size() == 4 && get_le32(reinterpret_cast<const unsigned char*>(p.data())) ? "\"Full memo\""
                                                                                             : "\"Empty memo\"");
            return;
        }
        put_json_string(out, trim_blanks(column_text(t, c)));
        return;
    }
    if (!memo_read(t, c, work.memo) || work.memo.empty()) {
        out.put("null");
        return;
    }
    if (t->fields[c].type == 'M') {
        put_json_string(out, work.memo);
    } else {
        out.put('"');
        put_base64(out, work.memo);
        out.put('"');
    }
}

// One value: numbers as numbers, logicals as true and false, dates as ISO
// strings, texts as strings without their trailing blanks; blank values and
// those that _NullFlags marks as null.
void json_value(Table* t, int c) {
    Sink& out = work.out;
    if (c >= t->field_count) {  // a computed column
        const char* text = column_text(t, c);
        if (numeric(c))
            put_json_number(out, text);
        else
            put_json_string(out, text);
        return;
    }
    if (null_flag_set(t, c)) {
        out.put("null");
        return;
    }
    const FieldDesc& f = t->fields[c];
    if (memo(c) || f.type == 'P') {
        json_memo(t, c);
        return;
    }
    std::string_view raw = field_bytes(t, c);
    if (numeric(c)) {
        bool zero;
        if ((f.type == 'N' || f.type == 'F') && blank_number(t, c))
            out.put("null");
        else if ((f.type == 'N' || f.type == 'F') && raw.size() >= f.length &&
                 field_number_is_rendered(f, reinterpret_cast<const unsigned char*>(raw.data()), &zero))
            put_json_number(out, raw.substr(0, f.length));  // the stored text is its rendering
        else
            put_json_number(out, column_text(t, c));
        return;
    }
    switch (f.type) {
        case 'D':
            if (raw.size() == 8 && valid_stored_date(reinterpret_cast<const unsigned char*>(raw.data()))) {
                // Copied from the stored digits.
                char iso[12] = {'"', raw[0], raw[1], raw[2], raw[3], '-', raw[4], raw[5], '-', raw[6], raw[7], '"'};
                out.put(std::string_view(iso, sizeof iso));
                break;
            }
            [[fallthrough]];
        case 'T': {
            DateParts d = date_breakdown(t, c);
            if (date_is_valid(d) != 0) {
                out.put("null");
                break;
            }
            char iso[40];
            int n = f.type == 'D' ? std::snprintf(iso, sizeof iso, "\"%04d-%02d-%02d\"", d.year, d.month + 1, d.day)
                                  : std::snprintf(iso, sizeof iso, "\"%04d-%02d-%02dT%02d:%02d:%02d\"", d.year,
                                                  d.month + 1, d.day, d.hour, d.minute, d.second);
            out.put(std::string_view(iso, static_cast<size_t>(n)));
            break;
        }
        case 'L': {
            unsigned char letter = raw.empty() ? ' ' : static_cast<unsigned char>(raw[0]);
            out.put(letter == 'T' || letter == 'Y' ? "true" : letter == ' ' || letter == '?' || letter == 0 ? "null" : "false");
            break;
        }
        case '@': out.put("null"); break;  // not decoded
        case '0':
            out.put('"');
            put_base64(out, raw);
            out.put('"');
            break;
        default: {
            size_t n = raw.size();
            while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0')) --n;
            put_json_string(out, raw.substr(0, n));
        }
    }
}

// The key of every column: the field's name (a computed column's alias as
// given), quoted and escaped, and a colon.
void json_prepare_keys(const Table* t) {
    work.json_keys.clear();
    Sink key;
    for (size_t i = 0; i < work.columns.size(); ++i) {
        int c = work.columns[i];
        key.pending.clear();
        if (i) key.put(',');
        key.put('"');
        std::string_view name = column_name(t, c);
        if (c < t->field_count) {
            bytemap_append(*work.json, name, key.pending);
        } else {
            for (char ch : name) {
                if (static_cast<unsigned char>(ch) < 0x80)
                    bytemap_append(*work.json, std::string_view(&ch, 1), key.pending);
                else
                    key.put(ch);
            }
        }
        key.put("\":");
        work.json_keys.push_back(key.pending);
    }
}

// ---- HTML ------------------------------------------------------------------

void html_escape_into(std::string& result, const char* text);

void html_value(Table* t, int c, std::string& v) {
    Sink& out = work.out;
    bool fields = layout_fields(t);
    if (fields) {
        out.put("<tr valign=top><td valign=top>");
        put_html_text(out, column_label(t, c));
        out.put("</td>");
    }
    std::string_view s = work.has_memo_text ? std::string_view(v) : trim_blanks(v);
    if (!work.has_memo_text && s.empty()) {
        out.put("<td>&nbsp;</td>");
    } else if (!fields && is_date_type(column_type(t, c))) {
        out.put("<td align=center>");
        put_html_text(out, s);
        out.put("</td>");
    } else if (!fields && numeric(c)) {
        out.put("<td align=right>");
        put_html_text(out, s);
        out.put("</td>");
    } else {
        // The trimmed value as a C text.
        size_t begin = static_cast<size_t>(s.data() - v.data());
        v.erase(begin + s.size());
        v.erase(0, begin);
        html_escape_into(work.scratch, v.c_str());
        if (!work.utf8 && !t->settings.is_ansi && run_options.output_codepage == CODEPAGE_KEEP)
            codepage_oem_to_ansi(t, reinterpret_cast<unsigned char*>(work.scratch.data()), work.scratch.size());
        out.put("<td>");
        out.put(work.scratch);
        out.put("</td>");
    }
    if (fields) out.put("</tr>\n");
}

// ---- screen and text file ----------------------------------------------------

void text_value(Table* t, int c, std::string& v, bool last) {
    Sink& out = work.out;
    output_strip_cr(v);
    if (layout_fields(t)) {
        out.pad(column_label(t, c), 10);
        out.put('|');
        out.put(v);
        out.put('\n');
    } else {
        out.put(v);
        if (!last) out.put('|');
    }
}

// ---- table target ------------------------------------------------------------

// A binary field whose bytes are its value whatever the table: copied
// unchanged into a field of the same type and widths.
bool binary_value(const FieldDesc& d) {
    switch (d.type) {
        case 'I': case '+': case 'Y': case 'O': case '@': return true;
        case 'B': case 'T': return d.length == 8;
        default: return false;
    }
}

// The number as text for a character field of `width`: "%f" (the field
// keeps as much of it as fits), or, where that would cut digits before the
// decimal point, the most exact "%g" form that fits.
void number_text(char* text, size_t size, double number, int width) {
    int n = std::snprintf(text, size, "%f", number);
    const char* dot = std::strchr(text, '.');
    if (n <= width || width <= 0 || !dot || dot - text <= width) return;
    for (int digits = 17; digits > 1; --digits)
        if (std::snprintf(text, size, "%.*g", digits, number) <= width) return;
}

// A binary date-time of the source (day number and milliseconds) into a
// date, date-time or character field of the target, by value.
bool datetime_value(Table* t, int c, Table* target, int f) {
    const FieldDesc& from = t->fields[c];
    if (from.type != 'T' || field_width(t, c) != 8) return false;
    char to = target->fields[f].type;
    DateParts p = date_breakdown(t, c);
    const bool valid = date_is_valid(p) == 0;
    if (to == 'D' || to == 'T') {
        if (valid) field_set_datetime(target, f, p.year, p.month + 1, p.day, p.hour, p.minute, p.second);
        return true;
    }
    if (to == 'C' && t->settings.date_mode == DATE_MODE_ASIS) {
        // As stored in a text date-time: YYYYMMDDhhmmss.
        char text[96] = "";
        if (valid)
            std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", p.year, p.month + 1, p.day, p.hour,
                          p.minute, p.second);
        field_set(target, f, text, 0);
        return true;
    }
    return false;
}

// A field copied into a field of the same type and widths where its bytes
// are exactly what rendering and storing the value would give: a character
// field untrimmed and unconverted without zero bytes, a number that is its
// own rendering, a valid date of eight digits, a logical letter. The other
// fields take the way through text and number. True when copied.
bool dbf_same_value(Table* t, int c, int f) {
    if (f < 0 || c >= t->field_count) return false;
    const FieldDesc& from = t->fields[c];
    const FieldDesc& to = work.output_table->fields[f];
    if (from.type != to.type || from.length != to.length || from.decimals != to.decimals) return false;
    const unsigned char* src = t->record_buffer.data() + from.offset;
    unsigned char* dst = work.output_table->record_buffer.data() + to.offset;
    const size_t width = static_cast<size_t>(field_width(t, c));
    switch (from.type) {
        case 'C':
            if (t->settings.trim_mode != 0 || run_options.output_codepage != CODEPAGE_KEEP ||
                std::memchr(src, 0, width))
                return false;
            break;
        case 'N':
        case 'F': {
            bool zero;
            if (!field_number_is_rendered(from, src, &zero)) return false;
            break;
        }
        case 'D': {
            if (width != 8) return false;
            for (size_t k = 0; k < 8; ++k)
                if (src[k] < '0' || src[k] > '9') return false;
            if (date_is_valid(date_breakdown(t, c)) != 0) return false;
            break;
        }
        case 'L': {
            if (width != 1) return false;
            char l = static_cast<char>(src[0]);
            if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
            *dst = (l == 'Y' || l == 'N' || l == 'F' || l == 'T') ? static_cast<unsigned char>(l) : ' ';
            return true;
        }
        default: return false;
    }
    std::memcpy(dst, src, width);
    return true;
}

// A column into field f of the target table, the field of the same name
// (-1: the target lacks it, and the column is skipped). The text and the number go together: the
// target field's type takes the one it stores.
void dbf_value(Table* t, int c, int f, const std::string& v) {
    Table* target = work.output_table;
    if (f < 0) return;
    if (c < t->field_count) {
        const FieldDesc& from = t->fields[c];
        const FieldDesc& to = target->fields[f];
        if (binary_value(from) && to.type == from.type && to.length == from.length && to.decimals == from.decimals) {
            std::memcpy(target->record_buffer.data() + to.offset, t->record_buffer.data() + from.offset, to.length);
            return;
        }
        if (datetime_value(t, c, target, f)) return;
    }
    // A memo field of the target reads the number as the length of the
    // text, so it gets the text's own length, whatever number the source
    // holds or the text begins with.
    bool memo_target = field_is_memo(target, f) != 0;
    if (numeric(c)) {
        double number = column_number(t, c);
        if (column_is_numeric(target, f)) {
            field_set(target, f, v.c_str(), number);
        } else {
            char text[512];
            number_text(text, sizeof text, number, memo_target ? 0 : field_width(target, f));
            field_set(target, f, text, memo_target ? static_cast<double>(std::strlen(text)) : number);
        }
    } else if (memo_target && !memo(c)) {
        field_set(target, f, v.c_str(), static_cast<double>(v.size()));
    } else if (memo(c)) {
        // The length tells the memo store where the content ends; an empty
        // value stores nothing.
        if (!v.empty()) field_set(target, f, v.c_str(), static_cast<double>(v.size()));
    } else {
        field_set(target, f, v.c_str(), std::atof(v.c_str()));
    }
}

// ---- one record ------------------------------------------------------------

void record_start(Table* t, char flag, Sink& out = work.out) {
    bool fields = layout_fields(t);
    switch (output_format) {
        case OUTPUT_SCREEN:
        case OUTPUT_TXT:
            if (!run_options.show_delete_flag) break;
            if (fields) {
                out.pad("*", 10);
                out.put('|');
                out.put(flag);
                out.put('\n');
            } else {
                out.put(flag);
                out.put('|');
            }
            break;
        case OUTPUT_SQL:
            if (work.sql_prefix.empty()) {
                Sink prefix;
                prefix.put("insert into ");
                quote_sql_name(prefix.pending, t->name);
                prefix.put(' ');
                if (run_options.show_name) {
                    prefix.put(" (");
                    for (size_t i = 0; i < work.columns.size(); ++i) {
                        if (i) prefix.put(", ");
                        quote_sql_column(prefix.pending, column_label(t, work.columns[i]));
                    }
                    prefix.put(" )");
                }
                prefix.put(" values (");
                work.sql_prefix = std::move(prefix.pending);
            }
            out.put(work.sql_prefix);
            break;
        case OUTPUT_PRG:
            out.put("append blank\nreplace ;\n");
            break;
        case OUTPUT_HTM:
            out.put("<tr valign=top>");
            if (run_options.show_delete_flag) {
                if (fields) out.put("<td>*</td>");
                if (flag == ' ') {
                    out.put("<td>&nbsp;</td>");
                } else {
                    out.put(fields ? "<td align=left>" : "<td align=center>");
                    put_html_text(out, std::string_view(&flag, 1));
                    out.put("</td>");
                }
                if (fields) out.put("</tr>\n");
            }
            break;
        case OUTPUT_DBF:
            record_blank(work.output_table);
            if (!work.output_table->record_buffer.empty()) work.output_table->record_buffer[0] = static_cast<unsigned char>(flag);
            break;
        case OUTPUT_CSV:
            break;
        case OUTPUT_JSONL:
            out.put('{');
            break;
    }
}

void record_end(Table* t, Sink& out = work.out) {
    bool fields = layout_fields(t);
    switch (output_format) {
        case OUTPUT_SCREEN:
        case OUTPUT_TXT:
            if (run_options.show_name) {
                out.put(t->name);
                if (fields) out.put('\n');
            }
            out.put('\n');
            break;
        case OUTPUT_SQL:
            out.put(");\n");
            break;
        case OUTPUT_HTM:
            if (run_options.show_name) {
                out.put(fields ? "<tr><td colspan=2>" : "<td>");
                put_html_text(out, t->name);
                out.put("</td>");
            }
            out.put("</tr>\n");
            break;
        case OUTPUT_CSV:
            out.put('\n');
            break;
        case OUTPUT_JSONL:
            out.put("}\n");
            break;
        case OUTPUT_DBF:
            record_batch_add(work.output_table, &work.batch);
            break;
        case OUTPUT_PRG:
            break;
    }
}

// The column's value into work.value: the memo text under MEMO:text, else
// the field's text; then the code-page conversion.
void column_value(Table* t, int c) {
    std::string& v = work.value;
    work.has_memo_text = false;
    if (run_options.memo_as_text && memo(c)) {
        work.memo.clear();
        v.clear();
        if (memo_read(t, c, work.memo)) {
            // A table target takes the memo whole; text formats end it at
            // its first zero byte.
            if (output_format == OUTPUT_DBF)
                v.assign(work.memo);
            else
                v.assign(work.memo.c_str());
            work.has_memo_text = !v.empty();
        }
        if (!t->field_text.empty()) t->field_text[0] = '\0';
    } else {
        const char* text = column_text(t, c);
        v.assign(text ? text : "");
    }
    if (work.utf8) {
        // UTF8 takes the place of every OEM/ANSI conversion.
        work.converted.clear();
        bytemap_append(*work.utf8, v, work.converted);
        v.swap(work.converted);
        return;
    }
    int direction = run_options.output_codepage;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(v.data());
    if (direction == CODEPAGE_TO_ANSI)
        codepage_oem_to_ansi(t, bytes, v.size());
    else if (direction == CODEPAGE_TO_OEM || (t->settings.is_ansi && output_format == OUTPUT_SCREEN))
        codepage_ansi_to_oem(t, bytes, v.size());
}

// Builds the column list; prints the message and returns false when the
// list is unusable.
bool parse_columns(Table* t, const char* list) {
    std::vector<int>& cols = work.columns;
    cols.clear();
    if (!list || !*list) {
        std::printf("Field[s] required for select...\n");
        return false;
    }
    if (std::strcmp(list, "*") == 0) {
        // Under NULLS (always in JSON Lines) the null bits are in the values;
        // their field is left out.
        for (int i = 0; i < t->field_count; ++i)
            if (!((run_options.nulls || output_format == OUTPUT_JSONL) && is_null_flags_field(t, i))) cols.push_back(i);
        return true;
    }
    if (std::strcmp(list, "!") == 0) {
        int n = column_count(t);
        for (int i = 0; i < n && i < MAX_FIELDS; ++i)
            if (t->field_map[i] >= 0 && t->field_map[i] < MAX_FIELDS) cols.push_back(t->field_map[i]);
        return true;
    }
    output_parse_names(t, list, MAX_COLUMNS, cols);
    if (cols.empty()) {
        std::printf("Invalid field[s]...\n");
        return false;
    }
    return true;
}

// The field of the target table that receives a column: the field of the
// same name, or of the name cut to what a descriptor holds (an alias longer
// than a field name).
int target_field(const Table* target, const char* name) {
    int f = table_field_index(target, name);
    if (f >= 0) return f;
    std::string cut(name, strnlen(name, target->level7 ? 32 : 10));
    return table_field_index(target, cut.c_str());
}

// Whether the file target holds nothing yet: a header line or a charset
// declaration is written only at the start of a file, and once a run on
// standard output (`written` remembers it).
bool target_is_empty(std::FILE* stream, bool& written) {
    if (stream == stdout) return !std::exchange(written, true);
    return std::fseek(stream, 0, SEEK_END) == 0 && std::ftell(stream) == 0;
}

bool open_target(Table* t) {
    Sink& out = work.out;
    out.pending.clear();
    work.sql_prefix.clear();
    if (output_format == OUTPUT_SCREEN) {
        out.stream = stdout;
        return true;
    }
    if (output_format == OUTPUT_DBF) {
        output_open_table();
        if (!work.output_table) {
            std::printf("Can't open %s\n", output_path.c_str());
            return false;
        }
        // The fields of an existing target are looked up by name once, not
        // per record; a new target's are those made for the columns.
        if (!work.target_is_new) {
            work.target_fields.clear();
            for (int c : work.columns) work.target_fields.push_back(target_field(work.output_table, column_name(t, c)));
        }
        work.batch = RecordBatch{};
        return true;
    }
    if (output_is_stdout(output_path)) {
        out.stream = stdout;
    } else {
        const char* mode = "ab";
        if (output_start_empty &&
            std::find(work.emptied.begin(), work.emptied.end(), output_path) == work.emptied.end()) {
            mode = "wb";
            work.emptied.push_back(output_path);
        }
        out.stream = std::fopen(output_path.c_str(), mode);
        if (!out.stream) {
            std::printf("Can't open %s\n", output_path.c_str());
            return false;
        }
        work.stream_buffer.resize(STREAM_BUFFER);
        std::setvbuf(out.stream, work.stream_buffer.data(), _IOFBF, work.stream_buffer.size());
    }
    if (output_format == OUTPUT_PRG) {
        out.put("use ");
        quote_xbase_name(out.pending, t->name);
        out.put('\n');
    } else if (output_format == OUTPUT_HTM) {
        // A page in UTF-8 says so before its first table.
        if (work.utf8 && target_is_empty(out.stream, work.stdout_meta)) out.put("<meta charset=\"utf-8\">\n");
        out.put("<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"1\">\n");
        if (run_options.show_header && !layout_fields(t)) {
            out.put("<tr>");
            if (run_options.show_delete_flag) out.put("<td align=center>*</td>");
            for (int c : work.columns) {
                out.put("<td align=center>");
                put_html_text(out, column_label(t, c));
                out.put("</td>");
            }
            out.put("</tr>\n");
        }
    } else if (output_format == OUTPUT_CSV && run_options.csv_header && target_is_empty(out.stream, work.stdout_csv_header)) {
        // The header line: the field names, quoted as character values are.
        for (size_t i = 0; i < work.columns.size(); ++i) {
            if (i) out.put(',');
            put_csv_quoted(out, column_label(t, work.columns[i]));
        }
        out.put('\n');
    }
    return true;
}

void close_target(Table* t) {
    Sink& out = work.out;
    if (output_format == OUTPUT_PRG) {
        out.put("use\t&&\t");
        quote_xbase_name(out.pending, t->name);
        out.put("\n\n");
    } else if (output_format == OUTPUT_HTM) {
        out.put("</table>\n");
    }
    out.flush();
    if (work.output_table) {
        // The records gathered go out, then the header once.
        if (!record_batch_finish(work.output_table, &work.batch))
            io_report_write_failure(work.output_table->name, "Select", work.batch.error);
        table_free(work.output_table);
        work.output_table = nullptr;
    }
    if (out.stream && out.stream != stdout) std::fclose(out.stream);
    if (out.stream == stdout) std::fflush(stdout);
    out.stream = nullptr;
}

void text_header(Table* t) {
    Sink& out = work.out;
    if (run_options.show_delete_flag) out.put("*|");
    for (size_t i = 0; i < work.columns.size(); ++i) {
        int c = work.columns[i];
        out.pad(column_label(t, c), static_cast<size_t>(std::max(0, column_display_width(t, c))));
        if (i + 1 < work.columns.size()) out.put('|');
    }
    out.put('\n');
}

// Whether the name ends with the ending, case ignored.
bool ends_with(const std::string& name, const char* ending) {
    size_t n = std::strlen(ending);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

}  // namespace

namespace {

// The field a column becomes in a new table. Without TYPE it keeps the
// source's type and widths; a kind named by TYPE gets C for the types it
// lacks, wide enough for the whole value as written (a width read from the
// type's own length or decimals byte would cut it).
FieldDesc new_table_field(const Table* source, const FieldDesc& from) {
    char type = from.type;
    uint16_t width = static_cast<uint16_t>(from.length | (from.decimals << 8));
    const int kind = run_options.target_kind;
    const bool old_kind = kind == KIND_DB3 || kind == KIND_FOX || kind == KIND_DB4;
    const bool no_binary = kind == KIND_DB3 || kind == KIND_DB4;
    const bool memo_b = from.type == 'B' && from.length == 10 && from.decimals == 0;
    if (old_kind && (type == 'I' || type == '0')) {
        // "%10ld" of a 4-byte integer: at most 11 characters with the sign.
        width = type == 'I' ? 11 : from.length;
        type = 'C';
    } else if (no_binary && memo_b) {
        // A binary memo stays a memo: dBase IV has B memos, dBase III only M.
        if (kind == KIND_DB3) type = 'M';
    } else if (no_binary && (type == 'B' || type == 'Y' || type == 'T')) {
        if (type == 'Y')
            width = 24;  // "%24.4f"
        else if (type == 'B')
            width = 20;  // "%20.nf"
        else
            width = source->settings.date_mode > 0 ? 19 : 14;  // dd.mm.yyyy hh:mm:ss or YYYYMMDDhhmmss
        type = 'C';
    }
    FieldDesc d{};
    field_desc_set(&d, from.name, type, width);
    d.work_area = 0;
    return d;
}

}  // namespace

void output_open_table() {
    Table* source = work.table;
    work.output_table = nullptr;
    work.target_is_new = false;
    Table* target = table_open(output_path.c_str(), 0);
    if (!target) {
        // Only a name with nothing behind it (or an empty file) becomes a
        // new table: a file that does not open as one may be a damaged
        // table or something else, and creating would empty it.
        std::error_code ec;
        auto status = std::filesystem::symlink_status(output_path, ec);
        if (status.type() != std::filesystem::file_type::not_found &&
            !(std::filesystem::is_regular_file(status) && std::filesystem::file_size(output_path, ec) == 0))
            return;
        // A new table: one field per column, in column order; each column
        // goes into the field made for it.
        int kind = run_options.target_kind >= 0 ? run_options.target_kind : table_kind(source);
        std::vector<FieldDesc> fields;
        work.target_fields.clear();
        for (int c : work.columns) {
            work.target_fields.push_back(static_cast<int>(fields.size()));
            if (c < source->field_count) {
                fields.push_back(new_table_field(source, source->fields[c]));
                continue;
            }
            // A computed column: its number as it prints ("%20.6f"), or its text.
            bool number = column_is_numeric(source, c) != 0;
            FieldDesc d{};
            field_desc_set(&d, sql_column_alias(source, c), number ? 'N' : 'C',
                           number ? static_cast<uint16_t>(20 | (6 << 8)) : COMPUTED_TEXT_WIDTH);
            fields.push_back(d);
        }
        if (fields.empty() || fields.size() > static_cast<size_t>(MAX_DESCRIPTORS_READ)) return;
        // The source memo file's block size; 0 (no readable memo file) lets
        // the new memo file take the standard 512.
        int block_size = table_memo_block_size(source);
        int memo_result = -1;
        if (!table_create_with_memo(output_path.c_str(), fields.data(), static_cast<int>(fields.size()), kind,
                                    block_size, 1, &memo_result))
            return;
        // Without its memo file the table would lose every memo written into it.
        if (memo_result == 0 || !(target = table_open(output_path.c_str(), 0))) {
            io.remove(output_path.c_str());
            return;
        }
        work.target_is_new = true;
    }
    target->settings.date_mode = source->settings.date_mode;
    work.output_table = target;
}

void output_strip_cr(std::string& text) {
    size_t at = text.find('\r');
    if (at == std::string::npos) return;
    size_t w = at;
    for (size_t r = at; r < text.size(); ++r)
        if (text[r] != '\r') text[w++] = text[r];
    text.resize(w);
}

namespace {

// Character pass, then word pass with links (see output_html_escape).
void html_escape_into(std::string& result, const char* text) {
    std::string& pass = work.html_pass;
    pass.clear();
    for (const char* p = text; *p;) {
        const size_t run = std::strcspn(p, "\n<>&\"\r");
        pass.append(p, run);
        p += run;
        if (!*p) break;
        switch (*p++) {
            case '\n': pass.append(" <br>\n "); break;
            case '<': pass.append(" &lt;"); break;
            case '>': pass.append("&gt; "); break;
            case '&': pass.append("&amp;"); break;
            case '"': pass.append("&quot;"); break;
            default: break;  // a carriage return
        }
    }
    result.clear();
    std::string_view all(pass);
    size_t i = 0;
    while (i < all.size()) {
        while (i < all.size() && (all[i] == ' ' || all[i] == '\t')) ++i;
        size_t start = i;
        while (i < all.size() && all[i] != ' ' && all[i] != '\t') ++i;
        if (i == start) break;
        std::string_view word = all.substr(start, i - start);
        size_t at = word.find('@');
        auto link = [&](std::string_view prefix) {
            result.append("<a href=\"");
            result.append(prefix);
            result.append(word);
            result.append("\">");
            result.append(word);
            result.append("</a> ");
        };
        auto dotted = [&](std::string_view head) {
            return word.size() > 4 && word.substr(0, 4) == head && word.find('.', 4) != std::string_view::npos;
        };
        if (at != std::string_view::npos && word.find('.', at + 1) != std::string_view::npos) {
            size_t from = word.find("&lt;") != std::string_view::npos ? 4 : 0;
            size_t to = word.find("&gt;");
            if (to == std::string_view::npos) to = word.size();
            result.append("<a href=\"mailto:");
            if (to > from) result.append(word.substr(from, to - from));
            result.append("\">");
            result.append(word);
            result.append("</a> ");
        } else if (word.substr(0, 7) == "http://" || word.substr(0, 6) == "ftp://") {
            link("");
        } else if (dotted("www.")) {
            link("http://");
        } else if (dotted("ftp.")) {
            link("ftp://");
        } else {
            result.append(word);
            result.push_back(' ');
        }
    }
}

}  // namespace

std::string output_html_escape(const char* text) {
    std::string result;
    html_escape_into(result, text);
    return result;
}

bool output_is_stdout(const std::string& path) {
    size_t dot = path.rfind('.');
    return dot == 1 && path[0] == '-' && !ends_with(path, ".dbf");
}

void output_set_target(const char* rest) {
    trace_enter("Out");
    if (rest[0] != ':') {
        output_format = OUTPUT_SCREEN;
        output_path.clear();
        trace_leave("Out");
        return;
    }
    std::string name(rest + 1);
    struct Ending {
        const char* ending;
        OutputFormat format;
    };
    static const Ending ENDINGS[] = {{".csv", OUTPUT_CSV}, {".htm", OUTPUT_HTM}, {".prg", OUTPUT_PRG},
                                     {".fox", OUTPUT_PRG}, {".dbf", OUTPUT_DBF}, {".sql", OUTPUT_SQL},
                                     {".txt", OUTPUT_TXT}, {".html", OUTPUT_HTM}, {".jsonl", OUTPUT_JSONL}};
    for (const Ending& e : ENDINGS) {
        if (!ends_with(name, e.ending)) continue;
        output_format = e.format;
        output_path = name;
        // OVERWRITE holds for the next file target; standard output and a
        // table target cannot start empty.
        output_start_empty = false;
        if (run_options.overwrite_next) {
            run_options.overwrite_next = 0;
            output_start_empty = e.format != OUTPUT_DBF && !output_is_stdout(name);
        }
        trace_leave("Out");
        return;
    }
    std::printf("Invalid output format...\n");
}

void output_set_quotes(const char* rest) {
    trace_enter("SetQuotes");
    if (strcasecmp(rest, "single") == 0)
        run_options.quote_char = '\'';
    else if (strcasecmp(rest, "double") == 0)
        run_options.quote_char = '"';
    trace_leave("SetQuotes");
}

// ---- CSV column plan ----------------------------------------------------------
//
// With the default switches a CSV value comes straight from the record bytes:
// a character field quoted as it stands, a number whose stored text is its own
// rendering, a valid stored date, a logical byte. Each column gets a plan once
// per SELECT; a value its plan cannot take as it stands (a quote or CR in a
// text, a number not in rendered form, a damaged date) goes the general way,
// so both give the same bytes.

enum PlanKind : unsigned char { PLAN_GENERAL, PLAN_CHAR, PLAN_NUMBER, PLAN_DATE, PLAN_LOGICAL, PLAN_MEMO };

struct PlannedColumn {
    PlanKind plan;
    int column;
    size_t offset, width;
};

std::vector<PlannedColumn> column_plan;

// What rendering by the plan needs besides the record: a window over the
// memo file and room for a memo text (one per thread).
struct PlanScratch {
    MemoWindow* window;
    std::string memo, text;
};

// The text of a memo column under MEMO:text, as the general way has it: up
// to its first zero byte, in UTF-8 under UTF8, carriage returns dropped
// (kept in CSV under EXACT).
const std::string& plan_memo_text(const Table* t, const PlannedColumn& col, const unsigned char* rec, PlanScratch& sc) {
    memo_read_record(t, col.column, rec, *sc.window, sc.memo);
    sc.text.clear();
    if (work.utf8)
        bytemap_append(*work.utf8, sc.memo.c_str(), sc.text);
    else
        sc.text.assign(sc.memo.c_str());
    if (!(run_options.exact && output_format == OUTPUT_CSV)) output_strip_cr(sc.text);
    return sc.text;
}

// Bytes of a character value: bit 1 not a blank, bit 2 taken by the general
// way (a quote or CR to rewrite, a zero byte that ends the text).
constexpr unsigned char CSV_TEXT = 1, CSV_SPECIAL = 2;
constexpr auto CSV_BYTE_CLASS = [] {
    std::array<unsigned char, 256> a{};
    for (int b = 0; b < 256; ++b) a[b] = b == ' ' ? 0 : CSV_TEXT;
    a['"'] |= CSV_SPECIAL;
    a['\r'] |= CSV_SPECIAL;
    a[0] |= CSV_SPECIAL;
    return a;
}();

// Whether the plans apply: CSV, or the screen and text files in the BROWSE
// layout, with no conversion of the texts and values as stored (no
// trimming, dates as they are).
// JSON Lines takes its values from the record bytes in any case. Under
// UTF8 the plans convert character values themselves, and UTF8 takes the
// place of the screen's conversion of ANSI tables and of 2ANSI and 2OEM.
bool plan_applies(const Table* t) {
    if (output_format == OUTPUT_JSONL) return true;
    const bool csv = output_format == OUTPUT_CSV;
    const bool text =
        (output_format == OUTPUT_TXT || (output_format == OUTPUT_SCREEN && (!t->settings.is_ansi || work.utf8))) &&
        !layout_fields(t);
    return (csv || text) && run_options.output_codepage == CODEPAGE_KEEP && t->settings.trim_mode == 0 &&
           t->settings.date_mode == 0;
}

void plan_build(Table* t) {
    column_plan.clear();
    const size_t rl = table_record_length(t);
    const bool memo_text = run_options.memo_as_text && memo_prepare_reads(t);
    for (int c : work.columns) {
        PlannedColumn col{PLAN_GENERAL, c, 0, 0};
        // A value _NullFlags may mark as null goes the general way.
        const bool may_be_null = c >= 0 && c < static_cast<int>(work.null_bits.size()) && work.null_bits[c] >= 0;
        if (may_be_null) {
        } else if (c >= 0 && c < t->field_count && memo(c)) {
            if (memo_text) col.plan = PLAN_MEMO;
        } else if (c >= 0 && c < t->field_count) {
            const FieldDesc& f = t->fields[c];
            col.offset = f.offset;
            col.width = static_cast<size_t>(field_width(t, c));
            const bool inside = col.offset + col.width <= rl && rl <= t->record_buffer.size();
            if (inside) {
                switch (f.type) {
                    case 'C': col.plan = PLAN_CHAR; break;
                    case 'N':
                    case 'F': col.plan = col.width >= f.length ? PLAN_NUMBER : PLAN_GENERAL; break;
                    case 'D': col.plan = col.width == 8 ? PLAN_DATE : PLAN_GENERAL; break;
                    case 'L': col.plan = col.width >= 1 ? PLAN_LOGICAL : PLAN_GENERAL; break;
                    default: break;
                }
            }
        }
        column_plan.push_back(col);
    }
}

// The classes of the bytes of a character value, or'ed together.
unsigned char byte_classes(const unsigned char* p, size_t width) {
    unsigned char seen = 0;
    for (size_t i = 0; i < width; ++i) seen |= CSV_BYTE_CLASS[p[i]];
    return seen;
}

// Character bytes as they stand, or in UTF-8 under UTF8.
void put_plain_text(Sink& out, const unsigned char* p, size_t width) {
    std::string_view s(reinterpret_cast<const char*>(p), width);
    if (work.utf8)
        bytemap_append(*work.utf8, s, out.pending);
    else
        out.put(s);
}

// A stored number that is its own rendering: its text and whether it is zero.
bool rendered_number(const Table* t, const PlannedColumn& col, const unsigned char* p, std::string_view& text,
                     bool& zero) {
    const FieldDesc& f = t->fields[col.column];
    if (!field_number_is_rendered(f, p, &zero)) return false;
    text = std::string_view(reinterpret_cast<const char*>(p), f.length);
    return true;
}

// One value of the record `rec` by its plan into out; false when it must go
// the general way. Reads nothing but the record and the table's layout, so
// that blocks of records can be rendered side by side.
bool csv_plan_value(const Table* t, const unsigned char* rec, const PlannedColumn& col, Sink& out, PlanScratch& sc) {
    const unsigned char* p = rec + col.offset;
    switch (col.plan) {
        case PLAN_MEMO: {
            const std::string& text = plan_memo_text(t, col, rec, sc);
            if (text.find_first_not_of(' ') != std::string::npos) put_csv_quoted(out, text);
            return true;
        }
        case PLAN_CHAR: {
            const unsigned char seen = byte_classes(p, col.width);
            if (seen & CSV_SPECIAL) return false;
            if (seen & CSV_TEXT) {
                out.put('"');
                put_plain_text(out, p, col.width);
                out.put('"');
            }
            return true;
        }
        case PLAN_NUMBER: {
            bool zero;
            std::string_view s;
            if (run_options.nulls) {
                // NULLS: a blank field is the empty value, a zero is written.
                bool blank = true;
                for (size_t k = 0; k < col.width; ++k) blank = blank && (p[k] == ' ' || p[k] == 0);
                if (blank) return true;
                if (!rendered_number(t, col, p, s, zero)) return false;
                out.put(trim_blanks(s));
                return true;
            }
            if (!rendered_number(t, col, p, s, zero)) return false;
            if (!zero) out.put(trim_blanks(s));  // a zero is written as an empty value
            return true;
        }
        case PLAN_DATE: {
            bool blank = true;
            for (int i = 0; i < 8; ++i) blank = blank && p[i] == ' ';
            if (blank) return true;
            if (!valid_stored_date(p)) return false;
            out.put(std::string_view(reinterpret_cast<const char*>(p), 8));
            return true;
        }
        case PLAN_LOGICAL: {
            const unsigned char b = p[0];
            if (b == 0 || b == ' ' || (b == '?' && run_options.nulls)) return true;
            if (b == ',' || b == '"' || b == '\r' || b == '\n') return false;
            out.put(static_cast<char>(b));
            return true;
        }
        case PLAN_GENERAL: break;
    }
    return false;
}

// The same for the screen and text files: values as rendered, blanks kept.
bool text_plan_value(const Table* t, const unsigned char* rec, const PlannedColumn& col, Sink& out, PlanScratch& sc) {
    const unsigned char* p = rec + col.offset;
    switch (col.plan) {
        case PLAN_MEMO:
            out.put(plan_memo_text(t, col, rec, sc));
            return true;
        case PLAN_CHAR:
            if (byte_classes(p, col.width) & CSV_SPECIAL) return false;
            put_plain_text(out, p, col.width);
            return true;
        case PLAN_NUMBER: {
            bool zero;
            std::string_view s;
            if (!rendered_number(t, col, p, s, zero)) return false;
            out.put(s);
            return true;
        }
        case PLAN_DATE: {
            bool blank = true;  // a blank date shows as its eight blanks
            for (int i = 0; i < 8; ++i) blank = blank && p[i] == ' ';
            if (!blank && !valid_stored_date(p)) return false;
            out.put(std::string_view(reinterpret_cast<const char*>(p), 8));
            return true;
        }
        case PLAN_LOGICAL:
            if (p[0] == '\r') return false;
            if (p[0]) out.put(static_cast<char>(p[0]));
            return true;
        case PLAN_GENERAL: break;
    }
    return false;
}

// Value i of n of the record in `rec` by its plan, with the separator the
// format puts around it; false when it must go the general way.
// A JSON value by its plan (json_value gives the same for the values it
// takes).
bool json_plan_value(const Table* t, const unsigned char* rec, const PlannedColumn& col, Sink& out) {
    const unsigned char* p = rec + col.offset;
    switch (col.plan) {
        case PLAN_CHAR: {
            size_t n = col.width;
            while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
            put_json_string(out, std::string_view(reinterpret_cast<const char*>(p), n));
            return true;
        }
        case PLAN_NUMBER: {
            bool blank = true, zero;
            for (size_t k = 0; k < col.width; ++k) blank = blank && (p[k] == ' ' || p[k] == 0);
            if (blank) {
                out.put("null");
                return true;
            }
            std::string_view s;
            if (!rendered_number(t, col, p, s, zero)) return false;
            put_json_number(out, s);
            return true;
        }
        case PLAN_DATE: {
            if (!valid_stored_date(p)) return false;  // blank and damaged dates: null, the general way
            char iso[12] = {'"', char(p[0]), char(p[1]), char(p[2]), char(p[3]), '-', char(p[4]), char(p[5]), '-',
                            char(p[6]),  char(p[7]), '"'};
            out.put(std::string_view(iso, sizeof iso));
            return true;
        }
        case PLAN_LOGICAL: {
            const unsigned char b = p[0];
            out.put(b == 'T' || b == 'Y' ? "true" : b == ' ' || b == '?' || b == 0 ? "null" : "false");
            return true;
        }
        case PLAN_MEMO:  // binary memos in base64, empty ones null: the general way
        case PLAN_GENERAL: break;
    }
    return false;
}

bool plan_value(const Table* t, const unsigned char* rec, size_t i, size_t n, Sink& out, PlanScratch& sc) {
    const PlannedColumn& col = column_plan[i];
    if (output_format == OUTPUT_JSONL) {
        out.put(work.json_keys[i]);
        return json_plan_value(t, rec, col, out);
    }
    if (output_format == OUTPUT_CSV) {
        if (i) out.put(',');
        return csv_plan_value(t, rec, col, out, sc);
    }
    if (!text_plan_value(t, rec, col, out, sc)) return false;
    if (i + 1 < n) out.put('|');
    return true;
}

// A value that went the general way, in its place.
void general_value(Table* t, size_t i, size_t n) {
    const int c = column_plan[i].column;
    if (output_format == OUTPUT_JSONL) {
        work.out.put(work.json_keys[i]);
        json_value(t, c);
        return;
    }
    column_value(t, c);
    if (output_format == OUTPUT_CSV)
        csv_value(t, c, work.value);
    else
        text_value(t, c, work.value, i + 1 == n);
}

// The main thread's scratch: the table's own memo window.
PlanScratch& main_scratch(Table* t) {
    static PlanScratch sc{nullptr, {}, {}};
    sc.window = &t->memo_window;
    return sc;
}

void output_planned_record(unsigned position) {
    Table* t = work.table;
    record_read(t, position);
    record_start(t, t->record_buffer.empty() ? ' ' : static_cast<char>(t->record_buffer[0]));
    const size_t n = column_plan.size();
    PlanScratch& sc = main_scratch(t);
    for (size_t i = 0; i < n; ++i) {
        const size_t before = work.out.pending.size();
        if (!plan_value(t, t->record_buffer.data(), i, n, work.out, sc)) {
            work.out.pending.resize(before);
            if (output_format == OUTPUT_CSV && i) work.out.put(',');
            general_value(t, i, n);
        }
    }
    record_end(t);
    work.out.flush_if_full();
}

// Large tables in blocks rendered on several threads and written in order.
// Each block's records are read with one positioned read; a record with a
// value that must go the general way is left out of its block's text and
// marked, and the main thread renders it in its place through record access.
constexpr uint32_t PLAN_BLOCK_RECORDS = 8192;
constexpr uint32_t PLAN_THREADED_MINIMUM = 200000;
constexpr uint32_t PLAN_THREADED_MINIMUM_MEMOS = 20000;  // memo texts weigh more

struct PlanBlock {
    uint32_t first = 0, count = 0;
    std::vector<unsigned char> records;
    Sink text;
    MemoWindow memo_window{{}, 0, 0, false, size_t{256} << 10};  // a block's memos: a few hundred kilobytes
    PlanScratch scratch{&memo_window, {}, {}};
    std::vector<std::pair<size_t, uint32_t>> general;  // place in the text, record
    bool read_ok = true;
};

void plan_render_block(const Table* t, PlanBlock& b) {
    const size_t rl = table_record_length(t);
    b.text.pending.clear();
    // Room for the block's text up front (a guess that most blocks keep to).
    b.text.pending.reserve(static_cast<size_t>(b.count) * (table_record_length(t) + 3 * column_plan.size() + 8));
    b.general.clear();
    b.records.resize(static_cast<size_t>(b.count) * rl);
    const off_t at = static_cast<off_t>(table_header_length(t)) + static_cast<off_t>(b.first) * static_cast<off_t>(rl);
    b.read_ok = io_pread_full(t->dbf_fd, b.records.data(), b.records.size(), at) == static_cast<ssize_t>(b.records.size());
    if (!b.read_ok) return;
    const size_t n = column_plan.size();
    for (uint32_t r = 0; r < b.count; ++r) {
        const unsigned char* rec = b.records.data() + static_cast<size_t>(r) * rl;
        const size_t start = b.text.pending.size();
        record_start(const_cast<Table*>(t), static_cast<char>(rec[0]), b.text);
        bool plain = true;
        for (size_t i = 0; i < n && plain; ++i) plain = plan_value(t, rec, i, n, b.text, b.scratch);
        if (!plain) {
            b.text.pending.resize(start);
            b.general.emplace_back(start, b.first + r);
            continue;
        }
        record_end(const_cast<Table*>(t), b.text);
    }
}

bool plan_threads_apply(const Table* t, uint32_t visible) {
    bool memos = false;
    for (const PlannedColumn& col : column_plan) memos = memos || col.plan == PLAN_MEMO;
    return !column_plan.empty() && visible >= (memos ? PLAN_THREADED_MINIMUM_MEMOS : PLAN_THREADED_MINIMUM) &&
           !run_options.has_range && !t->has_order &&
           !t->has_selection && !t->after_record_read_hook && table_record_length(t) > 0 &&
           std::thread::hardware_concurrency() > 1;
}

void plan_write_block(PlanBlock& b) {
    if (!b.read_ok) {
        // Read the way one record at a time would.
        for (uint32_t r = 0; r < b.count; ++r) output_planned_record(b.first + r);
        return;
    }
    // The block's text goes to the stream as it is, the general records
    // through the sink between its pieces.
    auto put_text = [&](size_t from, size_t to) {
        work.out.flush();
        if (to > from && work.out.stream) std::fwrite(b.text.pending.data() + from, 1, to - from, work.out.stream);
    };
    size_t done = 0;
    for (const auto& [place, record] : b.general) {
        put_text(done, place);
        done = place;
        output_planned_record(record);
    }
    put_text(done, b.text.pending.size());
}

// Two rounds of blocks in turn: while the threads render one round, the
// main thread writes the one before.
void plan_output_threaded(Table* t, uint32_t visible) {
    const unsigned workers = std::min(8u, std::thread::hardware_concurrency());
    bool memos = false;
    for (const PlannedColumn& col : column_plan) memos = memos || col.plan == PLAN_MEMO;
    // Blocks of about a megabyte of text, so the buffers of a round stay small.
    const uint32_t block_records = memos ? PLAN_BLOCK_RECORDS / 4 : PLAN_BLOCK_RECORDS;
    std::vector<PlanBlock> rounds[2] = {std::vector<PlanBlock>(workers), std::vector<PlanBlock>(workers)};
    std::vector<std::thread> threads[2];
    unsigned used[2] = {0, 0};
    uint32_t next = 0;
    auto launch = [&](int k) {
        used[k] = 0;
        for (; used[k] < workers && next < visible; ++used[k]) {
            PlanBlock& b = rounds[k][used[k]];
            b.first = next;
            b.count = std::min(block_records, visible - next);
            next += b.count;
            threads[k].emplace_back(plan_render_block, t, std::ref(b));
        }
    };
    int k = 0;
    launch(0);
    while (used[k]) {
        for (std::thread& th : threads[k]) th.join();
        threads[k].clear();
        launch(1 - k);
        for (unsigned i = 0; i < used[k]; ++i) plan_write_block(rounds[k][i]);
        k = 1 - k;
    }
}

void output_record(unsigned position) {
    if (!column_plan.empty()) {
        output_planned_record(position);
        return;
    }
    Table* t = work.table;
    record_read(t, position);
    char flag = t->record_buffer.empty() ? ' ' : static_cast<char>(t->record_buffer[0]);
    record_start(t, flag);
    size_t n = work.columns.size();
    for (size_t i = 0; i < n; ++i) {
        int c = work.columns[i];
        if (output_format == OUTPUT_DBF && dbf_same_value(t, c, work.target_fields[i])) continue;
        column_value(t, c);
        std::string& v = work.value;
        switch (output_format) {
            case OUTPUT_SCREEN:
            case OUTPUT_TXT: text_value(t, c, v, i + 1 == n); break;
            case OUTPUT_SQL:
                if (i) work.out.put(", ");
                sql_value(t, c, v);
                break;
            case OUTPUT_PRG:
                prg_value(t, c, v);
                work.out.put(i + 1 < n ? ", ;\n" : "\n");
                break;
            case OUTPUT_HTM: html_value(t, c, v); break;
            case OUTPUT_CSV:
                if (i) work.out.put(',');
                csv_value(t, c, v);
                break;
            case OUTPUT_DBF: dbf_value(t, c, work.target_fields[i], v); break;
            case OUTPUT_JSONL: break;  // always by the plans (output_planned_record)
        }
    }
    record_end(t);
    work.out.flush_if_full();
}

void output_select(const char* list) {
    trace_enter("Select");
    Table* t = current_table;
    if (!t) return;
    work.table = t;
    if (!parse_columns(t, list)) return;
    // A table target keeps the source's code page.
    work.utf8 = run_options.utf8 && output_format != OUTPUT_DBF ? &utf8_map(codepage_of_table(t)) : nullptr;
    work.json = output_format == OUTPUT_JSONL ? &json_map(codepage_of_table(t)) : nullptr;
    if (work.json) json_prepare_keys(t);
    const ByteMap* text_map = work.json ? work.json : work.utf8;
    if (text_map) codepage_notice_begin(*text_map);
    find_null_bits(t);
    work.classes.assign(MAX_FIELDS, 0);
    for (int c : work.columns)
        work.classes[c] = (column_is_numeric(t, c) ? CLASS_NUMERIC : 0) | (field_is_memo(t, c) ? CLASS_MEMO : 0);
    if (!open_target(t)) return;
    column_plan.clear();
    if (plan_applies(t)) plan_build(t);
    if ((output_format == OUTPUT_SCREEN || output_format == OUTPUT_TXT) && run_options.show_header &&
        !layout_fields(t))
        text_header(t);
    uint32_t visible = table_visible_count(t);
    if (run_options.has_range) {
        for (uint32_t position : run_options.range_list)
            if (position < visible) output_record(position);
    } else if (plan_threads_apply(t, visible)) {
        plan_output_threaded(t, visible);
    } else {
        for (uint32_t position = 0; position < visible; ++position) output_record(position);
    }
    close_target(t);
    if (text_map) codepage_notice_end(t, *text_map);
    column_plan.clear();
    work.columns.clear();
    work.utf8 = nullptr;
    trace_leave("Select");
}

void output_parse_names(const Table* t, const char* list, size_t max, std::vector<int>& columns) {
    std::string name;
    const char* p = list;
    while (*p && columns.size() < max) {
        p += std::strspn(p, NAME_SEPARATORS);
        size_t n = std::strcspn(p, NAME_SEPARATORS);
        if (n == 0) break;
        name.assign(p, n);
        p += n;
        int index = table_field_index(t, name.c_str());
        if (index < 0) index = sql_column_index(t, name.c_str());
        if (index < 0) break;
        columns.push_back(index);
    }
}
