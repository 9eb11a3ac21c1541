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
    // One row: value i of the record into parameter i + 1, then the insert.
    // The bytes of the values must stay valid until row() returns.
    void bind(int i, const DbValue& v);
    bool row();
    // Commits the table's rows; false (rolled back) on a failure.
    bool commit();
    // Gives the table's rows up.
    void rollback();
    void close();
    const std::string& error() const { return error_; }

private:
    bool exec(const std::string& sql);
    bool fail();
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    bool in_transaction_ = false;
    std::string error_;
};

// The statement that creates a table of these columns (every identifier quoted).
std::string sqlite_create_statement(const std::string& table, const std::vector<DbColumn>& columns);
