// SELECT into a database: the SQLite target (OUT:x.sqlite, .sqlite3, .db)
// writes the database file through libsqlite3; the PostgreSQL target
// (OUT:x.pgsql, -.pgsql) writes a psql script of BEGIN, CREATE TABLE, COPY
// in text format and COMMIT.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Table;

// What a run remembers of its database targets: the tables that OVERWRITE
// replaced already (each once per run, so that several tables of the same
// name gather in one).
struct DbTargetRun {
    std::vector<std::string> replaced;  // target path and table name
};

// One SELECT into a database target: the view's columns of t, the records
// at `range` (view positions; every position of the view when null).
struct DbSelect {
    Table* t = nullptr;
    const std::vector<int>* columns = nullptr;
    const std::vector<uint32_t>* range = nullptr;
    std::string path;        // the target as OUT named it
    bool overwrite = false;  // OVERWRITE came before the OUT
};

// The SQLite target. A failure, and an existing table of other columns
// without OVERWRITE, is reported as a failed write (status 2); the table
// then keeps what it held.
void sqlite_select(const DbSelect& s, DbTargetRun& run);
// The PostgreSQL target into an open stream (the target file, or standard
// output). Zero bytes of texts, which PostgreSQL cannot hold, are left out
// and counted on standard error. False when a write failed (reported,
// except a closed pipe on standard output).
bool pgsql_select(const DbSelect& s, DbTargetRun& run, std::FILE* out);
