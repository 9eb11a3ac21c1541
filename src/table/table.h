// The table context: one open .dbf file with its header, field descriptors,
// record buffer and per-table settings.
//
// Table file header (little-endian):
//   OFFSET SIZE MEANING
//        0    1 version byte (decides the kind)
//        1    3 date of last update: years since 1900, month, day
//        4    4 record count (unsigned)
//        8    2 header length: bytes before the first record
//       10    2 record length, delete flag included
//       12   16 reserved (kept)
//       28    1 table flags (production index flag among them)
//       29    1 code page mark
//       30    2 reserved
//       32   32 language driver name (level 7 only)
//       64    4 reserved (level 7 only); byte 64 is zero in a level-7 file
//
// Field descriptor, dBase III family (32 bytes):
//        0   11 name, NUL-padded (first 10 bytes taken)
//       11    1 type letter
//       12    4 field position in the record (not read)
//       16    1 length
//       17    1 decimals; for type C the high byte of a 16-bit width
//       18    1 field flags (Visual FoxPro: 0x01 system, 0x02 may be null,
//               0x04 binary)
//       20    1 work area byte
// Field descriptor, level 7 (48 bytes):
//        0   32 name, NUL-padded
//       32    1 type letter
//       33    1 length
//       34    1 decimals
//       35   13 flags, next auto-increment value, reserved (not read)
// The descriptors end with one byte 0x0D. Record n lies at
// header_length + n * record_length; byte 0 is the delete flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "table/io.h"
#include "table/run.h"

constexpr int MAX_FIELDS = 2048;
constexpr int MAX_DESCRIPTORS_READ = 2047;
constexpr int RECORD_BUFFER_SIZE = 65535;
constexpr int FIELD_TEXT_SIZE = 65535;
constexpr int TABLE_PATH_MAX = 260;

enum TableKind { KIND_DB3 = 0, KIND_FOX = 1, KIND_DB4 = 2, KIND_VFP = 3, KIND_SMT = 4, KIND_DB7 = 7 };

enum TableFlags { TABLE_BAD_VERSION = 1, TABLE_BAD_FIELDS = 2, TABLE_BAD_COUNT = 4 };

extern const unsigned char ACCEPTED_VERSIONS[14];
extern const char KNOWN_FIELD_TYPES[];  // "CNFDLMTGYBI0@+OVQWP"

// Header image offsets.
enum HeaderOffset {
    HDR_VERSION = 0, HDR_UPDATE_YY = 1, HDR_UPDATE_MM = 2, HDR_UPDATE_DD = 3,
    HDR_RECORD_COUNT = 4, HDR_HEADER_LENGTH = 8, HDR_RECORD_LENGTH = 10,
    HDR_ENCIPHERED = 15, HDR_TABLE_FLAGS = 28, HDR_CODEPAGE_MARK = 29
};
// Bit of the table flags byte: a production index belongs to the table.
constexpr unsigned char TABLE_FLAG_PRODUCTION_INDEX = 0x01;

struct FieldDesc {
    char name[33];  // NUL-terminated, at most 32 characters
    char type;
    uint8_t length;
    uint8_t decimals;
    uint16_t offset;  // first byte in the record; the first field starts at 1
    uint8_t work_area;
    uint8_t field_flags;  // descriptor byte 18 (dBase III family only)
};

constexpr uint8_t FIELD_FLAG_NULLABLE = 0x02;

// Visual FoxPro's _NullFlags system field (type 0) holds bits of each
// record, numbered in field order: a V or Q field takes one bit, set when
// its value is shorter than the field (its last byte then holds the
// length); then a field that may be null takes one, set for a null.
struct NullFlagsLayout {
    int field = -1;                   // the _NullFlags field; -1: none
    std::vector<int16_t> length_bit;  // by field; -1: none
    std::vector<int16_t> null_bit;    // by field; -1: none
};

struct Table;

// A read-ahead window over a memo file: `len` bytes from `start`; `eof`
// when they reach the end of the file.
struct MemoWindow {
    std::vector<unsigned char> data;
    off_t start = 0;
    size_t len = 0;
    bool eof = false;
    size_t size = 0;  // bytes it holds at most; 0: the default of a megabyte
    int error = 0;    // errno of the first memo read through it that failed (memo_read_record)
};

// State that a layer above the engine keeps with a table: a prepared
// condition, computed columns, what the record hooks work on. The table holds
// it and destroys it with itself without knowing its type; only the layer
// that put it there looks inside.
struct TableAttachment {
    virtual ~TableAttachment() = default;
};

// The code-page state of a table's text: byte maps of the TableOEM=/TableAnsi=
// and Normal=/Uppercase= character lists, built whole by the text layer
// (src/text) before any record is read. Plain bytes: a copy of the settings,
// as another thread's table gets, is a copy of the maps.
struct CodepageMaps {
    bool pair = false;   // oem_to_ansi and ansi_to_oem replace the built-in tables
    bool upper = false;  // upper_case replaces the built-in upper-casing
    unsigned char oem_to_ansi[256] = {};
    unsigned char ansi_to_oem[256] = {};
    unsigned char upper_case[256] = {};
};

// The view a layer above keeps of a table (the selection and order that
// commands see, src/view). Record access in the engine takes record numbers;
// the engine only tells the view what happens to the file under it.
struct TableView : TableAttachment {
    // Room for `count` more records, so that taking them cannot fail.
    virtual bool reserve(uint32_t count) = 0;
    // Records first.. first + count - 1 were appended at the end of the file.
    virtual void appended(uint32_t first, uint32_t count) = 0;
    // The file was replaced or lost records behind the view, which is to
    // select nothing now; true when it had chosen records (an order, or a
    // selection that was not empty).
    virtual bool file_changed() = 0;
    // An order or a selection is in force (PACK and truncation refuse then).
    virtual bool in_force() const = 0;
    // Records are read in an order of their own, all over the file.
    virtual bool scattered() const = 0;
};

using TableHook = void (*)(Table* t);

// Per-table settings, copied whole from one Table to another where needed.
struct TableSettings {
    int date_mode = 0;  // 0 as is, 1 dmy, 2 mdy, 3 ymd
    int memo_block_size = 128;
    int is_ansi = 0;
    int case_insensitive = 0;
    int descending = 0;
    int layout_fields = 0;  // BROWSE 0, FIELDS 1
    int trim_mode = 0;      // 0 none, 1 right, 2 left, 3 all
    int skip_deleted = 0;
    int make_backup = 0;
    int codepage = 0;  // CODEPAGE: the code page of the table's text; 0 from its mark
    int codepage_noticed = 0;  // the assumed code page was named on standard error
    CodepageMaps codepage_maps;
    // The characters that quote a text in conditions and SQL expressions
    // (none under IGNOREQUOTES); filled from the run's options.
    char condition_quotes[2] = {'"', '\''};
};

// What a run learnt of a table's files while it worked on it; kept for the
// length of the run, and handed on to the table that replaces it (SORT,
// MODIFY).
struct TableRunState {
    // The run the table belongs to (its failures, backups, lock wait and
    // messages); none: the table stands alone (no backups remembered, the
    // usual lock wait, its notices dropped).
    EngineRun* engine = nullptr;
    long lock_waited_ms = 0;    // time spent waiting for the table's lock
    bool record_told = false;   // a commit record left alone was mentioned
    bool link_told = false;     // a broken hard link was mentioned
    bool cleared = false;       // stale temporaries were cleared away
};

// Every member has its initializer, so `new Table` (without parentheses,
// which would clear the whole object before the initializers run) gives a
// table in its first state.
struct Table {
    // The file operations its files are opened, read, written and locked
    // with: the seam in force when the table was made (a test's hooks), and
    // what its copies for worker threads get.
    const IoOps* io_ops = &io;
    int dbf_fd = 0;   // 0 when not open
    int memo_fd = 0;  // memo file while a memo operation or command has it open
    uint32_t memo_fd_block_size = 0;  // block size read from the header of the open memo file; 0: not yet
    // Why the memo file could not be opened (0: it opened, or there is none),
    // and why the last memo_read found no memo when the file failed to give
    // one (0: the record has none): a command that copies memos fails then.
    int memo_open_error = 0;
    int memo_read_error = 0;
    // Read-ahead window over the open memo file (memo reads); emptied by
    // every write to the memo file and when it is closed.
    MemoWindow memo_window;
    int flags = 0;    // TableFlags found at open
    std::string name;
    std::string memo_name;
    unsigned char header[68] = {};
    FieldDesc fields[MAX_FIELDS] = {};
    int field_map[MAX_FIELDS] = {};
    TableSettings settings;
    int backup_done = 0;
    std::string backup_path;
    uint16_t field_count = 0;
    int memo_field = -1;
    NullFlagsLayout null_flags;  // found by table_read_fields
    char delete_flag = ' ';
    std::vector<unsigned char> record_buffer;  // RECORD_BUFFER_SIZE bytes once fields are read
    std::vector<char> field_text;              // FIELD_TEXT_SIZE bytes once fields are read
    std::string memo_buffer;
    // Work buffers: the plain record while a write hook makes the form that
    // is written, and a memo block as it goes to the memo file.
    std::vector<unsigned char> plain_record;
    std::string memo_block;
    bool memo_buffer_set = false;

    // What a layer above sees of the table (src/view): the engine tells it
    // about appended records and a file changed behind it.
    std::unique_ptr<TableView> view;
    std::unique_ptr<TableAttachment> condition_work;  // the prepared condition (src/expr)

    std::string date_formats[8];
    std::unique_ptr<TableAttachment> sql_columns;  // computed SQL columns (src/expr)
    int level7 = 0;
    int header_size = 32;
    int descriptor_size = 32;
    int char_length_8bit = 0;
    int read_only = 0;
    // The header's record length as read, and whether it differs from the
    // one the descriptors give: then every write is refused, since records
    // written with either length would damage the table.
    uint16_t stored_record_length = 0;
    bool record_length_conflict = false;
    // Why a table opened for writing could only be opened for reading (an
    // errno); 0 when it is writable or was opened read-only on purpose ("#").
    int open_write_errno = 0;

    // The first write failure since the last report (record access and memo
    // writes note it; the dispatcher reports it after the command).
    int write_error = 0;
    std::string write_error_path;
    std::string write_error_reason;  // the reason when it is no errno

    // Advisory lock held on dbf_fd: 0 none, 1 shared, 2 exclusive.
    int lock_held = 0;
    TableRunState run;

    // Called around every record and delete-flag transfer (record
    // encryption); hook_state is what they work on.
    std::unique_ptr<TableAttachment> hook_state;
    TableHook after_record_read_hook = nullptr;
    TableHook before_record_write_hook = nullptr;
    TableHook after_flag_read_hook = nullptr;
    TableHook before_flag_write_hook = nullptr;

    // Read-ahead window over the table file (record access).
    std::vector<unsigned char> window;
    off_t window_start = 0;
    size_t window_len = 0;
    // Bytes of the window changed by batched record writes and not yet in
    // the file (dirty_lo < 0: none); the errno of a batched write that failed.
    off_t window_dirty_lo = -1;
    off_t window_dirty_hi = -1;
    int window_flush_error = 0;
};

// Header image fields.
uint32_t table_record_count(const Table* t);
void table_set_record_count(Table* t, uint32_t n);
uint16_t table_header_length(const Table* t);
uint16_t table_record_length(const Table* t);
void table_set_record_length(Table* t, uint16_t n);
unsigned char table_version(const Table* t);

// Byte order helpers.
inline uint16_t get_le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t get_be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint16_t get_be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void put_le16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put_le32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put_be32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline void put_be16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void table_init(Table* t);
int table_open_file(const char* path);
int table_open_file_readonly(const char* path);
// As table_open_file; when the table could only be opened for reading,
// *write_errno is the reason the read-write open failed, else 0.
int table_open_file_noting(const char* path, int* write_errno);
// 1 when the descriptor allows no writes (a table opened read-only, also
// when read-write was asked for and only reading was allowed).
int table_fd_is_read_only(int fd);
void table_detect_level7(Table* t);
int table_read_header(Table* t);
int table_read_fields(Table* t);
int table_kind(Table* t);
// Whether the file bears out the record length that the fields give where
// the header says another: the bytes after the header are whole records of
// the fields' length (the end-of-file byte aside), and not of the header's.
// Then the conflict is settled in favour of the fields and the table may be
// written (CHECK repairs the header so); 1 when there is no conflict left.
int table_settle_record_length(Table* t);
// Brings the header image up to date with the file after another program
// may have changed it (records appended or cut, header bytes set); reads the
// descriptors again when the layout changed. `replaced`: the file is another
// one than when the view was made. 1 on success.
int table_refresh(Table* t, int replaced);
std::string table_companion_name(const std::string& path, int kind);
std::string path_with_extension(const std::string& path, const char* ext);
int table_field_index(const Table* t, const char* name);
// The block size the memo file's header gives (512 for dBase III; 256 for a
// header cut short); 0 when there is no memo file, -1 (errno set) when it
// failed to open or to give its header.
int table_memo_block_size(Table* t);
Table* table_open(const char* path, int read_only, EngineRun* run = nullptr);
void table_release(Table* t);
// Makes `to` (initialised by table_init, holding nothing) a table of the
// layout and settings of `from` with buffers of its own and no file: record
// bytes put into its record_buffer read as they would in `from`, so that
// another thread can render or test records without touching `from`.
void table_copy_layout(const Table* from, Table* to);
void table_free(Table* t);

int field_width(const Table* t, int i);
int field_length(const Table* t, int i);
int field_decimals(const Table* t, int i);
const char* field_type_name(const Table* t, int i);
unsigned char field_blank_byte(const Table* t, int i);
int field_display_width(const Table* t, int i);
int field_is_memo(const Table* t, int i);
const char* field_raw_text(Table* t, int i);
void field_desc_set(FieldDesc* f, const char* name, char type, uint16_t length_pair);
