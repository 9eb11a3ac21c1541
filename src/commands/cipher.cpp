#include "commands/cipher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>

#include "expr/cond.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/record.h"
#include "table/rewrite.h"
#include "table/table.h"
#include "view/filter.h"
#include "view/view.h"

namespace {

// Keystream positions at multiples of this are not applied.
constexpr size_t SKIP_PERIOD = 65536;
// Records are converted in pieces of about this many bytes.
constexpr size_t CONVERT_PIECE = size_t{1} << 20;

// The keystream of a fresh copy of the state, at least `length` bytes long.
const unsigned char* keystream(CipherState* c, size_t length) {
    if (c->stream.size() < length) {
        CipherState copy;
        std::memcpy(copy.s, c->s, sizeof copy.s);
        copy.i = c->i;
        copy.j = c->j;
        c->stream.assign(length, 0);
        cipher_apply(c->stream.data(), length, &copy);
    }
    return c->stream.data();
}

void xor_bytes(unsigned char* dst, const unsigned char* stream, size_t length) {
    for (size_t k = 0; k < length; ++k) dst[k] ^= stream[k];
}

void set_hooks(Table* t, bool on) {
    t->after_record_read_hook = on ? cipher_record : nullptr;
    t->before_record_write_hook = on ? cipher_record : nullptr;
    t->after_flag_read_hook = on ? cipher_flag : nullptr;
    t->before_flag_write_hook = on ? cipher_flag : nullptr;
}

// Writes the table file to `out` with every record enciphered (or
// deciphered: the same), in one pass of large reads and writes. The header,
// the descriptors and whatever follows the last record are copied as they
// stand, but for the header's mark of enciphered records, which becomes
// `mark`. errno tells what failed.
bool write_converted(Table* t, int out, unsigned char mark) {
    const size_t rl = table_record_length(t);
    const uint32_t count = table_record_count(t);
    const off_t hl = table_header_length(t);
    const off_t size = io_file_size(t->dbf_fd);
    if (size < 0) return false;
    const size_t per_piece = rl ? std::max<size_t>(1, CONVERT_PIECE / rl) : 1;
    std::vector<unsigned char> piece(std::max(per_piece * rl, CONVERT_PIECE));
    if (!io_copy_span(t->dbf_fd, out, 0, std::min(hl, size), piece)) return false;
    if (hl > HDR_ENCIPHERED && size > HDR_ENCIPHERED && !io_pwrite_full(out, &mark, 1, HDR_ENCIPHERED)) return false;
    off_t at = hl;
    if (rl && count) {
        const unsigned char* stream = keystream(cipher_state_of(t), rl);
        for (uint32_t done = 0; done < count;) {
            const size_t k = std::min<size_t>(per_piece, count - done);
            const ssize_t got = io_pread_full(t->dbf_fd, piece.data(), k * rl, at);
            if (got < 0) return false;
            const size_t whole = static_cast<size_t>(got) / rl;
            for (size_t r = 0; r < whole; ++r) xor_bytes(piece.data() + r * rl, stream, rl);
            if (whole && !io_pwrite_full(out, piece.data(), whole * rl, at)) return false;
            at += static_cast<off_t>(whole * rl);
            if (whole < k) break;  // the file ends early; the rest is copied
            done += static_cast<uint32_t>(k);
        }
    }
    return io_copy_span(t->dbf_fd, out, at, size, piece);
}

// Replaces the table file by its converted copy and reopens it. A failure
// is reported and leaves the file as it was.
void convert_table(EngineRun& run, Table* t, const char* command, unsigned char mark) {
    record_flush(t);  // nothing batched is left behind the copy
    errno = 0;
    if (!table_backup(t)) {
        io_report_write_failure(run, t->backup_path, command, errno ? errno : EIO);
        return;
    }
    FileRewrite rw;
    if (!rewrite_begin(&rw, t->name)) {
        io_report_write_failure(run, t->name, command, errno);
        return;
    }
    // The table's next descriptor is opened on the new file before it goes
    // in place, so that nothing can fail once it is there.
    int fd = -1;
    if (!write_converted(t, rw.fd, mark) || (fd = rewrite_descriptor(&rw)) < 0 ||
        (t->lock_held && !lock_file(t, fd, t->lock_held == 2))) {
        const int e = errno ? errno : EIO;
        if (fd >= 0) io.close(fd);
        rewrite_abort(&rw);
        io_report_write_failure(run, t->name, command, e);
        return;
    }
    if (!rewrite_commit(&rw, "")) {
        const int e = errno;
        io.close(fd);
        io_report_write_failure(run, t->name, command, e);
        return;
    }
    io.close(t->dbf_fd);
    t->dbf_fd = fd;
    t->header[HDR_ENCIPHERED] = mark;
    record_window_drop(t);
    table_tell_broken_link(t, rw);
}

}  // namespace

void cipher_key_schedule(const unsigned char* key, size_t key_length, CipherState* state) {
    for (int n = 0; n < 256; ++n) state->s[n] = static_cast<unsigned char>(n);
    state->i = 0;
    state->j = 0;
    state->stream.clear();
    if (key_length == 0) return;
    unsigned char j = 0;
    for (size_t n = 0; n < 256; ++n) {
        j = static_cast<unsigned char>(j + state->s[n] + key[n % key_length]);
        std::swap(state->s[n], state->s[j]);
    }
}

void cipher_apply(unsigned char* buffer, size_t length, CipherState* state) {
    unsigned char i = state->i;
    unsigned char j = state->j;
    unsigned char* s = state->s;
    for (size_t p = 0; p < length; ++p) {
        i = static_cast<unsigned char>(i + 1);
        j = static_cast<unsigned char>(j + s[i]);
        std::swap(s[i], s[j]);
        const unsigned char k = s[static_cast<unsigned char>(s[i] + s[j])];
        if (p % SKIP_PERIOD != 0) buffer[p] ^= k;
    }
    state->i = i;
    state->j = j;
}

int cipher_set_password(Table* t, const char* password) {
    const size_t n = std::strlen(password);
    if (n > PASSWORD_MAX) return 0;
    unsigned char key[PASSWORD_MAX + 1];
    std::memcpy(key, password, n);
    size_t key_length = n;
    if (key_length % 2) key[key_length++] = '0';
    if (!t->hook_state) t->hook_state = std::make_unique<CipherState>();
    cipher_key_schedule(key, key_length, cipher_state_of(t));
    std::memset(key, 0, sizeof key);
    set_hooks(t, true);
    return 1;
}

void cipher_clear(Table* t) {
    t->hook_state.reset();
    set_hooks(t, false);
}

void cipher_copy(const Table* from, Table* to) {
    const CipherState* state = cipher_state_of(from);
    if (!state) return;
    to->hook_state = std::make_unique<CipherState>(*state);
    to->after_record_read_hook = from->after_record_read_hook;
    to->before_record_write_hook = from->before_record_write_hook;
    to->after_flag_read_hook = from->after_flag_read_hook;
    to->before_flag_write_hook = from->before_flag_write_hook;
}

// Applying the keystream from a fresh copy of the state is the same as
// XORing the keystream that copy gives, which is worked out once.
void cipher_record(Table* t) {
    if (!t->hook_state) return;
    const size_t rl = std::min<size_t>(table_record_length(t), t->record_buffer.size());
    xor_bytes(t->record_buffer.data(), keystream(cipher_state_of(t), rl), rl);
}

// The flag is byte 0, whose keystream byte is never applied: it is read and
// written as it stands.
void cipher_flag(Table*) {}

void cmd_psw(Session& s, const char* rest) {
    s.trace_enter("Password");
    Table* t = s.table;
    if (!t) return;
    if (rest[0] == ':' && rest[1]) {
        if (!cipher_set_password(t, rest + 1)) {
            s.refuse("Password too long...\n");
            return;
        }
    } else {
        cipher_clear(t);
    }
    s.trace_leave("Password");
}

namespace {

void convert_with_password(Session& s, const char* password, int encode) {
    const char* name = encode ? "Encode" : "Decode";
    s.trace_enter(name);
    Table* t = s.table;
    if (!t) return;
    if (!*password) {
        s.refuse("Password required...\n");
    } else if (std::strlen(password) > PASSWORD_MAX) {
        s.refuse("Password too long...\n");
    } else if (!record_writable(t)) {
        // A table opened with "#" refuses silently; one that could only be
        // opened for reading is a failed write.
        if (table_report_write_failure(s.engine, t, name)) return;
    } else {
        // The whole file, deleted records included, in file order.
        filter_drop(t);
        view_of(t).has_order = false;
        view_of(t).order.clear();
        cipher_clear(t);
        cipher_set_password(t, password);
        convert_table(s.engine, t, name, encode ? 1 : 0);
        cipher_clear(t);
    }
    s.trace_leave(name);
}

}  // namespace

void cmd_encode(Session& s, const char* rest) { convert_with_password(s, rest, 1); }

void cmd_decode(Session& s, const char* rest) { convert_with_password(s, rest, 0); }

CipherState::~CipherState() { std::fill(std::begin(s), std::end(s), 0); }
