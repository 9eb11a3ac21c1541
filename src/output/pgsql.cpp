// The PostgreSQL target (OUT:x.pgsql, or -.pgsql for "| psql"): a psql
// script per table of the run, written as
//   SET client_encoding = 'UTF8';
//   BEGIN;
//   DROP TABLE IF EXISTS "t";            (OVERWRITE before OUT)
//   CREATE TABLE IF NOT EXISTS "t" (...);
//   COPY "t" (...) FROM stdin;
//   <one line per record in COPY's text format>
//   \.
//   COMMIT;
// An existing table of that name receives the rows; when it lacks the
// columns, COPY fails and the transaction with it.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/db_columns.h"
#include "output/pg_text.h"
#include "output/writer.h"
#include "table/table.h"
#include "text/utf8.h"

namespace {

class PgsqlWriter final : public RecordWriter {
public:
    PgsqlWriter() : RecordWriter(WriterTraits{false, false, true}) {}

    bool begin(SelectWork& work, Table* t) override {
        const ByteMap& utf8 = utf8_map(codepage_of_table(t));
        cols_ = db_columns(t, work.columns, DbDialect::POSTGRES, utf8);
        if (!open_stream(work)) return false;
        const std::string table = db_table_name(t, DbDialect::POSTGRES);
        std::string& o = work.out.pending;
        std::string quoted;
        pg_quote_identifier(quoted, table);
        o += "SET client_encoding = 'UTF8';\nBEGIN;\n";
        if (db_replace_now(work.cx, table)) o += "DROP TABLE IF EXISTS " + quoted + ";\n";
        o += "CREATE TABLE IF NOT EXISTS " + quoted + " (";
        std::string names;
        for (size_t i = 0; i < cols_.size(); ++i) {
            if (i) {
                names += ", ";
                o += ", ";
            }
            pg_quote_identifier(names, cols_[i].name);
            pg_quote_identifier(o, cols_[i].name);
            o += ' ';
            o += cols_[i].type;
        }
        o += ");\nCOPY " + quoted + " (" + names + ") FROM stdin;\n";
        reader_ = std::make_unique<DbValueReader>(t, utf8, 1);
        work.notice_map = &utf8;
        codepage_notice_begin(utf8);
        return true;
    }

    void record(SelectWork& work, Table*) override {
        std::string& o = work.out.pending;
        for (size_t i = 0; i < cols_.size(); ++i) {
            if (i) o.push_back('\t');
            reader_->read(cols_[i], 0, value_);
            switch (value_.type) {
                case DbValue::NUL: o += "\\N"; break;
                case DbValue::TEXT: pg_copy_text(o, value_.bytes, dropped_); break;
                case DbValue::BLOB: pg_copy_bytea(o, value_.bytes); break;
                case DbValue::INTEGER: {
                    char digits[24];
                    auto r = std::to_chars(digits, digits + sizeof digits, value_.integer);
                    o.append(digits, r.ptr);
                    break;
                }
                case DbValue::BOOLEAN: o.push_back(value_.boolean ? 't' : 'f'); break;
                case DbValue::REAL: break;  // this reader gives numbers as text
                case DbValue::NUMBER:
                case DbValue::DATE:
                case DbValue::DATETIME: o.append(value_.bytes); break;
            }
        }
        o.push_back('\n');
    }

    void value(SelectWork&, Table*, size_t, size_t) override {}

    void end(SelectWork& work, Table* t) override {
        work.out.put("\\.\nCOMMIT;\n");
        RecordWriter::end(work, t);
        if (dropped_) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %zu zero byte%s left out of its texts (PostgreSQL text cannot hold one).\n",
                         t->name.c_str(), dropped_, dropped_ == 1 ? "" : "s");
        }
    }

private:
    std::vector<DbColumn> cols_;
    std::unique_ptr<DbValueReader> reader_;
    DbValue value_;
    size_t dropped_ = 0;
};

}  // namespace

std::unique_ptr<RecordWriter> make_pgsql_writer() { return std::make_unique<PgsqlWriter>(); }
