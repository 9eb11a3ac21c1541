// OEM2ANSI, ANSI2OEM and CODEPAGE: the commands that convert a table's text
// or set the code page it is read in.
#include "commands/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "commands/range.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/rewrite.h"
#include "table/table.h"
#include "text/codepage.h"
#include "text/multibyte.h"
#include "text/utf8.h"
#include "view/view.h"

// ---- OEM2ANSI and ANSI2OEM -------------------------------------------------
//
// The table file and its memo file are written anew under temporary names
// and then put in place, so that a failure at any point leaves both as they
// were: no record is ever half converted. The memo file goes in first, its
// old file kept under a fresh name until the table has followed, and put
// back if the table cannot be.

namespace {

constexpr size_t PIECE = size_t{1} << 20;

struct Converter {
    Table* t = nullptr;
    bool to_ansi = false;
    std::vector<int> char_fields, memo_fields;
    int memo_out = -1;  // the new memo file, when memo texts are converted
    std::string memo;   // the memo being converted
    std::vector<unsigned char> piece;
    int error = 0;
    std::string failed_path;

    void convert(unsigned char* text, size_t length) const {
        if (to_ansi)
            codepage_oem_to_ansi(t, text, length);
        else
            codepage_ansi_to_oem(t, text, length);
    }

    bool fail(const std::string& path) {
        if (!error) error = errno ? errno : EIO;
        if (failed_path.empty()) failed_path = path;
        return false;
    }
};

// The record in record_buffer (as read, deciphered): its character fields
// up to their first zero byte, and the texts of its memo fields, whole.
bool convert_record(Converter& c) {
    Table* t = c.t;
    unsigned char* r = t->record_buffer.data();
    for (int f : c.char_fields) {
        unsigned char* p = r + t->fields[f].offset;
        size_t width = static_cast<size_t>(field_width(t, f));
        const void* zero = std::memchr(p, 0, width);
        c.convert(p, zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - p) : width);
    }
    if (c.memo_out < 0) return true;
    for (int f : c.memo_fields) {
        MemoPlace place;
        // A memo that cannot be read stays as it is.
        if (!memo_read_placed(t, f, c.memo, &place) || !place.text || c.memo.empty()) continue;
        c.convert(reinterpret_cast<unsigned char*>(c.memo.data()), c.memo.size());
        if (!io_pwrite_full(c.memo_out, c.memo.data(), c.memo.size(), static_cast<off_t>(place.offset)))
            return c.fail(t->memo_name);
    }
    return true;
}

// Writes the converted table file to `out`: the header and whatever follows
// the last record as they stand, the records in large pieces.
bool write_table(Converter& c, int out) {
    Table* t = c.t;
    const size_t rl = table_record_length(t);
    const uint32_t count = table_record_count(t);
    const off_t hl = table_header_length(t);
    const off_t size = io_file_size(t->dbf_fd);
    if (size < 0 || !io_copy_span(t->dbf_fd, out, 0, std::min(hl, size), c.piece)) return c.fail(t->name);
    off_t at = hl;
    const size_t per_piece = std::max<size_t>(1, PIECE / rl);
    if (c.piece.size() < per_piece * rl) c.piece.resize(per_piece * rl);
    for (uint32_t done = 0; done < count;) {
        const size_t k = std::min<size_t>(per_piece, count - done);
        const ssize_t got = io_pread_full(t->dbf_fd, c.piece.data(), k * rl, at);
        if (got < 0) return c.fail(t->name);
        const size_t whole = static_cast<size_t>(got) / rl;
        for (size_t i = 0; i < whole; ++i) {
            unsigned char* record = c.piece.data() + i * rl;
            std::memcpy(t->record_buffer.data(), record, rl);
            if (t->after_record_read_hook) t->after_record_read_hook(t);
            if (!convert_record(c)) return false;
            if (t->before_record_write_hook) t->before_record_write_hook(t);
            std::memcpy(record, t->record_buffer.data(), rl);
        }
        if (whole && !io_pwrite_full(out, c.piece.data(), whole * rl, at)) return c.fail(t->name);
        at += static_cast<off_t>(whole * rl);
        if (whole < k) break;  // the file ends early; the rest is copied
        done += static_cast<uint32_t>(k);
    }
    if (!io_copy_span(t->dbf_fd, out, at, size, c.piece)) return c.fail(t->name);
    return true;
}

bool rewrite_tables(Converter& c) {
    Table* t = c.t;
    FileRewrite memo_rw, table_rw;
    // Memo texts are converted when the memo file opens; otherwise they stay.
    const bool memos = !c.memo_fields.empty() && !t->memo_name.empty() && memo_file(t) >= 0;
    if (memos) {
        const off_t size = io_file_size(t->memo_fd);
        if (size < 0 || !rewrite_begin(&memo_rw, t->memo_name)) return c.fail(t->memo_name);
        if (!io_copy_span(t->memo_fd, memo_rw.fd, 0, size, c.piece)) {
            c.fail(t->memo_name);
            rewrite_abort(&memo_rw);
            return false;
        }
        c.memo_out = memo_rw.fd;
    }
    if (!rewrite_begin(&table_rw, t->name)) {
        c.fail(t->name);
        rewrite_abort(&memo_rw);
        return false;
    }
    // The table's next descriptor is opened on the new file before it goes
    // in place, so that nothing can fail once it is there.
    int fd = -1;
    // The new file takes over the table's lock before it takes the name: a
    // run waiting for the old one finds the name moved on and waits for this
    // one on the new file.
    if (!write_table(c, table_rw.fd) || (fd = rewrite_descriptor(&table_rw)) < 0 ||
        (t->lock_held && !lock_file(t, fd, t->lock_held == 2))) {
        c.fail(t->name);
        if (fd >= 0) io.close(fd);
        rewrite_abort(&table_rw);
        rewrite_abort(&memo_rw);
        return false;
    }
    std::string kept;
    if (memos) {
        // The old memo file keeps a second name until the table is in place,
        // so that it can go back if the table's rename fails. The memo file
        // and the table are exchanged together: a run killed between the two
        // renames leaves a commit record that the next open of the table
        // finishes.
        if (!rewrite_link_fresh(memo_rw.path, &kept) || !rewrite_commit_pair(&memo_rw, kept, &table_rw, "")) {
            c.fail(t->name);
            if (!kept.empty()) io.remove(kept.c_str());
            io.close(fd);
            rewrite_abort(&table_rw);
            rewrite_abort(&memo_rw);
            return false;
        }
        io.remove(kept.c_str());
    } else if (!rewrite_commit(&table_rw, "")) {
        c.fail(t->name);
        io.close(fd);
        return false;
    }
    io.close(t->dbf_fd);
    t->dbf_fd = fd;
    record_window_drop(t);
    table_tell_broken_link(t, table_rw);
    if (memos) table_tell_broken_link(t, memo_rw);
    return true;
}

}  // namespace

namespace {

void rewrite_table(Session& s, int oem_to_ansi) {
    const char* name = oem_to_ansi ? "OemToAnsi" : "Ansi2Oem";
    s.trace_enter(name);
    Table* t = s.table;
    if (!t) return;
    // A table opened with "#" refuses silently; one that could only be
    // opened for reading is a failed write.
    if (!record_writable(t)) {
        if (!table_report_write_failure(s.engine, t, name)) s.trace_leave(name);
        return;
    }
    // Enciphered bytes converted as text would be garbage once deciphered.
    if (table_refuse_enciphered(s.engine, t, name)) return;
    // Every record is visited.
    view_clear(t);
    Converter c;
    c.t = t;
    c.to_ansi = oem_to_ansi != 0;
    c.piece.resize(PIECE);
    // Every field of the table, whatever columns an SQL statement shows.
    for (int f = 0; f < t->field_count; ++f) {
        if (t->fields[f].type == 'C') c.char_fields.push_back(f);
        // Memo texts only: G and P objects and binary memos keep their bytes.
        if (t->fields[f].type == 'M') c.memo_fields.push_back(f);
    }
    errno = 0;
    bool ok;
    if (!table_backup(t)) {
        ok = c.fail(t->backup_path);
    } else {
        memo_close(t);
        ok = rewrite_tables(c);
        memo_close(t);
    }
    record_blank(t);
    if (!ok) {
        io_report_write_failure(s.engine, c.failed_path, name, c.error);
        return;
    }
    s.trace_leave(name);
}

}  // namespace

void cmd_oem2ansi(Session& s, const char*) { rewrite_table(s, 1); }

void cmd_ansi2oem(Session& s, const char*) { rewrite_table(s, 0); }

void cmd_codepage(Session& s, const char* rest) {
    s.trace_enter("CodePage");
    Table* t = s.table;
    char* end = nullptr;
    long number = std::strtol(rest, &end, 10);
    if (*rest && *end) {  // a name, as a .cpg file holds it
        number = codepage_from_name(rest);
        end = const_cast<char*>(number ? "" : rest);
    }
    if (!*rest || *end || number < 0 || number > 65535 || (number != 0 && !codepage_known(static_cast<int>(number)))) {
        s.refuse("Unknown code page: %s.\n", rest);
        return;
    }
    if (t) t->settings.codepage = static_cast<int>(number);
    s.trace_leave("CodePage");
}
