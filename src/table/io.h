// The file I/O seam of the table engine.
//
// Every open, read, write, seek, truncate, rename and remove of a table,
// memo or backup file goes through `io`, so that a test can make the N-th
// call fail and check that the engine keeps memory and file consistent.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

#include "table/run.h"

struct flock;
struct stat;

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
    int (*fsync)(int fd);
    int (*link)(const char* from, const char* to);
    int (*fstat)(int fd, struct stat* st);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t uid, gid_t gid);
    // fcntl with a struct flock argument (F_OFD_SETLK, F_SETLK, F_GETLK, ...).
    int (*lock)(int fd, int cmd, struct flock* lk);
};

// The operations in force; `io_posix` unless a test installed others.
extern IoOps io;
extern const IoOps io_posix;

// Whether two paths name one existing file (the same device and inode).
bool io_same_file(const std::string& a, const std::string& b);
// Size of an open file, or -1. These helpers take the operations to use (a
// table's own, Table::io_ops) or, without them, the seam in force.
off_t io_file_size(const IoOps& ops, int fd);
off_t io_file_size(int fd);
// Reads up to n bytes at offset, retrying short reads until end of file;
// the number of bytes read, or -1 on error.
ssize_t io_pread_full(const IoOps& ops, int fd, void* buf, size_t n, off_t offset);
ssize_t io_pread_full(int fd, void* buf, size_t n, off_t offset);
// Writes all n bytes at offset; 1 when every byte was written.
int io_pwrite_full(const IoOps& ops, int fd, const void* buf, size_t n, off_t offset);
int io_pwrite_full(int fd, const void* buf, size_t n, off_t offset);
// A byte buffer large enough to be read all over at random (a table read
// whole, the keys of a sort) resized to n bytes (as vector::resize does, so
// that the bytes it holds are kept and new ones are zeros): the kernel is asked
// first to back it by huge pages where it may, which saves most page faults
// and the misses of the address translation. Nothing but speed depends on it.
void io_size_large_buffer(std::vector<unsigned char>& buffer, size_t n);
// The same hint for the bytes [p, p + n) of memory not touched yet.
void io_hint_huge_pages(void* p, size_t n);
// Copies the bytes [from, to) of one file to the same offsets of another,
// through `piece`, stopping early where the file ends; false on an error.
bool io_copy_span(const IoOps& ops, int in, int out, off_t from, off_t to, std::vector<unsigned char>& piece);
bool io_copy_span(int in, int out, off_t from, off_t to, std::vector<unsigned char>& piece);

// Test support: a planned fault. The calls of the seam of the kinds in
// `mask` are numbered from 0; the call numbered `at` is hit, and then
//  - IO_FAULT_FROM: it and every later call of those kinds fail (errno EIO)
//    until io_fault_clear;
//  - IO_FAULT_ONCE: it fails alone, every other call succeeds;
//  - IO_FAULT_SHORT: only writes are numbered; that write stores the first
//    half of its bytes and returns that count, the others succeed;
//  - IO_FAULT_FULL: as IO_FAULT_SHORT, and every later write fails with
//    ENOSPC (a disk that fills up).
// All calls are counted in io_fault_calls.
enum : unsigned {
    IO_FAULT_OPEN = 1, IO_FAULT_READ = 2, IO_FAULT_WRITE = 4, IO_FAULT_SEEK = 8,
    IO_FAULT_TRUNCATE = 16, IO_FAULT_RENAME = 32, IO_FAULT_REMOVE = 64, IO_FAULT_CLOSE = 128,
    IO_FAULT_SYNC = 256, IO_FAULT_LINK = 512, IO_FAULT_ATTR = 1024 /* fstat, fchmod, fchown */,
    IO_FAULT_LOCK = 2048,
    IO_FAULT_ALL = 4095
};
enum IoFaultKind { IO_FAULT_FROM, IO_FAULT_ONCE, IO_FAULT_SHORT, IO_FAULT_FULL };
void io_fault_arm(long at, unsigned mask, IoFaultKind kind = IO_FAULT_FROM);
void io_fault_clear();
// Whether the call numbered `at` came since io_fault_arm (a run that did
// not reach it saw no fault).
bool io_fault_hit();
extern long io_fault_calls;

// Test support: a log of the calls of the seam made while a fault is armed
// (io_fault_arm(-1, 0) logs without failing anything). Open, rename, link
// and remove give their paths; calls on a descriptor give it, so that the
// path is found at the open that returned it.
struct IoCall {
    unsigned kind;      // one IO_FAULT_* bit
    int fd;             // the descriptor acted on, or the one open returned
    std::string path;   // open, rename, link, remove: the (first) path
    std::string path2;  // rename, link: the second path
    bool failed;        // the call failed (planned or not)
    int lock_type = 0;  // a lock set (not asked about): F_RDLCK, F_WRLCK or F_UNLCK
};
void io_log_start();
// The calls logged since io_log_start; logging stops at io_fault_clear.
const std::vector<IoCall>& io_log();

// Failed writes. Hands `run` one line naming the file, the command and
// strerror(error_number), and remembers that a write failed so that the
// program ends with exit status 2.
void io_report_write_failure(EngineRun& run, const std::string& path, const char* command, int error_number);
// The same for a write refused for a reason of the program's own (`reason`
// takes the place of the system's text).
void io_report_write_refusal(EngineRun& run, const std::string& path, const char* command, const std::string& reason);
// A command that did not run because its table could not be had (a read
// command whose table another program kept locked): one line, and the
// program ends with exit status 2.
void io_report_not_run(EngineRun& run, const std::string& path, const char* command, const std::string& reason);
// A file a command reads failed to give its bytes (the command's result
// would lack them): one line, and the program ends with exit status 2.
void io_report_read_failure(EngineRun& run, const std::string& path, const char* command, int error_number);
// A failure whose message the command printed in its own words: the
// program ends with exit status 2.
void io_note_failure(EngineRun& run);
// A line about the table's files that changes nothing of the run's result.
void io_report_notice(EngineRun& run, const std::string& line);
// Whether a failure of `path` was reported since io_report_mark (so that a
// command that reported its own failures is not reported again).
void io_report_mark(EngineRun& run);
bool io_reported_since_mark(const EngineRun& run, const std::string& path);
// Remembers a failed write that the command reported in a message of its
// own (a file it could not create or open), for exit status 2.
void io_note_failed_write(EngineRun& run);
// True once a write failure was reported in this run.
bool io_write_failed(const EngineRun& run);
// Test support: forgets reported failures.
void io_write_failed_clear(EngineRun& run);
