/*
 * Turns the memo pointers in a table's records into places in its memo file, and reads and writes
 * single memos there in four block formats. The format follows from the table's version byte, and
 * most steps branch on it. To read, pointer_form must come before pointer_get, and memo_fd_get
 * before open_block_size; the pointer and block size they yield go to read_memo. To write,
 * memo_blocks and pointer_encode tell whether a length and a block number can be stored, which
 * write_memo does not check. The descriptor, its block size and the read-ahead window are shared
 * state in Table and belong to one opening of the file.
 */
#include "table/memo_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>

#include "table/lock.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/rewrite.h"

namespace memo_detail {

// An unlisted version byte gives MEMO_NONE, for which header_bytes and header_block_size return 0,
// so its block size comes out as 0.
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

size_t header_bytes(MemoFormat f) {
    switch (f) {
        case MEMO_DB3: return 4;
        case MEMO_DB4: return 24;
        case MEMO_FOX: return 8;
        case MEMO_SIX: return 16;
        default: return 0;
    }
}
// The dBase III byte is the closing 0x1A; the 8 are the block header of dBase IV and FoxPro. A SIx
// memo adds nothing, since its length lies in the record.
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

// The version byte is tested before the field width, so a SIx table uses the 10-byte form whatever
// its field width. `width` is meaningful only when the result is not PTR_NONE.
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
    // pointer_get relies on this check and makes none of its own; a `record` passed to it must be
    // as long as record_buffer.
    if (static_cast<size_t>(f.offset) + width > t->record_buffer.size()) return PTR_NONE;
    return form;
}

bool pointer_get(const Table* t, int field, PointerForm form, size_t width, Pointer& p,
                 const unsigned char* record) {
    const unsigned char* b = (record ? record : t->record_buffer.data()) + t->fields[field].offset;
    switch (form) {
        // This form returns true even for an all-zero pointer; its length of 0 then makes
        // read_memo return READ_OK with an empty memo.
        case PTR_SIX:
            p.length = get_le32(b + 2);
            p.block = get_le32(b + 6);
            return true;
        case PTR_BINARY: p.block = get_le32(b); return p.block != 0;
        case PTR_LEVEL7: {
            // Flipping the top bit recovers the signed number: bytes 80 00 00 05 give 5. Four zero
            // bytes give the lowest negative number, which counts as block 0, no memo.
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
            // Stopping at 15 digits keeps `v` far from overflowing. A longer run leaves a digit
            // unread, so `j` stops short of `width` and atof takes over.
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
            // Written as a negated comparison so that a NaN from atof is refused too. A blank
            // field gives 0 and is refused; "12.7" is cut to block 12.
            if (!(d >= 1.0) || d > static_cast<double>(MAX_BLOCK)) return false;
            p.block = static_cast<uint64_t>(d);
            return true;
        }
        default: return false;
    }
}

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
            // The stored number is signed once the top bit is flipped back, so blocks above
            // 0x7FFFFFFF would read as negative, that is, as no memo.
            if (block > 0x7FFFFFFFu) return false;
            put_be32(out, static_cast<uint32_t>(block) ^ 0x80000000u);
            return true;
        case PTR_TEXT: {
            char text[300];
            int n = std::snprintf(text, sizeof text, "%*.0f", t->fields[field].length, static_cast<double>(block));
            // The width given to snprintf is only a minimum, so a number too long for the field
            // makes `n` larger: block 123456 in a field of 5 gives 6 characters and is refused
            // instead of being cut to another block's number.
            if (n < 0 || static_cast<size_t>(n) > width) return false;
            std::memcpy(out, text, width);
            return true;
        }
        default: return false;
    }
}

// A length of 0 makes the next windowed MemoReader::read fill the window afresh; the buffer itself
// stays allocated for reuse.
void memo_window_drop(Table* t) {
    t->memo_window.len = 0;
    t->memo_window.eof = false;
}

// memo_fd has three states: above 0 it is the open descriptor, 0 means not tried yet, and below 0
// means a failure that is not retried.
int memo_fd_get(Table* t) {
    if (t->memo_fd > 0) return t->memo_fd;
    if (t->memo_fd < 0) return -1;
    // The memo file is opened as the table file was: read-only for a table
    // opened read-only.
    errno = 0;
    int fd = t->memo_name.empty()
                 ? 0
                 : (t->read_only ? table_open_file_readonly : table_open_file)(t->memo_name.c_str());
    // A table without a memo name and a memo file that does not exist are not recorded as errors,
    // though memo_fd still becomes -1. Any other failure keeps its errno, or EIO when none was
    // set. This is settled before the lock is tried, so a lock failure is reported through the
    // notes below and not through memo_open_error.
    const int open_error = fd > 0 || t->memo_name.empty() || errno == ENOENT ? 0 : (errno ? errno : EIO);
    // The memo file is locked as the table is for the command: other
    // programs that lock the memo file alone see it taken too.
    if (fd > 0 && t->lock_held && !table_lock_file(t, fd, t->lock_held == 2 && !table_fd_is_read_only(fd))) {
        if (errno == EAGAIN)
            table_note_write_refusal(t, t->memo_name, "the memo file is locked by another program");
        else
            table_note_write_failure(t, t->memo_name, errno);
        t->io_ops->close(fd);
        fd = -1;
    }
    t->memo_fd = fd > 0 ? fd : -1;
    t->memo_open_error = open_error;
    // The window may still hold bytes read through an earlier descriptor, which must not be served
    // for this one.
    memo_window_drop(t);
    return t->memo_fd;
}

bool open_block_size(Table* t, int fd, MemoFormat f, uint32_t& bs) {
    if (t->memo_fd_block_size) {
        bs = t->memo_fd_block_size;
        return true;
    }
    unsigned char h[24] = {};
    const size_t hn = header_bytes(f);
    ssize_t got = io_pread_full(*t->io_ops, fd, h, hn, 0);
    if (got < 0) return false;
    if (static_cast<size_t>(got) < hn) {
        if (f != MEMO_SIX) return false;
        bs = 256;
    } else {
        bs = header_block_size(f, h);
    }
    // A size of 0 counts as not cached, so after a header that gives 0 the next call reads the
    // header again.
    t->memo_fd_block_size = bs;
    return bs != 0;
}

ReadResult read_memo(const MemoReader& in, MemoFormat f, const Pointer& p, std::string& out, uint32_t bs,
                     bool keep_zero, uint64_t file_size, uint32_t* block_type) {
    const int fd = in.fd;
    out.clear();
    if (f == MEMO_DB3) {
        // Terminated by 0x1A: a first piece, then the rest up to the limit
        // in one read.
        const uint64_t start = p.block * DB3_BLOCK_SIZE;
        const size_t limit = start < file_size ? static_cast<size_t>(std::min<uint64_t>(file_size - start, DB3_MAX_MEMO)) : 0;
        size_t piece = FIRST_READ;
        // At most two reads are needed: for a memo of 5000 bytes the first takes 4096 without
        // meeting 0x1A, and the second asks for up to the remaining 61439. The search resumes at
        // `have`, because the bytes before it were already searched.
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
            // A short read means the end of the file, so a memo without its 0x1A ends there and is
            // still returned.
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
            // The stored length counts the 8 header bytes, so a value below 8 is refused before
            // the subtraction could wrap round to a huge length.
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
            // With a stored length of 100 but only 68 bytes left in the file, `have` is 60 and the
            // memo is cut to 60 bytes.
            if (length > have) {  // cut short by the end of the file
                if (have == 0) return READ_NONE;
                length = have;
            }
            out.assign(reinterpret_cast<const char*>(first) + 8, static_cast<size_t>(length));
            return READ_OK;
        }
    }
    // Only a SIx memo can arrive here with length 0; in the other formats an empty memo has
    // already been returned above.
    if (length == 0) return READ_OK;
    // A length beyond the end of the file gives what the file holds; only a
    // long memo needs the file size to bound its buffer.
    if (length > LENGTH_TRUSTED) {
        off_t end = file_size != UINT64_MAX ? static_cast<off_t>(file_size) : io_file_size(*in.ops, fd);
        if (end < 0) return READ_IO_ERROR;
        const uint64_t size = static_cast<uint64_t>(end);
        if (start >= size) return READ_NONE;
        // Bounding the length before the resize keeps a wrong length in the file from asking for
        // up to 4 GB of memory.
        length = std::min(length, size - start);
    }
    out.resize(static_cast<size_t>(length));
    // The first read already holds the first 4088 memo bytes, so only the rest is fetched,
    // straight into `out`. For SIx `have` is 0 and the whole memo is read here.
    if (have) std::memcpy(&out[0], first + 8, have);
    got = in.read(&out[have], out.size() - have, static_cast<off_t>(start + have));
    if (got < 0) {
        out.clear();
        return READ_IO_ERROR;
    }
    out.resize(have + static_cast<size_t>(got));
    return out.empty() ? READ_NONE : READ_OK;
}

uint64_t memo_blocks(MemoFormat f, uint32_t bs, uint64_t length) {
    // The dBase IV length field includes the block header, so its limit is 8 bytes lower than that
    // of the other formats.
    if (f == MEMO_DB4 ? length + 8 > MAX_BLOCK : length > MAX_BLOCK) return 0;
    uint64_t total = length + memo_overhead(f);
    // Rounds up: 511 bytes of dBase III text plus the 0x1A fill one block of 512, while 512 bytes
    // need two. `bs` must not be 0.
    return (total + bs - 1) / bs;
}

// The length is cast to 32 bits in the block header, so it must have passed memo_blocks first. The
// rest of the last block is not padded.
int write_memo(int fd, MemoFormat f, uint64_t block_offset, const char* bytes, size_t length, std::string& block,
               const IoOps& ops) {
    // Block header, memo bytes and terminator go out together, assembled in
    // the caller's buffer (kept for its next memo).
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
    int ok = io_pwrite_full(ops, fd, block.data(), block.size(), static_cast<off_t>(block_offset));
    // clear() keeps the capacity, so a buffer that grew past 1 MiB is swapped away to keep one
    // large memo from holding its memory.
    if (block.capacity() > (size_t{1} << 20)) std::string().swap(block);
    return ok;
}

// Only the first four bytes of the file are replaced, which leaves the block size and the rest of
// the header as they were.
int write_next_free(int fd, MemoFormat f, uint64_t next, const IoOps& ops) {
    unsigned char b[4];
    if (f == MEMO_FOX)
        put_be32(b, static_cast<uint32_t>(next));
    else
        put_le32(b, static_cast<uint32_t>(next));
    return io_pwrite_full(ops, fd, b, 4, 0);
}

// Blocks of 64 bytes give 8, since eight of them cover the 512-byte header area; blocks of 512 or
// more give 1.
uint64_t first_data_block(uint32_t bs) { return (HEADER_AREA + bs - 1) / bs; }

// `bs` divides below, so a 0 from create_block_size must stop the caller before this is reached. A
// block size of 1024 gives a header of 1024 bytes and next free block 1.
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

// The upper limit is what the 16-bit block size field of the headers can hold. For dBase III the
// requested size is ignored, as its blocks are fixed at 512 bytes.
uint32_t create_block_size(int kind, int block_size) {
    if (kind == KIND_DB3 || block_size == 0) return DB3_BLOCK_SIZE;
    if (block_size < 0 || block_size > 0xFFFF) return 0;
    return static_cast<uint32_t>(block_size);
}

int create_file(const std::string& path, int kind, uint32_t bs) {
    std::vector<unsigned char> h = empty_header(kind, bs);
    // Never through a symbolic link planted at the name.
    int fd = io.open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    // When this write fails the descriptor is closed, but the file stays at `path`; removing it is
    // left to the caller.
    if (!io_pwrite_full(fd, h.data(), h.size(), 0)) {
        io.close(fd);
        return -1;
    }
    return fd;
}

std::string marked_name(const std::string& memo_path, char c) {
    size_t dot = memo_path.rfind('.');
    size_t slash = memo_path.rfind('/');
    // A dot before the last slash belongs to a directory, so "/a.b/notes" has no extension and
    // gives an empty name, as does "notes." with nothing after the dot. "/a/notes.dbt" with '~'
    // gives "/a/notes.~bt".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 >= memo_path.size())
        return {};
    std::string s = memo_path;
    s[dot + 1] = c;
    return s;
}

// KIND_DB7 and KIND_VFP never come back from here, which makes no difference to empty_header: it
// writes them the same header as KIND_DB4 and KIND_FOX. MEMO_NONE would fall through to KIND_SMT,
// so callers must rule it out first.
int memo_kind_of_format(MemoFormat f) {
    switch (f) {
        case MEMO_DB3: return KIND_DB3;
        case MEMO_DB4: return KIND_DB4;
        case MEMO_FOX: return KIND_FOX;
        default: return KIND_SMT;
    }
}

}  // namespace memo_detail
