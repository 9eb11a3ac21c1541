/*
 * Writes the rows of a view into a database, either through SqliteTarget or as a psql script on a
 * stream. Both ways take column and table names from the same helpers, walk the view positions in
 * order, load each record and turn its fields into DbValues with a DbValueReader. The rows of one
 * SELECT form one transaction, committed after the last of them. The list in DbTargetRun outlives
 * a single SELECT and decides whether a table is still to be replaced.
 */
#include "output/db_writers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "output/db_columns.h"
#include "output/pg_text.h"
#include "output/sqlite_target.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "text/utf8.h"

namespace {

constexpr size_t PG_FLUSH = 1 << 16;

// Calls fn with every view position the SELECT writes, in order.
template <typename Fn>
void for_each_position(const DbSelect& s, Fn fn) {
    // Positions in the range at or past the visible count are skipped without an error. When fn
    // returns false the walk ends, which is how a failed write stops the reading.
    const uint32_t visible = table_visible_count(s.t);
    if (s.range) {
        for (uint32_t p : *s.range)
            if (p < visible && !fn(p)) return;
        return;
    }
    for (uint32_t p = 0; p < visible; ++p)
        if (!fn(p)) return;
}

// Whether OVERWRITE replaces this table now: once per target and table.
bool replace_now(const DbSelect& s, DbTargetRun& run, const std::string& table) {
    if (!s.overwrite) return false;
    // The newline keeps path and table apart in the key. The first call records the key and so
    // changes the next answer: ask once per SELECT and keep the result.
    const std::string key = s.path + '\n' + table;
    if (std::find(run.replaced.begin(), run.replaced.end(), key) != run.replaced.end()) return false;
    run.replaced.push_back(key);
    return true;
}

}  // namespace

void sqlite_select(const DbSelect& s, DbTargetRun& run) {
    Table* t = s.t;
    const ByteMap& utf8 = utf8_map(codepage_of_table(t));
    const std::vector<DbColumn> cols = db_columns(t, *s.columns, DbDialect::SQLITE, utf8);
    const std::string table = db_table_name(t, DbDialect::SQLITE);
    SqliteTarget db;
    if (!db.open(s.path)) {
        io_report_write_refusal(s.path, "Select", db.error());
        return;
    }
    const bool replace = replace_now(s, run, table);
    switch (db.begin_table(table, cols, replace)) {
        case SqliteTarget::BEGUN: break;
        case SqliteTarget::OTHER_COLUMNS:
            io_report_write_refusal(s.path, "Select",
                                    "table \"" + table + "\" has other columns (/OVERWRITE before /OUT replaces it)");
            return;
        case SqliteTarget::FAILED: io_report_write_refusal(s.path, "Select", db.error()); return;
    }
    codepage_notice_begin(utf8);
    // One slot per column, because v.bytes points into a slot: the bytes of every value bound for
    // a row stay alive until db.row().
    DbValueReader reader(t, utf8, cols.size());
    DbValue v;
    bool ok = true;
    for_each_position(s, [&](uint32_t p) {
        record_read(t, p);
        for (size_t i = 0; i < cols.size(); ++i) {
            reader.read(cols[i], i, v);
            db.bind(static_cast<int>(i), v);
        }
        ok = db.row();
        return ok;
    });
    if (!ok || !db.commit()) {
        const std::string why = db.error();
        db.rollback();
        io_report_write_refusal(s.path, "Select", why);
        return;
    }
    codepage_notice_end(t, utf8);
}

namespace {

// The script's text, written to the stream in large pieces; the first
// failure stops the writing and is reported once.
struct PgStream {
    std::FILE* out;
    const std::string& path;
    std::string text;
    int error = 0;
    void flush() {
        // After a failure further text is dropped unwritten, so memory stays bounded and error
        // keeps the first cause. EIO stands in for an errno of 0, since 0 means no failure here.
        if (!error && !text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
            error = errno ? errno : EIO;
        text.clear();
    }
    void flush_if_full() {
        if (text.size() >= PG_FLUSH) flush();
    }
    bool finish() {
        flush();
        // fwrite may only have filled the stdio buffer, so a full disk can show up first here.
        if (!error && std::fflush(out) != 0) error = errno ? errno : EIO;
        return !error;
    }
};

void put_number(std::string& out, int64_t v) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
}

}  // namespace

bool pgsql_select(const DbSelect& s, DbTargetRun& run, std::FILE* out) {
    Table* t = s.t;
    const ByteMap& utf8 = utf8_map(codepage_of_table(t));
    const std::vector<DbColumn> cols = db_columns(t, *s.columns, DbDialect::POSTGRES, utf8);
    const std::string table = db_table_name(t, DbDialect::POSTGRES);
    PgStream pg{out, s.path, {}};
    std::string& o = pg.text;
    std::string quoted_table;
    pg_quote_identifier(quoted_table, table);
    o += "SET client_encoding = 'UTF8';\nBEGIN;\n";
    // The drop comes after BEGIN, so a COPY that fails later undoes it too.
    if (replace_now(s, run, table)) o += "DROP TABLE IF EXISTS " + quoted_table + ";\n";
    // An existing table of that name receives the rows; COPY fails, and the
    // transaction with it, when it lacks the columns.
    o += "CREATE TABLE IF NOT EXISTS " + quoted_table + " (";
    std::string names;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) names += ", ";
        pg_quote_identifier(names, cols[i].name);
        o += (i ? ", " : "");
        pg_quote_identifier(o, cols[i].name);
        o += ' ';
        o += cols[i].type;
    }
    o += ");\nCOPY " + quoted_table + " (" + names + ") FROM stdin;\n";
    codepage_notice_begin(utf8);
    // One slot is enough, as each value is appended to the script before the next read overwrites
    // it. Without doubles the reader never yields REAL, for which the switch below has no case.
    DbValueReader reader(t, utf8, 1);
    DbValue v;
    size_t dropped = 0;
    for_each_position(s, [&](uint32_t p) {
        record_read(t, p);
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i) o.push_back('\t');
            reader.read(cols[i], 0, v);
            switch (v.type) {
                // COPY's text format marks NULL with \N; a field left empty would be read as an
                // empty string instead.
                case DbValue::NUL: o += "\\N"; break;
                case DbValue::TEXT: pg_copy_text(o, v.bytes, dropped); break;
                case DbValue::BLOB: pg_copy_bytea(o, v.bytes); break;
                case DbValue::INTEGER: put_number(o, v.integer); break;
                case DbValue::BOOLEAN: o.push_back(v.boolean ? 't' : 'f'); break;
                case DbValue::NUMBER:
                case DbValue::DATE:
                case DbValue::DATETIME: o.append(v.bytes); break;
            }
        }
        o.push_back('\n');
        pg.flush_if_full();
        return pg.error == 0;
    });
    // If a write has failed already, finish() discards these lines, so no COMMIT follows an
    // incomplete COPY.
    o += "\\.\nCOMMIT;\n";
    const bool ok = pg.finish();
    // A program that closes the pipe early, as head does, causes no message, but the result is
    // still false.
    if (!ok && !(out == stdout && pg.error == EPIPE)) io_report_write_failure(s.path, "Select", pg.error);
    codepage_notice_end(t, utf8);
    if (dropped) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %zu zero byte%s left out of its texts (PostgreSQL text cannot hold one).\n",
                     t->name.c_str(), dropped, dropped == 1 ? "" : "s");
    }
    return ok;
}
