// xBase program: "use" of the table, then "append blank" and a "replace" of
// every column per record.
#include <memory>
#include <string_view>

#include "output/values.h"
#include "report/quote.h"
#include "table/table.h"

namespace {

class PrgWriter final : public RecordWriter {
public:
    bool begin(SelectWork& work, Table* t) override {
        if (!open_stream(work)) return false;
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
        prg_value(work, t, c, work.value);
        work.out.put(i + 1 < n ? ", ;\n" : "\n");
    }

private:
    static void prg_value(SelectWork& work, Table* t, int c, std::string_view v) {
        Sink& out = work.out;
        char type = column_type(t, c);
        out.put('\t');
        // A field name goes into the command as a plain identifier: a name
        // such as "ZAP &&" would otherwise end the command in a comment and
        // run its continuation as a command of its own.
        quote_xbase_identifier(out.pending, work.column_label(t, c));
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
};

}  // namespace

std::unique_ptr<RecordWriter> make_prg_writer() { return std::make_unique<PrgWriter>(); }
