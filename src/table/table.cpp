#include "table/table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "table/field.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/record.h"

const unsigned char ACCEPTED_VERSIONS[14] = {0x02, 0x03, 0x04, 0x30, 0x31, 0x43, 0x63,
                                             0x83, 0x8B, 0x8C, 0xCB, 0xF5, 0xFB, 0xE5};
const char KNOWN_FIELD_TYPES[] = "CNFDLMTGYBI0@+OVQWP";

// The accessors decode the little-endian header bytes on each call, so a value set through one of
// the setters is at once what every later reader of t->header sees.
uint32_t table_record_count(const Table* t) { return get_le32(t->header + HDR_RECORD_COUNT); }
void table_set_record_count(Table* t, uint32_t n) { put_le32(t->header + HDR_RECORD_COUNT, n); }
uint16_t table_header_length(const Table* t) { return get_le16(t->header + HDR_HEADER_LENGTH); }
uint16_t table_record_length(const Table* t) { return get_le16(t->header + HDR_RECORD_LENGTH); }
void table_set_record_length(Table* t, uint16_t n) { put_le16(t->header + HDR_RECORD_LENGTH, n); }
unsigned char table_version(const Table* t) { return t->header[HDR_VERSION]; }

void table_init(Table* t) {
    for (int& slot : t->field_map) slot = -1;
    t->settings.case_insensitive = 0;
    t->settings.memo_block_size = 128;
    t->memo_field = -1;
    for (int i = 0; i < 8; ++i) t->date_formats[i] = DATE_FORMATS[i];
}

namespace {

// A descriptor 0 would read as "not open" everywhere; keep table files off it.
int keep_off_stdin(int fd) {
    // F_DUPFD with 3 gives the lowest free descriptor from 3 up, which keeps table files off
    // standard output and error as well. If the duplication fails, the original is closed all the
    // same and -1 is returned.
    if (fd != 0) return fd;
    int moved = fcntl(fd, F_DUPFD, 3);
    io.close(fd);
    return moved;
}

// Turns the -1 of a failed open into 0, the value that means "not open" in Table. Callers test for
// 0 or for <= 0, not for -1 alone.
int open_path(const char* path, int flags) {
    int fd = io.open(path, flags, 0);
    if (fd < 0) return 0;
    fd = keep_off_stdin(fd);
    return fd < 0 ? 0 : fd;
}

bool is_accepted_version(unsigned char v) {
    if (v == 0) return false;
    for (unsigned char a : ACCEPTED_VERSIONS)
        if (a == v) return true;
    return false;
}

// A level-7 table with one field and hardly any records is shorter than 128
// bytes. It still shows its kind: byte 64 (a reserved byte of its header) is
// zero, and its header length is that of 48-byte descriptors after a 68-byte
// header, ended by the terminator. A dBase III-family header length (32 +
// 32 n + 1, or 263 bytes more) never has that form.
bool short_level7(const unsigned char* first, ssize_t got) {
    // 117 is the smallest level-7 header: 68 + one 48-byte descriptor + the terminator. Two fields
    // need 165 bytes, so below 128 just one can fit. The dBase III length for n fields, 33 + 32n,
    // leaves 32n - 36 after subtracting 69, which is no multiple of 16 and so none of 48; with 263
    // more the result is odd.
    if (got < 117 || got >= 128 || first[64] != 0) return false;
    const uint16_t header_length = get_le16(first + HDR_HEADER_LENGTH);
    return header_length >= 117 && (header_length - 69) % 48 == 0 && header_length <= got &&
           first[header_length - 1] == 0x0D;
}

// A zero type byte counts as known, so it does not lower the balance kept in table_read_fields.
bool is_known_type(char c) { return c == '\0' || std::strchr(KNOWN_FIELD_TYPES, c) != nullptr; }

// Decodes descriptor i of the descriptor area into f.
void decode_descriptor(const Table* t, const unsigned char* d, FieldDesc* f) {
    // Zeroing first terminates the 10-byte name and leaves work_area and field_flags at 0 for
    // level-7 descriptors, which do not fill them.
    std::memset(f, 0, sizeof *f);
    if (t->level7) {
        std::memcpy(f->name, d, 32);
        f->type = static_cast<char>(d[32]);
        f->length = d[33];
        f->decimals = d[34];
    } else {
        std::memcpy(f->name, d, 10);
        f->type = static_cast<char>(d[11]);
        f->length = d[16];
        f->decimals = d[17];
        f->work_area = d[20];
        f->field_flags = d[18];
    }
}

// Character fields use the decimals byte as the high byte of their width: length 44 with decimals
// 1 is 44 + 256 = 300 bytes. For other types decimals takes no part in the width.
int width_of(const FieldDesc& f) { return f.type == 'C' ? f.length + 256 * f.decimals : f.length; }

struct PathParts {
    std::string dir, base, ext;
};

// dir keeps its trailing slash and ext its dot, so dir + base + ext gives the path back. The dot
// is looked for after the last slash only: "a.b/calls" has no extension.
PathParts split_path(const std::string& path) {
    PathParts p;
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    p.dir = path.substr(0, start);
    std::string file = path.substr(start);
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        p.base = file;
    } else {
        p.base = file.substr(0, dot);
        p.ext = file.substr(dot);
    }
    return p;
}

}  // namespace

int table_open_file(const char* path) {
    int fd = open_path(path, O_RDWR);
    if (fd == 0) fd = open_path(path, O_RDONLY);
    return fd;
}

// Keeps the reason why read-write access failed, since the read-only attempt that follows may
// change errno. A nonzero *write_errno therefore means that the read-write open failed, even when
// a descriptor is returned.
int table_open_file_noting(const char* path, int* write_errno) {
    *write_errno = 0;
    int fd = open_path(path, O_RDWR);
    if (fd != 0) return fd;
    *write_errno = errno ? errno : EACCES;
    return open_path(path, O_RDONLY);
}

int table_open_file_readonly(const char* path) { return open_path(path, O_RDONLY); }

int table_fd_is_read_only(int fd) { return fd > 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY; }

void table_detect_level7(Table* t) {
    if (t->level7 == 1) {
        t->header_size = 68;
        t->descriptor_size = 48;
        return;
    }
    t->header_size = 32;
    t->descriptor_size = 32;
    unsigned char first[128];
    ssize_t got = io_pread_full(*t->io_ops, t->dbf_fd, first, sizeof first, 0);
    if ((got == 128 && first[64] == 0) || short_level7(first, got)) {
        t->level7 = 1;
        t->header_size = 68;
        t->descriptor_size = 48;
    }
}

namespace {

// A dBase III-family header of exactly one descriptor and no terminator
// (32 + 32 bytes, the records right behind it), as some writers make it:
// the descriptor is there, and the first record does not begin with the
// terminator that a header length one byte short would leave in its place.
bool bare_one_descriptor_header(const Table* t) {
    if (t->level7 || table_header_length(t) != t->header_size + t->descriptor_size) return false;
    unsigned char first = 0, after = 0;
    if (io_pread_full(*t->io_ops, t->dbf_fd, &first, 1, t->header_size) != 1 || first == 0x0D || first == 0x00) return false;
    return io_pread_full(*t->io_ops, t->dbf_fd, &after, 1, table_header_length(t)) != 1 || after != 0x0D;
}

int read_header_as_detected(Table* t) {
    t->flags = 0;
    std::memset(t->header, 0, sizeof t->header);
    ssize_t got = io_pread_full(*t->io_ops, t->dbf_fd, t->header, static_cast<size_t>(t->header_size), 0);
    if (!is_accepted_version(t->header[HDR_VERSION])) t->flags |= TABLE_BAD_VERSION;
    if (got != t->header_size) return 0;
    return table_header_length(t) > t->header_size + t->descriptor_size || bare_one_descriptor_header(t);
}

// Whether the header read as a dBase III-family header lays out a record:
// at least one descriptor before the terminator, within the header length,
// whose widths (8-bit lengths, or 16-bit character widths) add up to the
// header's record length.
bool db3_descriptors_fit(const Table* t) {
    const uint16_t header_length = table_header_length(t);
    if (header_length < 64) return false;
    std::vector<unsigned char> area(header_length - 32u);
    const ssize_t got = io_pread_full(*t->io_ops, t->dbf_fd, area.data(), area.size(), 32);
    if (got < 32) return false;
    long sum8 = 1, sum16 = 1;
    int count = 0;
    for (size_t at = 0; at + 32 <= static_cast<size_t>(got) && area[at] != 0x0D && area[at] != 0x00; at += 32) {
        const unsigned char* d = &area[at];
        sum8 += d[16];
        sum16 += d[11] == 'C' ? d[16] + 256 * d[17] : d[16];
        ++count;
    }
    const long stored = table_record_length(t);
    return count > 0 && (stored == sum8 || stored == sum16);
}

}  // namespace

int table_read_header(Table* t) {
    const bool asked_for_level7 = t->level7 == 1;
    table_detect_level7(t);
    if (read_header_as_detected(t)) return 1;
    if (asked_for_level7 || !t->level7) return 0;
    // Byte 64 is also zero in a small dBase III table whose descriptor
    // terminator there is 0x00 in place of 0x0D: what cannot be a level-7
    // header is read as the dBase III header it then is, when its
    // descriptors lay out the records the header says. A level-7 header
    // that is merely too short stays refused.
    t->level7 = 0;
    t->header_size = 32;
    t->descriptor_size = 32;
    if (read_header_as_detected(t) && db3_descriptors_fit(t)) return 1;
    t->level7 = 1;
    t->header_size = 68;
    t->descriptor_size = 48;
    read_header_as_detected(t);
    return 0;
}

int table_read_fields(Table* t) {
    const size_t ds = static_cast<size_t>(t->descriptor_size);
    const uint16_t header_length = table_header_length(t);
    // Only descriptors within the header length are taken (below), so the
    // read stops there: a small table does not clear room for the most.
    const size_t within = header_length > t->header_size ? static_cast<size_t>(header_length - t->header_size) : 0;
    std::vector<unsigned char> area(std::min(MAX_DESCRIPTORS_READ * ds, std::max(within, ds)));
    ssize_t got = io_pread_full(*t->io_ops, t->dbf_fd, area.data(), area.size(), t->header_size);
    if (got <= 0) return 0;
    const size_t available = static_cast<size_t>(got);

    // Descriptors taken: up to the terminator (0x0D, or 0x00 as some
    // writers leave it), the descriptor limit, the end of what the file
    // holds, and only descriptors that lie wholly within the header length:
    // a header without its terminator must not have record bytes taken for
    // descriptors.
    int count = 0;
    while (count < MAX_DESCRIPTORS_READ) {
        size_t at = static_cast<size_t>(count) * ds;
        if (at + ds > available || area[at] == 0x0D || area[at] == 0x00) break;
        if (static_cast<size_t>(t->header_size) + at + ds > header_length) break;
        ++count;
    }

    // First pass: do the record length and the 8-bit lengths agree, where
    // 16-bit character widths would not?
    long sum8 = 1, sum16 = 1;
    for (int i = 0; i < count; ++i) {
        FieldDesc f;
        decode_descriptor(t, &area[static_cast<size_t>(i) * ds], &f);
        sum8 += f.length;
        sum16 += width_of(f);
    }
    t->char_length_8bit = table_record_length(t) == sum8 && sum8 != sum16;

    // Second pass: the record layout.
    t->field_count = 0;
    t->memo_field = -1;
    long position = 1;
    int balance = 0;
    for (int i = 0; i < count; ++i) {
        FieldDesc& f = t->fields[i];
        decode_descriptor(t, &area[static_cast<size_t>(i) * ds], &f);
        t->field_count = static_cast<uint16_t>(i + 1);
        balance += is_known_type(f.type) ? 1 : -1;
        if (t->memo_field == -1 &&
            (f.type == 'M' || f.type == 'G' || (f.type == 'B' && f.length == 10 && f.decimals == 0)))
            t->memo_field = i;
        f.offset = static_cast<uint16_t>(position);
        if (f.type == 'C' && t->char_length_8bit) f.decimals = 0;
        position += width_of(f);
        t->field_map[i] = i;
    }

    // A record longer than the 16-bit record length cannot be laid out:
    // its fields would not fit the record buffer.
    if (position > RECORD_BUFFER_SIZE) return 0;
    t->stored_record_length = table_record_length(t);
    t->record_length_conflict = t->stored_record_length != position;
    table_set_record_length(t, static_cast<uint16_t>(position));

    int usable = 1;
    if (t->field_count == 0 || t->field_count != balance) {
        if (balance < 0)
            usable = 0;
        else
            t->flags |= TABLE_BAD_FIELDS;
    }
    t->null_flags = null_flags_layout(t);
    if (usable) {
        t->record_buffer.assign(RECORD_BUFFER_SIZE, ' ');
        // One more byte than the widest field, for the terminating zero.
        t->field_text.assign(FIELD_TEXT_SIZE + 1, '\0');
        record_blank(t);
    }

    if (t->flags & TABLE_BAD_VERSION) t->header[HDR_VERSION] = t->memo_field == -1 ? 0x03 : 0xF5;
    off_t size = io_file_size(*t->io_ops, t->dbf_fd);
    uint64_t records = 0;
    if (size > static_cast<off_t>(header_length))
        records = static_cast<uint64_t>(size - header_length) / table_record_length(t);
    if (records > 0xFFFFFFFFull) records = 0xFFFFFFFFull;
    if (records != table_record_count(t)) t->flags |= TABLE_BAD_COUNT;
    table_set_record_count(t, static_cast<uint32_t>(records));
    t->backup_path = path_with_extension(t->name, ".bak");
    return usable;
}

int table_settle_record_length(Table* t) {
    if (!t->record_length_conflict) return 1;
    const off_t size = io_file_size(*t->io_ops, t->dbf_fd);
    const off_t header_length = table_header_length(t);
    if (size <= header_length) return 0;
    uint64_t body = static_cast<uint64_t>(size - header_length);
    unsigned char last = 0;
    const bool eof_byte = io_pread_full(*t->io_ops, t->dbf_fd, &last, 1, size - 1) == 1 && last == 0x1A;
    // The remainder of the records of one length, with or without the
    // end-of-file byte: 0 when the bytes are whole records of it.
    auto rest = [&](uint64_t length) {
        if (length == 0) return body;
        uint64_t r = body % length;
        if (eof_byte) r = std::min(r, (body - 1) % length);
        return r;
    };
    if (rest(table_record_length(t)) != 0 || rest(t->stored_record_length) == 0) return 0;
    t->stored_record_length = table_record_length(t);
    t->record_length_conflict = false;
    return 1;
}

int table_refresh(Table* t, int replaced) {
    record_window_drop(t);
    unsigned char h[sizeof t->header] = {};
    const size_t hs = static_cast<size_t>(t->header_size);
    if (io_pread_full(*t->io_ops, t->dbf_fd, h, hs, 0) != static_cast<ssize_t>(hs)) return 0;
    const uint32_t old_count = table_record_count(t);
    if (get_le16(h + HDR_HEADER_LENGTH) != table_header_length(t) ||
        get_le16(h + HDR_RECORD_LENGTH) != t->stored_record_length) {
        // Another layout (the table was restructured): read it as at open.
        if (!table_read_header(t) || !table_read_fields(t)) return 0;
        table_kind(t);
        replaced = 1;
    } else {
        // The header as the file now has it, with the repairs made at open.
        const off_t size = io_file_size(*t->io_ops, t->dbf_fd);
        if (size < 0) return 0;  // nothing known: the table stays as it was
        const unsigned char version = t->header[HDR_VERSION];
        const uint16_t record_length = table_record_length(t);
        std::memcpy(t->header, h, hs);
        if (t->flags & TABLE_BAD_VERSION) t->header[HDR_VERSION] = version;
        table_set_record_length(t, record_length);
        uint64_t records = 0;
        if (size > static_cast<off_t>(table_header_length(t)) && record_length)
            records = static_cast<uint64_t>(size - table_header_length(t)) / record_length;
        table_set_record_count(t, static_cast<uint32_t>(std::min<uint64_t>(records, 0xFFFFFFFFull)));
    }
    // Record numbers of a view made before the table was replaced or cut
    // may name other records now: the view selects nothing rather than
    // records it never chose.
    if ((replaced || table_record_count(t) < old_count) && t->view && t->view->file_changed()) {
        // A command that was to act on the view acts on nothing: that is said.
        table_note_write_refusal(t, t->name,
                                 "another program changed the table under the view, which now selects "
                                 "nothing; the command did not act on the records it had chosen");
    }
    return 1;
}

// Sets t->memo_name and empties the memo buffer besides returning the kind, so it has to run again
// whenever the version, the memo field or t->name changes.
int table_kind(Table* t) {
    int kind;
    switch (t->header[HDR_VERSION]) {
        case 0x30:
        case 0x31: kind = KIND_VFP; break;  // 0x31: Visual FoxPro with autoincrement fields
        case 0x04:
        case 0x8B: kind = KIND_DB4; break;
        case 0xF5: kind = KIND_FOX; break;
        case 0x8C:
        case 0xFC: kind = KIND_DB7; break;
        case 0xE5: kind = KIND_SMT; break;
        default: kind = KIND_DB3; break;
    }
    // A 68-byte header is level 7 whatever the version byte says, so this overrides the switch.
    if (t->header_size == 68) kind = KIND_DB7;
    t->memo_name = table_companion_name(t->name, kind);
    // Tables copied from DOS and Windows often name their memo file with an
    // upper-case ending (CALLS.FPT beside CALLS.DBF or calls.dbf): when the
    // lower-case name does not exist, that one is taken if it does.
    if (t->memo_field >= 0 && !t->memo_name.empty() && access(t->memo_name.c_str(), F_OK) != 0 && errno == ENOENT) {
        std::string upper = t->memo_name;
        // Only the ending is changed, from its dot on; the rest of the path keeps its case.
        for (size_t i = upper.rfind('.'); i != std::string::npos && i < upper.size(); ++i)
            upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
        if (access(upper.c_str(), F_OK) == 0) t->memo_name = upper;
    }
    // Buffered memo text may belong to the memo file named before.
    t->memo_buffer.clear();
    t->memo_buffer_set = false;
    return kind;
}

// Swaps the extension and keeps directory and base name: "data/calls.dbf" of kind KIND_FOX gives
// "data/calls.fpt". A .dbc database container has its memo in .dct instead.
std::string table_companion_name(const std::string& path, int kind) {
    PathParts p = split_path(path);
    const char* ext;
    switch (kind) {
        case KIND_DB3:
        case KIND_DB4:
        case KIND_DB7: ext = ".dbt"; break;
        case KIND_FOX:
        case KIND_VFP: ext = strcasecmp(p.ext.c_str(), ".dbc") == 0 ? ".dct" : ".fpt"; break;
        case KIND_SMT: ext = ".smt"; break;
        default: ext = ".dbv"; break;
    }
    return p.dir + p.base + ext;
}

std::string path_with_extension(const std::string& path, const char* ext) {
    PathParts p = split_path(path);
    return p.dir + p.base + ext;
}

// Names match without regard to case, and the first match wins when a table holds duplicates. -1
// when no field has the name.
int table_field_index(const Table* t, const char* name) {
    for (int i = 0; i < t->field_count; ++i)
        if (strcasecmp(t->fields[i].name, name) == 0) return i;
    return -1;
}

// Memo file header layouts, as far as the block size goes:
//   dBase III (0x03, 0x83)        block size fixed at 512
//   dBase IV  (0x04, 0x8B, 0x8C)  16-bit little-endian at offset 20
//   FoxPro    (0x30, 0x31, 0xF5)  16-bit big-endian at offsets 6..7
//   SIx       (0xE5)              16-bit little-endian at offset 4
int table_memo_block_size(Table* t) {
    bool was_open = t->memo_fd > 0;
    errno = 0;
    int fd = was_open ? t->memo_fd : table_open_file_readonly(t->memo_name.c_str());
    if (fd <= 0) return errno && errno != ENOENT ? -1 : 0;
    unsigned char head[24] = {};
    bool failed = false;
    auto read_head = [&](size_t n) {
        const ssize_t got = io_pread_full(*t->io_ops, fd, head, n, 0);
        failed = failed || got < 0;
        return got == static_cast<ssize_t>(n);
    };
    int size;
    switch (t->header[HDR_VERSION]) {
        case 0x03:
        case 0x83: size = 512; break;
        case 0x04:
        case 0x8B:
        case 0x8C: size = read_head(24) ? get_le16(head + 20) : 256; break;
        case 0x30:
        case 0x31:
        case 0xF5: size = read_head(8) ? get_be16(head + 6) : 256; break;
        case 0xE5: size = read_head(16) ? get_le16(head + 4) : 256; break;
        default: size = 0; break;
    }
    if (!was_open) {
        const int e = errno;
        t->io_ops->close(fd);
        errno = e;
    }
    return failed ? -1 : size;
}

Table* table_open(const char* path, int read_only, EngineRun* run) {
    Table* t = new Table;
    table_init(t);
    t->run.engine = run;
    table_finish_interrupted_rewrite(t, path);
    t->dbf_fd = read_only ? table_open_file_readonly(path) : table_open_file_noting(path, &t->open_write_errno);
    t->read_only = read_only || table_fd_is_read_only(t->dbf_fd);
    if (t->dbf_fd <= 0) {
        t->dbf_fd = 0;
        delete t;
        return nullptr;
    }
    t->name = path;
    if (!table_read_header(t) || !table_read_fields(t)) {
        table_free(t);
        return nullptr;
    }
    table_kind(t);
    return t;
}

void table_copy_layout(const Table* from, Table* to) {
    to->io_ops = from->io_ops;
    std::memcpy(to->header, from->header, sizeof to->header);
    std::copy(from->fields, from->fields + from->field_count, to->fields);
    to->field_count = from->field_count;
    to->memo_field = from->memo_field;
    to->null_flags = from->null_flags;
    to->flags = from->flags;
    to->settings = from->settings;
    for (int i = 0; i < 8; ++i) to->date_formats[i] = from->date_formats[i];
    to->level7 = from->level7;
    to->header_size = from->header_size;
    to->descriptor_size = from->descriptor_size;
    to->char_length_8bit = from->char_length_8bit;
    to->read_only = 1;
    to->name = from->name;
    to->memo_name = from->memo_name;
    to->record_buffer.assign(RECORD_BUFFER_SIZE, 0);
    to->field_text.assign(FIELD_TEXT_SIZE, 0);
}

void table_release(Table* t) {
    if (t->memo_fd > 0) memo_close(t);
    if (t->dbf_fd == 0) return;
    record_flush(t);  // batched writes a command left pending
    t->io_ops->close(t->dbf_fd);
    t->dbf_fd = 0;
    t->backup_path.clear();
    std::vector<unsigned char>().swap(t->record_buffer);
    std::vector<char>().swap(t->field_text);
    std::vector<unsigned char>().swap(t->window);
    t->window_len = 0;
    for (std::string& f : t->date_formats) f.clear();
}

void table_free(Table* t) {
    if (!t) return;
    table_release(t);
    delete t;
}

int field_width(const Table* t, int i) {
    if (i < 0 || i >= t->field_count) return 0;
    return width_of(t->fields[i]);
}

// This is the raw length byte, not the width: a C field of 300 bytes gives 44 here and 1 from
// field_decimals. Use field_width for the size in the record.
int field_length(const Table* t, int i) { return i >= 0 && i < t->field_count ? t->fields[i].length : 0; }

int field_decimals(const Table* t, int i) { return i >= 0 && i < t->field_count ? t->fields[i].decimals : 0; }

const char* field_type_name(const Table* t, int i) {
    if (i < 0 || i >= t->field_count) return "Unknown";
    const FieldDesc& f = t->fields[i];
    switch (f.type) {
        case 'C': return "Character";
        case 'N': return "Numeric";
        case 'F': return "Float";
        case 'L': return "Logical";
        case 'D': return "Date";
        case 'M': return "Memo";
        case 'G': return "General";
        case 'T':
        case '@': return "DateTime";
        case 'B':
        case 'O': return f.length == 8 ? "Double" : "Binary";
        case 'I':
        case '+': return "Integer";
        case 'Y': return "Currency";
        case '0': return "System";
        case 'P': return "Picture";
        default: return "Unknown";
    }
}

// The byte an empty field is filled with: spaces where the content is text, zero where it is
// binary. For several types only the length tells the two apart, such as a 10-byte memo reference
// in digits against a shorter binary one.
unsigned char field_blank_byte(const Table* t, int i) {
    if (i < 0 || i >= t->field_count) return 0;
    const FieldDesc& f = t->fields[i];
    switch (f.type) {
        case 'C':
        case 'N':
        case 'F':
        case 'L':
        case 'D': return ' ';
        case 'M':
        case 'G': return f.length == 10 && t->header[HDR_VERSION] != 0xE5 ? ' ' : 0;
        case 'T':
        case '@': return f.length == 14 ? ' ' : 0;
        case 'B': return f.length == 8 || f.length == 4 ? 0 : ' ';
        default: return 0;
    }
}

int field_display_width(const Table* t, int i) {
    if (i < 0 || i >= t->field_count) return 0;
    const FieldDesc& f = t->fields[i];
    switch (f.type) {
        case 'C': return width_of(f);
        case 'D': return t->settings.date_mode > 0 ? 10 : f.length;
        case 'M':
        case 'G': return 10;
        case 'T':
        case '@': return t->settings.date_mode > 0 ? 19 : f.length;
        case 'B':
        case 'O': return f.length == 10 && f.decimals == 0 ? 10 : 20;
        case 'I':
        case '+': return 10;
        case 'Y': return 24;
        default: return f.length;
    }
}

int field_is_memo(const Table* t, int i) {
    if (i < 0 || i >= t->field_count) return 0;
    const FieldDesc& f = t->fields[i];
    // The same test picks t->memo_field in table_read_fields; the two must stay in step.
    return f.type == 'M' || f.type == 'G' || (f.type == 'B' && f.length == 10 && f.decimals == 0);
}

const char* field_raw_text(Table* t, int i) {
    char* out = t->field_text.data();
    int width = field_width(t, i);
    std::memcpy(out, t->record_buffer.data() + (width ? t->fields[i].offset : 0), static_cast<size_t>(width));
    out[width] = '\0';
    int mode = t->settings.trim_mode;
    if (mode == 1 || mode == 3)
        while (width > 0 && out[width - 1] == ' ') out[--width] = '\0';
    if (mode == 2 || mode == 3) {
        int lead = 0;
        while (lead < width && out[lead] == ' ') ++lead;
        if (lead) std::memmove(out, out + lead, static_cast<size_t>(width - lead) + 1);
    }
    return out;
}

// length_pair packs the length in its low byte and decimals in its high byte: 0x020A is length 10
// with 2 decimals, and 0x012C on a C field is 44 and 1, which width_of reads as 300. Longer names
// are cut to fit with their terminator. The offset is not set here and remains the caller's task.
void field_desc_set(FieldDesc* f, const char* name, char type, uint16_t length_pair) {
    std::memset(f->name, 0, sizeof f->name);
    std::strncpy(f->name, name, sizeof f->name - 1);
    f->type = type;
    f->length = static_cast<uint8_t>(length_pair & 0xFF);
    f->decimals = static_cast<uint8_t>(length_pair >> 8);
}
