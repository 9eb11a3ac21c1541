// Record access by record number (0 for the first record): record and flag
// reads and writes, appends, truncation, header writes and the one-time
// backup. View positions are the view layer's (src/view).
//
// Reads go through a read-ahead window of the table file (Table::window):
// sequential and nearby positions are served from memory, so a pass over
// the table costs one read per window rather than one per record. Every
// write goes straight to the file at its offset and patches the window, so
// a read always sees the last write (header and truncation included).
#include "table/record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/rewrite.h"
#include "table/table.h"
#include "table/record_internal.h"

using namespace record_internal;

namespace {

// A read far from the window fills only this much: random positions (an
// ORDER view) should not pull a whole window each.
constexpr size_t RANDOM_FILL = 4096;
// Under an order, a table file up to this size is read into the window
// whole: a quarter of the machine's memory, at least 256 MiB and at most
// 4 GiB (record offsets of a table stay below 4 GiB anyway). Past it an
// ordered read fills a page of its own.
size_t order_window_max() {
    static const size_t limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGE_SIZE);
        const size_t floor = size_t{256} << 20;
        const size_t ceiling = size_t{4} << 30;
        if (pages <= 0 || page <= 0) return floor;
        const size_t quarter = static_cast<size_t>(pages) / 4 * static_cast<size_t>(page);
        return std::clamp(quarter, floor, ceiling);
    }();
    return limit;
}
constexpr size_t BACKUP_PIECE = 32768;

// Whether `key` names a backup made earlier in the table's run: a later
// table never overwrites one.
bool backup_made_before(const Table* t, const std::string& key) {
    const EngineRun* run = t->run.engine;
    return run && std::find(run->backups_made.begin(), run->backups_made.end(), key) != run->backups_made.end();
}

void remember_backup(const Table* t, const std::string& key) {
    if (t->run.engine) t->run.engine->backups_made.push_back(key);
}



bool window_flush(Table* t);

void window_trim(Table* t, off_t size) {
    window_flush(t);
    if (t->window_len == 0) return;
    off_t end = t->window_start + static_cast<off_t>(t->window_len);
    if (end <= size) return;
    t->window_len = size > t->window_start ? static_cast<size_t>(size - t->window_start) : 0;
}

// Writes the window's batched changes to the file.
bool window_flush(Table* t) {
    if (t->window_dirty_lo < 0) return true;
    const off_t lo = t->window_dirty_lo, hi = t->window_dirty_hi;
    t->window_dirty_lo = t->window_dirty_hi = -1;
    const bool ok = io_pwrite_full(*t->io_ops, t->dbf_fd, t->window.data() + (lo - t->window_start), static_cast<size_t>(hi - lo), lo);
    if (!ok) {
        t->window_len = 0;  // the window holds records the file may not
        if (!t->window_flush_error) t->window_flush_error = errno ? errno : EIO;
        table_note_write_failure(t, t->name, t->window_flush_error);
    }
    return ok;
}

// Copies len bytes at file offset off into dst through the window; the
// number of bytes copied (fewer at the end of the file), or -1 on error.
ssize_t window_read(Table* t, off_t off, unsigned char* dst, size_t len) {
    off_t ws = t->window_start;
    off_t we = ws + static_cast<off_t>(t->window_len);
    off_t end = off + static_cast<off_t>(len);
    if (t->window_len == 0 || off < ws || end > we) {
        window_flush(t);
        if (t->window.size() < WINDOW_SIZE) t->window.resize(WINDOW_SIZE);
        off_t start = off;
        size_t fill = WINDOW_SIZE;
        const off_t near = static_cast<off_t>(WINDOW_SIZE);
        if (t->window_len != 0 && off < ws && end > ws - near) {
            // Walking backwards: the window ends where this read ends.
            start = std::max<off_t>(0, end - near);
        } else if (t->window_len != 0 && !(off >= ws && off < we + near)) {
            // Far from the window. A read that starts inside it and runs past
            // its end is the next step of a forward pass and gets a whole window.
            fill = std::max(RANDOM_FILL, len);
            // An ordered view jumps about the whole table: a table that fits
            // order_window_max() is read whole, once, and served from memory.
            const off_t whole = record_offset(t, table_record_count(t));
            const bool scattered = t->view && t->view->scattered();
            if (scattered && whole <= static_cast<off_t>(order_window_max()) && static_cast<size_t>(whole) > fill) {
                try {
                    if (t->window.size() < static_cast<size_t>(whole))
                        io_size_large_buffer(t->window, static_cast<size_t>(whole));
                    start = 0;
                    fill = static_cast<size_t>(whole);
                } catch (const std::bad_alloc&) {
                }
            }
        }
        t->window_len = 0;
        // One read: a short one only happens at the end of the file.
        ssize_t got;
        do {
            got = t->io_ops->pread(t->dbf_fd, t->window.data(), fill, start);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        t->window_start = start;
        t->window_len = static_cast<size_t>(got);
        ws = start;
        we = ws + got;
    }
    if (off >= we) return 0;
    size_t n = std::min(len, static_cast<size_t>(we - off));
    std::memcpy(dst, t->window.data() + (off - ws), n);
    return static_cast<ssize_t>(n);
}

// Copies the bytes just written at off into the part of the window they cover.
void window_copy_in(Table* t, off_t off, const unsigned char* src, size_t len) {
    if (!t->window_len) return;
    off_t ws = t->window_start;
    off_t we = ws + static_cast<off_t>(t->window_len);
    off_t a = std::max(ws, off);
    off_t b = std::min(we, off + static_cast<off_t>(len));
    if (a < b) std::memcpy(t->window.data() + (a - ws), src + (a - off), static_cast<size_t>(b - a));
}

// Writes len bytes at off and keeps the window coherent; true when all were written.
bool write_at(Table* t, off_t off, const unsigned char* src, size_t len) {
    if (!io_pwrite_full(*t->io_ops, t->dbf_fd, src, len, off)) {
        table_note_write_failure(t, t->name, errno);
        t->window_len = 0;  // the file holds an unknown part of the write
        return false;
    }
    window_copy_in(t, off, src, len);
    return true;
}

// Writes record_buffer as record n (the write hook sees it first).
bool write_record(Table* t, uint32_t n) {
    size_t rl = table_record_length(t);
    if (!writable(t) || !has_buffer(t) || rl == 0) return false;
    if (n == NO_RECORD || n > table_record_count(t)) return false;
    if (!table_backup(t)) return false;
    bool ok;
    if (t->before_record_write_hook) {
        if (t->plain_record.size() < rl) t->plain_record.resize(RECORD_BUFFER_SIZE);
        std::memcpy(t->plain_record.data(), t->record_buffer.data(), rl);
        t->before_record_write_hook(t);
        ok = write_at(t, record_offset(t, n), t->record_buffer.data(), rl);
        std::memcpy(t->record_buffer.data(), t->plain_record.data(), rl);
    } else {
        ok = write_at(t, record_offset(t, n), t->record_buffer.data(), rl);
    }
    return ok;
}


std::string same_file_key(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) p = path;
    return p.lexically_normal().string();
}

}  // namespace

namespace record_internal {

off_t record_offset(const Table* t, uint32_t n) {
    return static_cast<off_t>(table_header_length(t)) +
           static_cast<off_t>(n) * static_cast<off_t>(table_record_length(t));
}


bool has_buffer(const Table* t) { return t->record_buffer.size() >= static_cast<size_t>(RECORD_BUFFER_SIZE); }



// Whether the table may be written; a refusal that the user did not ask for
// (by opening the table with "#") is noted as a failed write.
bool writable(Table* t) {
    if (t->dbf_fd <= 0) return false;
    if (t->read_only) {
        if (t->open_write_errno) table_note_write_failure(t, t->name, t->open_write_errno);
        return false;
    }
    if (t->record_length_conflict) {
        table_note_write_refusal(t, t->name,
                                 "the record length in the header (" + std::to_string(t->stored_record_length) +
                                     ") does not match the fields (" + std::to_string(table_record_length(t)) +
                                     "); the table is not changed");
        return false;
    }
    return true;
}


// Copies record_buffer into slot in the form it is written in (through the
// write hook when one is set); record_buffer keeps the plain record.
void copy_written_form(Table* t, unsigned char* slot, size_t rl) {
    if (t->before_record_write_hook) {
        if (t->plain_record.size() < rl) t->plain_record.resize(RECORD_BUFFER_SIZE);
        std::memcpy(t->plain_record.data(), t->record_buffer.data(), rl);
        t->before_record_write_hook(t);
        std::memcpy(slot, t->record_buffer.data(), rl);
        std::memcpy(t->record_buffer.data(), t->plain_record.data(), rl);
    } else {
        std::memcpy(slot, t->record_buffer.data(), rl);
    }
}

}  // namespace record_internal

int record_seek_physical(Table* t, uint32_t record_number) {
    if (t->dbf_fd <= 0 || record_number == NO_RECORD) return 0;
    return t->io_ops->lseek(t->dbf_fd, record_offset(t, record_number), SEEK_SET) >= 0;
}

void record_prefetch(const Table* t, uint32_t record_number) {
    const size_t rl = table_record_length(t);
    if (rl == 0 || record_number == NO_RECORD) return;
    const off_t off = record_offset(t, record_number);
    if (off < t->window_start || off + static_cast<off_t>(rl) > t->window_start + static_cast<off_t>(t->window_len))
        return;
    const unsigned char* p = t->window.data() + (off - t->window_start);
    __builtin_prefetch(p);
    __builtin_prefetch(p + rl - 1);
}

int record_read(Table* t, uint32_t n) {
    size_t rl = table_record_length(t);
    if (t->dbf_fd <= 0 || !has_buffer(t) || rl == 0 || n == NO_RECORD) return 0;
    if (n >= table_record_count(t)) return 0;
    ssize_t got = window_read(t, record_offset(t, n), t->record_buffer.data(), rl);
    if (t->after_record_read_hook) t->after_record_read_hook(t);
    return got == static_cast<ssize_t>(rl);
}

int record_write(Table* t, uint32_t n) {
    // Only records the table has: a record beyond them is added by record_append.
    return n < table_record_count(t) && write_record(t, n);
}

int record_write_batched(Table* t, uint32_t n) {
    const size_t rl = table_record_length(t);
    if (!writable(t) || !has_buffer(t) || rl == 0 || n >= table_record_count(t)) return 0;
    const off_t off = record_offset(t, n);
    const off_t end = off + static_cast<off_t>(rl);
    if (t->window_len == 0 || off < t->window_start || end > t->window_start + static_cast<off_t>(t->window_len))
        return write_record(t, n);
    if (!table_backup(t)) return 0;
    copy_written_form(t, t->window.data() + (off - t->window_start), rl);
    if (t->window_dirty_lo < 0 || off < t->window_dirty_lo) t->window_dirty_lo = off;
    if (end > t->window_dirty_hi) t->window_dirty_hi = end;
    return 1;
}

int record_write_span(Table* t, uint32_t first, const unsigned char* records, uint32_t count) {
    const size_t rl = table_record_length(t);
    const uint32_t total = table_record_count(t);
    if (!writable(t) || rl == 0 || first > total || count > total - first) return 0;
    if (!record_flush(t) || !table_backup(t)) return 0;
    return write_at(t, record_offset(t, first), records, static_cast<size_t>(count) * rl);
}

int record_flush(Table* t) {
    window_flush(t);
    const int error = t->window_flush_error;
    t->window_flush_error = 0;
    if (error) errno = error;
    return !error;
}

int record_read_flag(Table* t, uint32_t n) {
    if (t->dbf_fd <= 0 || n >= table_record_count(t)) return 0;
    unsigned char flag;
    if (window_read(t, record_offset(t, n), &flag, 1) != 1) return 0;
    t->delete_flag = static_cast<char>(flag);
    if (t->after_flag_read_hook) t->after_flag_read_hook(t);
    return 1;
}

int record_write_flag(Table* t, uint32_t n) {
    if (!writable(t) || n == NO_RECORD || n >= table_record_count(t)) return 0;
    if (!table_backup(t)) return 0;
    char plain = t->delete_flag;
    if (t->before_flag_write_hook) t->before_flag_write_hook(t);
    unsigned char flag = static_cast<unsigned char>(t->delete_flag);
    t->delete_flag = plain;
    return write_at(t, record_offset(t, n), &flag, 1);
}

namespace {

int set_flag(Table* t, uint32_t n, bool deleted) {
    if (!record_read_flag(t, n)) return 1;
    if ((t->delete_flag == '*') == deleted) return 1;
    char old = t->delete_flag;
    t->delete_flag = deleted ? '*' : ' ';
    if (record_write_flag(t, n)) return 1;
    t->delete_flag = old;
    return 0;
}

}  // namespace

namespace {

// Sets the delete flags of the records that `next` names, one record number
// after another (false when there are no more), as record_delete and
// record_recall do.
template <class Next>
int flag_records(Table* t, Next next, int deleted) {
    if (t->dbf_fd <= 0) return 0;
    const uint32_t count = table_record_count(t);
    // Changed flags are set in the window and written back as one span
    // before the window moves on: a pass writes per window, not per record.
    off_t lo = -1, hi = -1;
    auto flush = [&]() {
        if (lo < 0) return true;
        bool ok = io_pwrite_full(*t->io_ops, t->dbf_fd, t->window.data() + (lo - t->window_start), static_cast<size_t>(hi - lo), lo);
        if (!ok) {
            table_note_write_failure(t, t->name, errno);
            t->window_len = 0;  // the window holds flags the file may not
        }
        lo = hi = -1;
        return ok;
    };
    int result = 1;
    uint32_t n;
    while (next(n)) {
        if (n < count) {
            off_t off = record_offset(t, n);
            bool covered = t->window_len && off >= t->window_start &&
                           off < t->window_start + static_cast<off_t>(t->window_len);
            if (!covered && !flush()) return 0;
            unsigned char byte;
            const ssize_t got = window_read(t, off, &byte, 1);
            if (got < 0) {
                // A flag that cannot be read is not set: the command failed.
                table_note_write_failure(t, t->name, errno);
                result = 0;
                break;
            }
            if (got == 1) {
                t->delete_flag = static_cast<char>(byte);
                if (t->after_flag_read_hook) t->after_flag_read_hook(t);
                if ((t->delete_flag == '*') != (deleted != 0)) {
                    if (!writable(t) || !table_backup(t)) {
                        result = 0;
                        break;
                    }
                    const char plain = deleted ? '*' : ' ';
                    t->delete_flag = plain;
                    if (t->before_flag_write_hook) t->before_flag_write_hook(t);
                    t->window[static_cast<size_t>(off - t->window_start)] = static_cast<unsigned char>(t->delete_flag);
                    t->delete_flag = plain;
                    if (lo < 0 || off < lo) lo = off;
                    if (off + 1 > hi) hi = off + 1;
                }
            }
        }
    }
    if (!flush()) return 0;
    return result;
}

}  // namespace

int record_flag_range(Table* t, uint32_t first, uint32_t last, int deleted) {
    uint32_t n = first;
    bool more = true;
    return flag_records(
        t,
        [&](uint32_t& next) {
            if (!more) return false;
            next = n;
            more = n != last;
            ++n;
            return true;
        },
        deleted);
}

int record_flag_each(Table* t, const std::function<bool(uint32_t&)>& next, int deleted) {
    return flag_records(t, next, deleted);
}

int record_flag_numbers(Table* t, std::vector<uint32_t>& numbers, int deleted) {
    std::sort(numbers.begin(), numbers.end());
    size_t i = 0;
    return flag_records(
        t,
        [&](uint32_t& n) {
            if (i == numbers.size()) return false;
            n = numbers[i++];
            return true;
        },
        deleted);
}

int record_delete(Table* t, uint32_t n) { return set_flag(t, n, true); }
int record_recall(Table* t, uint32_t n) { return set_flag(t, n, false); }

int record_append(Table* t, int blank) {
    if (!writable(t) || !has_buffer(t) || table_record_length(t) == 0) return 0;
    if (blank) record_blank(t);
    uint32_t count = table_record_count(t);
    if (count >= NO_RECORD - 1) return 0;
    // Room for the new entries first, so that nothing can fail after the write.
    if (t->view && !t->view->reserve(1)) return 0;
    if (!write_record(t, count)) return 0;
    if (t->view) t->view->appended(count, 1);
    table_set_record_count(t, count + 1);
    return table_write_header(t);
}

namespace {

// Writes len bytes at off; the number of bytes the file took from the
// start on (all of them, or fewer when a write failed, errno telling why).
// The window is kept coherent.
size_t write_some(Table* t, off_t off, const unsigned char* src, size_t len) {
    window_flush(t);  // batched changes first: a failure below drops the window
    size_t put = 0;
    while (put < len) {
        ssize_t r = t->io_ops->pwrite(t->dbf_fd, src + put, len - put, off + static_cast<off_t>(put));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = ENOSPC;
            t->window_len = 0;  // the file holds an unknown part of the write
            return put;
        }
        put += static_cast<size_t>(r);
    }
    window_copy_in(t, off, src, len);
    return put;
}

constexpr unsigned char EOF_BYTE = 0x1A;

// Appends k records held in written form in `piece` after the last record
// with one write; the records that arrived join the table (the record count,
// and the order and selection, which get them at their ends); the header is
// left to the caller. When the write stops part way (a full disk), the
// records that arrived whole are kept, the rest is cut off again and the
// end-of-file byte goes behind the last record, so that the file holds the
// records that memory counts; when the end-of-file byte finds no room, the
// last record gives way to it. The number of records that joined;
// *complete is false (errno telling why) when not all did.
uint32_t append_piece(Table* t, const unsigned char* piece, uint32_t k, bool* complete) {
    const uint32_t at = table_record_count(t);
    const size_t rl = table_record_length(t);
    const size_t len = static_cast<size_t>(k) * rl;
    errno = 0;
    const size_t put = write_some(t, record_offset(t, at), piece, len);
    uint32_t arrived = k;
    if (put < len) {
        const int error = errno ? errno : EIO;
        table_note_write_failure(t, t->name, error);
        arrived = static_cast<uint32_t>(put / rl);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const off_t end = record_offset(t, at + arrived);
            if (t->io_ops->ftruncate(t->dbf_fd, end) == 0) window_trim(t, end);
            if (write_at(t, end, &EOF_BYTE, 1) || arrived == 0) break;
            --arrived;
        }
        errno = error;
    }
    if (t->view && arrived) t->view->appended(at, arrived);
    table_set_record_count(t, at + arrived);
    *complete = arrived == k;
    return arrived;
}

bool reserve_more(Table* t, uint32_t n) {
    return !t->view || t->view->reserve(n);
}

uint32_t records_per_piece(size_t rl) { return static_cast<uint32_t>(std::max<size_t>(1, WINDOW_SIZE / rl)); }

}  // namespace

int record_append_copies(Table* t, int blank, uint32_t copies) {
    const size_t rl = table_record_length(t);
    if (!writable(t) || !has_buffer(t) || rl == 0) return 0;
    if (blank) record_blank(t);
    if (copies == 0) return 1;
    const uint32_t start = table_record_count(t);
    if (copies >= NO_RECORD - 1 - start) return 0;
    if (!reserve_more(t, copies)) return 0;
    if (!table_backup(t)) return 0;
    // The copies go out in pieces of up to a window; the header follows once.
    const uint32_t per_piece = records_per_piece(rl);
    std::vector<unsigned char> piece(static_cast<size_t>(std::min(copies, per_piece)) * rl);
    uint32_t done = 0;
    bool ok = true;
    while (done < copies) {
        uint32_t k = std::min(copies - done, per_piece);
        for (uint32_t i = 0; i < k; ++i) copy_written_form(t, piece.data() + static_cast<size_t>(i) * rl, rl);
        bool complete;
        done += append_piece(t, piece.data(), k, &complete);
        if (!complete) {
            ok = false;
            break;
        }
    }
    if (done && !table_write_header(t)) ok = false;
    return ok;
}

int record_batch_add(Table* t, RecordBatch* b) {
    const size_t rl = table_record_length(t);
    if (b->failed || !writable(t) || !has_buffer(t) || rl == 0) return 0;
    const uint32_t per_piece = records_per_piece(rl);
    if (table_record_count(t) + static_cast<uint64_t>(b->pending) >= NO_RECORD - 1) return 0;
    if (b->pending == per_piece && !record_batch_write(t, b)) return 0;
    if (b->piece.size() < static_cast<size_t>(per_piece) * rl) {
        try {
            b->piece.resize(static_cast<size_t>(per_piece) * rl);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    copy_written_form(t, b->piece.data() + static_cast<size_t>(b->pending) * rl, rl);
    ++b->pending;
    return 1;
}

int record_batch_write(Table* t, RecordBatch* b) {
    if (b->failed) return 0;
    if (b->pending == 0) return 1;
    bool complete = false;
    if (reserve_more(t, b->pending) && table_backup(t)) b->written += append_piece(t, b->piece.data(), b->pending, &complete);
    if (!complete) {
        b->error = errno ? errno : EIO;
        b->failed = 1;
        b->pending = 0;
        return 0;
    }
    b->pending = 0;
    return 1;
}

int record_batch_finish(Table* t, RecordBatch* b) {
    int ok = record_batch_write(t, b);
    if (b->written && !table_write_header(t)) {
        if (!b->error) b->error = errno ? errno : EIO;
        ok = 0;
    }
    b->written = 0;
    std::vector<unsigned char>().swap(b->piece);
    return ok && !b->failed;
}

int record_truncate(Table* t, uint32_t new_count) {
    if (t->view && t->view->in_force()) return 0;
    if (!writable(t) || table_record_length(t) == 0 || new_count == NO_RECORD) return 0;
    if (!table_backup(t)) return 0;
    uint32_t old = table_record_count(t);
    if (new_count > old) {
        // Cut the old end-of-file byte (and any partial record) first, so that
        // the added records are zero bytes throughout.
        off_t old_end = record_offset(t, old);
        if (t->io_ops->ftruncate(t->dbf_fd, old_end) != 0) {
            table_note_write_failure(t, t->name, errno);
            return 0;
        }
        window_trim(t, old_end);
    }
    off_t end = record_offset(t, new_count);
    if (t->io_ops->ftruncate(t->dbf_fd, end) != 0) {
        table_note_write_failure(t, t->name, errno);
        return 0;
    }
    window_trim(t, end);
    table_set_record_count(t, new_count);
    return table_write_header(t);
}

int record_zap(Table* t) { return record_truncate(t, 0); }

void field_blank(Table* t, int field) {
    if (field < 0 || field >= t->field_count || !has_buffer(t)) return;
    size_t off = t->fields[field].offset;
    size_t w = static_cast<size_t>(field_width(t, field));
    size_t size = t->record_buffer.size();
    if (off >= size) return;
    if (w > size - off) w = size - off;
    std::memset(t->record_buffer.data() + off, field_blank_byte(t, field), w);
}

void record_blank(Table* t) {
    if (!has_buffer(t)) return;
    t->record_buffer[0] = ' ';
    for (int i = 0; i < t->field_count; ++i) field_blank(t, i);
}

void stamp_update_date(Table* t) {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) {
        int yy = local.tm_year;
        while (yy > 255) yy -= 100;
        t->header[HDR_UPDATE_YY] = static_cast<unsigned char>(yy);
        t->header[HDR_UPDATE_MM] = static_cast<unsigned char>(local.tm_mon + 1);
        t->header[HDR_UPDATE_DD] = static_cast<unsigned char>(local.tm_mday);
    }
}

int table_write_header(Table* t) {
    if (!writable(t)) return 0;
    if (!table_backup(t)) return 0;
    unsigned char date[3];
    std::memcpy(date, t->header + HDR_UPDATE_YY, 3);
    stamp_update_date(t);
    size_t size = std::min<size_t>(static_cast<size_t>(t->header_size), sizeof t->header);
    if (!write_at(t, 0, t->header, size)) {
        std::memcpy(t->header + HDR_UPDATE_YY, date, 3);
        return 0;
    }
    // The end-of-file byte follows the last record. The header is what
    // counts: readers ignore a missing end-of-file byte.
    write_at(t, record_offset(t, table_record_count(t)), &EOF_BYTE, 1);
    return 1;
}

int table_backup(Table* t) {
    if (!t->settings.make_backup || t->backup_done) return 1;
    if (t->backup_path.empty()) return 0;
    const std::string& path = t->backup_path;
    // Never onto the table itself (a table named t.bak), and never over a
    // backup made earlier in this run: then no backup is made. Paths are
    // compared in absolute, normal form (no file-system look-up).
    const std::string key = same_file_key(path);
    if (key == same_file_key(t->name) || backup_made_before(t, key)) {
        t->backup_done = 1;
        return 1;
    }
    // The copy is made under a fresh temporary name (never through a link
    // planted there) and then renamed, so that a backup file is never a
    // partial copy.
    std::string tmp;
    int fd = rewrite_create_fresh(path, "tmp", 0666, &tmp);
    if (fd < 0) {
        table_note_write_failure(t, path, errno);
        return 0;
    }
    std::vector<unsigned char> piece(BACKUP_PIECE);
    bool ok = true;
    for (off_t off = 0;; off += static_cast<off_t>(BACKUP_PIECE)) {
        ssize_t got = io_pread_full(*t->io_ops, t->dbf_fd, piece.data(), BACKUP_PIECE, off);
        if (got < 0 || (got > 0 && !io_pwrite_full(*t->io_ops, fd, piece.data(), static_cast<size_t>(got), off))) {
            ok = false;
            break;
        }
        if (static_cast<size_t>(got) < BACKUP_PIECE) break;
    }
    if (ok && t->io_ops->fsync(fd) != 0) ok = false;
    if (t->io_ops->close(fd) != 0) ok = false;
    if (ok && t->io_ops->rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        // No backup: the write that asked for it fails, so that the table
        // stays as a later backup will show it.
        table_note_write_failure(t, path, errno);
        t->io_ops->remove(tmp.c_str());
        return 0;
    }
    remember_backup(t, key);
    t->backup_done = 1;
    return 1;
}

void record_window_drop(Table* t) {
    window_flush(t);
    t->window_len = 0;
}

int record_writable(Table* t) { return writable(t); }

void table_note_write_failure(Table* t, const std::string& path, int error_number) {
    if (t->write_error || !t->write_error_reason.empty()) return;
    t->write_error = error_number ? error_number : EIO;
    t->write_error_path = path;
}

void table_note_write_refusal(Table* t, const std::string& path, const std::string& reason) {
    if (t->write_error || !t->write_error_reason.empty()) return;
    t->write_error_reason = reason;
    t->write_error_path = path;
}

int table_report_write_failure(EngineRun& run, Table* t, const char* command) {
    if (!t || (!t->write_error && t->write_error_reason.empty())) return 0;
    if (io_reported_since_mark(run, t->write_error_path))
        ;  // the command reported it itself
    else if (t->write_error_reason.empty())
        io_report_write_failure(run, t->write_error_path, command, t->write_error);
    else
        io_report_write_refusal(run, t->write_error_path, command, t->write_error_reason);
    t->write_error = 0;
    t->write_error_reason.clear();
    t->write_error_path.clear();
    return 1;
}

int table_refuse_enciphered(EngineRun& run, const Table* t, const char* command) {
    if (!t || t->header[HDR_ENCIPHERED] == 0 || t->after_record_read_hook) return 0;
    io_report_write_refusal(run, t->name, command, "the table is enciphered; give its password with PSW first");
    return 1;
}

int record_pack(Table* t) { return table_pack(t, 1, 0); }

namespace record_internal {

// The backup name a rewrite of the table keeps the old file under, or empty
// when no backup is due (BAK off, made already, or never over the table or
// a backup made earlier in this run).
std::string backup_due(Table* t) {
    if (!t->settings.make_backup || t->backup_done || t->backup_path.empty()) return {};
    const std::string key = same_file_key(t->backup_path);
    if (key == same_file_key(t->name) || backup_made_before(t, key)) return {};
    return t->backup_path;
}

// After the rewrite went in place: the backup counts as made.
void backup_made(Table* t, const std::string& path) {
    if (t->settings.make_backup) t->backup_done = 1;
    if (!path.empty()) remember_backup(t, same_file_key(path));
}

}  // namespace record_internal
