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
#include "table/memo_file.h"
#include "table/lock.h"
#include "table/record.h"
#include "table/rewrite.h"
#include "table/table.h"

using namespace memo_detail;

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
    const ReadResult r = read_memo(MemoReader{fd, &t->memo_window, t->io_ops}, f, p, out, bs);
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
    const ReadResult r = read_memo(MemoReader{t->memo_fd, &window, t->io_ops}, f, p, out, bs);
    if (r == READ_IO_ERROR && !window.error) window.error = errno ? errno : EIO;
    return r == READ_OK;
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
    const off_t size = io_file_size(*t->io_ops, fd);
    if (size < 0) return 0;
    uint32_t type = 1;
    const ReadResult read = f == MEMO_DB3 ? read_db3_extent(MemoReader{fd, nullptr, t->io_ops}, p.block * DB3_BLOCK_SIZE, static_cast<uint64_t>(size), out)
                                          : read_memo(MemoReader{fd, nullptr, t->io_ops}, f, p, out, bs, true, static_cast<uint64_t>(size), &type);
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
    const ssize_t got = io_pread_full(*t->io_ops, fd, h, hn, 0);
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
    off_t end = io_file_size(*t->io_ops, fd);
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
    if (!write_memo(fd, f, block * bs, bytes, length, t->memo_block, *t->io_ops) ||
        !write_next_free(fd, f, next, *t->io_ops)) {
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
    std::string block;  // a memo block as it goes to the new file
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
    if (bs_read < 0) {
        // The memo file failed to give its block size (a guessed one would
        // read every memo at the wrong place).
        table_note_write_failure(t, t->memo_name, errno);
        return nullptr;
    }
    if (bs_read == 0 || bs_read > 0xFFFF || backup.empty()) return nullptr;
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
    m->old_fd = t->io_ops->open(t->memo_name.c_str(), O_RDONLY, 0);
    off_t size = m->old_fd >= 0 ? io_file_size(*t->io_ops, m->old_fd) : -1;
    if (size < 0) {
        table_note_write_failure(t, t->memo_name, errno);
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
    if (!io_pwrite_full(*t->io_ops, m->rw.fd, h.data(), h.size(), 0)) {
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
            const MemoReader in{m->old_fd, &m->window, t->io_ops};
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
                if (!write_memo(m->rw.fd, m->format, at, m->memo.data(), m->memo.size(), m->block, *t->io_ops)) {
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
    if (!write_next_free(m->rw.fd, m->format, m->next, *t->io_ops)) {
        table_note_write_failure(t, m->rw.temp_path, errno);
        return 0;
    }
    if (t->io_ops->fsync(m->rw.fd) != 0) {
        table_note_write_failure(t, m->rw.temp_path, errno);
        return 0;
    }
    return 1;
}

int memo_repack_commit(MemoRepack* m, Table* t) {
    if (m->old_fd >= 0) t->io_ops->close(m->old_fd);
    m->old_fd = -1;
    if (!rewrite_commit(&m->rw, m->backup)) {
        table_note_write_failure(t, t->memo_name, errno);
        return 0;
    }
    table_tell_broken_link(t, m->rw);
    return 1;
}

int memo_repack_commit_with_table(MemoRepack* m, Table* t, FileRewrite* table, const std::string& table_backup) {
    if (m->old_fd >= 0) t->io_ops->close(m->old_fd);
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
    if (t->memo_fd > 0) t->io_ops->close(t->memo_fd);
    t->memo_fd = 0;
    t->memo_fd_block_size = 0;
    t->memo_open_error = 0;
}
