#include "table/lock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "table/io.h"
#include "table/record.h"
#include "table/rewrite.h"
#include "table/table.h"

int lock_wait_ms = 10000;

namespace {

constexpr int REOPEN_ATTEMPTS = 20;

int lock_op(int fd, short type) {
    struct flock lk;
    std::memset(&lk, 0, sizeof lk);
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;
#ifdef F_OFD_SETLK
    static bool ofd = true;
    if (ofd) {
        if (io.lock(fd, F_OFD_SETLK, &lk) == 0) return 0;
        if (errno != EINVAL) return -1;
        ofd = false;  // an older kernel: process locks
        std::memset(&lk, 0, sizeof lk);
        lk.l_type = type;
        lk.l_whence = SEEK_SET;
    }
#endif
    return io.lock(fd, F_SETLK, &lk);
}

bool same_file(int fd, const std::string& path) {
    struct stat a {}, b {};
    if (io.fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return true;  // nothing better to open
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int lock_file(int fd, int exclusive) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(lock_wait_ms);
    int pause_ms = 2;
    for (;;) {
        if (lock_op(fd, exclusive ? F_WRLCK : F_RDLCK) == 0) return 1;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return 1;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return 0;
        if (clock::now() >= deadline) {
            errno = EAGAIN;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        pause_ms = std::min(pause_ms * 2, 50);
    }
}

void lock_file_release(int fd) {
    int saved = errno;
    lock_op(fd, F_UNLCK);
    errno = saved;
}

int table_lock(Table* t, int exclusive) {
    if (t->dbf_fd <= 0) return 0;
    // A table that cannot be written is only read.
    if (t->read_only) exclusive = 0;
    int replaced = 0;
    for (int attempt = 0;; ++attempt) {
        if (!lock_file(t->dbf_fd, exclusive)) return 0;
        t->lock_held = exclusive ? 2 : 1;
        // A run that held the lock and was killed while it exchanged the
        // table and its memo file: the exchange is finished first.
        if (rewrite_pending(t->name)) rewrite_recover(t->name);
        if (same_file(t->dbf_fd, t->name) || attempt >= REOPEN_ATTEMPTS) break;
        // Replaced by another run while this one waited: the file now under
        // the name is the table.
        int fd = t->read_only ? table_open_file_readonly(t->name.c_str()) : table_open_file(t->name.c_str());
        if (fd <= 0) break;
        lock_file_release(t->dbf_fd);
        io.close(t->dbf_fd);
        t->dbf_fd = fd;
        t->lock_held = 0;
        replaced = 1;
    }
    // A table whose state cannot be read again is not worked on.
    if (!table_refresh(t, replaced)) {
        const int e = errno ? errno : EIO;
        table_unlock(t);
        errno = e;
        return 0;
    }
    return 1;
}

void table_finish_interrupted_rewrite(const char* path) {
    if (!path || !rewrite_pending(path)) return;
    int fd = io.open(path, O_RDWR | O_CLOEXEC, 0);
    const bool writable = fd >= 0;
    if (fd < 0) fd = io.open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return;
    if (lock_file(fd, writable)) {
        rewrite_recover(path);
        lock_file_release(fd);
    }
    io.close(fd);
}

void table_unlock(Table* t) {
    if (t->lock_held && t->dbf_fd > 0) lock_file_release(t->dbf_fd);
    t->lock_held = 0;
}
