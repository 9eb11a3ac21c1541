// SQL: one insert statement per record.
#include <memory>
#include <string>
#include <string_view>

#include "output/values.h"
#include "output/quote.h"
#include "table/field.h"
#include "table/table.h"

namespace {

class SqlWriter final : public RecordWriter {
public:
    bool begin(SelectWork& work, Table* t) override {
        if (!open_stream(work)) return false;
        // "insert into ... values (", the same for every record.
        Sink prefix;
        prefix.put("insert into ");
        quote_sql_name(prefix.pending, t->name, work.opt.escape_char);
        prefix.put(' ');
        if (work.opt.show_name) {
            prefix.put(" (");
            for (size_t i = 0; i < work.columns.size(); ++i) {
                if (i) prefix.put(", ");
                quote_sql_column(prefix.pending, work.column_label(t, work.columns[i]), work.opt.escape_char);
            }
            prefix.put(" )");
        }
        prefix.put(" values (");
        sql_prefix = std::move(prefix.pending);
        return true;
    }

    void record_start(const SelectWork&, const Table*, char, Sink& out) const override { out.put(sql_prefix); }
    void record_end(const SelectWork&, const Table*, Sink& out) const override { out.put(");\n"); }

    void value(SelectWork& work, Table* t, size_t i, size_t) override {
        if (i) work.out.put(", ");
        const int c = work.columns[i];
        work.column_value(t, c);
        sql_value(work, t, c, work.value);
    }

private:
    std::string sql_prefix;

    // A quoted SQL literal. Inside it the quote character is doubled, or,
    // with an escape character set, the quote and the escape character
    // itself are preceded by the escape character; a value can therefore
    // never end its literal early.
    static void put_sql_chars(const OutputSettings& opt, Sink& out, std::string_view s) {
        const char quote = opt.quote_char;
        const char escape = opt.escape_char;
        // Runs without a quote (or escape character) go out whole; before
        // each of those the escape character, or without one the quote again.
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

    static void put_sql_literal(const OutputSettings& opt, Sink& out, std::string_view s) {
        out.put(opt.quote_char);
        put_sql_chars(opt, out, s);
        out.put(opt.quote_char);
    }

    static void sql_value(SelectWork& work, Table* t, int c, std::string_view v) {
        Sink& out = work.out;
        const OutputSettings& opt = work.opt;
        char type = column_type(t, c);
        if (opt.nulls && work.value_is_null(t, c, v)) {
            out.put("NULL");
        } else if (work.numeric(c)) {
            out.put(v.empty() ? std::string_view("NULL") : v);  // EXACT: NaN and infinities have no number
        } else if (is_date_type(type) && t->settings.date_mode == DATE_MODE_ISO) {
            // An ISO date is an SQL string literal, always in apostrophes.
            out.put('\'');
            out.put(v);
            out.put('\'');
        } else if (!is_date_type(type) && work.memo_column(c) && opt.memo_as_text && !opt.exact) {
            bool any = false;
            for_each_line(v, [&](std::string_view line) {
                if (!any) out.put(opt.quote_char);
                any = true;
                put_sql_chars(opt, out, line);
                out.put('\n');
            });
            if (!any) out.put(opt.quote_char);
            out.put(opt.quote_char);
        } else if (type == 'L') {
            bool yes = logical_true(t, c);
            out.put(opt.sql2000 ? LOGICAL_WORDS[yes ? 2 : 3] : LOGICAL_WORDS[yes ? 0 : 1]);
        } else {
            // Dates and the other texts; with EXACT a memo text whole, its
            // line breaks as they are.
            put_sql_literal(opt, out, v);
        }
    }
};

}  // namespace

std::unique_ptr<RecordWriter> make_sql_writer() { return std::make_unique<SqlWriter>(); }
