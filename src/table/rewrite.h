// Replacing a file whole: the new content is written under a fresh
// temporary name beside the file, flushed to disk, and then renamed over the
// file, so that at every moment the file's name holds either the old content
// or the complete new one. Every step goes through the io seam.
#pragma once

#include <string>

struct FileRewrite {
    std::string path;       // the file being replaced
    std::string temp_path;  // new content goes here until commit (a fresh name in path's directory)
    int fd = -1;            // open read-write on temp_path after rewrite_begin
};

// Creates a fresh temporary file beside `path` (O_CREAT|O_EXCL|O_NOFOLLOW,
// the mode of `path` when it exists, else 0666 & ~umask), open in rw->fd.
// The owner and group of `path` are kept where the system allows it.
// 1 on success, 0 (errno set) on failure.
int rewrite_begin(FileRewrite* rw, const std::string& path);
// fsyncs and closes the new file; when backup_path is not empty the old file
// is kept under backup_path (the old file stays at `path` until the new one
// replaces it); renames temp_path over path and fsyncs the directory.
// 1 on success; 0 (errno set) on failure, and then `path` still holds the old
// file and the temporary is removed.
int rewrite_commit(FileRewrite* rw, const std::string& backup_path);
// fsyncs the new file now (rewrite_commit then has little left to flush).
// A command that replaces two files (a table and its memo file) flushes
// both before it commits the first, so that the renames follow each other
// with nothing in between. 1 on success, 0 (errno set) on failure.
int rewrite_flush(FileRewrite* rw);
// Replaces two files that belong together (a memo file, then its table) so
// that no run killed part way can leave one new file beside the other old
// one for good: both are flushed, the backups kept, then a commit record
// (second->path + ".commit") names the two renames before they are made and
// goes once both are done. A run killed between them leaves the record, and
// the next open of the table finishes the exchange (rewrite_recover). 1 on
// success; 0 (errno set) on failure, with both old files in place (when the
// second rename fails, the first file's backup is renamed back, or the first
// file removed when it is new; otherwise the record stays for
// rewrite_recover).
int rewrite_commit_pair(FileRewrite* first, const std::string& first_backup, FileRewrite* second,
                        const std::string& second_backup);
// Whether a commit record for the file at `path` waits to be finished.
int rewrite_pending(const std::string& path);
// Finishes the exchange that a commit record names: every new file still
// under its temporary name takes its place, then the record goes. Acts only
// on a record of the form rewrite_commit_pair writes, for files beside
// `path`. The caller holds the table's lock. 1 when an exchange was finished.
int rewrite_recover(const std::string& path);
// Closes and removes the temporary file (a rewrite given up).
void rewrite_abort(FileRewrite* rw);

// Creates a new file at a fresh name beside `near_path` (same rules as the
// temporary of rewrite_begin, mode `mode` & ~umask) and returns its
// descriptor, or -1 (errno set); the name is stored in *made.
int rewrite_create_fresh(const std::string& near_path, const char* tag, int mode, std::string* made);
// The directory part of a path ("." for a bare name).
std::string rewrite_directory_of(const std::string& path);
// fsyncs a directory; 1 on success. A file system that cannot sync a
// directory (EINVAL) counts as success.
int rewrite_sync_directory(const std::string& directory);
