// Test fixtures for memo files: a one-record table opened read-write whose
// record buffer the test sets by hand, and the memo formats by version byte.
#pragma once

#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/memo_builder.h"

struct Table;

struct MemoCase {
    const char* name;
    unsigned char version;
    MemoFormat format;
    int kind;
};

struct MemoTable {
    TempDir dir;
    std::string path;
    Table* t = nullptr;

    // A table t.dbf with these fields and `records` records of blanks (or of
    // the given raw bytes), opened read-write; record 0 is in record_buffer.
    MemoTable(unsigned char version, const std::vector<DbfField>& fields, bool level7 = false,
              const std::string& record = "", int records = 1);
    ~MemoTable();
    MemoTable(const MemoTable&) = delete;
    MemoTable& operator=(const MemoTable&) = delete;

    // The bytes of field i in record_buffer, and setting them.
    std::string pointer(int i) const;
    void set_pointer(int i, const std::string& bytes);
    // Record r of the file into record_buffer, and record_buffer into record r.
    void load(int r);
    void store(int r);
};
