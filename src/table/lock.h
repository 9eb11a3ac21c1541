// Advisory locks on table files, for the length of a command: writers hold
// an exclusive lock, readers a shared one. Open-file-description locks
// (F_OFD_SETLK) where the kernel has them, else process locks (F_SETLK).
// They keep quiltab runs (and other programs that lock) from mixing their
// writes; they do not stop a program that takes no lock.
#pragma once

struct Table;

// How long a lock is waited for before the command gives up, in
// milliseconds.
extern int lock_wait_ms;

// Takes a lock on an open file (exclusive or shared), waiting up to
// lock_wait_ms. 1 when held; 1 also when the file system has no locks
// (ENOLCK, EOPNOTSUPP). 0 (errno EAGAIN) when another holder kept it for the
// whole wait, or 0 with the system's errno.
int lock_file(int fd, int exclusive);
// Gives the lock up.
void lock_file_release(int fd);

// Locks the table for one command, then makes sure that the table's name
// still names the open file (another run may have replaced it: then the new
// file is opened in its place) and brings the header image up to date with
// the file (records appended or cut by another run). 1 when locked; 0 (errno
// set, the lock given up) when the lock or the file cannot be had.
int table_lock(Table* t, int exclusive);
// Before a table is opened: when a run was killed in the middle of
// exchanging the table and its memo file (a commit record is left), the
// exchange is finished under the table's lock.
void table_finish_interrupted_rewrite(const char* path);
void table_unlock(Table* t);
