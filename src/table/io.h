// The file I/O seam of the table engine.
//
// Every open, read, write, seek, truncate, rename and remove of a table,
// memo or backup file goes through `io`, so that a test can make the N-th
// call fail and check that the engine keeps memory and file consistent.
#pragma once

#include <cstddef>
#include <sys/types.h>

struct IoOps {
    int (*open)(const char* path, int flags, int mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    ssize_t (*pread)(int fd, void* buf, size_t n, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t offset);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*rename)(const char* from, const char* to);
    int (*remove)(const char* path);
};

// The operations in force; `io_posix` unless a test installed others.
extern IoOps io;
extern const IoOps io_posix;

// Size of an open file, or -1.
off_t io_file_size(int fd);
// Reads up to n bytes at offset, retrying short reads until end of file;
// the number of bytes read, or -1 on error.
ssize_t io_pread_full(int fd, void* buf, size_t n, off_t offset);
// Writes all n bytes at offset; 1 when every byte was written.
int io_pwrite_full(int fd, const void* buf, size_t n, off_t offset);

// Test support: after `countdown` more calls of the seam, every call of the
// kinds in `mask` fails (errno EIO) until io_fault_clear. Calls are counted
// in io_fault_calls.
enum : unsigned {
    IO_FAULT_OPEN = 1, IO_FAULT_READ = 2, IO_FAULT_WRITE = 4, IO_FAULT_SEEK = 8,
    IO_FAULT_TRUNCATE = 16, IO_FAULT_RENAME = 32, IO_FAULT_REMOVE = 64, IO_FAULT_CLOSE = 128,
    IO_FAULT_ALL = 255
};
void io_fault_arm(long countdown, unsigned mask);
void io_fault_clear();
extern long io_fault_calls;
