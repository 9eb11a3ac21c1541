// The columns of a database target (SQLite, PostgreSQL) and the values of a
// record in the form a database reads them: one type per field type, names
// made unique, texts in UTF-8 without their padding, memo texts, numbers
// exact, binary values as bytes, and NULL for what holds no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

struct ByteMap;
struct OutputContext;

// How a column's value is read.
enum class DbKind : unsigned char {
    TEXT,        // C, V: the stored bytes, trailing blanks and zero bytes dropped
    MEMO_TEXT,   // M: the memo's text
    BLOB_FIELD,  // Q and types without a reading: the field's bytes
    BLOB_MEMO,   // G, P, W, binary memos: the memo's bytes
    INTEGER,     // I, +, and N without decimals that fits 64 bits
    NUMBER,      // other N, F, Y, B and O: the exact number text
    LOGICAL,     // L
    DATE,        // D
    DATETIME,    // T
    COMPUTED,    // a computed SQL column: its text or number
};

enum class DbDialect : unsigned char { SQLITE, POSTGRES };

struct DbColumn {
    int column = -1;  // field index, or a computed column's index
    DbKind kind = DbKind::TEXT;
    bool computed_number = false;
    bool may_be_null = false;     // _NullFlags has a null bit for it
    bool variable = false;        // V or Q: the stored length is read per record
    size_t offset = 0, width = 0;  // its bytes in the record (within the buffer)
    std::string name;  // unique among the columns, UTF-8
    std::string type;  // the column type of the dialect
};

// The columns for the view's columns `columns` of t (fields and computed
// SQL columns); names converted by `utf8` and made unique.
std::vector<DbColumn> db_columns(const Table* t, const std::vector<int>& columns, DbDialect dialect,
                                 const ByteMap& utf8);
// The table name a database target gives t: the base name of its path
// without the extension ("table" when that leaves nothing). PostgreSQL
// gets this name and the column names in lower case.
std::string db_table_name(const Table* t, DbDialect dialect);
// Whether OVERWRITE replaces the table of the current target now: once per
// target and table in a run, so that several tables of one name gather in it.
bool db_replace_now(OutputContext& cx, const std::string& table);

// One value: NUL, or its bytes (TEXT and BLOB as they are; NUMBER, DATE and
// DATETIME as text), or an integer or a logical.
struct DbValue {
    enum Type : unsigned char { NUL, TEXT, BLOB, NUMBER, INTEGER, REAL, BOOLEAN, DATE, DATETIME } type = NUL;
    std::string_view bytes;
    int64_t integer = 0;
    double real = 0;  // REAL: only for a reader that asked for doubles
    bool boolean = false;
};

// Reads the values of the record in t's record_buffer. Each column has a
// slot of its own, so the values of one record stay valid together until
// the next record's.
class DbValueReader {
public:
    // With `doubles`, a number that is exactly a double (a B double, an N or
    // F text of up to 15 digits) comes as REAL rather than as its text.
    DbValueReader(Table* t, const ByteMap& utf8, size_t columns, bool doubles = false);
    void read(const DbColumn& col, size_t slot, DbValue& v);

private:
    Table* t_;
    const ByteMap& utf8_;
    bool memos_ = false;
    bool doubles_ = false;
    MemoWindow window_;
    std::string memo_;
    std::vector<std::string> slots_;
};
