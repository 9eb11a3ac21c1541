// JSON Lines: one JSON object per record, its keys the field names.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/db_names.h"
#include "text/codepage.h"
#include "output/values.h"
#include "table/field.h"
#include "table/memo.h"
#include "table/table.h"
#include "view/columns.h"

namespace {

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

class JsonWriter final : public RecordWriter {
public:
    JsonWriter() : RecordWriter(WriterTraits{false, false, true}) {}

    bool begin(SelectWork& work, Table* t) override {
        json = &json_map(codepage_of_table(t));
        prepare_keys(work, t);
        work.notice_map = json;
        codepage_notice_begin(*json);
        return open_stream(work);
    }

    void record_start(const SelectWork&, const Table*, char, Sink& out) const override { out.put('{'); }
    void record_end(const SelectWork&, const Table*, Sink& out) const override { out.put("}\n"); }

    void value(SelectWork& work, Table* t, size_t i, size_t) override {
        work.out.put(json_keys[i]);
        json_value(work, t, work.columns[i]);
    }

    // JSON Lines takes its values from the record bytes whatever the switches.
    bool plan_applies(const SelectWork&, const Table*) const override { return true; }

    bool plans_memo_texts(const SelectWork& work) const override { return memo_texts(work); }

    bool plan_value(const SelectWork& work, const Table* t, const unsigned char* rec, size_t i, size_t, Sink& out,
                    PlanScratch& sc) const override {
        out.put(json_keys[i]);
        return json_plan_value(t, rec, work.plan[i], out, sc);
    }

private:
    const ByteMap* json = nullptr;       // the code page to JSON string text
    std::vector<std::string> json_keys;  // per column: its key, after a comma but for the first

    // Bytes of the table as a JSON string: UTF-8 from the table's code
    // page, quotes, backslashes and control characters (NUL too) escaped.
    void put_json_string(Sink& out, std::string_view s) const {
        out.put('"');
        bytemap_append(*json, s, out.pending);
        out.put('"');
    }

    // The key of every column: the field's name (a computed column's alias
    // as given), quoted and escaped, and a colon.
    // Equal names get a numeric suffix (NAME, NAME_2), so that a reader
    // keeps every value of the line.
    void prepare_keys(const SelectWork& work, const Table* t) {
        json_keys.clear();
        for (size_t i = 0; i < work.columns.size(); ++i) {
            int c = work.columns[i];
            std::string key;
            std::string_view name = column_name(t, c);
            if (c < t->field_count) {
                bytemap_append(*json, name, key);
            } else {
                for (char ch : name) {
                    if (static_cast<unsigned char>(ch) < 0x80)
                        bytemap_append(*json, std::string_view(&ch, 1), key);
                    else
                        key.push_back(ch);
                }
            }
            json_keys.push_back(std::move(key));
        }
        make_names_unique(json_keys, false);
        for (size_t i = 0; i < json_keys.size(); ++i) json_keys[i] = (i ? ",\"" : "\"") + json_keys[i] + "\":";
    }

    // Memo texts unless MEMO without ":text" was given: the format exists
    // to carry the data.
    static bool memo_texts(const SelectWork& work) { return work.opt.memo_as_text || !work.opt.memo_given; }

    // A memo column: its text as a string (a picture, general or binary
    // object in base64), null when it has none; its marker when memo texts
    // are off.
    void json_memo(SelectWork& work, Table* t, int c) const {
        Sink& out = work.out;
        if (!memo_texts(work)) {
            if (t->fields[c].type == 'P') {
                // A picture field has no rendering of its own; its marker as
                // a memo field would show it.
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

    // One value: numbers as numbers, logicals as true and false, dates as
    // ISO strings, texts as strings without their trailing blanks; null for
    // blank values and those that _NullFlags marks as null.
    void json_value(SelectWork& work, Table* t, int c) const {
        Sink& out = work.out;
        if (c >= t->field_count) {  // a computed column
            const char* text = column_text(t, c);
            if (work.numeric(c))
                put_json_number(out, text);
            else
                put_json_string(out, text);
            return;
        }
        if (work.null_flag_set(t, c)) {
            out.put("null");
            return;
        }
        const FieldDesc& f = t->fields[c];
        if (work.memo_column(c) || f.type == 'P') {
            json_memo(work, t, c);
            return;
        }
        std::string_view raw = field_bytes(t, c);
        if (work.numeric(c)) {
            // Every digit the field holds; null for none (blank, NaN, infinite).
            const size_t at = out.pending.size();
            if (!field_exact_number(t, c, nullptr, out.pending)) {
                out.pending.resize(at);
                out.put("null");
            }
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
                int n = f.type == 'D'
                            ? std::snprintf(iso, sizeof iso, "\"%04d-%02d-%02d\"", d.year, d.month + 1, d.day)
                            : std::snprintf(iso, sizeof iso, "\"%04d-%02d-%02dT%02d:%02d:%02d\"", d.year, d.month + 1,
                                            d.day, d.hour, d.minute, d.second);
                out.put(std::string_view(iso, static_cast<size_t>(n)));
                break;
            }
            case 'L': {
                unsigned char letter = raw.empty() ? ' ' : static_cast<unsigned char>(raw[0]);
                out.put(letter == 'T' || letter == 'Y'                        ? "true"
                        : letter == ' ' || letter == '?' || letter == 0 ? "null"
                                                                        : "false");
                break;
            }
            case '@': out.put("null"); break;  // not decoded
            case '0':
            case 'Q':  // binary: its bytes in base64
                out.put('"');
                put_base64(out, raw.substr(0, field_stored_length(t, c)));
                out.put('"');
                break;
            default: {
                size_t n = std::min(raw.size(), field_stored_length(t, c));
                while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0')) --n;
                put_json_string(out, raw.substr(0, n));
            }
        }
    }

    // A JSON value by its plan (json_value gives the same for the values it
    // takes).
    bool json_plan_value(const Table* t, const unsigned char* rec, const PlannedColumn& col, Sink& out,
                         PlanScratch& sc) const {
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
            case PLAN_MEMO:  // as json_memo has it: a text, binary memos in base64, null for none
                if (!memo_read_record(t, col.column, rec, *sc.window, sc.memo) || sc.memo.empty()) {
                    out.put("null");
                } else if (t->fields[col.column].type == 'M') {
                    put_json_string(out, sc.memo);
                } else {
                    out.put('"');
                    put_base64(out, sc.memo);
                    out.put('"');
                }
                return true;
            case PLAN_GENERAL: break;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<RecordWriter> make_jsonl_writer() { return std::make_unique<JsonWriter>(); }
