/*
 * Sets up a real table on disk and lets a test edit its record buffer directly. The constructor
 * writes the file, opens it and loads record 0. Changes from set_pointer() stay in the buffer
 * until store() writes them out, and load() replaces the buffer with the bytes on disk.
 */
#include "support/memo_test.h"

#include <cstring>
#include <stdexcept>

#include "table/memo.h"
#include "table/table.h"

MemoTable::MemoTable(unsigned char version, const std::vector<DbfField>& fields, bool level7,
                     const std::string& record, int records) {
    DbfBuilder b(version, level7);
    for (const DbfField& f : fields) b.field(f.name, f.type, f.length, f.decimals);
    for (int i = 0; i < records; ++i) b.raw_record(record);
    path = (dir / "t.dbf").string();
    write_file(path, b.bytes());
    t = table_open(path.c_str(), 0);
    if (!t) throw std::runtime_error("table does not open");
    load(0);
}

// Runs before dir is destroyed, so the table is released before its directory is removed.
MemoTable::~MemoTable() { table_free(t); }

std::string MemoTable::pointer(int i) const {
    const FieldDesc& f = t->fields[i];
    return std::string(reinterpret_cast<const char*>(t->record_buffer.data()) + f.offset, f.length);
}

void MemoTable::set_pointer(int i, const std::string& bytes) {
    const FieldDesc& f = t->fields[i];
    std::string b = bytes;
    // Padding or cutting to the field length keeps the copy from touching neighbouring fields.
    b.resize(f.length, ' ');
    std::memcpy(t->record_buffer.data() + f.offset, b.data(), f.length);
}

void MemoTable::load(int r) {
    std::string file = read_file(path);
    // With one 10-byte field in a dBase III table, record 2 starts at 65 + 2 * 11 = 87.
    size_t at = table_header_length(t) + static_cast<size_t>(r) * table_record_length(t);
    std::memcpy(t->record_buffer.data(), file.data() + at, table_record_length(t));
}

void MemoTable::store(int r) {
    std::string file = read_file(path);
    size_t at = table_header_length(t) + static_cast<size_t>(r) * table_record_length(t);
    patch(file, at, std::string(reinterpret_cast<const char*>(t->record_buffer.data()), table_record_length(t)));
    write_file(path, file);
}
