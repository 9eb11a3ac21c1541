// The record layer's helpers that its two files (record.cpp, pack.cpp)
// share; nothing outside src/table uses them.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <sys/types.h>

struct Table;

namespace record_internal {

// The read-ahead window's size, and the size of PACK's runs of records.
constexpr size_t WINDOW_SIZE = size_t{1} << 20;

// Offset of record n in the table file.
off_t record_offset(const Table* t, uint32_t n);
// Whether the table's record buffer is there (fields read).
bool has_buffer(const Table* t);
// Whether the table may be written; a refusal that the user did not ask for
// (by opening the table with "#") is noted as a failed write.
bool writable(Table* t);
// Copies record_buffer into slot in the form it is written in (through the
// write hook when one is set); record_buffer keeps the plain record.
void copy_written_form(Table* t, unsigned char* slot, size_t rl);
// The backup name a rewrite of the table keeps the old file under, or empty
// when no backup is due (BAK off, made already, or never over the table or
// a backup made earlier in this run).
std::string backup_due(Table* t);
// After the rewrite went in place: the backup counts as made.
void backup_made(Table* t, const std::string& path);

}  // namespace record_internal
