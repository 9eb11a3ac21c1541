// The SQLite target (OUT:x.sqlite, .sqlite3, .db): each table of the run
// becomes one table of the database file, loaded through libsqlite3 in one
// transaction with one prepared insert.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "output/db_columns.h"
#include "output/sqlite_target.h"
#include "output/writer.h"
#include "table/io.h"
#include "table/table.h"
#include "text/utf8.h"

namespace {

// Loads the rows of one SELECT into one database table, in batches within one transaction. begin
// opens the file, starts the transaction and sizes the batch; record converts a row into batch_
// and sends the batch when it is full; end sends the remaining rows and commits. After a failed
// insert ok_ stays false: later records are ignored, and end rolls the table back and reports why.
class SqliteWriter final : public RecordWriter {
public:
    SqliteWriter() : RecordWriter(WriterTraits{false, false, true}) {}

    bool begin(SelectWork& work, Table* t) override {
        const std::string& path = work.cx.target.path;
        const ByteMap& utf8 = utf8_map(codepage_of_table(t));
        cols_ = db_columns(t, work.columns, DbDialect::SQLITE, utf8);
        const std::string table = db_table_name(t, DbDialect::SQLITE);
        if (!db_.open(path)) {
            io_report_write_refusal(*work.cx.engine, path, "Select", db_.error());
            return false;
        }
        switch (db_.begin_table(table, cols_, db_replace_now(work.cx, table))) {
            case SqliteTarget::BEGUN: break;
            case SqliteTarget::OTHER_COLUMNS:
                io_report_write_refusal(*work.cx.engine, path, "Select",
                                        "table \"" + table + "\" has other columns (/OVERWRITE before /OUT replaces it)");
                return false;
            case SqliteTarget::FAILED: io_report_write_refusal(*work.cx.engine, path, "Select", db_.error()); return false;
        }
        // The values of a batch of rows, each in a slot of its own.
        batch_.assign(db_.batch_rows() * cols_.size(), DbValue{});
        rows_ = 0;
        // One slot per value of a batch. batch_rows() is settled by begin_table, so this must
        // follow it: 10 columns give 256 rows and 2560 slots, 200 columns give 163 rows and 32600
        // slots.
        reader_ = std::make_unique<DbValueReader>(t, utf8, batch_.size(), true);
        work.notice_map = &utf8;
        codepage_notice_begin(utf8);
        return true;
    }

    void record(SelectWork&, Table*) override {
        if (!ok_) return;
        // The insert binds texts without copying them, so the values of earlier rows must stay
        // untouched until the batch is sent. With 10 columns the third row fills slots 20 to 29.
        const size_t first = rows_ * cols_.size();
        for (size_t i = 0; i < cols_.size(); ++i) reader_->read(cols_[i], first + i, batch_[first + i]);
        if (++rows_ == db_.batch_rows()) {
            ok_ = db_.insert(batch_.data(), rows_);
            rows_ = 0;
        }
    }

    void value(SelectWork&, Table*, size_t, size_t) override {}

    void end(SelectWork& work, Table*) override {
        // No rows left counts as success: at 256 rows a batch, 512 records leave none and 600
        // leave 88.
        if (ok_) ok_ = db_.insert(batch_.data(), rows_);
        if (ok_ && db_.commit()) return;
        const std::string why = db_.error();
        db_.rollback();
        io_report_write_refusal(*work.cx.engine, work.cx.target.path, "Select", why);
    }

private:
    SqliteTarget db_;
    std::vector<DbColumn> cols_;
    std::unique_ptr<DbValueReader> reader_;
    std::vector<DbValue> batch_;
    size_t rows_ = 0;
    bool ok_ = true;
};

}  // namespace

std::unique_ptr<RecordWriter> make_sqlite_writer() { return std::make_unique<SqliteWriter>(); }
