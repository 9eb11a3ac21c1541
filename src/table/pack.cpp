// PACK: the live records written whole under a temporary name and put in
// place of the table, the memo file repacked beside them when asked.
#include "table/record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/record_internal.h"
#include "table/rewrite.h"
#include "table/table.h"

using namespace record_internal;

namespace {

bool any_deleted(Table* t, uint32_t count, bool* failed) {
    for (uint32_t r = 0; r < count; ++r) {
        if (!record_read_flag(t, r)) {
            table_note_write_failure(t, t->name, errno ? errno : EIO);
            *failed = true;
            return false;
        }
        if (t->delete_flag == '*') return true;
    }
    return false;
}

int pack_pass(Table* t, int records, int memos, bool* memo_grew);

}  // namespace

// PACK writes the new table (and the new memo file) whole under temporary
// names and renames them into place, so that a run killed at any moment
// leaves either the old table or the new one. The two files are exchanged
// by rewrite_commit_pair: a run killed between the two renames leaves a
// commit record, and the next open of the table finishes the exchange.
int table_pack(Table* t, int records, int memos) {
    if (t->view && t->view->in_force()) return 0;
    const size_t rl = table_record_length(t);
    if (!writable(t) || !has_buffer(t) || rl == 0) return 0;
    memos = memos && t->memo_field != -1;
    // A table whose memo file is missing has no memo half to pack: its
    // records are packed, and no memo file is made.
    if (memos && !t->memo_name.empty() && access(t->memo_name.c_str(), F_OK) != 0 && errno == ENOENT) memos = 0;
    if (!records && !memos) return 1;
    if (!record_flush(t)) {
        table_note_write_failure(t, t->name, errno);
        return 0;
    }
    int ok = 1;
    for (int pass = 0; pass < 2; ++pass) {
        // Nothing to do when no record is deleted and no memo file is packed.
        if (!memos) {
            bool failed = false;
            if (!any_deleted(t, table_record_count(t), &failed)) {
                ok = !failed;
                break;
            }
        }
        bool memo_grew = false;
        ok = pack_pass(t, records, memos, &memo_grew);
        // A memo file that packing would make larger stays as it is; the
        // records are packed without it.
        if (!memo_grew) break;
        if (!records) {
            ok = 1;
            break;
        }
        memos = 0;
    }
    return ok;
}

namespace {

int pack_pass(Table* t, int records, int memos, bool* memo_grew) {
    const size_t rl = table_record_length(t);
    const uint32_t count = table_record_count(t);
    MemoRepack* m = nullptr;
    if (memos && !(m = memo_repack_begin(t))) return 0;
    FileRewrite rw;
    bool ok = rewrite_begin(&rw, t->name);
    if (!ok) table_note_write_failure(t, t->name, errno);
    const size_t hl = table_header_length(t);
    std::vector<unsigned char> head(hl);
    // The header area as the file has it (descriptors, terminator and any
    // area behind them), with the header image of memory in front.
    if (ok) {
        ssize_t got = io_pread_full(*t->io_ops, t->dbf_fd, head.data(), hl, 0);
        ok = got >= 0;
        if (!ok) table_note_write_failure(t, t->name, errno);
    }
    const size_t per_run = std::max<size_t>(1, WINDOW_SIZE / rl);
    std::vector<unsigned char> run;
    uint32_t kept = 0;
    off_t at = static_cast<off_t>(hl);
    auto flush = [&]() {
        if (run.empty()) return true;
        if (!io_pwrite_full(*t->io_ops, rw.fd, run.data(), run.size(), at)) {
            table_note_write_failure(t, rw.temp_path, errno);
            return false;
        }
        at += static_cast<off_t>(run.size());
        run.clear();
        return true;
    };
    if (ok) run.reserve(per_run * rl);
    for (uint32_t r = 0; ok && r < count; ++r) {
        if (!record_read(t, r)) {
            table_note_write_failure(t, t->name, errno ? errno : EIO);
            ok = false;
            break;
        }
        if (records && t->record_buffer[0] == '*') continue;
        if (m && !memo_repack_record(m, t)) {
            ok = false;
            break;
        }
        if (m && memo_repack_grew(m)) {
            *memo_grew = true;
            ok = false;
            break;
        }
        const size_t n = run.size();
        run.resize(n + rl);
        copy_written_form(t, run.data() + n, rl);
        ++kept;
        if (run.size() >= per_run * rl && !flush()) ok = false;
    }
    if (ok) {
        run.push_back(0x1A);
        ok = flush();
    }
    unsigned char saved_header[sizeof t->header];
    std::memcpy(saved_header, t->header, sizeof t->header);
    if (ok) {
        table_set_record_count(t, kept);
        stamp_update_date(t);
        std::memcpy(head.data(), t->header, std::min<size_t>(static_cast<size_t>(t->header_size), hl));
        ok = io_pwrite_full(*t->io_ops, rw.fd, head.data(), hl, 0);
        if (!ok) table_note_write_failure(t, rw.temp_path, errno);
    }
    if (ok && m) ok = memo_repack_finish(m, t);
    // The table keeps a descriptor of the new file, locked before it takes
    // the table's name: another run that waits for the table then finds the
    // new file locked by this one.
    int next_fd = -1;
    if (ok) {
        next_fd = rewrite_descriptor(&rw);
        ok = next_fd >= 0 && (!t->lock_held || lock_file(t, next_fd, t->lock_held == 2));
        if (!ok) table_note_write_failure(t, t->name, errno);
    }
    if (ok) {
        const std::string backup = backup_due(t);
        if (m) {
            ok = memo_repack_commit_with_table(m, t, &rw, backup);
        } else {
            ok = rewrite_commit(&rw, backup);
            if (!ok) table_note_write_failure(t, t->name, errno);
        }
        if (ok) {
            backup_made(t, backup);
            table_tell_broken_link(t, rw);
        }
    }
    if (!ok) {
        if (next_fd >= 0) t->io_ops->close(next_fd);
        rewrite_abort(&rw);
        std::memcpy(t->header, saved_header, sizeof t->header);
    } else {
        t->io_ops->close(t->dbf_fd);
        t->dbf_fd = next_fd;
        t->window_len = 0;
    }
    memo_repack_free(m);
    memo_close(t);
    return ok ? 1 : 0;
}

}  // namespace
