// CSV: one line per record, values separated by commas; character values
// in double quotes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "text/codepage.h"
#include "output/values.h"
#include "table/field.h"
#include "table/table.h"

namespace {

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

void csv_value(SelectWork& work, Table* t, int c, std::string& v) {
    Sink& out = work.out;
    const OutputSettings& opt = work.opt;
    if (opt.nulls && work.value_is_null(t, c, v)) return;
    if (column_type(t, c) == 'C' || column_type(t, c) == 'V' || work.memo_column(c)) {
        if (!opt.exact) output_strip_cr(v);
        if (v.find_first_not_of(' ') != std::string::npos) put_csv_quoted(out, v);
        return;
    }
    std::string_view s = trim_blanks(v);
    // Without NULLS a zero is written as nothing; with it a blank field is
    // the empty value and a zero is written.
    if (work.numeric(c) && !opt.nulls) {
        if (reads_as_zero(s.data())) return;
    }
    // Values written bare get quotes when they would break the columns.
    if (needs_csv_quotes(s))
        put_csv_quoted(out, s);
    else
        out.put(s);
}

// One value of the record `rec` by its plan into out; false when it must go
// the general way. Reads nothing but the record and the table's layout, so
// that blocks of records can be rendered side by side.
bool csv_plan_value(const SelectWork& work, const Table* t, const unsigned char* rec, const PlannedColumn& col,
                    Sink& out, PlanScratch& sc) {
    const unsigned char* p = rec + col.offset;
    switch (col.plan) {
        case PLAN_MEMO: {
            const std::string& text = plan_memo_text(work, t, col, rec, sc, work.opt.exact);
            if (text.find_first_not_of(' ') != std::string::npos) put_csv_quoted(out, text);
            return true;
        }
        case PLAN_CHAR: {
            const unsigned char seen = byte_classes(p, col.width);
            if (seen & CSV_SPECIAL) return false;
            if (seen & CSV_TEXT) {
                size_t from = 0, to = col.width;
                trim_span(t, p, from, to);
                out.put('"');
                put_plain_text(work, out, p + from, to - from);
                out.put('"');
            }
            return true;
        }
        case PLAN_NUMBER: {
            bool zero;
            std::string_view s;
            if (work.opt.nulls) {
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
            put_stored_date(t, out, p);
            return true;
        }
        case PLAN_LOGICAL: {
            const unsigned char b = p[0];
            if (b == 0 || b == ' ' || (b == '?' && work.opt.nulls)) return true;
            if (b == ',' || b == '"' || b == '\r' || b == '\n') return false;
            out.put(static_cast<char>(b));
            return true;
        }
        case PLAN_GENERAL: break;
    }
    return false;
}

class CsvWriter final : public RecordWriter {
public:
    bool begin(SelectWork& work, Table* t) override {
        if (!open_stream(work)) return false;
        if (work.opt.csv_header && target_is_empty(work.out, work.cx.stdout_csv_header)) {
            // The header line: the field names, quoted as character values are.
            for (size_t i = 0; i < work.columns.size(); ++i) {
                if (i) work.out.put(',');
                put_csv_quoted(work.out, work.column_label(t, work.columns[i]));
            }
            work.out.put('\n');
        }
        return true;
    }

    void record_end(const SelectWork&, const Table*, Sink& out) const override { out.put('\n'); }

    void value(SelectWork& work, Table* t, size_t i, size_t) override {
        if (i) work.out.put(',');
        const int c = work.columns[i];
        work.column_value(t, c);
        csv_value(work, t, c, work.value);
    }

    // With no OEM/ANSI conversion of the texts, and dates as they are or in
    // ISO form. Under UTF8 the plans convert character values themselves,
    // and they trim them as TRIM does.
    bool plan_applies(const SelectWork& work, const Table* t) const override {
        return work.opt.output_codepage == CODEPAGE_KEEP && plan_date_mode(t);
    }

    bool plan_value(const SelectWork& work, const Table* t, const unsigned char* rec, size_t i, size_t,
                    Sink& out, PlanScratch& sc) const override {
        if (i) out.put(',');
        return csv_plan_value(work, t, rec, work.plan[i], out, sc);
    }

    // The record in one loop: the same bytes as plan_value gives column by
    // column, written through a pointer into room made once for the whole
    // line (a character value takes its width and the two quotes, the
    // others less). Memo texts and UTF-8 forms of bytes above 127, whose
    // length is not known ahead, go through the sink between two rooms.
    size_t plan_record(const SelectWork& work, const Table* t, char, const unsigned char* rec, Sink& out,
                       PlanScratch& sc) const override {
        const PlannedColumn* plan = work.plan.data();
        const size_t n = work.plan.size();
        size_t most = 1;
        for (size_t i = 0; i < n; ++i) most += plan[i].width + 3;
        const bool iso = t->settings.date_mode == DATE_MODE_ISO, nulls = work.opt.nulls;
        char* o = out.room(most);
        for (size_t i = 0; i < n; ++i) {
            const PlannedColumn& col = plan[i];
            char* const before = o;
            if (i) *o++ = ',';
            const unsigned char* p = rec + col.offset;
            switch (col.plan) {
                case PLAN_CHAR: {
                    const unsigned char seen = byte_classes(p, col.width);
                    if (seen & CSV_SPECIAL) {
                        out.end_room(before);
                        return i;
                    }
                    if (!(seen & CSV_TEXT)) break;
                    size_t from = 0, to = col.width;
                    trim_span(t, p, from, to);
                    *o++ = '"';
                    if (work.utf8 && (seen & CSV_HIGH)) {
                        out.end_room(o);
                        put_plain_text(work, out, p + from, to - from);
                        o = out.room(most);
                    } else {
                        std::memcpy(o, p + from, to - from);
                        o += to - from;
                    }
                    *o++ = '"';
                    break;
                }
                case PLAN_NUMBER: {
                    size_t from;
                    bool zero;
                    if (nulls) {
                        // NULLS: a blank field is the empty value, a zero is written.
                        bool blank = true;
                        for (size_t k = 0; k < col.width; ++k) blank = blank && (p[k] == ' ' || p[k] == 0);
                        if (blank) break;
                    }
                    const FieldDesc& f = t->fields[col.column];
                    if (!field_number_text(p, f.length, f.decimals, from, zero)) {
                        out.end_room(before);
                        return i;
                    }
                    if (zero && !nulls) break;  // a zero is written as an empty value
                    std::memcpy(o, p + from, f.length - from);
                    o += f.length - from;
                    break;
                }
                case PLAN_DATE: {
                    uint64_t blanks;
                    std::memcpy(&blanks, p, 8);
                    if (blanks == 0x2020202020202020u) break;
                    if (!valid_stored_date(p)) {
                        out.end_room(before);
                        return i;
                    }
                    if (iso) {
                        std::memcpy(o, p, 4);
                        o[4] = '-';
                        std::memcpy(o + 5, p + 4, 2);
                        o[7] = '-';
                        std::memcpy(o + 8, p + 6, 2);
                        o += 10;
                    } else {
                        std::memcpy(o, p, 8);
                        o += 8;
                    }
                    break;
                }
                case PLAN_LOGICAL: {
                    const unsigned char b = p[0];
                    if (b == 0 || b == ' ' || (b == '?' && nulls)) break;
                    if (b == ',' || b == '"' || b == '\r' || b == '\n') {
                        out.end_room(before);
                        return i;
                    }
                    *o++ = static_cast<char>(b);
                    break;
                }
                case PLAN_MEMO: {
                    out.end_room(o);
                    const std::string& text = plan_memo_text(work, t, col, rec, sc, work.opt.exact);
                    if (text.find_first_not_of(' ') != std::string::npos) put_csv_quoted(out, text);
                    o = out.room(most);
                    break;
                }
                case PLAN_GENERAL:
                    out.end_room(before);
                    return i;
            }
        }
        *o++ = '\n';
        out.end_room(o);
        return n;
    }
};

}  // namespace

std::unique_ptr<RecordWriter> make_csv_writer() { return std::make_unique<CsvWriter>(); }
