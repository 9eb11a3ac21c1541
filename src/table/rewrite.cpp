#include "table/rewrite.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

#include "table/io.h"

namespace {

constexpr int FRESH_ATTEMPTS = 100;
constexpr size_t COPY_PIECE = 65536;

// Six letters or digits, different on every call: drawn from the kernel's
// random source each time, so no generator state is kept. Without one the
// clock and the process stand in (O_EXCL still keeps two names apart).
std::string random_tag() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t v = static_cast<uint64_t>(ts.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                     (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(ts.tv_sec);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(v);
            v = (v >> 8) | (v << 56);
        }
    }
    std::string s(6, 'x');
    for (size_t i = 0; i < s.size(); ++i) s[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    return s;
}

int close_keeping_errno(int fd) {
    int saved = errno;
    int r = io.close(fd);
    errno = saved;
    return r;
}

void remove_keeping_errno(const std::string& path) {
    int saved = errno;
    io.remove(path.c_str());
    errno = saved;
}

// Copies the whole of `from` into the open descriptor `to`; 1 on success.
int copy_file_into(const std::string& from, int to) {
    int in = io.open(from.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    if (in < 0) return 0;
    std::vector<unsigned char> piece(COPY_PIECE);
    int ok = 1;
    for (off_t off = 0;; off += static_cast<off_t>(COPY_PIECE)) {
        ssize_t got = io_pread_full(in, piece.data(), COPY_PIECE, off);
        if (got < 0 || (got > 0 && !io_pwrite_full(to, piece.data(), static_cast<size_t>(got), off))) {
            if (got >= 0 && errno == 0) errno = EIO;
            ok = 0;
            break;
        }
        if (static_cast<size_t>(got) < COPY_PIECE) break;
    }
    close_keeping_errno(in);
    return ok;
}

// Gives the new file at fd the owner and group (where the system allows it)
// and the mode of the file described by `st`. The owner first, as changing it
// may clear set-id bits. Only a privileged user can give a file to another
// owner; otherwise the file stays the user's own, as any new file.
int keep_owner_and_mode(int fd, const struct stat& st) {
    struct stat mine {};
    if (io.fstat(fd, &mine) != 0) return 0;
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && io.fchown(fd, st.st_uid, st.st_gid) != 0)
        io.fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    return io.fchmod(fd, st.st_mode & 07777) == 0;
}

// Locks the whole file through fd without waiting (open-file-description
// locks where the kernel has them, else process locks), or with `query`
// only asks whether that lock could be had. 0 when taken (or free), -1 with
// errno EAGAIN when another holder has it, or the system's errno.
int whole_file_lock(int fd, short type, bool query) {
    struct flock lk;
    auto ask = [&](int set_cmd, int get_cmd) {
        std::memset(&lk, 0, sizeof lk);
        lk.l_type = type;
        lk.l_whence = SEEK_SET;
        if (io.lock(fd, query ? get_cmd : set_cmd, &lk) != 0) return -1;
        if (query && lk.l_type != F_UNLCK) {
            errno = EAGAIN;
            return -1;
        }
        return 0;
    };
#ifdef F_OFD_SETLK
    if (ask(F_OFD_SETLK, F_OFD_GETLK) == 0) return 0;
    if (errno != EINVAL) return -1;
#endif
    return ask(F_SETLK, F_GETLK);
}

// A new file is locked while it is being made; a failure to lock is of no
// consequence.
void hold_fresh_file(int fd) {
    int saved = errno;
    whole_file_lock(fd, F_WRLCK, false);
    errno = saved;
}

// Flushes and closes a new file (so that a failure to write it shows before
// it has its name) and keeps, in *held, a second descriptor of it that holds
// its lock until release_hold. False (errno set) on a failure.
bool flush_and_close(FileRewrite* rw, int* held) {
    const int fd = rw->fd;
    rw->fd = -1;
    *held = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (io.fsync(fd) != 0) {
        close_keeping_errno(fd);
        return false;
    }
    return io.close(fd) == 0;
}

void release_hold(int held) {
    if (held >= 0) {
        const int saved = errno;
        ::close(held);
        errno = saved;
    }
}

// Whether two paths are the same name in the same directory.
bool same_entry(const std::string& a, const std::string& b) {
    auto entry = [](const std::string& p) {
        const size_t slash = p.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
        char* real = ::realpath(dir.c_str(), nullptr);
        std::string r = real ? real : dir;
        std::free(real);
        return r + "/" + (slash == std::string::npos ? p : p.substr(slash + 1));
    };
    return entry(a) == entry(b);
}

// Gives the file at `path` a second name, fresh beside `near`: a hard link
// or, where the file system has none, a flushed copy. 1 with the name in
// *made; 1 with *made empty when there is no file at `path`.
int second_name(const std::string& path, const std::string& near, std::string* made) {
    made->clear();
    for (int attempt = 0; attempt < FRESH_ATTEMPTS; ++attempt) {
        std::string fresh = near + "." + random_tag() + ".tmp";
        if (io.link(path.c_str(), fresh.c_str()) == 0) {
            *made = fresh;
            return 1;
        }
        if (errno == EEXIST) continue;
        if (errno == ENOENT && ::access(path.c_str(), F_OK) != 0) return 1;  // no old file to keep
        if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
            return 0;
        // No hard links here: a copy.
        std::string copy;
        struct stat st {};
        int fd = ::stat(path.c_str(), &st) == 0 ? rewrite_create_fresh(near, "tmp", 0600, &copy) : -1;
        if (fd < 0) return 0;
        if (!keep_owner_and_mode(fd, st) || !copy_file_into(path, fd) || io.fsync(fd) != 0) {
            close_keeping_errno(fd);
            remove_keeping_errno(copy);
            return 0;
        }
        if (io.close(fd) != 0) {
            remove_keeping_errno(copy);
            return 0;
        }
        *made = copy;
        return 1;
    }
    errno = EEXIST;
    return 0;
}

// Keeps the file at `path` under `backup`: a fresh second name (see
// second_name) is renamed over `backup`, so that the backup name holds
// either its old file or the whole of `path`. A backup name that is already
// another name of the file at `path` (left so by a run that was killed or
// failed) holds it already: nothing is removed or written through it.
int keep_backup(const std::string& path, const std::string& backup) {
    struct stat a {}, b {};
    if (::stat(path.c_str(), &a) == 0 && ::lstat(backup.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        if (same_entry(path, backup)) {
            errno = EINVAL;  // the backup name is the file's own name
            return 0;
        }
        return 1;
    }
    std::string fresh;
    if (!second_name(path, backup, &fresh)) return 0;
    if (fresh.empty()) return 1;
    if (io.rename(fresh.c_str(), backup.c_str()) != 0) {
        remove_keeping_errno(fresh);
        return 0;
    }
    return 1;
}

// How many names the file at `path` has besides `path` and `backup`.
int other_names(const std::string& path, const std::string& backup) {
    struct stat a {}, b {};
    if (::stat(path.c_str(), &a) != 0 || !S_ISREG(a.st_mode) || a.st_nlink <= 1) return 0;
    int n = static_cast<int>(a.st_nlink) - 1;
    if (!backup.empty() && ::lstat(backup.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) --n;
    return std::max(n, 0);
}

}  // namespace

std::string rewrite_directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int rewrite_sync_directory(const std::string& directory) {
    int fd = io.open(directory.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return 0;
    int r = io.fsync(fd);
    if (r != 0 && errno == EINVAL) r = 0;
    if (r != 0) {
        close_keeping_errno(fd);
        return 0;
    }
    io.close(fd);
    return 1;
}

int rewrite_create_fresh(const std::string& near_path, const char* tag, int mode, std::string* made) {
    for (int attempt = 0; attempt < FRESH_ATTEMPTS; ++attempt) {
        std::string name = near_path + "." + random_tag() + "." + tag;
        int fd = io.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Locked while it is being made: a writer that clears away the
            // temporaries of killed runs leaves a locked one alone.
            hold_fresh_file(fd);
            *made = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int rewrite_begin(FileRewrite* rw, const std::string& path) {
    rw->path = path;
    rw->temp_path.clear();
    rw->fd = -1;
    // A table reached through a symbolic link is replaced where it lies,
    // and the link stays.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return 0;
        rw->path = real;
        std::free(real);
    }
    const bool exists = ::stat(rw->path.c_str(), &st) == 0;
    // Only a regular file is replaced (never a device or a pipe that a
    // name leads to).
    if (exists && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return 0;
    }
    int fd = rewrite_create_fresh(rw->path, "tmp", exists ? static_cast<int>(st.st_mode & 0777) : 0666, &rw->temp_path);
    if (fd < 0) return 0;
    if (exists && !keep_owner_and_mode(fd, st)) {
        close_keeping_errno(fd);
        remove_keeping_errno(rw->temp_path);
        rw->temp_path.clear();
        return 0;
    }
    rw->fd = fd;
    return 1;
}

int rewrite_commit(FileRewrite* rw, const std::string& backup_path) {
    if (rw->fd < 0 || rw->temp_path.empty()) {
        errno = EBADF;
        return 0;
    }
    int held = -1;
    if (!flush_and_close(rw, &held) || (!backup_path.empty() && !keep_backup(rw->path, backup_path))) {
        release_hold(held);
        rewrite_abort(rw);
        return 0;
    }
    const int others = other_names(rw->path, backup_path);
    if (io.rename(rw->temp_path.c_str(), rw->path.c_str()) != 0) {
        release_hold(held);
        rewrite_abort(rw);
        return 0;
    }
    release_hold(held);
    rw->temp_path.clear();
    rw->other_links = others;
    // The new file is in place; a directory that cannot be flushed does not
    // undo that.
    rewrite_sync_directory(rewrite_directory_of(rw->path));
    return 1;
}

int rewrite_flush(FileRewrite* rw) {
    if (rw->fd < 0) {
        errno = EBADF;
        return 0;
    }
    return io.fsync(rw->fd) == 0;
}

int rewrite_link_fresh(const std::string& path, std::string* made) {
    if (!second_name(path, path, made)) return 0;
    if (made->empty()) {
        errno = ENOENT;
        return 0;
    }
    return 1;
}

namespace {

constexpr char COMMIT_MAGIC[] = "quiltab commit";
constexpr size_t COMMIT_MAX = 65536;

// The name of the table itself: a link leads to the file it names.
std::string resolved(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) {
            std::string r = real;
            std::free(real);
            return r;
        }
    }
    return path;
}

std::string commit_record_name(const std::string& path) { return path + ".commit"; }

// The path in absolute, normal form, so that a record written by one run
// is understood by another started elsewhere.
std::string absolute_form(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : p).lexically_normal().string();
}

bool is_tag(const std::string& s, size_t at) {
    if (s.size() < at + 6) return false;
    for (size_t i = at; i < at + 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Whether `tail` is one or more ".XXXXXX.tmp" (six letters or digits).
bool is_temporary_tail(const std::string& name, size_t at) {
    const size_t piece = 1 + 6 + 4;
    if (at == name.size() || (name.size() - at) % piece != 0) return false;
    for (; at < name.size(); at += piece)
        if (name[at] != '.' || !is_tag(name, at + 1) || name.compare(at + 7, 4, ".tmp") != 0) return false;
    return true;
}

// The temporary of a commit record: exactly one ".XXXXXX.tmp" behind its target.
bool is_first_temporary_of(const std::string& temp, const std::string& target) {
    return temp.size() == target.size() + 11 && rewrite_is_temporary_of(temp, target);
}

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the record whole under a fresh name and renames it over `name`
// (whatever file is there: only a directory stops it).
bool write_commit_record(const std::string& name, const std::string& text) {
    std::string fresh;
    int fd = rewrite_create_fresh(name, "tmp", 0600, &fresh);
    if (fd < 0) return false;
    bool ok = io_pwrite_full(fd, text.data(), text.size(), 0) && io.fsync(fd) == 0;
    if (io.close(fd) != 0) ok = false;
    if (ok && io.rename(fresh.c_str(), name.c_str()) != 0) ok = false;
    if (!ok) remove_keeping_errno(fresh);
    return ok;
}

// Removes the record at `name` if it is still the file `st` describes.
void remove_record(const std::string& name, const struct stat& st) {
    struct stat now {};
    if (::lstat(name.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        io.remove(name.c_str());
}

std::vector<std::string> record_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// Reads the record file at `name` (a regular file, not a link) into *text.
bool read_record_file(const std::string& name, std::string* text, struct stat* st, std::string* why) {
    if (::lstat(name.c_str(), st) != 0) return false;
    if (!S_ISREG(st->st_mode)) {
        *why = "it is not a regular file";
        return false;
    }
    int fd = io.open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    struct stat opened {};
    if (fd < 0 || io.fstat(fd, &opened) != 0 || opened.st_ino != st->st_ino || opened.st_dev != st->st_dev) {
        if (fd >= 0) io.close(fd);
        *why = "it cannot be read";
        return false;
    }
    text->assign(COMMIT_MAX, '\0');
    ssize_t got = io_pread_full(fd, text->data(), text->size(), 0);
    io.close(fd);
    if (got <= 0) {
        *why = "it is empty or cannot be read";
        return false;
    }
    text->resize(static_cast<size_t>(got));
    return true;
}

}  // namespace

bool rewrite_is_temporary_of(const std::string& name, const std::string& target) {
    return name.size() > target.size() && name.compare(0, target.size(), target) == 0 &&
           is_temporary_tail(name, target.size());
}

int rewrite_commit_pair(FileRewrite* first, const std::string& first_backup, FileRewrite* second,
                        const std::string& second_backup) {
    // Second descriptors hold the new files' locks until both have their names.
    int held[2] = {-1, -1};
    auto give_up = [&]() {
        release_hold(held[0]);
        release_hold(held[1]);
        rewrite_abort(first);
        rewrite_abort(second);
        return 0;
    };
    if (first->fd < 0 || second->fd < 0 || first->temp_path.empty() || second->temp_path.empty()) {
        errno = EBADF;
        return give_up();
    }
    if (!flush_and_close(first, &held[0]) || !flush_and_close(second, &held[1])) return give_up();
    if ((!first_backup.empty() && !keep_backup(first->path, first_backup)) ||
        (!second_backup.empty() && !keep_backup(second->path, second_backup)))
        return give_up();
    const std::string record = commit_record_name(second->path);
    const std::string directory = rewrite_directory_of(second->path);
    const std::string text = std::string(COMMIT_MAGIC) + "\n" + absolute_form(first->temp_path) + "\n" +
                             absolute_form(first->path) + "\n" + absolute_form(second->temp_path) + "\n" +
                             absolute_form(second->path) + "\n";
    if (!write_commit_record(record, text)) return give_up();
    struct stat mine {};
    ::lstat(record.c_str(), &mine);
    if (!rewrite_sync_directory(directory)) {
        remove_record(record, mine);
        return give_up();
    }
    const int first_others = other_names(first->path, first_backup);
    const int second_others = other_names(second->path, second_backup);
    struct stat st {};
    const bool first_existed = ::lstat(first->path.c_str(), &st) == 0;
    if (io.rename(first->temp_path.c_str(), first->path.c_str()) != 0) {
        remove_record(record, mine);
        return give_up();
    }
    first->temp_path.clear();
    if (io.rename(second->temp_path.c_str(), second->path.c_str()) != 0) {
        int saved = errno;
        // The first file goes back to its old content, where its backup has
        // it, or goes again when it is new.
        if ((!first_backup.empty() && io.rename(first_backup.c_str(), first->path.c_str()) == 0) ||
            (!first_existed && io.remove(first->path.c_str()) == 0))
            remove_record(record, mine);
        else
            second->temp_path.clear();  // left with the record, for rewrite_recover
        give_up();
        errno = saved;
        return 0;
    }
    second->temp_path.clear();
    first->other_links = first_others;
    second->other_links = second_others;
    rewrite_sync_directory(directory);
    // Both are in place: the record goes, then the new files' locks.
    remove_record(record, mine);
    rewrite_sync_directory(directory);
    release_hold(held[0]);
    release_hold(held[1]);
    return 1;
}

int rewrite_pending(const std::string& path) {
    struct stat st {};
    return ::lstat(commit_record_name(resolved(path)).c_str(), &st) == 0;
}

std::string rewrite_record_path(const std::string& path) { return commit_record_name(resolved(path)); }

int rewrite_read_record(const std::string& path, CommitRecord* r, std::string* why) {
    const std::string target = resolved(path);
    const std::string record = commit_record_name(target);
    std::string text, reason;
    struct stat st {};
    if (!read_record_file(record, &text, &st, &reason)) {
        if (reason.empty()) return RECOVER_NOTHING;
        if (why) *why = reason;
        return RECOVER_REFUSED;
    }
    const std::vector<std::string> lines = record_lines(text);
    const std::string absolute_target = absolute_form(target);
    if (lines.size() != 5 || lines[0] != COMMIT_MAGIC || lines[4] != absolute_target ||
        rewrite_directory_of(lines[2]) != rewrite_directory_of(absolute_target) ||
        !is_first_temporary_of(lines[1], lines[2]) || !is_first_temporary_of(lines[3], lines[4])) {
        if (why) *why = "it does not name this table and a file beside it";
        return RECOVER_REFUSED;
    }
    r->first_temp = lines[1];
    r->first = lines[2];
    r->second_temp = lines[3];
    r->second = lines[4];
    return RECOVER_DONE;
}

int rewrite_recover_record(const std::string& path, const CommitRecord& r, const std::string& memo_path,
                           const std::string& current_memo_path, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return RECOVER_REFUSED;
    };
    const std::string target = resolved(path);
    const std::string record = commit_record_name(target);
    struct stat rec {};
    if (::lstat(record.c_str(), &rec) != 0 || !S_ISREG(rec.st_mode)) return RECOVER_NOTHING;
    if (r.second != absolute_form(target) || memo_path.empty() || r.first != absolute_form(resolved(memo_path)))
        return refuse("it does not name this table's own memo file");
    // Who may have made the temporaries: the user who wrote the record; a
    // privileged writer gives them the owner of the file they replace.
    auto acceptable = [&](const std::string& temp, const std::string& file, bool* present) {
        struct stat st {}, of {};
        *present = ::lstat(temp.c_str(), &st) == 0;
        if (!*present) return true;
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
        if (st.st_uid == rec.st_uid) return true;
        return rec.st_uid == 0 && ::stat(file.c_str(), &of) == 0 && of.st_uid == st.st_uid;
    };
    bool first_present = false, second_present = false;
    if (!acceptable(r.first_temp, r.first, &first_present) || !acceptable(r.second_temp, r.second, &second_present))
        return refuse("its temporaries are not single regular files of its writer");
    struct stat there {};
    if (first_present && r.first != absolute_form(resolved(current_memo_path)) && ::lstat(r.first.c_str(), &there) == 0)
        return refuse("its new memo file would replace a file that is not this table's memo file");
    // An exchange of this table that another user left is theirs to finish.
    const uid_t me = ::geteuid();
    if (me != 0 && rec.st_uid != me) {
        if (why) *why = "another user wrote it";
        return RECOVER_OTHER_USER;
    }
    // The new table is locked before it takes the name, so that no other run
    // works on it before the record is gone.
    int held = -1;
    if (second_present) {
        held = io.open(r.second_temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (held < 0 || (whole_file_lock(held, F_RDLCK, false) != 0 && errno != ENOLCK && errno != EOPNOTSUPP)) {
            const int e = errno;
            if (held >= 0) io.close(held);
            errno = e;
            return RECOVER_FAILED;
        }
    }
    int result = RECOVER_DONE;
    if ((first_present && io.rename(r.first_temp.c_str(), r.first.c_str()) != 0) ||
        (second_present && io.rename(r.second_temp.c_str(), r.second.c_str()) != 0))
        result = RECOVER_FAILED;
    if (result == RECOVER_DONE) {
        const std::string directory = rewrite_directory_of(target);
        rewrite_sync_directory(directory);
        remove_record(record, rec);
        rewrite_sync_directory(directory);
    }
    if (held >= 0) close_keeping_errno(held);
    return result;
}

int rewrite_recover(const std::string& path, const std::string& memo_path, std::string* why) {
    CommitRecord r;
    const int read = rewrite_read_record(path, &r, why);
    return read == RECOVER_DONE ? rewrite_recover_record(path, r, memo_path, memo_path, why) : read;
}

std::vector<std::string> rewrite_record_names(const std::string& path) {
    const std::string record = commit_record_name(resolved(path));
    std::string text, why;
    struct stat st {};
    std::vector<std::string> names;
    if (!read_record_file(record, &text, &st, &why)) return names;
    for (const std::string& line : record_lines(text))
        if (!line.empty()) names.push_back(absolute_form(line));
    return names;
}

void rewrite_clear_stale(const std::vector<std::string>& names, const std::vector<std::string>& keep) {
    if (names.empty()) return;
    const std::string directory = rewrite_directory_of(names.front());
    std::vector<std::string> bases, kept;
    std::vector<struct stat> files;
    for (const std::string& n : names) {
        if (rewrite_directory_of(n) != directory) continue;
        bases.push_back(file_name_of(n));
        struct stat st {};
        if (::stat(n.c_str(), &st) == 0) files.push_back(st);
    }
    for (const std::string& k : keep) kept.push_back(absolute_form(k));
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    const uid_t me = ::geteuid();
    const std::string prefix = directory == "/" ? "/" : directory + "/";
    while (const struct dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        bool ours = false;
        for (const std::string& b : bases)
            if (rewrite_is_temporary_of(name, b)) ours = true;
        if (!ours) continue;
        const std::string full = prefix + name;
        if (std::find(kept.begin(), kept.end(), absolute_form(full)) != kept.end()) continue;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (me != 0 && st.st_uid != me)) continue;
        bool another_name = false;
        for (const struct stat& f : files)
            if (f.st_dev == st.st_dev && f.st_ino == st.st_ino) another_name = true;
        if (!another_name) {
            // A temporary that a live run is making is locked by it.
            int fd = io.open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
            if (fd < 0) continue;
            struct stat opened {};
            const bool free = io.fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino &&
                              whole_file_lock(fd, F_RDLCK, true) == 0;
            io.close(fd);
            if (!free) continue;
        }
        io.remove(full.c_str());
    }
    ::closedir(dir);
}

int rewrite_descriptor(const FileRewrite* rw) {
    if (rw->fd < 0) {
        errno = EBADF;
        return -1;
    }
    return ::fcntl(rw->fd, F_DUPFD_CLOEXEC, 3);
}

void rewrite_abort(FileRewrite* rw) {
    int saved = errno;
    if (rw->fd >= 0) io.close(rw->fd);
    rw->fd = -1;
    if (!rw->temp_path.empty()) io.remove(rw->temp_path.c_str());
    rw->temp_path.clear();
    errno = saved;
}
