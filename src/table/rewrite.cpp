#include "table/rewrite.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "table/io.h"

namespace {

constexpr int FRESH_ATTEMPTS = 100;
constexpr size_t COPY_PIECE = 65536;

// Six letters or digits, different on every call.
std::string random_tag() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 engine{std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32)};
    std::string s(6, 'x');
    for (char& c : s) c = alphabet[engine() % (sizeof alphabet - 1)];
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

// Keeps the file at `path` under `backup`: a fresh hard link (or, where the
// file system has none, a flushed copy) is renamed over `backup`, so that the
// backup name holds either its old file or the whole of `path`.
int keep_backup(const std::string& path, const std::string& backup) {
    struct stat a {}, b {};
    if (::stat(path.c_str(), &a) == 0 && ::stat(backup.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        errno = EINVAL;  // the backup name is the file itself
        return 0;
    }
    std::string fresh;
    for (int attempt = 0; attempt < FRESH_ATTEMPTS; ++attempt) {
        fresh = backup + "." + random_tag() + ".tmp";
        if (io.link(path.c_str(), fresh.c_str()) == 0) break;
        if (errno == EEXIST) {
            fresh.clear();
            continue;
        }
        fresh.clear();
        if (errno == ENOENT && ::access(path.c_str(), F_OK) != 0) return 1;  // no old file to keep
        if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
            return 0;
        // No hard links here: a copy.
        std::string made;
        struct stat st {};
        int fd = ::stat(path.c_str(), &st) == 0 ? rewrite_create_fresh(backup, "tmp", 0600, &made) : -1;
        if (fd < 0) return 0;
        if (!keep_owner_and_mode(fd, st) || !copy_file_into(path, fd) || io.fsync(fd) != 0) {
            close_keeping_errno(fd);
            remove_keeping_errno(made);
            return 0;
        }
        if (io.close(fd) != 0) {
            remove_keeping_errno(made);
            return 0;
        }
        fresh = made;
        break;
    }
    if (fresh.empty()) {
        errno = EEXIST;
        return 0;
    }
    if (io.rename(fresh.c_str(), backup.c_str()) != 0) {
        remove_keeping_errno(fresh);
        return 0;
    }
    return 1;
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
    int fd = rw->fd;
    rw->fd = -1;
    if (io.fsync(fd) != 0) {
        close_keeping_errno(fd);
        rewrite_abort(rw);
        return 0;
    }
    if (io.close(fd) != 0) {
        rewrite_abort(rw);
        return 0;
    }
    if (!backup_path.empty()) {
        if (!keep_backup(rw->path, backup_path)) {
            rewrite_abort(rw);
            return 0;
        }
    }
    if (io.rename(rw->temp_path.c_str(), rw->path.c_str()) != 0) {
        rewrite_abort(rw);
        return 0;
    }
    rw->temp_path.clear();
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

// Whether `temp` is a temporary name that rewrite_create_fresh gives beside `target`.
bool is_temporary_of(const std::string& temp, const std::string& target) {
    static const char suffix[] = ".tmp";
    const size_t n = target.size() + 1 + 6 + 4;
    if (temp.size() != n || temp.compare(0, target.size(), target) != 0 || temp[target.size()] != '.') return false;
    if (temp.compare(n - 4, 4, suffix) != 0) return false;
    for (size_t i = target.size() + 1; i < n - 4; ++i)
        if (!std::isalnum(static_cast<unsigned char>(temp[i]))) return false;
    return true;
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Closes a new file after flushing it; false on a failure (errno set).
bool flush_and_close(FileRewrite* rw) {
    int fd = rw->fd;
    rw->fd = -1;
    if (io.fsync(fd) != 0) {
        close_keeping_errno(fd);
        return false;
    }
    return io.close(fd) == 0;
}

bool write_commit_record(const std::string& name, const std::string& text) {
    int fd = io.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = io_pwrite_full(fd, text.data(), text.size(), 0) && io.fsync(fd) == 0;
    if (io.close(fd) != 0) ok = false;
    if (!ok) remove_keeping_errno(name);
    return ok;
}

}  // namespace

int rewrite_commit_pair(FileRewrite* first, const std::string& first_backup, FileRewrite* second,
                        const std::string& second_backup) {
    auto give_up = [&]() {
        rewrite_abort(first);
        rewrite_abort(second);
        return 0;
    };
    if (first->fd < 0 || second->fd < 0 || first->temp_path.empty() || second->temp_path.empty()) {
        errno = EBADF;
        return give_up();
    }
    if (!flush_and_close(first) || !flush_and_close(second)) return give_up();
    if ((!first_backup.empty() && !keep_backup(first->path, first_backup)) ||
        (!second_backup.empty() && !keep_backup(second->path, second_backup)))
        return give_up();
    const std::string record = commit_record_name(second->path);
    const std::string directory = rewrite_directory_of(second->path);
    const std::string text = std::string(COMMIT_MAGIC) + "\n" + absolute_form(first->temp_path) + "\n" +
                             absolute_form(first->path) + "\n" + absolute_form(second->temp_path) + "\n" +
                             absolute_form(second->path) + "\n";
    if (!write_commit_record(record, text) || !rewrite_sync_directory(directory)) {
        remove_keeping_errno(record);
        return give_up();
    }
    struct stat st {};
    const bool first_existed = ::lstat(first->path.c_str(), &st) == 0;
    if (io.rename(first->temp_path.c_str(), first->path.c_str()) != 0) {
        remove_keeping_errno(record);
        return give_up();
    }
    first->temp_path.clear();
    if (io.rename(second->temp_path.c_str(), second->path.c_str()) != 0) {
        int saved = errno;
        // The first file goes back to its old content, where its backup has
        // it, or goes again when it is new.
        if ((!first_backup.empty() && io.rename(first_backup.c_str(), first->path.c_str()) == 0) ||
            (!first_existed && io.remove(first->path.c_str()) == 0)) {
            io.remove(record.c_str());
            rewrite_abort(second);
        } else {
            second->temp_path.clear();  // left with the record, for rewrite_recover
        }
        errno = saved;
        return 0;
    }
    second->temp_path.clear();
    rewrite_sync_directory(directory);
    // Both are in place: the record goes.
    io.remove(record.c_str());
    rewrite_sync_directory(directory);
    return 1;
}

int rewrite_pending(const std::string& path) { return is_regular(commit_record_name(resolved(path))); }

int rewrite_recover(const std::string& path) {
    const std::string target = resolved(path);
    const std::string record = commit_record_name(target);
    if (!is_regular(record)) return 0;
    int fd = io.open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    std::string text(COMMIT_MAX, '\0');
    ssize_t got = io_pread_full(fd, text.data(), text.size(), 0);
    io.close(fd);
    if (got <= 0) return 0;
    text.resize(static_cast<size_t>(got));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    // Only a record as rewrite_commit_pair writes it, for this table and a
    // file beside it.
    const std::string absolute_target = absolute_form(target);
    if (lines.size() != 5 || lines[0] != COMMIT_MAGIC || lines[4] != absolute_target ||
        rewrite_directory_of(lines[2]) != rewrite_directory_of(absolute_target) || !is_temporary_of(lines[1], lines[2]) ||
        !is_temporary_of(lines[3], lines[4]))
        return 0;
    for (int pair : {1, 3})
        if (is_regular(lines[static_cast<size_t>(pair)]) &&
            io.rename(lines[static_cast<size_t>(pair)].c_str(), lines[static_cast<size_t>(pair) + 1].c_str()) != 0)
            return 0;
    const std::string directory = rewrite_directory_of(target);
    rewrite_sync_directory(directory);
    io.remove(record.c_str());
    rewrite_sync_directory(directory);
    return 1;
}

void rewrite_abort(FileRewrite* rw) {
    int saved = errno;
    if (rw->fd >= 0) io.close(rw->fd);
    rw->fd = -1;
    if (!rw->temp_path.empty()) io.remove(rw->temp_path.c_str());
    rw->temp_path.clear();
    errno = saved;
}
