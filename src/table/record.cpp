#include "table/record.h"

#include "table/table.h"

// Stubs until record access is built.
int record_seek_physical(Table*, uint32_t) { return 0; }
int record_seek(Table*, uint32_t) { return 0; }
uint32_t record_physical(const Table*, uint32_t position) { return position; }
int record_read(Table*, uint32_t) { return 0; }
int record_write(Table*, uint32_t) { return 0; }
int record_read_flag(Table*, uint32_t) { return 0; }
int record_write_flag(Table*, uint32_t) { return 0; }
int record_delete(Table*, uint32_t) { return 0; }
int record_recall(Table*, uint32_t) { return 0; }
int record_append(Table*, int) { return 0; }
int record_truncate(Table*, uint32_t) { return 0; }
int record_zap(Table*) { return 0; }
void record_blank(Table* t) {
    if (!t->record_buffer.empty()) t->record_buffer[0] = ' ';
}
void field_blank(Table*, int) {}
int table_write_header(Table*) { return 0; }
int table_backup(Table*) { return 1; }
void record_window_drop(Table* t) { t->window_len = 0; }
