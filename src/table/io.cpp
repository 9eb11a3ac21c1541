/*
 * Supplies the file operations behind the seam, a test double that fails them on plan, and helpers
 * that move whole byte ranges and record failures. Callers reach the system through an IoOps
 * table: the plain one forwards each call, while the faulty one first asks fault() for a verdict
 * and logs the call if logging is on. Arming copies the faulty table into io and clearing copies
 * the plain one back, with the plan and the log kept under fault_lock. The read, write and copy
 * helpers are built on pread and pwrite with explicit offsets, so they neither use nor move the
 * descriptor's file position. Failures end up in the EngineRun passed in, as a message, a failed
 * flag or both.
 */
#include "table/io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These wrappers give every operation the exact signature IoOps wants; open and fcntl are
// variadic, so their addresses could not be stored there directly.
int posix_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
int posix_close(int fd) { return ::close(fd); }
ssize_t posix_read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t posix_write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
ssize_t posix_pread(int fd, void* buf, size_t n, off_t off) { return ::pread(fd, buf, n, off); }
ssize_t posix_pwrite(int fd, const void* buf, size_t n, off_t off) { return ::pwrite(fd, buf, n, off); }
off_t posix_lseek(int fd, off_t off, int whence) { return ::lseek(fd, off, whence); }
int posix_ftruncate(int fd, off_t len) { return ::ftruncate(fd, len); }
int posix_rename(const char* a, const char* b) { return ::rename(a, b); }
int posix_remove(const char* p) { return ::remove(p); }
int posix_fsync(int fd) { return ::fsync(fd); }
int posix_link(const char* a, const char* b) { return ::link(a, b); }
int posix_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int posix_fchmod(int fd, mode_t m) { return ::fchmod(fd, m); }
int posix_fchown(int fd, uid_t u, gid_t g) { return ::fchown(fd, u, g); }
int posix_lock(int fd, int cmd, struct flock* lk) { return ::fcntl(fd, cmd, lk); }

// The planned fault (see io_fault_arm). Calls may come from several
// threads of a block scan, so the plan is kept under a lock; only the
// faulty seam of a test takes it.
std::mutex fault_lock;
// Numbered calls still to pass before the hit; negative means no fault is planned. It stays at 0
// after the hit, and fault_hit then tells the hit itself from the calls that follow it.
long fault_countdown = -1;
unsigned fault_mask = 0;
IoFaultKind fault_kind = IO_FAULT_FROM;
bool fault_hit = false;
bool logging = false;
std::vector<IoCall> call_log;

// Only writes can get shorten, so the other wrappers test for fail alone.
enum class Verdict { pass, fail, shorten };

// What becomes of this call of kind `kind` (logged with its descriptor and paths).
Verdict fault(unsigned kind, int fd, const char* path, const char* path2) {
    // With at = 2, the first two numbered calls lower the countdown to 0 and pass, and the third
    // is the hit. Later calls then fail for the FROM and FULL kinds and pass for ONCE and SHORT.
    std::lock_guard<std::mutex> hold(fault_lock);
    ++io_fault_calls;
    Verdict v = Verdict::pass;
    // The SHORT and FULL kinds ignore the armed mask and count writes alone.
    const bool writes_only = fault_kind == IO_FAULT_SHORT || fault_kind == IO_FAULT_FULL;
    const unsigned numbered = writes_only ? IO_FAULT_WRITE : fault_mask;
    if (fault_countdown >= 0 && (numbered & kind)) {
        if (fault_countdown > 0) {
            --fault_countdown;
        } else if (!fault_hit) {
            fault_hit = true;
            v = writes_only ? Verdict::shorten : Verdict::fail;
        } else if (fault_kind == IO_FAULT_FROM || fault_kind == IO_FAULT_FULL) {
            v = Verdict::fail;
        }
    }
    if (logging) call_log.push_back({kind, fd, path ? path : "", path2 ? path2 : "", v == Verdict::fail});
    // Set after the log entry is stored, so that an allocation there cannot overwrite the errno
    // the caller will read.
    if (v == Verdict::fail) errno = fault_kind == IO_FAULT_FULL ? ENOSPC : EIO;
    return v;
}

// Marks the last logged call as failed when the system failed it.
template <typename R>
R logged(R r) {
    if (r < 0) {
        std::lock_guard<std::mutex> hold(fault_lock);
        if (logging && !call_log.empty()) call_log.back().failed = true;
    }
    return r;
}

// The descriptor is known only after the system call, so the entry is completed here instead of
// through logged(). An open failed by plan keeps fd -1 in the log.
int f_open(const char* p, int fl, int m) {
    if (fault(IO_FAULT_OPEN, -1, p, nullptr) == Verdict::fail) return -1;
    const int fd = posix_open(p, fl, m);
    std::lock_guard<std::mutex> hold(fault_lock);
    if (logging && !call_log.empty()) {
        call_log.back().fd = fd;
        call_log.back().failed = fd < 0;
    }
    return fd;
}
int f_close(int fd) {
    if (fault(IO_FAULT_CLOSE, fd, nullptr, nullptr) == Verdict::fail) {
        // The descriptor is closed even when the failure is planned: the caller gives it up after
        // close, and it would otherwise stay open for the rest of the test.
        posix_close(fd);
        return -1;
    }
    return logged(posix_close(fd));
}
ssize_t f_read(int fd, void* b, size_t n) {
    return fault(IO_FAULT_READ, fd, nullptr, nullptr) == Verdict::fail ? -1 : logged(posix_read(fd, b, n));
}
ssize_t f_write(int fd, const void* b, size_t n) {
    switch (fault(IO_FAULT_WRITE, fd, nullptr, nullptr)) {
    case Verdict::fail: return -1;
    // Half is rounded down: a write of 7 bytes stores 3, and a write of 1 byte stores none and
    // returns 0.
    case Verdict::shorten: return logged(posix_write(fd, b, n / 2));
    default: return logged(posix_write(fd, b, n));
    }
}
ssize_t f_pread(int fd, void* b, size_t n, off_t o) {
    return fault(IO_FAULT_READ, fd, nullptr, nullptr) == Verdict::fail ? -1 : logged(posix_pread(fd, b, n, o));
}
ssize_t f_pwrite(int fd, const void* b, size_t n, off_t o) {
    switch (fault(IO_FAULT_WRITE, fd, nullptr, nullptr)) {
    case Verdict::fail: return -1;
    case Verdict::shorten: return logged(posix_pwrite(fd, b, n / 2, o));
    default: return logged(posix_pwrite(fd, b, n, o));
    }
}
off_t f_lseek(int fd, off_t o, int w) {
    return fault(IO_FAULT_SEEK, fd, nullptr, nullptr) == Verdict::fail ? -1 : logged(posix_lseek(fd, o, w));
}
int f_ftruncate(int fd, off_t l) {
    return fault(IO_FAULT_TRUNCATE, fd, nullptr, nullptr) == Verdict::fail ? -1 : logged(posix_ftruncate(fd, l));
}
int f_rename(const char* a, const char* b) {
    return fault(IO_FAULT_RENAME, -1, a, b) == Verdict::fail ? -1 : logged(posix_rename(a, b));
}
int f_remove(const char* p) { return fault(IO_FAULT_REMOVE, -1, p, nullptr) == Verdict::fail ? -1 : logged(posix_remove(p)); }
int f_fsync(int fd) { return fault(IO_FAULT_SYNC, fd, nullptr, nullptr) == Verdict::fail ? -1 : logged(posix_fsync(fd)); }
int f_link(const char* a, const char* b) {
    return fault(IO_FAULT_LINK, -1, a, b) == Verdict::fail ? -1 : logged(posix_link(a, b));
}
int f_fstat(int fd, struct stat* st) {
    return fault(IO_FAULT_ATTR, fd, nullptr, nullptr) == Verdict::fail ? -1 : logged(posix_fstat(fd, st));
}
int f_fchmod(int fd, mode_t m) {
    return fault(IO_FAULT_ATTR, fd, nullptr, nullptr) == Verdict::fail ? -1 : logged(posix_fchmod(fd, m));
}
int f_fchown(int fd, uid_t u, gid_t g) {
    return fault(IO_FAULT_ATTR, fd, nullptr, nullptr) == Verdict::fail ? -1 : logged(posix_fchown(fd, u, g));
}
int f_lock(int fd, int cmd, struct flock* lk) {
    const Verdict v = fault(IO_FAULT_LOCK, fd, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> hold(fault_lock);
        // Only commands that set a lock record its type; a query such as F_GETLK leaves lock_type
        // at 0. The type is noted even when the call is failed by plan.
        bool sets = cmd == F_SETLK || cmd == F_SETLKW;
#ifdef F_OFD_SETLK
        sets = sets || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
#endif
        if (logging && !call_log.empty() && lk && sets) call_log.back().lock_type = lk->l_type;
    }
    return v == Verdict::fail ? -1 : logged(posix_lock(fd, cmd, lk));
}

// The initializers are positional and must follow the field order of IoOps. Some neighbours share
// a signature, so the compiler would not notice a swap.
const IoOps io_faulty = {f_open,  f_close, f_read,  f_write,  f_pread,  f_pwrite, f_lseek, f_ftruncate,
                         f_rename, f_remove, f_fsync, f_link, f_fstat, f_fchmod, f_fchown, f_lock};

}  // namespace

const IoOps io_posix = {posix_open,   posix_close,  posix_read,      posix_write,  posix_pread, posix_pwrite,
                        posix_lseek,  posix_ftruncate, posix_rename, posix_remove, posix_fsync, posix_link,
                        posix_fstat,  posix_fchmod, posix_fchown,    posix_lock};
IoOps io = io_posix;
long io_fault_calls = 0;

// Starts a fresh plan: the hit flag and the call count go back to zero, but the log and its on/off
// state stay. Callers read io without taking fault_lock, so this belongs before any threads that
// use it start.
void io_fault_arm(long at, unsigned mask, IoFaultKind kind) {
    std::lock_guard<std::mutex> hold(fault_lock);
    fault_countdown = at;
    fault_mask = mask;
    fault_kind = kind;
    fault_hit = false;
    io_fault_calls = 0;
    io = io_faulty;
}

// Disarms the countdown as well as restoring io, so code that still holds a copy of the faulty
// table gets its calls passed through. fault_hit, io_fault_calls and the logged entries stay
// readable afterwards.
void io_fault_clear() {
    std::lock_guard<std::mutex> hold(fault_lock);
    fault_countdown = -1;
    fault_mask = 0;
    fault_kind = IO_FAULT_FROM;
    logging = false;
    io = io_posix;
}

bool io_fault_hit() {
    std::lock_guard<std::mutex> hold(fault_lock);
    return fault_hit;
}

void io_log_start() {
    // Arms a plan without a fault only if the faulty table is not installed yet, so a plan armed
    // earlier stays in force. It must come before the lock is taken, because io_fault_arm takes
    // the same non-recursive mutex.
    if (io.open != f_open) io_fault_arm(-1, 0);
    std::lock_guard<std::mutex> hold(fault_lock);
    call_log.clear();
    logging = true;
}

// Hands out the live vector without the lock, so read it once no more calls are being logged.
const std::vector<IoCall>& io_log() { return call_log; }

// stat follows symbolic links, so a link and its target count as one file; a path that cannot be
// examined gives false. These calls bypass the seam and are neither counted nor failed.
bool io_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Leaves the file position at the end of the file.
off_t io_file_size(const IoOps& ops, int fd) { return ops.lseek(fd, 0, SEEK_END); }
off_t io_file_size(int fd) { return io_file_size(io, fd); }

// If 10 bytes are asked for and 6 remain, the first pread gives 6, the next gives 0, and the
// result is 6. An error after some bytes still gives -1, with part of buf already overwritten.
ssize_t io_pread_full(const IoOps& ops, int fd, void* buf, size_t n, off_t offset) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ops.pread(fd, static_cast<char*>(buf) + got, n - got, offset + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// A short write is continued from where it stopped. On failure errno holds the cause, and the
// bytes already put stay in the file. With n = 0 it succeeds without a call.
int io_pwrite_full(const IoOps& ops, int fd, const void* buf, size_t n, off_t offset) {
    size_t put = 0;
    while (put < n) {
        ssize_t r = ops.pwrite(fd, static_cast<const char*>(buf) + put, n - put, offset + static_cast<off_t>(put));
        if (r < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (r == 0) {
            errno = ENOSPC;  // a write that takes nothing: no room
            return 0;
        }
        put += static_cast<size_t>(r);
    }
    return 1;
}

void io_report_mark(EngineRun& run) { run.reported_since_mark.clear(); }

bool io_reported_since_mark(const EngineRun& run, const std::string& path) {
    for (const std::string& p : run.reported_since_mark)
        if (p == path) return true;
    return false;
}

void io_report_write_refusal(EngineRun& run, const std::string& path, const char* command, const std::string& reason) {
    run.say("Write failed: " + path + " (" + (command ? command : "") + "): " + reason);
    run.failed = true;
    // Only write failures are remembered by path, at most 64 between marks; beyond that a failure
    // is still said and flagged, but io_reported_since_mark does not find it.
    if (run.reported_since_mark.size() < 64) run.reported_since_mark.push_back(path);
}

void io_report_not_run(EngineRun& run, const std::string& path, const char* command, const std::string& reason) {
    run.say("Not run: " + path + " (" + (command ? command : "") + "): " + reason);
    run.failed = true;
}

void io_report_read_failure(EngineRun& run, const std::string& path, const char* command, int error_number) {
    run.say("Read failed: " + path + " (" + (command ? command : "") + "): " +
            std::strerror(error_number ? error_number : EIO));
    run.failed = true;
}

void io_note_failure(EngineRun& run) { run.failed = true; }

void io_report_notice(EngineRun& run, const std::string& line) { run.say(line); }

void io_report_write_failure(EngineRun& run, const std::string& path, const char* command, int error_number) {
    // Goes through the refusal so that the path is remembered for io_reported_since_mark too.
    io_report_write_refusal(run, path, command, std::strerror(error_number ? error_number : EIO));
}

void io_note_failed_write(EngineRun& run) { run.failed = true; }
// The flag is shared with read failures and commands not run, so it is true after those as well.
bool io_write_failed(const EngineRun& run) { return run.failed; }
void io_write_failed_clear(EngineRun& run) { run.failed = false; }

// The size of piece sets the step and must not be 0, or nothing is copied. With 4096 bytes, a span
// from 0 to 10000 moves as 4096, 4096 and 1808.
bool io_copy_span(const IoOps& ops, int in, int out, off_t from, off_t to, std::vector<unsigned char>& piece) {
    for (off_t at = from; at < to;) {
        const size_t n = static_cast<size_t>(std::min<off_t>(to - at, static_cast<off_t>(piece.size())));
        const ssize_t got = io_pread_full(ops, in, piece.data(), n, at);
        if (got < 0) return false;
        if (got == 0) break;  // the file ends early
        if (!io_pwrite_full(ops, out, piece.data(), static_cast<size_t>(got), at)) return false;
        at += got;
    }
    return true;
}

ssize_t io_pread_full(int fd, void* buf, size_t n, off_t offset) { return io_pread_full(io, fd, buf, n, offset); }
int io_pwrite_full(int fd, const void* buf, size_t n, off_t offset) { return io_pwrite_full(io, fd, buf, n, offset); }
bool io_copy_span(int in, int out, off_t from, off_t to, std::vector<unsigned char>& piece) {
    return io_copy_span(io, in, out, from, to, piece);
}

void io_hint_huge_pages(void* p, size_t n) {
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    // The start is rounded up and the end down to 2 MiB, so that only whole huge pages inside the
    // buffer are hinted. A buffer of 5 MiB at address 3 MiB gives 4 to 8 MiB; one that holds no
    // whole page gives no call. The result of madvise is ignored because this is only a hint.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(HUGE_PAGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void io_size_large_buffer(std::vector<unsigned char>& buffer, size_t n) {
    if (n > buffer.capacity()) {
        // The order matters: reserve gets the memory without writing to it, the hint follows, and
        // only then does assign touch the pages. Growing moves the bytes, so pointers into the old
        // buffer become invalid, and both blocks exist during the copy.
        std::vector<unsigned char> fresh;
        fresh.reserve(n);
        io_hint_huge_pages(fresh.data(), n);
        fresh.assign(buffer.begin(), buffer.end());
        buffer.swap(fresh);
    }
    // Capacity is already sufficient here, so this does not reallocate and the hinted block is
    // kept.
    buffer.resize(n);
}
