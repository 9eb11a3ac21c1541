// Memo files: dBase III and IV (.dbt), FoxPro (.fpt) and SIx (.smt).
// The memo file stays open from its first use until memo_close, which the
// dispatcher calls when each command ends (table_release calls it too).
// While it is open Table::memo_fd holds it; -1 means that opening failed
// during this command and is not tried again until memo_close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FileRewrite;

struct Table;
struct MemoWindow;

// Reads the memo of a memo field of the record in record_buffer into `out`
// (its bytes; out may hold zero bytes). 1 when there was a memo, else 0 with
// `out` empty. Once the memo file has been looked up, the memo parked in
// Table::memo_buffer is dropped.
int memo_read(Table* t, int field, std::string& out);
// Where a memo's bytes lie in the memo file, and whether its block holds
// text (FoxPro memo files tell: block type 1; every other format: always).
struct MemoPlace {
    uint64_t offset = 0;
    bool text = true;
};
// As memo_read, but whole (a dBase III memo up to its terminator, however
// long, zero bytes included), and with the place of its bytes.
int memo_read_placed(Table* t, int field, std::string& out, MemoPlace* place);
// As memo_read, as text: cut at its first zero byte; 0 for SIx tables.
int memo_read_text(Table* t, int field, std::string& out);
// Appends a memo and sets the field's pointer in record_buffer. 0 when
// length is 0, the table was opened read-only or the write failed.
int memo_write(Table* t, int field, const char* bytes, size_t length);
int memo_write_text(Table* t, int field, const char* text);
// Writes an empty memo file for the table at table_path (its companion name
// for the kind); block size 0 means 512. 1 when the header was written whole.
int memo_create(const char* table_path, int kind, int block_size);
// Writes the header of an empty memo file of the kind into the open file
// `fd` (as memo_create does); 1 when it was written whole.
int memo_write_empty(int fd, int kind, int block_size);
// The same at the name `memo_path` (a temporary that takes the memo file's
// name later).
int memo_create_at(const char* memo_path, int kind, int block_size);
// Rewrites the memo file with only the memos that the records refer to; the
// old file stays as the backup (first letter of its extension "~"). Records
// whose memo is missing, unreadable or empty get an empty field. A memo file
// that packing would make larger, and a missing one, stay as they are (1).
// 0, with the table and its memo file as they were, when the new file
// cannot be written or the table was opened read-only.
int memo_pack(Table* t);
// The memo half of PACK, used by table_pack (record access): a new memo
// file written under a temporary name while the records are copied.
struct MemoRepack;
// Opens the old memo file and starts the new one; none when the table has
// no memo file to pack or the new file cannot be made (the failure is noted).
MemoRepack* memo_repack_begin(Table* t);
// Copies the memos of the record in record_buffer into the new file and
// points the record's memo fields at them (unreadable or empty memos: the
// field is emptied). 0 on a failure (noted).
int memo_repack_record(MemoRepack* m, Table* t);
// Whether the new file has become larger than the old one (memos without
// their end byte that fill their blocks get one): then the old file stays.
int memo_repack_grew(const MemoRepack* m);
// Ends and flushes the new file; 0 on a failure (noted).
int memo_repack_finish(MemoRepack* m, Table* t);
// Renames the new file over the memo file; the old one is kept as the
// backup. 0 on a failure (noted), with the old file in place.
int memo_repack_commit(MemoRepack* m, Table* t);
// Puts the new memo file and the new table (`table`, kept under
// `table_backup` when not empty) in place together (rewrite_commit_pair);
// 0 on a failure (noted), with the old files in place.
int memo_repack_commit_with_table(MemoRepack* m, Table* t, FileRewrite* table, const std::string& table_backup);
// The name PACK keeps the old memo file under ("~" for the first letter of
// its extension); empty when the name has no extension.
std::string memo_backup_name(const Table* t);
// Gives the packer up; a new file not committed is removed.
void memo_repack_free(MemoRepack* m);
// The table's memo file, opened as memo_read opens it; its descriptor, or -1.
int memo_file(Table* t);
// Opens the memo file and reads its block size for memo_read_record; 0 when
// the table's memos cannot be read.
int memo_prepare_reads(Table* t);
// memo_read of the record bytes `record` through the caller's own window:
// nothing of the table changes, so that after memo_prepare_reads several
// threads can read memos at once, each with its window. A read that fails
// leaves its errno in window.error (the first one until the caller clears it).
int memo_read_record(const Table* t, int field, const unsigned char* record, MemoWindow& window, std::string& out);
// Closes the memo file if open; memo_fd becomes 0.
void memo_close(Table* t);
