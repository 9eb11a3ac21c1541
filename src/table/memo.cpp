#include "table/memo.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unordered_map>
#include <vector>

#include "table/io.h"
#include "table/lock.h"
#include "table/record.h"
#include "table/rewrite.h"
#include "table/table.h"

// Memo file layouts. All numbers are unsigned; the format follows the table's
// version byte, the file name its kind.
//
// dBase III (.dbt; versions 0x03, 0x83; blocks of 512 bytes)
//   OFFSET SIZE MEANING
//        0    4 next free block, little-endian
//        4  508 zero in files written here
//   A memo: its bytes, then one 0x1A, from the start of its block; the rest of
//   its last block is not written. It cannot hold 0x1A (nor 0x00, which ends
//   its text).
//
// dBase IV (.dbt; versions 0x04, 0x8B, 0x8C)
//        0    4 next free block, little-endian
//       18    2 0x02 0x01 in files written here
//       20    2 block size, little-endian
//   Block: FF FF 08 00, memo length + 8 (LE32), the memo bytes.
//
// FoxPro (.fpt; versions 0x30, 0x31, 0xF5)
//        0    4 next free block, big-endian
//        6    2 block size, big-endian
//   Block: type (BE32; 1 for text, anything below 256 is read), memo length
//   (BE32), the memo bytes.
//
// SIx (.smt; version 0xE5)
//        0    4 next free block, little-endian
//        4    2 block size, little-endian (256 when the header is short)
//        6    8 "SIxMemo" and a zero byte
//   Block: the bare memo bytes; the length lies only in the record's pointer.
//
// Pointer in the record:
//   SIx table, 10 bytes: 0-1 zero, 2-5 length (LE32), 6-9 block (LE32)
//   field width 4: block LE32; in a level-7 table the top bit is inverted and
//                  the number stored big-endian
//   otherwise:     block number as right-aligned decimal text
// Block 0 means "no memo" for the last two forms.
//
// The first 512 bytes (or the first block when it is larger) are the header:
// nothing is ever written below them, whatever the next-free-block number
// says, and nothing is written over data already in the file.

namespace {

enum MemoFormat { MEMO_NONE, MEMO_DB3, MEMO_DB4, MEMO_FOX, MEMO_SIX };
enum PointerForm { PTR_NONE, PTR_SIX, PTR_BINARY, PTR_LEVEL7, PTR_TEXT };
// Results of reading one memo.
enum ReadResult { READ_IO_ERROR = -1, READ_NONE = 0, READ_OK = 1 };

constexpr uint32_t DB3_BLOCK_SIZE = 512;
constexpr size_t DB3_MAX_MEMO = 65535;
// Bytes of a memo's block taken by the first read: the block header and
// the start of the memo.
constexpr size_t FIRST_READ = 4096;
constexpr uint64_t HEADER_AREA = 512;
constexpr uint64_t MAX_BLOCK = 0xFFFFFFFFu;
// Memo lengths up to this are read without asking for the file size first.
constexpr uint64_t LENGTH_TRUSTED = 65536;
constexpr unsigned char DB4_BLOCK_MARK[4] = {0xFF, 0xFF, 0x08, 0x00};

struct Pointer {
    uint64_t block = 0;
    uint32_t length = 0;  // SIx only
};

MemoFormat memo_format(const Table* t) {
    switch (table_version(t)) {
        case 0x03:
        case 0x83: return MEMO_DB3;
        case 0x04:
        case 0x8B:
        case 0x8C: return MEMO_DB4;
        case 0x30:
        case 0x31:
        case 0xF5: return MEMO_FOX;
        case 0xE5: return MEMO_SIX;
        default: return MEMO_NONE;
    }
}

// Bytes of the header that a format reads, and what a memo adds to its bytes.
size_t header_bytes(MemoFormat f) {
    switch (f) {
        case MEMO_DB3: return 4;
        case MEMO_DB4: return 24;
        case MEMO_FOX: return 8;
        case MEMO_SIX: return 16;
        default: return 0;
    }
}
uint64_t memo_overhead(MemoFormat f) { return f == MEMO_DB3 ? 1 : (f == MEMO_SIX ? 0 : 8); }

uint32_t header_block_size(MemoFormat f, const unsigned char* h) {
    switch (f) {
        case MEMO_DB3: return DB3_BLOCK_SIZE;
        case MEMO_DB4: return get_le16(h + 20);
        case MEMO_FOX: return get_be16(h + 6);
        case MEMO_SIX: return get_le16(h + 4);
        default: return 0;
    }
}

uint32_t header_next_free(MemoFormat f, const unsigned char* h) {
    return f == MEMO_FOX ? get_be32(h) : get_le32(h);
}

// Which pointer form the field uses; PTR_NONE when the field index is bad or
// the pointer would not lie inside the record buffer.
PointerForm pointer_form(const Table* t, int field, size_t& width) {
    if (field < 0 || field >= t->field_count || field >= MAX_FIELDS) return PTR_NONE;
    const FieldDesc& f = t->fields[field];
    PointerForm form;
    if (table_version(t) == 0xE5) {
        form = PTR_SIX;
        width = 10;
        if (f.length < 10) return PTR_NONE;
    } else if (field_width(t, field) == 4) {
        form = t->level7 ? PTR_LEVEL7 : PTR_BINARY;
        width = 4;
    } else {
        form = PTR_TEXT;
        width = f.length;
        if (width == 0) return PTR_NONE;
    }
    if (static_cast<size_t>(f.offset) + width > t->record_buffer.size()) return PTR_NONE;
    return form;
}

// The pointer of the field in record_buffer; false when it names no memo.
bool pointer_get(const Table* t, int field, PointerForm form, size_t width, Pointer& p,
                 const unsigned char* record = nullptr) {
    const unsigned char* b = (record ? record : t->record_buffer.data()) + t->fields[field].offset;
    switch (form) {
        case PTR_SIX:
            p.length = get_le32(b + 2);
            p.block = get_le32(b + 6);
            return true;
        case PTR_BINARY: p.block = get_le32(b); return p.block != 0;
        case PTR_LEVEL7: {
            int32_t v = static_cast<int32_t>(get_be32(b) ^ 0x80000000u);
            p.block = v > 0 ? static_cast<uint64_t>(v) : 0;
            return p.block != 0;
        }
        case PTR_TEXT: {
            // As a stored number: the field's bytes read with atof. Blanks
            // around a run of digits (the usual form) read at once.
            size_t i = 0, digits = 0;
            uint64_t v = 0;
            while (i < width && b[i] == ' ') ++i;
            for (; i < width && b[i] >= '0' && b[i] <= '9' && digits < 15; ++i, ++digits) v = v * 10 + (b[i] - '0');
            size_t j = i;
            while (j < width && b[j] == ' ') ++j;
            if (digits && j == width) {
                if (v < 1 || v > MAX_BLOCK) return false;
                p.block = v;
                return true;
            }
            char text[256];
            std::memcpy(text, b, width);
            text[width] = '\0';
            double d = std::atof(text);
            if (!(d >= 1.0) || d > static_cast<double>(MAX_BLOCK)) return false;
            p.block = static_cast<uint64_t>(d);
            return true;
        }
        default: return false;
    }
}

// The bytes of a pointer to `block` (and `length` for SIx); false when the
// block number cannot be stored in this form.
bool pointer_encode(const Table* t, int field, PointerForm form, size_t width, uint64_t block, uint32_t length,
                    unsigned char* out) {
    switch (form) {
        case PTR_SIX:
            if (block > MAX_BLOCK) return false;
            out[0] = out[1] = 0;
            put_le32(out + 2, length);
            put_le32(out + 6, static_cast<uint32_t>(block));
            return true;
        case PTR_BINARY:
            if (block > MAX_BLOCK) return false;
            put_le32(out, static_cast<uint32_t>(block));
            return true;
        case PTR_LEVEL7:
            if (block > 0x7FFFFFFFu) return false;
            put_be32(out, static_cast<uint32_t>(block) ^ 0x80000000u);
            return true;
        case PTR_TEXT: {
            char text[300];
            int n = std::snprintf(text, sizeof text, "%*.0f", t->fields[field].length, static_cast<double>(block));
            if (n < 0 || static_cast<size_t>(n) > width) return false;
            std::memcpy(out, text, width);
            return true;
        }
        default: return false;
    }
}

void memo_window_drop(Table* t) {
    t->memo_window.len = 0;
    t->memo_window.eof = false;
}

// The table's memo file, opened on first use and kept until memo_close.
// A failed open is remembered (-1) for the rest of the command as well.
int memo_fd_get(Table* t) {
    if (t->memo_fd > 0) return t->memo_fd;
    if (t->memo_fd < 0) return -1;
    // The memo file is opened as the table file was: read-only for a table
    // opened read-only.
    errno = 0;
    int fd = t->memo_name.empty()
                 ? 0
                 : (t->read_only ? table_open_file_readonly : table_open_file)(t->memo_name.c_str());
    const int open_error = fd > 0 || t->memo_name.empty() || errno == ENOENT ? 0 : (errno ? errno : EIO);
    // The memo file is locked as the table is for the command: other
    // programs that lock the memo file alone see it taken too.
    if (fd > 0 && t->lock_held && !table_lock_file(t, fd, t->lock_held == 2 && !table_fd_is_read_only(fd))) {
        if (errno == EAGAIN)
            table_note_write_refusal(t, t->memo_name, "the memo file is locked by another program");
        else
            table_note_write_failure(t, t->memo_name, errno);
        io.close(fd);
        fd = -1;
    }
    t->memo_fd = fd > 0 ? fd : -1;
    t->memo_open_error = open_error;
    memo_window_drop(t);
    return t->memo_fd;
}

// The block size of the table's open memo file, read from its header once
// per opening; false when the header gives none (cut short, or 0). A SIx
// header too short to hold it means 256.
bool open_block_size(Table* t, int fd, MemoFormat f, uint32_t& bs) {
    if (t->memo_fd_block_size) {
        bs = t->memo_fd_block_size;
        return true;
    }
    unsigned char h[24] = {};
    const size_t hn = header_bytes(f);
    ssize_t got = io_pread_full(fd, h, hn, 0);
    if (got < 0) return false;
    if (static_cast<size_t>(got) < hn) {
        if (f != MEMO_SIX) return false;
        bs = 256;
    } else {
        bs = header_block_size(f, h);
    }
    t->memo_fd_block_size = bs;
    return bs != 0;
}

// Reads of a memo file: straight through, or through the read-ahead window
// of the table that holds it open. A pass over the memos in file order then
// costs one read per window instead of one per memo; reads far from the
// window (an ordered view) fill only a little of it, and a read larger than
// a quarter window goes straight to the file.
constexpr size_t MEMO_WINDOW = size_t{1} << 20;
constexpr size_t MEMO_RANDOM_FILL = 16384;

struct MemoReader {
    int fd;
    MemoWindow* w = nullptr;  // none: straight reads

    ssize_t read(void* buf, size_t n, off_t off) const {
        const size_t window = w && w->size ? w->size : MEMO_WINDOW;
        if (!w || n > window / 4) return io_pread_full(fd, buf, n, off);
        off_t ws = w->start;
        off_t we = ws + static_cast<off_t>(w->len);
        const off_t end = off + static_cast<off_t>(n);
        const bool inside = w->len && off >= ws && (end <= we || (w->eof && off <= we));
        if (!inside) {
            size_t fill = window;
            if (w->len && !(off >= ws && off < we + static_cast<off_t>(window))) fill = std::max(MEMO_RANDOM_FILL, n);
            if (w->data.size() < window) w->data.resize(window);
            w->len = 0;
            ssize_t got = io_pread_full(fd, w->data.data(), fill, off);
            if (got < 0) return -1;
            w->start = ws = off;
            w->len = static_cast<size_t>(got);
            w->eof = static_cast<size_t>(got) < fill;
            we = ws + got;
        }
        const size_t k = off < we ? std::min(n, static_cast<size_t>(we - off)) : 0;
        if (k) std::memcpy(buf, w->data.data() + (off - ws), k);
        return static_cast<ssize_t>(k);
    }
};

// Reads the memo that `p` points to from an open memo file whose block size
// (for all but dBase III) the caller knows. The first read takes the block
// header together with the start of the memo, so that most memos cost one
// read. A dBase III memo ends at its 0x1A byte, or after 65535 bytes, or
// at the end of the file; its text ends at the first zero byte, unless
// `keep_zero` asks for the bytes after it too. A caller that knows the size
// of the file passes it as `file_size`.
ReadResult read_memo(const MemoReader& in, MemoFormat f, const Pointer& p, std::string& out, uint32_t bs,
                     bool keep_zero = false, uint64_t file_size = UINT64_MAX, uint32_t* block_type = nullptr) {
    const int fd = in.fd;
    out.clear();
    if (f == MEMO_DB3) {
        // Terminated by 0x1A: a first piece, then the rest up to the limit
        // in one read.
        const uint64_t start = p.block * DB3_BLOCK_SIZE;
        const size_t limit = start < file_size ? static_cast<size_t>(std::min<uint64_t>(file_size - start, DB3_MAX_MEMO)) : 0;
        size_t piece = FIRST_READ;
        while (out.size() < limit) {
            size_t have = out.size();
            size_t want = std::min(piece, limit - have);
            out.resize(have + want);
            ssize_t got = in.read(&out[have], want, static_cast<off_t>(start + have));
            if (got < 0) {
                out.clear();
                return READ_IO_ERROR;
            }
            out.resize(have + static_cast<size_t>(got));
            if (out.empty()) return READ_NONE;  // past the end of the file
            size_t stop = out.find('\x1A', have);
            if (stop != std::string::npos) {
                out.resize(stop);
                break;
            }
            if (static_cast<size_t>(got) < want) break;
            piece = DB3_MAX_MEMO - out.size();
        }
        size_t zero = keep_zero ? std::string::npos : out.find('\0');
        if (zero != std::string::npos) out.resize(zero);
        return READ_OK;
    }

    uint64_t start = p.block * bs;
    uint64_t length = p.length;
    unsigned char first[FIRST_READ];
    size_t have = 0;  // memo bytes in `first`, after the block header
    ssize_t got;
    if (f != MEMO_SIX) {
        got = in.read(first, sizeof first, static_cast<off_t>(start));
        if (got < 0) return READ_IO_ERROR;
        if (got < 8) return READ_NONE;
        if (f == MEMO_DB4) {
            if (std::memcmp(first, DB4_BLOCK_MARK, 4) != 0 || get_le32(first + 4) < 8) return READ_NONE;
            length = get_le32(first + 4) - 8;
        } else {
            if (first[0] || first[1] || first[2]) return READ_NONE;
            if (block_type) *block_type = get_be32(first);
            length = get_be32(first + 4);
        }
        start += 8;
        have = static_cast<size_t>(got) - 8;
        // The whole memo, or all that the file holds of it.
        if (length <= have || static_cast<size_t>(got) < sizeof first) {
            if (length > have) {  // cut short by the end of the file
                if (have == 0) return READ_NONE;
                length = have;
            }
            out.assign(reinterpret_cast<const char*>(first) + 8, static_cast<size_t>(length));
            return READ_OK;
        }
    }
    if (length == 0) return READ_OK;
    // A length beyond the end of the file gives what the file holds; only a
    // long memo needs the file size to bound its buffer.
    if (length > LENGTH_TRUSTED) {
        off_t end = file_size != UINT64_MAX ? static_cast<off_t>(file_size) : io_file_size(fd);
        if (end < 0) return READ_IO_ERROR;
        const uint64_t size = static_cast<uint64_t>(end);
        if (start >= size) return READ_NONE;
        length = std::min(length, size - start);
    }
    out.resize(static_cast<size_t>(length));
    if (have) std::memcpy(&out[0], first + 8, have);
    got = in.read(&out[have], out.size() - have, static_cast<off_t>(start + have));
    if (got < 0) {
        out.clear();
        return READ_IO_ERROR;
    }
    out.resize(have + static_cast<size_t>(got));
    return out.empty() ? READ_NONE : READ_OK;
}

// Blocks that a memo of `length` bytes takes; 0 when its length cannot be
// recorded in the format.
uint64_t memo_blocks(MemoFormat f, uint32_t bs, uint64_t length) {
    if (f == MEMO_DB4 ? length + 8 > MAX_BLOCK : length > MAX_BLOCK) return 0;
    uint64_t total = length + memo_overhead(f);
    return (total + bs - 1) / bs;
}

// Writes one memo at `block` with one write; 1 when every byte was written.
int write_memo(int fd, MemoFormat f, uint64_t block_offset, const char* bytes, size_t length) {
    // Block header, memo bytes and terminator go out together, assembled in
    // a buffer that is kept for the next memo.
    static std::string block;
    block.clear();
    unsigned char head[8];
    switch (f) {
        case MEMO_DB3: break;
        case MEMO_DB4:
            std::memcpy(head, DB4_BLOCK_MARK, 4);
            put_le32(head + 4, static_cast<uint32_t>(length + 8));
            block.append(reinterpret_cast<const char*>(head), 8);
            break;
        case MEMO_FOX:
            put_be32(head, 1);
            put_be32(head + 4, static_cast<uint32_t>(length));
            block.append(reinterpret_cast<const char*>(head), 8);
            break;
        case MEMO_SIX: break;
        default: return 0;
    }
    block.append(bytes, length);
    if (f == MEMO_DB3) block.push_back('\x1A');
    int ok = io_pwrite_full(fd, block.data(), block.size(), static_cast<off_t>(block_offset));
    if (block.capacity() > (size_t{1} << 20)) std::string().swap(block);
    return ok;
}

int write_next_free(int fd, MemoFormat f, uint64_t next) {
    unsigned char b[4];
    if (f == MEMO_FOX)
        put_be32(b, static_cast<uint32_t>(next));
    else
        put_le32(b, static_cast<uint32_t>(next));
    return io_pwrite_full(fd, b, 4, 0);
}

// First block past the header area.
uint64_t first_data_block(uint32_t bs) { return (HEADER_AREA + bs - 1) / bs; }

// The header of an empty memo file; `next` receives its next free block.
std::vector<unsigned char> empty_header(int kind, uint32_t bs) {
    std::vector<unsigned char> h(std::max<size_t>(bs, HEADER_AREA), 0);
    // Rounded up, so that the first memo never lands inside the header.
    const uint32_t next = static_cast<uint32_t>((h.size() + bs - 1) / bs);
    switch (kind) {
        case KIND_DB3: put_le32(h.data(), 1); break;
        case KIND_DB4:
        case KIND_DB7:
            put_le32(h.data(), next);
            h[18] = 0x02;
            h[19] = 0x01;
            put_le16(h.data() + 20, static_cast<uint16_t>(bs));
            break;
        case KIND_FOX:
        case KIND_VFP:
            put_be32(h.data(), next);
            put_be16(h.data() + 6, static_cast<uint16_t>(bs));
            break;
        case KIND_SMT:
            put_le32(h.data(), next);
            put_le16(h.data() + 4, static_cast<uint16_t>(bs));
            std::memcpy(h.data() + 6, "SIxMemo", 8);
            break;
        default: break;
    }
    return h;
}

// Block size used for a new memo file; 0 when it cannot be stored.
uint32_t create_block_size(int kind, int block_size) {
    if (kind == KIND_DB3 || block_size == 0) return DB3_BLOCK_SIZE;
    if (block_size < 0 || block_size > 0xFFFF) return 0;
    return static_cast<uint32_t>(block_size);
}

// Creates (or truncates) `path` holding an empty memo header; the open
// descriptor, or -1.
int create_file(const std::string& path, int kind, uint32_t bs) {
    std::vector<unsigned char> h = empty_header(kind, bs);
    // Never through a symbolic link planted at the name.
    int fd = io.open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    if (!io_pwrite_full(fd, h.data(), h.size(), 0)) {
        io.close(fd);
        return -1;
    }
    return fd;
}

// The memo path with the first character of its extension replaced by `c`;
// empty when the path has no extension to mark.
std::string marked_name(const std::string& memo_path, char c) {
    size_t dot = memo_path.rfind('.');
    size_t slash = memo_path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 >= memo_path.size())
        return {};
    std::string s = memo_path;
    s[dot + 1] = c;
    return s;
}

int memo_kind_of_format(MemoFormat f) {
    switch (f) {
        case MEMO_DB3: return KIND_DB3;
        case MEMO_DB4: return KIND_DB4;
        case MEMO_FOX: return KIND_FOX;
        default: return KIND_SMT;
    }
}

}  // namespace

namespace {

// The memo file, its format and the pointer of a memo field of the record in
// record_buffer; false when the field names no memo or the file does not open.
bool memo_source(Table* t, int field, MemoFormat& f, Pointer& p, int& fd) {
    f = memo_format(t);
    size_t width = 0;
    PointerForm form = f == MEMO_NONE ? PTR_NONE : pointer_form(t, field, width);
    if (form == PTR_NONE || !pointer_get(t, field, form, width, p)) return false;
    fd = memo_fd_get(t);
    return fd >= 0;
}

// A dBase III memo whole, however long: its bytes up to the first 0x1A, or
// to `end` (the next memo's block, or the end of the file), read in growing
// pieces.
ReadResult read_db3_extent(const MemoReader& in, uint64_t start, uint64_t end, std::string& out) {
    out.clear();
    size_t piece = FIRST_READ;
    for (uint64_t at = start; at < end;) {
        const size_t have = out.size();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece, end - at));
        out.resize(have + want);
        const ssize_t got = in.read(&out[have], want, static_cast<off_t>(at));
        if (got < 0) {
            out.clear();
            return READ_IO_ERROR;
        }
        out.resize(have + static_cast<size_t>(got));
        const size_t stop = out.find('\x1A', have);
        if (stop != std::string::npos) {
            out.resize(stop);
            break;
        }
        if (static_cast<size_t>(got) < want) break;
        at += static_cast<uint64_t>(got);
        piece = std::min<size_t>(piece * 4, size_t{16} << 20);
    }
    return out.empty() ? READ_NONE : READ_OK;
}

}  // namespace

int memo_read(Table* t, int field, std::string& out) {
    out.clear();
    t->memo_read_error = 0;
    MemoFormat f;
    Pointer p;
    int fd = 0;
    if (!memo_source(t, field, f, p, fd)) {
        if (fd < 0) t->memo_read_error = t->memo_open_error;
        return 0;
    }
    // The parked memo goes once the memo file has been looked up.
    if (&out != &t->memo_buffer) std::string().swap(t->memo_buffer);
    t->memo_buffer_set = false;
    uint32_t bs = DB3_BLOCK_SIZE;
    errno = 0;
    if (f != MEMO_DB3 && !open_block_size(t, fd, f, bs)) {
        t->memo_read_error = errno;  // 0: the header gives no block size
        return 0;
    }
    const ReadResult r = read_memo(MemoReader{fd, &t->memo_window}, f, p, out, bs);
    if (r == READ_IO_ERROR) t->memo_read_error = errno ? errno : EIO;
    return r == READ_OK;
}

int memo_file(Table* t) { return memo_fd_get(t); }

int memo_prepare_reads(Table* t) {
    const MemoFormat f = memo_format(t);
    if (f == MEMO_NONE) return 0;
    const int fd = memo_fd_get(t);
    if (fd < 0) return 0;
    std::string().swap(t->memo_buffer);  // as a memo read drops the parked memo
    t->memo_buffer_set = false;
    uint32_t bs = DB3_BLOCK_SIZE;
    return f == MEMO_DB3 || open_block_size(t, fd, f, bs);
}

int memo_read_record(const Table* t, int field, const unsigned char* record, MemoWindow& window, std::string& out) {
    out.clear();
    const MemoFormat f = memo_format(t);
    size_t width = 0;
    const PointerForm form = f == MEMO_NONE ? PTR_NONE : pointer_form(t, field, width);
    Pointer p;
    if (form == PTR_NONE || t->memo_fd <= 0 || !pointer_get(t, field, form, width, p, record)) return 0;
    const uint32_t bs = f == MEMO_DB3 ? DB3_BLOCK_SIZE : t->memo_fd_block_size;
    if (bs == 0) return 0;
    return read_memo(MemoReader{t->memo_fd, &window}, f, p, out, bs) == READ_OK;
}

int memo_read_placed(Table* t, int field, std::string& out, MemoPlace* place) {
    out.clear();
    *place = MemoPlace{};
    MemoFormat f;
    Pointer p;
    int fd;
    if (!memo_source(t, field, f, p, fd)) return 0;
    uint32_t bs = DB3_BLOCK_SIZE;
    if (f != MEMO_DB3 && !open_block_size(t, fd, f, bs)) return 0;
    const off_t size = io_file_size(fd);
    if (size < 0) return 0;
    uint32_t type = 1;
    const ReadResult read = f == MEMO_DB3 ? read_db3_extent(MemoReader{fd}, p.block * DB3_BLOCK_SIZE, static_cast<uint64_t>(size), out)
                                          : read_memo(MemoReader{fd}, f, p, out, bs, true, static_cast<uint64_t>(size), &type);
    if (read != READ_OK) return 0;
    place->offset = p.block * bs + (f == MEMO_DB4 || f == MEMO_FOX ? 8 : 0);
    place->text = type == 1;
    // Bytes inside the header that the format reads are no memo's.
    if (place->offset < header_bytes(f)) {
        out.clear();
        return 0;
    }
    return 1;
}

int memo_read_text(Table* t, int field, std::string& out) {
    if (memo_format(t) == MEMO_SIX) {
        out.clear();
        return 0;
    }
    int found = memo_read(t, field, out);
    size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return found;
}

int memo_write(Table* t, int field, const char* bytes, size_t length) {
    if (length == 0 || bytes == nullptr) return 0;
    if (t->read_only) {
        if (t->open_write_errno) table_note_write_failure(t, t->memo_name, t->open_write_errno);
        return 0;
    }
    MemoFormat f = memo_format(t);
    size_t width = 0;
    PointerForm form = f == MEMO_NONE ? PTR_NONE : pointer_form(t, field, width);
    if (form == PTR_NONE) return 0;
    int fd = memo_fd_get(t);
    if (fd < 0) {
        table_note_write_failure(t, t->memo_name, errno);
        return 0;
    }

    // A memo file whose header cannot be read (empty, cut short, a folder)
    // or names no block size takes no memo: a failed write.
    unsigned char h[24] = {};
    const size_t hn = header_bytes(f);
    errno = 0;
    const ssize_t got = io_pread_full(fd, h, hn, 0);
    if (got < 0) {
        table_note_write_failure(t, t->memo_name, errno);
        return 0;
    }
    if (got != static_cast<ssize_t>(hn)) {
        table_note_write_refusal(t, t->memo_name, "the memo file has no header; the memo is not written");
        return 0;
    }
    const uint32_t bs = header_block_size(f, h);
    errno = 0;
    off_t end = io_file_size(fd);
    if (end < 0) {
        table_note_write_failure(t, t->memo_name, errno);
        return 0;
    }
    if (bs == 0) {
        table_note_write_refusal(t, t->memo_name, "the memo file's header gives no block size; the memo is not written");
        return 0;
    }
    // Append at the next free block, but never over the header or over
    // bytes already in the file.
    uint64_t block = header_next_free(f, h);
    block = std::max({block, first_data_block(bs), (static_cast<uint64_t>(end) + bs - 1) / bs});
    const uint64_t blocks = memo_blocks(f, bs, length);
    const uint64_t next = block + blocks;
    unsigned char ptr[256];
    if (blocks == 0 || next > MAX_BLOCK ||
        !pointer_encode(t, field, form, width, block, static_cast<uint32_t>(length), ptr))
        return 0;
    memo_window_drop(t);  // the file changes under it
    if (!write_memo(fd, f, block * bs, bytes, length) || !write_next_free(fd, f, next)) {
        table_note_write_failure(t, t->memo_name, errno);
        return 0;
    }
    std::memcpy(t->record_buffer.data() + t->fields[field].offset, ptr, width);
    return 1;
}

int memo_write_text(Table* t, int field, const char* text) {
    return text ? memo_write(t, field, text, std::strlen(text)) : 0;
}

int memo_write_empty(int fd, int kind, int block_size) {
    const uint32_t bs = create_block_size(kind, block_size);
    if (bs == 0) return 0;
    const std::vector<unsigned char> h = empty_header(kind, bs);
    return io_pwrite_full(fd, h.data(), h.size(), 0);
}

int memo_create(const char* table_path, int kind, int block_size) {
    uint32_t bs = create_block_size(kind, block_size);
    if (bs == 0 || table_path == nullptr) return 0;
    return memo_create_at(table_companion_name(table_path, kind).c_str(), kind, block_size);
}

int memo_create_at(const char* memo_path, int kind, int block_size) {
    uint32_t bs = create_block_size(kind, block_size);
    if (bs == 0 || memo_path == nullptr) return 0;
    int fd = create_file(memo_path, kind, bs);
    if (fd < 0) return 0;
    return io.close(fd) == 0;
}

// The memo half of PACK. The new memo file is written whole under a fresh
// temporary name while the records are copied; the memo pointers of each
// copied record are changed to the memo's place in it. The old memo file
// stays in place, untouched, until the new one (and then the new table) is
// renamed over it; it is kept as the backup.
//
// A memo that several pointers name is copied once, and they all name the
// copy. A dBase III memo is copied whole up to its end byte, however long;
// one without an end byte ends where the next block that a record points to
// begins (or at the end of the file), and gets its end byte in the copy.
struct MemoRepack {
    MemoFormat format = MEMO_NONE;
    uint32_t bs = 0;
    int old_fd = -1;
    uint64_t old_size = 0;
    uint64_t next = 0;
    uint64_t new_size = 0;  // bytes of the new file written so far
    FileRewrite rw;
    std::string backup;
    struct Field {
        int index;
        PointerForm form;
        size_t width;
    };
    // The memo fields with a usable pointer, whose memos move; the others are
    // emptied like unreadable memos (their old pointer would name a block of
    // the new file). A picture field (P) of a FoxPro table points into the
    // memo file too: its blocks move with the memos.
    std::vector<Field> fields, unusable;
    std::string memo;
    MemoWindow window;
    // dBase III: the blocks that records point to, in order.
    std::vector<uint64_t> starts;
    // Where each memo copied so far went: its old block (and, for SIx, its
    // length) to its new block and length; block 0 for a memo that empties
    // the field.
    struct Copy {
        uint64_t block;
        uint32_t length;
    };
    std::unordered_map<uint64_t, Copy> copies;
};

namespace {

uint64_t copy_key(MemoFormat f, const Pointer& p) { return f == MEMO_SIX ? (p.block << 32) | p.length : p.block; }

// The blocks of the old dBase III memo file that the records point to, in
// order and once each: where a memo without its end byte stops.
bool collect_db3_starts(MemoRepack* m, Table* t) {
    const uint32_t count = table_record_count(t);
    for (uint32_t r = 0; r < count; ++r) {
        if (!record_read(t, r)) {
            table_note_write_failure(t, t->name, errno ? errno : EIO);
            return false;
        }
        for (const MemoRepack::Field& fd : m->fields) {
            Pointer p;
            if (pointer_get(t, fd.index, fd.form, fd.width, p)) m->starts.push_back(p.block);
        }
    }
    std::sort(m->starts.begin(), m->starts.end());
    m->starts.erase(std::unique(m->starts.begin(), m->starts.end()), m->starts.end());
    return true;
}

}  // namespace

MemoRepack* memo_repack_begin(Table* t) {
    MemoFormat f = memo_format(t);
    if (f == MEMO_NONE || t->memo_field < 0 || t->read_only) return nullptr;
    memo_close(t);
    const int bs_read = table_memo_block_size(t);
    const std::string backup = marked_name(t->memo_name, '~');
    if (bs_read <= 0 || bs_read > 0xFFFF || backup.empty()) return nullptr;
    auto* m = new MemoRepack();
    m->format = f;
    m->bs = static_cast<uint32_t>(bs_read);
    m->backup = backup;
    for (int i = 0; i < t->field_count; ++i) {
        size_t width = 0;
        if (!field_is_memo(t, i) && t->fields[i].type != 'P') continue;
        PointerForm form = pointer_form(t, i, width);
        if (form == PTR_NONE) {
            const size_t off = t->fields[i].offset, size = t->record_buffer.size();
            width = off < size ? std::min<size_t>(static_cast<size_t>(field_width(t, i)), size - off) : 0;
            if (width) m->unusable.push_back({i, form, width});
            continue;
        }
        m->fields.push_back({i, form, width});
    }
    m->old_fd = io.open(t->memo_name.c_str(), O_RDONLY, 0);
    off_t size = m->old_fd >= 0 ? io_file_size(m->old_fd) : -1;
    if (size < 0) {
        memo_repack_free(m);
        return nullptr;
    }
    // Memos are read as the reader reads them, but never past the size the
    // file had here.
    m->old_size = static_cast<uint64_t>(size);
    if (f == MEMO_DB3 && !collect_db3_starts(m, t)) {
        memo_repack_free(m);
        return nullptr;
    }
    if (!rewrite_begin(&m->rw, t->memo_name)) {
        table_note_write_failure(t, t->memo_name, errno);
        memo_repack_free(m);
        return nullptr;
    }
    std::vector<unsigned char> h = empty_header(memo_kind_of_format(f), m->bs);
    if (!io_pwrite_full(m->rw.fd, h.data(), h.size(), 0)) {
        table_note_write_failure(t, m->rw.temp_path, errno);
        memo_repack_free(m);
        return nullptr;
    }
    m->new_size = h.size();
    m->next = first_data_block(m->bs);
    return m;
}

int memo_repack_record(MemoRepack* m, Table* t) {
    unsigned char ptr[256];
    for (const MemoRepack::Field& u : m->unusable) field_blank(t, u.index);
    for (const MemoRepack::Field& fd : m->fields) {
        Pointer p;
        if (!pointer_get(t, fd.index, fd.form, fd.width, p)) {
            field_blank(t, fd.index);
            continue;
        }
        const uint64_t key = copy_key(m->format, p);
        auto done = m->copies.find(key);
        if (done == m->copies.end()) {
            ReadResult got;
            const MemoReader in{m->old_fd, &m->window};
            if (m->format == MEMO_DB3) {
                const uint64_t start = p.block * DB3_BLOCK_SIZE;
                auto later = std::upper_bound(m->starts.begin(), m->starts.end(), p.block);
                const uint64_t end = later == m->starts.end() ? m->old_size
                                                              : std::min(m->old_size, *later * DB3_BLOCK_SIZE);
                got = start < end ? read_db3_extent(in, start, end, m->memo) : READ_NONE;
            } else {
                got = read_memo(in, m->format, p, m->memo, m->bs, true, m->old_size);
            }
            if (got == READ_IO_ERROR) {
                table_note_write_failure(t, t->memo_name, errno);  // nothing is changed: the pack stops
                return 0;
            }
            MemoRepack::Copy copy{0, 0};
            // No memo, an unreadable one or an empty one: the field is emptied.
            if (got == READ_OK && !m->memo.empty()) {
                const uint64_t blocks = memo_blocks(m->format, m->bs, m->memo.size());
                if (blocks == 0 || m->next + blocks > MAX_BLOCK || m->memo.size() > UINT32_MAX) {
                    table_note_write_refusal(t, t->memo_name, "the packed memo file would be too large");
                    return 0;
                }
                const uint64_t at = m->next * m->bs;
                if (!write_memo(m->rw.fd, m->format, at, m->memo.data(), m->memo.size())) {
                    table_note_write_failure(t, m->rw.temp_path, errno);
                    return 0;
                }
                copy = {m->next, static_cast<uint32_t>(m->memo.size())};
                m->new_size = std::max(m->new_size, at + m->memo.size() + memo_overhead(m->format));
                m->next += blocks;
            }
            done = m->copies.emplace(key, copy).first;
        }
        const MemoRepack::Copy& copy = done->second;
        if (copy.block == 0) {
            field_blank(t, fd.index);
            continue;
        }
        if (!pointer_encode(t, fd.index, fd.form, fd.width, copy.block, copy.length, ptr)) {
            table_note_write_refusal(t, t->memo_name, "the packed memo file would be too large");
            return 0;
        }
        std::memcpy(t->record_buffer.data() + t->fields[fd.index].offset, ptr, fd.width);
    }
    return 1;
}

int memo_repack_grew(const MemoRepack* m) { return m->new_size > m->old_size; }

int memo_repack_finish(MemoRepack* m, Table* t) {
    if (!write_next_free(m->rw.fd, m->format, m->next)) {
        table_note_write_failure(t, m->rw.temp_path, errno);
        return 0;
    }
    if (io.fsync(m->rw.fd) != 0) {
        table_note_write_failure(t, m->rw.temp_path, errno);
        return 0;
    }
    return 1;
}

int memo_repack_commit(MemoRepack* m, Table* t) {
    if (m->old_fd >= 0) io.close(m->old_fd);
    m->old_fd = -1;
    if (!rewrite_commit(&m->rw, m->backup)) {
        table_note_write_failure(t, t->memo_name, errno);
        return 0;
    }
    table_tell_broken_link(t, m->rw);
    return 1;
}

int memo_repack_commit_with_table(MemoRepack* m, Table* t, FileRewrite* table, const std::string& table_backup) {
    if (m->old_fd >= 0) io.close(m->old_fd);
    m->old_fd = -1;
    if (!rewrite_commit_pair(&m->rw, m->backup, table, table_backup)) {
        table_note_write_failure(t, t->name, errno);
        return 0;
    }
    table_tell_broken_link(t, m->rw);
    return 1;
}

void memo_repack_free(MemoRepack* m) {
    if (!m) return;
    if (m->old_fd >= 0) io.close(m->old_fd);
    rewrite_abort(&m->rw);
    delete m;
}

int memo_pack(Table* t) { return table_pack(t, 0, 1); }

std::string memo_backup_name(const Table* t) { return marked_name(t->memo_name, '~'); }

void memo_close(Table* t) {
    memo_window_drop(t);
    if (t->memo_fd > 0) io.close(t->memo_fd);
    t->memo_fd = 0;
    t->memo_fd_block_size = 0;
    t->memo_open_error = 0;
}
