#include "table/lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "table/io.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/rewrite.h"
#include "table/table.h"


namespace {

using Clock = std::chrono::steady_clock;

int lock_op(const IoOps& ops, int fd, short type) {
    struct flock lk;
    std::memset(&lk, 0, sizeof lk);
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0;
    lk.l_len = 0;
#ifdef F_OFD_SETLK
    if (ops.lock(fd, F_OFD_SETLK, &lk) == 0) return 0;
    if (errno != EINVAL) return -1;
    // An older kernel: process locks.
    std::memset(&lk, 0, sizeof lk);
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
#endif
    return ops.lock(fd, F_SETLK, &lk);
}

// Takes the lock, trying at least once, until `deadline`.
int lock_until(const IoOps& ops, int fd, int exclusive, Clock::time_point deadline) {
    int pause_ms = 2;
    for (;;) {
        if (lock_op(ops, fd, exclusive ? F_WRLCK : F_RDLCK) == 0) return 1;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return 1;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return 0;
        const auto now = Clock::now();
        if (now >= deadline) {
            errno = EAGAIN;
            return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(std::chrono::milliseconds(pause_ms), left + std::chrono::milliseconds(1)));
        pause_ms = std::min(pause_ms * 2, 50);
    }
}

// Gives the lock up, keeping errno.
void lock_release_with(const IoOps& ops, int fd) {
    int saved = errno;
    lock_op(ops, fd, F_UNLCK);
    errno = saved;
}

// 1 when the open file is the one that `path` names, 0 when the name names
// another file now, -1 (errno set) when it names none.
int names_open_file(const IoOps& ops, int fd, const std::string& path) {
    struct stat a {}, b {};
    if (ops.fstat(fd, &a) != 0) return 1;  // nothing better to compare
    if (::stat(path.c_str(), &b) != 0) return -1;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

// The memo file that the table in `file` has when it bears the name `path`
// (empty when `file` cannot be read as a table).
std::string derived_memo_name(const std::string& file, const std::string& path) {
    Table* t = new Table;
    table_init(t);
    t->dbf_fd = t->io_ops->open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    std::string memo;
    if (t->dbf_fd > 0) {
        t->name = path;
        if (table_read_header(t) && table_read_fields(t)) {
            table_kind(t);
            memo = t->memo_name;
        }
    } else {
        t->dbf_fd = 0;
    }
    table_free(t);
    return memo;
}

void tell_record_left_alone(Table* t, const std::string& path, const std::string& why) {
    if (t->run.record_told) return;
    t->run.record_told = true;
    if (t->run.engine) io_report_notice(*t->run.engine, "Commit record left alone: " + rewrite_record_path(path) + ": " + why);
}

// Under an exclusive lock on the file that `path` names: acts on the
// commit record beside it. One of the RECOVER_ values.
int recover_locked(Table* t, const std::string& path) {
    CommitRecord r;
    std::string why;
    int got = rewrite_read_record(path, &r, &why);
    if (got == RECOVER_DONE) {
        // The memo file of the table that the exchange leaves: the new one
        // while it waits under its temporary name.
        struct stat st {};
        const bool waiting = ::lstat(r.second_temp.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        const std::string current = derived_memo_name(path, path);
        got = rewrite_recover_record(path, r, waiting ? derived_memo_name(r.second_temp, path) : current, current, &why);
    }
    if (got == RECOVER_REFUSED || got == RECOVER_OTHER_USER) tell_record_left_alone(t, path, why);
    if (got == RECOVER_OTHER_USER) {
        // The table may be new beside an old memo file or the other way round
        // until that user's next run: nothing writes it before.
        errno = EPERM;
        return RECOVER_FAILED;
    }
    return got;
}

// Acts on the commit record beside `path` under an exclusive lock of its
// own, on the file that the name names. RECOVER_NOTHING when the table
// cannot be opened for writing or locked in time.
int recover_with_own_lock(Table* t, const std::string& path, Clock::time_point deadline) {
    for (;;) {
        int fd = t->io_ops->open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) return RECOVER_NOTHING;
        if (!lock_until(*t->io_ops, fd, 1, deadline)) {
            t->io_ops->close(fd);
            return RECOVER_NOTHING;
        }
        const int same = names_open_file(*t->io_ops, fd, path);
        const int got = same > 0 ? recover_locked(t, path) : RECOVER_NOTHING;
        const int saved = errno;
        lock_release_with(*t->io_ops, fd);
        t->io_ops->close(fd);
        errno = saved;
        if (same != 0 || Clock::now() >= deadline) return got;
    }
}

int lock_wait_of(const Table* t) { return t && t->run.engine ? t->run.engine->lock_wait_ms : ENGINE_LOCK_WAIT_MS; }

Clock::time_point deadline_of(const Table* t, Clock::time_point now) {
    return now + std::chrono::milliseconds(std::max<long>(0, lock_wait_of(t) - t->run.lock_waited_ms));
}

void charge(Table* t, Clock::time_point since) {
    t->run.lock_waited_ms +=
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The absolute name of `path` beside the file a link leads to, also for a
// name that does not exist (yet).
std::string real_name(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        const size_t slash = path.rfind('/');
        real = ::realpath(rewrite_directory_of(path).c_str(), nullptr);
        if (!real) return path;
        std::string r = real;
        std::free(real);
        return (r == "/" ? r : r + "/") + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
    std::string r = real;
    std::free(real);
    return r;
}

// The temporaries that killed runs left beside the table's files go, except
// those that a commit record still names.
void clear_stale_temporaries(Table* t) {
    std::vector<std::string> names = {t->name, rewrite_record_path(t->name), path_with_extension(t->name, ".bak")};
    if (!t->memo_name.empty()) {
        names.push_back(t->memo_name);
        names.push_back(memo_backup_name(t));
        names.push_back(path_with_extension(t->memo_name, ".bam"));
    }
    std::vector<std::string> files;
    for (const std::string& n : names)
        if (!n.empty()) files.push_back(real_name(n));
    rewrite_clear_stale(files, rewrite_record_names(t->name));
}

}  // namespace

int lock_file(const Table* of, int fd, int exclusive) {
    return lock_until(of ? *of->io_ops : io, fd, exclusive, Clock::now() + std::chrono::milliseconds(lock_wait_of(of)));
}

int table_lock_file(Table* t, int fd, int exclusive) {
    const auto start = Clock::now();
    const int held = lock_until(*t->io_ops, fd, exclusive, deadline_of(t, start));
    const int saved = errno;
    charge(t, start);
    errno = saved;
    return held;
}

void lock_file_release(int fd) { lock_release_with(io, fd); }

int table_lock(Table* t, int exclusive) {
    if (t->dbf_fd <= 0) return 0;
    // A table that cannot be written is only read.
    if (t->read_only) exclusive = 0;
    const auto start = Clock::now();
    const auto deadline = deadline_of(t, start);
    int replaced = 0, result = 1;
    bool record_seen = false;
    for (;;) {
        if (!lock_until(*t->io_ops, t->dbf_fd, exclusive, deadline)) {
            result = 0;
            break;
        }
        t->lock_held = exclusive ? 2 : 1;
        const int same = names_open_file(*t->io_ops, t->dbf_fd, t->name);
        if (same == 0) {
            // Replaced by another run while this one waited: the file now
            // under the name is the table.
            int fd = t->read_only ? table_open_file_readonly(t->name.c_str()) : table_open_file(t->name.c_str());
            if (fd <= 0) {
                result = 0;
                break;
            }
            lock_release_with(*t->io_ops, t->dbf_fd);
            t->io_ops->close(t->dbf_fd);
            t->dbf_fd = fd;
            t->lock_held = 0;
            replaced = 1;
            if (Clock::now() >= deadline) {
                errno = EAGAIN;
                result = 0;
                break;
            }
            continue;
        }
        if (same < 0) {
            result = 0;
            break;
        }
        // A run that held the lock and was killed while it exchanged the
        // table and its memo file: the exchange is finished first, once per
        // command; only under an exclusive lock, so that no other run acts
        // on the record at the same time.
        if (!record_seen && rewrite_pending(t->name)) {
            record_seen = true;
            // A reader tries once per run: a record left alone stays so.
            if (!exclusive && t->run.record_told) break;
            if (!exclusive) {
                table_unlock(t);
                if (recover_with_own_lock(t, t->name, deadline) == RECOVER_FAILED)
                    tell_record_left_alone(t, t->name, std::strerror(errno));
                continue;
            }
            const int got = recover_locked(t, t->name);
            if (got == RECOVER_FAILED) {
                result = 0;
                break;
            }
            if (got == RECOVER_DONE) continue;  // the name names the new table now
        }
        break;
    }
    charge(t, start);
    if (!result) {
        const int saved = errno;
        table_unlock(t);
        errno = saved;
        return 0;
    }
    if (exclusive && !t->run.cleared) {
        t->run.cleared = true;
        clear_stale_temporaries(t);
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

void table_finish_interrupted_rewrite(Table* t, const char* path) {
    if (!path || !rewrite_pending(path)) return;
    const auto start = Clock::now();
    recover_with_own_lock(t, path, deadline_of(t, start));
    charge(t, start);
}

void table_unlock(Table* t) {
    if (t->lock_held && t->dbf_fd > 0) lock_release_with(*t->io_ops, t->dbf_fd);
    t->lock_held = 0;
}

void table_carry_run_state(const Table* from, Table* to) { to->run = from->run; }

void table_tell_broken_link(Table* t, const FileRewrite& rw) {
    if (rw.other_links <= 0 || t->run.link_told) return;
    t->run.link_told = true;
    if (t->run.engine) io_report_notice(*t->run.engine, "Hard link broken: " + rw.path + ": its other names keep the old file");
}
