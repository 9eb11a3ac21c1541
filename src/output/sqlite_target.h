// A SQLite database as the target of SELECT: one table per table of the
// run, loaded in one transaction through one prepared insert.
#pragma once

#include <string>
#include <vector>

#include "output/db_columns.h"

struct sqlite3;
struct sqlite3_stmt;

class SqliteTarget {
public:
    SqliteTarget() = default;
    SqliteTarget(const SqliteTarget&) = delete;
    SqliteTarget& operator=(const SqliteTarget&) = delete;
    ~SqliteTarget();

    // Opens the database file, made when missing. False with error() set.
    bool open(const std::string& path);
    enum Begin { BEGUN, OTHER_COLUMNS, FAILED };
    // Starts the transaction of one table and prepares its insert. A
    // missing table is created; an existing one receives the rows when its
    // columns have the same names and types in the same order, and is
    // dropped and created anew with `replace`; otherwise OTHER_COLUMNS.
    Begin begin_table(const std::string& table, const std::vector<DbColumn>& columns, bool replace);
    // The rows one insert takes (batch_rows() rows of the table's columns
    // per statement: one statement per row would cost most of the time).
    size_t batch_rows() const { return batch_rows_; }
    // Inserts `rows` rows (at most batch_rows()), their values one row after
    // the other; the bytes of the values stay valid until it returns.
    bool insert(const DbValue* values, size_t rows);
    // Commits the table's rows; false (rolled back) on a failure.
    bool commit();
    // Gives the table's rows up.
    void rollback();
    void close();
    const std::string& error() const { return error_; }

private:
    bool exec(const std::string& sql);
    bool fail();
    void finalize();
    sqlite3_stmt* prepare_insert(size_t rows);
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;       // batch_rows_ rows
    sqlite3_stmt* insert_last_ = nullptr;  // the rows of the last, shorter batch
    size_t batch_rows_ = 1, columns_ = 0, last_rows_ = 0;
    std::string table_;
    bool fresh_ = false;  // the file did not exist (or was empty) before open
    bool in_transaction_ = false;
    std::string error_;
};

// The statement that creates a table of these columns (every identifier quoted).
std::string sqlite_create_statement(const std::string& table, const std::vector<DbColumn>& columns);
