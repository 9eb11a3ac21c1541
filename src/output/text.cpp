// The screen and text files: values separated by "|" in the BROWSE layout,
// or one line per field, its name padded to ten, in the FIELDS layout.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "text/codepage.h"
#include "output/values.h"
#include "table/field.h"
#include "table/table.h"
#include "view/columns.h"

namespace {

void text_value(SelectWork& work, Table* t, int c, std::string& v, bool last) {
    Sink& out = work.out;
    output_strip_cr(v);
    if (layout_fields(t)) {
        out.pad(work.column_label(t, c), 10);
        out.put('|');
        out.put(v);
        out.put('\n');
    } else {
        out.put(v);
        if (!last) out.put('|');
    }
}

// The same as csv_plan_value for the screen and text files: values as
// rendered, blanks kept.
bool text_plan_value(const SelectWork& work, const Table* t, const unsigned char* rec, const PlannedColumn& col,
                     Sink& out, PlanScratch& sc) {
    const unsigned char* p = rec + col.offset;
    switch (col.plan) {
        case PLAN_MEMO:
            out.put(plan_memo_text(work, t, col, rec, sc, false));
            return true;
        case PLAN_CHAR:
            if (byte_classes(p, col.width) & CSV_SPECIAL) return false;
            put_plain_text(work, out, p, col.width);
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

class TextWriter final : public RecordWriter {
public:
    explicit TextWriter(bool screen) : RecordWriter(WriterTraits{false, screen, false}) {}

    bool begin(SelectWork& work, Table* t) override {
        if (traits.screen) {
            work.out.stream = output_stdout(work.cx);
            work.out.standard_output = true;
        } else if (!open_stream(work)) {
            return false;
        }
        if (work.opt.show_header && !layout_fields(t)) {
            Sink& out = work.out;
            if (work.opt.show_delete_flag) out.put("*|");
            for (size_t i = 0; i < work.columns.size(); ++i) {
                int c = work.columns[i];
                out.pad(work.column_label(t, c), static_cast<size_t>(std::max(0, column_display_width(t, c))));
                if (i + 1 < work.columns.size()) out.put('|');
            }
            out.put('\n');
        }
        return true;
    }

    void record_start(const SelectWork& work, const Table* t, char flag, Sink& out) const override {
        if (!work.opt.show_delete_flag) return;
        if (layout_fields(t)) {
            out.pad("*", 10);
            out.put('|');
            out.put(flag);
            out.put('\n');
        } else {
            out.put(flag);
            out.put('|');
        }
    }

    void record_end(const SelectWork& work, const Table* t, Sink& out) const override {
        if (work.opt.show_name) {
            out.put(t->name);
            if (layout_fields(t)) out.put('\n');
        }
        out.put('\n');
    }

    void value(SelectWork& work, Table* t, size_t i, size_t n) override {
        const int c = work.columns[i];
        work.column_value(t, c);
        // EXACT gives a number's stored digits without their blanks; the
        // columns stay as wide as the numbers are shown otherwise.
        if (work.opt.exact && column_is_numeric(t, c)) {
            const size_t width = static_cast<size_t>(std::max(0, column_display_width(t, c)));
            if (work.value.size() < width) work.value.insert(0, width - work.value.size(), ' ');
        }
        text_value(work, t, c, work.value, i + 1 == n);
    }

    // In the BROWSE layout, with no conversion of the texts and values as
    // stored (no trimming, dates as they are). UTF8 takes the place of the
    // screen's conversion of ANSI tables.
    bool plan_applies(const SelectWork& work, const Table* t) const override {
        return (!traits.screen || !t->settings.is_ansi || work.utf8) && !layout_fields(t) &&
               work.opt.output_codepage == CODEPAGE_KEEP && t->settings.trim_mode == 0 && t->settings.date_mode == 0;
    }

    bool plan_value(const SelectWork& work, const Table* t, const unsigned char* rec, size_t i, size_t n,
                    Sink& out, PlanScratch& sc) const override {
        if (!text_plan_value(work, t, rec, work.plan[i], out, sc)) return false;
        if (i + 1 < n) out.put('|');
        return true;
    }
};

}  // namespace

std::unique_ptr<RecordWriter> make_screen_writer() { return std::make_unique<TextWriter>(true); }
std::unique_ptr<RecordWriter> make_text_writer() { return std::make_unique<TextWriter>(false); }
