// Record access: moving records between the table file and record_buffer,
// appends, truncation, header writes with the end-of-file byte, and the
// one-time backup copy. Records are named by their number in the file (0 for
// the first); the positions of a view map to them in src/view.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>
#include <string>

struct EngineRun;
struct Table;

// No record: what a view position past the view's end maps to.
constexpr uint32_t NO_RECORD = UINT32_MAX;

int record_seek_physical(Table* t, uint32_t record_number);
int record_read(Table* t, uint32_t record_number);
int record_write(Table* t, uint32_t record_number);
int record_read_flag(Table* t, uint32_t record_number);
int record_write_flag(Table* t, uint32_t record_number);
int record_delete(Table* t, uint32_t record_number);
int record_recall(Table* t, uint32_t record_number);
// Asks the processor for a record the read-ahead window holds, ahead of a
// read of it (an ordered pass, where every record is a cache miss).
void record_prefetch(const Table* t, uint32_t record_number);
// Deletes (deleted 1) or recalls the records first..last as record_delete
// and record_recall do, writing the changed flags in few writes; 0 when a
// write failed.
int record_flag_range(Table* t, uint32_t first, uint32_t last, int deleted);
// The same for the records `next` names one after another (false when
// there are no more).
int record_flag_each(Table* t, const std::function<bool(uint32_t&)>& next, int deleted);
// The same for a list of record numbers (each at most once), sorted and
// written in file order.
int record_flag_numbers(Table* t, std::vector<uint32_t>& numbers, int deleted);
int record_append(Table* t, int blank);
// As `copies` calls of record_append, with the records written in pieces and
// the header once at the end; 1 when all were appended.
int record_append_copies(Table* t, int blank, uint32_t copies);
// Appends gathered in memory and written in large pieces, for a pass that
// appends many records: record_batch_add takes record_buffer (in its written
// form) as the next new record and writes the gathered piece once it fills
// a window; record_batch_write writes what is gathered; record_batch_finish
// writes the rest and then the header, once. The records count in memory as
// they reach the file. After a failed write the batch takes nothing more and
// the file holds exactly the records counted (those of the failed piece that
// arrived whole among them) with the end-of-file byte behind them; every
// call then gives 0.
struct RecordBatch {
    std::vector<unsigned char> piece;
    uint32_t pending = 0;  // records in `piece`
    uint32_t written = 0;  // records written since the last header write
    int failed = 0;
    int error = 0;  // errno of the failed write
};
int record_batch_add(Table* t, RecordBatch* b);
int record_batch_write(Table* t, RecordBatch* b);
int record_batch_finish(Table* t, RecordBatch* b);
int record_truncate(Table* t, uint32_t new_count);
int record_zap(Table* t);
void record_blank(Table* t);
void field_blank(Table* t, int field);
int table_write_header(Table* t);
int table_backup(Table* t);
// The records half of PACK: live records move to the front in file order
// and the table is cut to them. Refused (0) while an order or selection is
// in force. On a failure the table keeps every live record exactly once.
int record_pack(Table* t);
// As record_write, but the record is changed in the read-ahead window and
// reaches the file together with the window's other changes in one write:
// when the window moves on, before any other change of the file's length,
// and at record_flush. Falls back to record_write for a record the window
// does not hold.
int record_write_batched(Table* t, uint32_t record_number);
// Writes `count` whole records, as they are stored, from `records` over
// records first.. of the file in one write (after the one-time backup and
// any batched changes); the read-ahead window keeps up. 1 when all arrived.
int record_write_span(Table* t, uint32_t first, const unsigned char* records, uint32_t count);
// Writes the batched changes; 1 when every batched write since the last
// flush reached the file; otherwise 0 with errno set. After a failure the
// window is dropped, so reads see what the file holds.
int record_flush(Table* t);
// PACK: with `records` the deleted records go, with `memos` the memo file
// keeps only the memos that the (remaining) records refer to. The new table
// and memo file are written whole and renamed into place (table_backup's
// ".bak" and the memo file's "~" name keep the old files); on any failure
// the table and its memo file stay as they were. Refused (0) while an order
// or selection is in force.
int table_pack(Table* t, int records, int memos);
// Sets the header image's date of last update to today.
void stamp_update_date(Table* t);
// Failed writes of a table: the engine notes the first one (the file and
// the errno, or a reason of its own); the command that ran reports it.
// 1 when the table may be written. Otherwise 0, with the reason noted for
// the command's report as a refused write would note it (a table the user
// opened read-only with "#" notes none).
int record_writable(Table* t);
void table_note_write_failure(Table* t, const std::string& path, int error_number);
void table_note_write_refusal(Table* t, const std::string& path, const std::string& reason);
// Reports the noted failure to `run` (io_report_write_failure) with the command's name
// and forgets it; 1 when there was one.
int table_report_write_failure(EngineRun& run, Table* t, const char* command);
// Whether the table carries the mark of enciphered records (header byte 15,
// which ENCODE sets) while no password is in force: its values read as
// garbage, and a command that converts them would write garbage. Such a
// command reports the refusal (status 2) and returns 1; 0 otherwise.
int table_refuse_enciphered(EngineRun& run, const Table* t, const char* command);
// Drops the read-ahead window (after the file was changed behind it).
void record_window_drop(Table* t);
