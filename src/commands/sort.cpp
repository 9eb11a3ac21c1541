// ORDER puts the view in the order of key fields; SORT writes the table anew
// with its records in that order.
#include "commands/sort.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/cipher.h"
#include "commands/range.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/record.h"
#include "table/rewrite.h"
#include "table/table.h"
#include "text/codepage.h"
#include "view/order.h"
#include "view/view.h"

void cmd_order(Session& s, const char* rest) {
    s.trace_enter("Order");
    if (Table* t = s.table) {
        OrderFailure why = ORDER_DONE;
        if (!*rest) {
            s.refuse("Field[s] required for order...\n");
        } else if (!order_set(t, rest, &why) ||
                   (s.compare_table && !order_set(s.compare_table, rest, &why))) {
            if (why == ORDER_INVALID_KEYS) s.refuse("%s\n", order_failure_message(why));
            else std::printf("%s\n", order_failure_message(why));
            if (why == ORDER_READ_FAILED) io_note_failure(s.engine);  // the view stays in its old order
        }
    }
    s.trace_leave("Order");
}

namespace {

// Source records are read in runs of about this many bytes.
constexpr size_t SORT_READ = size_t{1} << 20;

// Writes the records of t to `out`, the record at position k of `order`
// as record k, byte for byte as stored (an enciphered table stays
// enciphered). Each piece of the new file is filled from one sequential
// pass over the old records and written at once. 0 with errno set, and
// *reading telling whether the old file or the new one failed.
int write_sorted_records(Table* t, const std::vector<uint32_t>& order, size_t sort_piece_bytes, int out, bool* reading) {
    const size_t rl = table_record_length(t);
    const uint32_t n = static_cast<uint32_t>(order.size());
    const off_t hl = table_header_length(t);
    if (n == 0 || rl == 0) return 1;
    std::vector<uint32_t> rank(n);
    for (uint32_t k = 0; k < n; ++k) rank[order[k]] = k;
    const uint32_t per_piece = static_cast<uint32_t>(std::min<size_t>(n, std::max<size_t>(1, sort_piece_bytes / rl)));
    const uint32_t per_read = static_cast<uint32_t>(std::max<size_t>(1, SORT_READ / rl));
    std::vector<unsigned char> piece(static_cast<size_t>(per_piece) * rl);
    std::vector<unsigned char> run(static_cast<size_t>(std::min(per_read, n)) * rl);
    for (uint32_t first = 0; first < n; first += per_piece) {
        const uint32_t last = first + std::min(per_piece, n - first);  // ranks [first, last)
        for (uint32_t r = 0; r < n; r += per_read) {
            const uint32_t k = std::min(per_read, n - r);
            const size_t len = static_cast<size_t>(k) * rl;
            ssize_t got = io_pread_full(t->dbf_fd, run.data(), len, hl + static_cast<off_t>(r) * static_cast<off_t>(rl));
            if (got != static_cast<ssize_t>(len)) {
                if (got >= 0) errno = EIO;  // the file is shorter than its records
                *reading = true;
                return 0;
            }
            for (uint32_t i = 0; i < k; ++i) {
                const uint32_t to = rank[r + i];
                if (to >= first && to < last)
                    std::memcpy(piece.data() + static_cast<size_t>(to - first) * rl, run.data() + static_cast<size_t>(i) * rl, rl);
            }
        }
        const size_t len = static_cast<size_t>(last - first) * rl;
        if (!io_pwrite_full(out, piece.data(), len, hl + static_cast<off_t>(first) * static_cast<off_t>(rl))) {
            if (errno == 0) errno = EIO;
            *reading = false;
            return 0;
        }
    }
    return 1;
}

// Copies the header and descriptor area of t's file (header_length bytes)
// to `out`; a file shorter than that is padded with zero bytes.
int write_header_area(Table* t, int out) {
    std::vector<unsigned char> area(table_header_length(t), 0);
    ssize_t got = io_pread_full(t->dbf_fd, area.data(), area.size(), 0);
    if (got < 0) return 0;
    return io_pwrite_full(out, area.data(), area.size(), 0);
}

// The new file as a Table, opened before it goes in place.
Table* open_new_table(const Table* old, const FileRewrite& rw) {
    Table* n = new Table;
    table_init(n);
    n->name = old->name;
    n->level7 = old->level7;
    // The new file's own descriptor, with the lock it was made under.
    n->dbf_fd = rewrite_descriptor(&rw);
    if (n->dbf_fd <= 0) {
        if (n->dbf_fd > 0) io.close(n->dbf_fd);
        n->dbf_fd = 0;
        delete n;
        return nullptr;
    }
    return n;
}

}  // namespace

void cmd_sort(Session& s, const char* rest) {
    s.trace_enter("Sort");
    Table* t = s.table;
    if (!t) return;
    if (!*rest) {
        s.refuse("Field[s] required for sort...\n");
        return;
    }
    int keys[MAX_SORT_KEYS];
    int count = 0;
    if (sort_keys_parse(t, rest, &count, keys) != 0) {
        s.refuse("Invalid field[s]...\n");
        return;
    }
    // A table that cannot be written is not rewritten either: opened with
    // "#", opened read-only because writing was refused, or laid out
    // otherwise than its header says.
    if (!record_writable(t)) {
        if (t->read_only && !t->open_write_errno) std::printf("Can't sort a table opened read-only...\n");
        return;
    }
    // Every record of the file, deleted ones included, in file order.
    cmd_clear(s, "");
    view_of(t).sort_keys.assign(keys, keys + count);
    view_of(t).sort_key_count = count;
    std::vector<uint32_t> order;
    OrderFailure why = ORDER_DONE;
    if (!order_build(t, &order, &why)) {
        std::printf("%s\n", order_failure_message(why));
        if (why == ORDER_READ_FAILED) io_note_failure(s.engine);  // the table stays unsorted
        return;
    }

    FileRewrite rw;
    if (!rewrite_begin(&rw, t->name)) {
        const int e = errno;
        std::printf("Can't create \"%s\"\n", path_with_extension(t->name, ".tmp").c_str());
        io_report_write_failure(s.engine, t->name, "Sort", e);
        return;
    }
    bool reading = false;
    errno = 0;
    if (!write_header_area(t, rw.fd) || !write_sorted_records(t, order, s.tuning.sort_piece_bytes, rw.fd, &reading)) {
        const int e = errno ? errno : EIO;
        rewrite_abort(&rw);
        if (reading) {
            std::printf("%s\n", order_failure_message(ORDER_READ_FAILED));
            io_note_failure(s.engine);
        } else
            io_report_write_failure(s.engine, t->name, "Sort", e);
        return;
    }
    Table* sorted = open_new_table(t, rw);
    if (!sorted) {
        rewrite_abort(&rw);
        std::printf("Can''t open temporary file...\n");
        return;
    }
    if (!table_read_header(sorted) || !table_read_fields(sorted)) {
        const std::string temp = rw.temp_path;
        rewrite_abort(&rw);
        table_free(sorted);
        fail_run("Can't create output file:", temp.c_str());
    }
    // The header as read, with the repairs made at open, today's date and
    // the record count; the end-of-file byte follows the last record.
    errno = 0;
    if (table_record_count(sorted) != order.size() || !table_write_header(sorted) || sorted->write_error) {
        const int e = errno ? errno : EIO;
        rewrite_abort(&rw);
        table_free(sorted);
        io_report_write_failure(s.engine, t->name, "Sort", e);
        return;
    }
    // The new file takes over the table's lock before it goes in place: a
    // run waiting for the old file finds the name moved on and waits for it.
    if (t->lock_held) {
        if (!lock_file(t, sorted->dbf_fd, t->lock_held == 2)) {
            const int e = errno;
            rewrite_abort(&rw);
            table_free(sorted);
            io_report_write_failure(s.engine, t->name, "Sort", e);
            return;
        }
        sorted->lock_held = t->lock_held;
    }
    // The old file is kept as the backup, unless that name is the table's own.
    std::string backup = path_with_extension(t->name, ".bak");
    if (backup == t->name) backup.clear();
    if (!rewrite_commit(&rw, backup)) {
        const int e = errno;
        table_free(sorted);
        io_report_write_failure(s.engine, t->name, "Sort", e);
        return;
    }
    table_kind(sorted);
    table_carry_run_state(t, sorted);
    table_tell_broken_link(sorted, rw);
    // The file is the same table: its password and the code pages of the
    // INI file still apply to it.
    cipher_copy(t, sorted);
    codepage_install_lists(sorted, s.options.table_oem_chars, s.options.table_ansi_chars, s.options.normal_chars,
                           s.options.upper_chars);
    s.replace_table(sorted);
    s.trace_leave("Sort");
}
