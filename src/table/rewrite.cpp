#include "table/rewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

void rewrite_abort(FileRewrite* rw) {
    int saved = errno;
    if (rw->fd >= 0) io.close(rw->fd);
    rw->fd = -1;
    if (!rw->temp_path.empty()) io.remove(rw->temp_path.c_str());
    rw->temp_path.clear();
    errno = saved;
}
