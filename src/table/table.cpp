#include "table/table.h"

// Placeholder: table opening lands next.
const unsigned char ACCEPTED_VERSIONS[14] = {0x02, 0x03, 0x04, 0x30, 0x31, 0x43, 0x63,
                                             0x83, 0x8B, 0x8C, 0xCB, 0xF5, 0xFB, 0xE5};
const char KNOWN_FIELD_TYPES[] = "CNFDLMTGYBI0@+O";
uint32_t table_record_count(const Table* t) { return get_le32(t->header + HDR_RECORD_COUNT); }
void table_set_record_count(Table* t, uint32_t n) { put_le32(t->header + HDR_RECORD_COUNT, n); }
uint16_t table_header_length(const Table* t) { return get_le16(t->header + HDR_HEADER_LENGTH); }
uint16_t table_record_length(const Table* t) { return get_le16(t->header + HDR_RECORD_LENGTH); }
void table_set_record_length(Table* t, uint16_t n) { put_le16(t->header + HDR_RECORD_LENGTH, n); }
unsigned char table_version(const Table* t) { return t->header[HDR_VERSION]; }
void table_init(Table*) {}
int table_open_file(const char*) { return 0; }
int table_open_file_readonly(const char*) { return 0; }
void table_detect_level7(Table*) {}
int table_read_header(Table*) { return 0; }
int table_read_fields(Table*) { return 0; }
int table_kind(Table*) { return 0; }
std::string table_companion_name(const std::string&, int) { return {}; }
std::string path_with_extension(const std::string&, const char*) { return {}; }
int table_field_index(const Table*, const char*) { return -1; }
int table_memo_block_size(Table*) { return 0; }
Table* table_open(const char*, int) { return nullptr; }
void table_release(Table*) {}
void table_free(Table* t) { delete t; }
uint32_t table_visible_count(const Table* t) { return table_record_count(t); }
int table_column_count(const Table* t) { return t->field_count; }
uint32_t table_order_position(const Table*, uint32_t p) { return p; }
int field_width(const Table*, int) { return 0; }
int field_length(const Table*, int) { return 0; }
int field_decimals(const Table*, int) { return 0; }
const char* field_type_name(const Table*, int) { return "Unknown"; }
unsigned char field_blank_byte(const Table*, int) { return 0; }
int field_display_width(const Table*, int) { return 0; }
int field_is_memo(const Table*, int) { return 0; }
const char* field_raw_text(Table* t, int) { return t->field_text.data(); }
void field_desc_set(FieldDesc*, const char*, char, uint16_t) {}
