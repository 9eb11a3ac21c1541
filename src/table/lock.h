// Advisory locks on table files, for the length of a command: writers hold
// an exclusive lock, readers a shared one. Open-file-description locks
// (F_OFD_SETLK) where the kernel has them, else process locks (F_SETLK).
// They keep quiltab runs (and other programs that lock) from mixing their
// writes; they do not stop a program that takes no lock.
#pragma once

struct FileRewrite;
struct Table;

// How long a lock is waited for before the command gives up is the
// EngineRun's lock_wait_ms (ENGINE_LOCK_WAIT_MS for a table of no run); for a
// table, that is the whole wait of the run (every command's waits together).

// Takes a lock on an open file (exclusive or shared), waiting up to the
// lock wait of the run of `of` (a table the file goes with). 1 when held; 1 also when the file system has no locks
// (ENOLCK, EOPNOTSUPP). 0 (errno EAGAIN) when another holder kept it for the
// whole wait, or 0 with the system's errno.
int lock_file(const Table* of, int fd, int exclusive);
// Gives the lock up.
void lock_file_release(int fd);
// lock_file for a file that belongs to the table t (its memo file), within
// the wait that the run has left for the table.
int table_lock_file(Table* t, int fd, int exclusive);

// Locks the table for one command, on the file that the table's name names
// when the lock is held: a file replaced by another run while this one
// waited is left for the new one under the name, as often as that happens
// within the wait that the run has left for the table. Then a commit
// record left by a killed run is acted on (an exchange of this table and its
// own memo file is finished; anything else is left alone and mentioned
// once), an exclusive lock clears away the temporaries that killed runs
// left (once per run), and the header image is brought up to date with the
// file (records appended or cut by another run). 1 when locked; 0 (errno
// set, the lock given up) when the lock or the file cannot be had: EAGAIN
// when the wait ran out; another errno when the name no longer names a file
// that can be opened, a commit record could not be acted on, or the
// table's state cannot be read again.
int table_lock(Table* t, int exclusive);
// Before a table is opened: when a run was killed in the middle of
// exchanging the table and its memo file (a commit record is left), the
// exchange is finished under the table's lock (see table_lock).
void table_finish_interrupted_rewrite(Table* t, const char* path);
void table_unlock(Table* t);
// Hands what the run learnt of the table's files on to the table that
// replaces it.
void table_carry_run_state(const Table* from, Table* to);
// After a rewrite of one of t's files went in place: when the old file had
// other names (hard links), which keep the old content, that is said once.
void table_tell_broken_link(Table* t, const FileRewrite& rw);
