#include "output/sqlite_target.h"

#include <charconv>
#include <sqlite3.h>
#include <strings.h>

namespace {

// A lock held by another connection is waited for as long as a table lock.
constexpr int BUSY_TIMEOUT_MS = 10000;

void quote(std::string& out, const std::string& name) {
    out.push_back('"');
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

std::string sqlite_create_statement(const std::string& table, const std::vector<DbColumn>& columns) {
    std::string sql = "CREATE TABLE ";
    quote(sql, table);
    sql += " (";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) sql += ", ";
        quote(sql, columns[i].name);
        sql += ' ';
        sql += columns[i].type;
    }
    sql += ')';
    return sql;
}

SqliteTarget::~SqliteTarget() { close(); }

bool SqliteTarget::fail() {
    error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
}

bool SqliteTarget::open(const std::string& path) {
    close();
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail();
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    // A file that is no database says so here rather than at the first row.
    return exec("PRAGMA schema_version");
}

bool SqliteTarget::exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    return true;
}

SqliteTarget::Begin SqliteTarget::begin_table(const std::string& table, const std::vector<DbColumn>& columns,
                                              bool replace) {
    if (!db_ || !exec("BEGIN IMMEDIATE")) return FAILED;
    in_transaction_ = true;
    // The columns of an existing table of that name, in order.
    std::string info = "PRAGMA table_info(";
    quote(info, table);
    info += ')';
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, info.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        fail();
        rollback();
        return FAILED;
    }
    size_t found = 0;
    bool same = true;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        same = same && found < columns.size() && name && type && strcasecmp(name, columns[found].name.c_str()) == 0 &&
               strcasecmp(type, columns[found].type.c_str()) == 0;
        ++found;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        fail();
        rollback();
        return FAILED;
    }
    same = same && found == columns.size();
    if (found && !same && !replace) {
        rollback();
        return OTHER_COLUMNS;
    }
    if (found && replace) {
        std::string drop = "DROP TABLE ";
        quote(drop, table);
        if (!exec(drop)) {
            rollback();
            return FAILED;
        }
    }
    if ((!found || replace) && !exec(sqlite_create_statement(table, columns))) {
        rollback();
        return FAILED;
    }
    std::string insert = "INSERT INTO ";
    quote(insert, table);
    insert += " VALUES (";
    for (size_t i = 0; i < columns.size(); ++i) insert += i ? ", ?" : "?";
    insert += ')';
    if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
        fail();
        rollback();
        return FAILED;
    }
    return BEGUN;
}

void SqliteTarget::bind(int i, const DbValue& v) {
    const int at = i + 1;
    const char* bytes = v.bytes.data();
    const int n = static_cast<int>(v.bytes.size());
    switch (v.type) {
        case DbValue::NUL: sqlite3_bind_null(insert_, at); break;
        case DbValue::TEXT:
        case DbValue::DATE:
        case DbValue::DATETIME: sqlite3_bind_text(insert_, at, bytes, n, SQLITE_STATIC); break;
        case DbValue::BLOB: sqlite3_bind_blob(insert_, at, bytes, n, SQLITE_STATIC); break;
        case DbValue::INTEGER: sqlite3_bind_int64(insert_, at, v.integer); break;
        case DbValue::BOOLEAN: sqlite3_bind_int(insert_, at, v.boolean ? 1 : 0); break;
        case DbValue::NUMBER:
            // The number as SQLite holds one: the double nearest the text.
        {
            double x = 0;
            std::from_chars(bytes, bytes + n, x);
            sqlite3_bind_double(insert_, at, x);
            break;
        }
    }
}

bool SqliteTarget::row() {
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) return fail();
    return true;
}

bool SqliteTarget::commit() {
    if (insert_) sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (!in_transaction_) return false;
    in_transaction_ = false;
    if (exec("COMMIT")) return true;
    exec("ROLLBACK");
    return false;
}

void SqliteTarget::rollback() {
    if (insert_) sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (in_transaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction_ = false;
}

void SqliteTarget::close() {
    rollback();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}
