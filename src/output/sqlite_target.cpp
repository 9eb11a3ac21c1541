#include "output/sqlite_target.h"

#include <algorithm>
#include <charconv>
#include <sqlite3.h>
#include <sys/stat.h>
#include <strings.h>

namespace {

// A lock held by another connection is waited for as long as a table lock.
constexpr int BUSY_TIMEOUT_MS = 10000;
constexpr size_t BATCH_ROWS = 256;
constexpr size_t MAX_PARAMETERS = 32766;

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
    struct stat st;
    fresh_ = ::stat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0);
    // One connection of one thread: SQLite's own mutexes are not needed.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return fail();
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    // A file that is no database says so here rather than at the first row.
    if (!exec("PRAGMA schema_version")) return false;
    // A database this run makes holds nothing older that a power cut could
    // damage: its load skips SQLite's syncs, and the file is left to the
    // system like every other file target (a crash of the program still
    // leaves the journal that undoes an unfinished table). An existing
    // database keeps the syncs, so that its old rows are safe.
    // Its pages are made 64 KiB (fewer B-tree pages and splits for a load),
    // and the run keeps its lock on it until the connection closes.
    return !fresh_ || (exec("PRAGMA synchronous = OFF") && exec("PRAGMA page_size = 65536") &&
                       exec("PRAGMA locking_mode = EXCLUSIVE"));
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
    table_ = table;
    columns_ = columns.size();
    // SQLite takes up to 32766 parameters in one statement.
    batch_rows_ = std::max<size_t>(1, std::min<size_t>(BATCH_ROWS, MAX_PARAMETERS / std::max<size_t>(1, columns_)));
    if (!(insert_ = prepare_insert(batch_rows_))) {
        rollback();
        return FAILED;
    }
    return BEGUN;
}

sqlite3_stmt* SqliteTarget::prepare_insert(size_t rows) {
    std::string insert = "INSERT INTO ";
    quote(insert, table_);
    insert += " VALUES ";
    for (size_t r = 0; r < rows; ++r) {
        insert += r ? ", (" : "(";
        for (size_t i = 0; i < columns_; ++i) insert += i ? ", ?" : "?";
        insert += ')';
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, insert.c_str(), static_cast<int>(insert.size()), &st, nullptr) != SQLITE_OK) {
        fail();
        return nullptr;
    }
    return st;
}

namespace {

void bind(sqlite3_stmt* st, int at, const DbValue& v) {
    const char* bytes = v.bytes.data();
    const int n = static_cast<int>(v.bytes.size());
    switch (v.type) {
        case DbValue::NUL: sqlite3_bind_null(st, at); break;
        case DbValue::TEXT:
        case DbValue::DATE:
        case DbValue::DATETIME: sqlite3_bind_text(st, at, bytes, n, SQLITE_STATIC); break;
        case DbValue::BLOB: sqlite3_bind_blob(st, at, bytes, n, SQLITE_STATIC); break;
        case DbValue::INTEGER: sqlite3_bind_int64(st, at, v.integer); break;
        case DbValue::BOOLEAN: sqlite3_bind_int(st, at, v.boolean ? 1 : 0); break;
        case DbValue::REAL: sqlite3_bind_double(st, at, v.real); break;
        case DbValue::NUMBER: {
            // The number as SQLite holds one: the double nearest the text.
            double x = 0;
            std::from_chars(bytes, bytes + n, x);
            sqlite3_bind_double(st, at, x);
            break;
        }
    }
}

}  // namespace

bool SqliteTarget::insert(const DbValue* values, size_t rows) {
    if (rows == 0) return true;
    sqlite3_stmt* batch = insert_;
    if (rows != batch_rows_) {
        // The last rows of the table: a statement of their own count.
        if (!insert_last_ || rows != last_rows_) {
            if (insert_last_) sqlite3_finalize(insert_last_);
            last_rows_ = rows;
            if (!(insert_last_ = prepare_insert(rows))) return false;
        }
        batch = insert_last_;
    }
    const size_t n = rows * columns_;
    for (size_t k = 0; k < n; ++k) bind(batch, static_cast<int>(k + 1), values[k]);
    const int rc = sqlite3_step(batch);
    sqlite3_reset(batch);
    if (rc != SQLITE_DONE) return fail();
    return true;
}

void SqliteTarget::finalize() {
    if (insert_) sqlite3_finalize(insert_);
    if (insert_last_) sqlite3_finalize(insert_last_);
    insert_ = insert_last_ = nullptr;
}

bool SqliteTarget::commit() {
    finalize();
    if (!in_transaction_) return false;
    in_transaction_ = false;
    if (exec("COMMIT")) return true;
    exec("ROLLBACK");
    return false;
}

void SqliteTarget::rollback() {
    finalize();
    if (in_transaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction_ = false;
}

void SqliteTarget::close() {
    rollback();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}
