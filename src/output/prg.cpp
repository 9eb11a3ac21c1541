// xBase program: "use" of the table, then "append blank" and a "replace" of
// every column per record.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/db_names.h"
#include "output/values.h"
#include "output/quote.h"
#include "table/table.h"

namespace {

// Calls fn for every line of a memo text, split as for_each_line splits
// it, with the line break that follows it in the program: the break's own
// bytes (CR LF, a lone CR, a lone LF: the first break of a run), and CR LF
// after a last line that has none.
template <typename Fn>
void for_each_memo_line(std::string_view text, Fn fn) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        if (i == start) break;
        std::string_view line_break = " + chr(13) + chr(10) +;\n";
        if (i < text.size() && text[i] == '\n')
            line_break = " + chr(10) +;\n";
        else if (i < text.size() && (i + 1 == text.size() || text[i + 1] != '\n'))
            line_break = " + chr(13) +;\n";
        fn(text.substr(start, i - start), line_break);
    }
}

class PrgWriter final : public RecordWriter {
public:
    bool begin(SelectWork& work, Table* t) override {
        if (!open_stream(work)) return false;
        // A field name goes into the commands as a plain identifier: a name
        // such as "ZAP &&" would otherwise end the command in a comment and
        // run its continuation as a command of its own. Names that become
        // equal so (or are equal) get a numeric suffix; a name that is an
        // identifier as it stands keeps it.
        std::vector<std::string> plain, changed;
        std::vector<size_t> order_plain, order_changed;
        for (size_t i = 0; i < work.columns.size(); ++i) {
            const std::string_view label = work.column_label(t, work.columns[i]);
            std::string id;
            quote_xbase_identifier(id, label);
            (id == label ? order_plain : order_changed).push_back(i);
            (id == label ? plain : changed).push_back(std::move(id));
        }
        plain.insert(plain.end(), changed.begin(), changed.end());
        order_plain.insert(order_plain.end(), order_changed.begin(), order_changed.end());
        make_names_unique(plain, true);
        idents_.assign(work.columns.size(), std::string());
        for (size_t k = 0; k < plain.size(); ++k) idents_[order_plain[k]] = std::move(plain[k]);
        work.out.put("use ");
        quote_xbase_name(work.out.pending, t->name);
        work.out.put('\n');
        return true;
    }

    void end(SelectWork& work, Table* t) override {
        work.out.put("use\t&&\t");
        quote_xbase_name(work.out.pending, t->name);
        work.out.put("\n\n");
        RecordWriter::end(work, t);
    }

    void record_start(const SelectWork&, const Table*, char, Sink& out) const override {
        out.put("append blank\nreplace ;\n");
    }

    void value(SelectWork& work, Table* t, size_t i, size_t n) override {
        const int c = work.columns[i];
        work.column_value(t, c);
        prg_value(work, t, c, idents_[i], work.value);
        work.out.put(i + 1 < n ? ", ;\n" : "\n");
    }

private:
    std::vector<std::string> idents_;  // per column: its identifier

    static void prg_value(SelectWork& work, Table* t, int c, std::string_view ident, std::string_view v) {
        Sink& out = work.out;
        char type = column_type(t, c);
        out.put('\t');
        out.put(ident);
        out.put(" with ");
        if (work.numeric(c)) {
            out.put(v);
        } else if (is_date_type(type)) {
            out.put("ctod(");
            quote_xbase_literal(out.pending, v);
            out.put(')');
        } else if (work.memo_column(c)) {
            out.put(";\n");
            if (work.opt.memo_as_text)
                for_each_memo_line(v, [&](std::string_view line, std::string_view line_break) {
                    out.put("\t\t");
                    quote_xbase_literal(out.pending, line);
                    out.put(line_break);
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
};

}  // namespace

std::unique_ptr<RecordWriter> make_prg_writer() { return std::make_unique<PrgWriter>(); }
