// Replacing a file whole: the new content is written under a fresh
// temporary name beside the file, flushed to disk, and then renamed over the
// file, so that at every moment the file's name holds either the old content
// or the complete new one. Every step goes through the io seam.
#pragma once

#include <string>
#include <vector>

struct FileRewrite {
    std::string path;       // the file being replaced
    std::string temp_path;  // new content goes here until commit (a fresh name in path's directory)
    int fd = -1;            // open read-write on temp_path after rewrite_begin
    // After a commit: how many other names (hard links) the replaced file
    // had; they keep the old content, as the new file is a new one.
    int other_links = 0;
};

// Every temporary name quiltab makes beside a file F is F + "." + six
// letters or digits + ".tmp" (repeated when F is itself such a name):
// the form that recovery and the clearing of stale temporaries accept.

// Creates a fresh temporary file beside `path` (O_CREAT|O_EXCL|O_NOFOLLOW,
// the mode of `path` when it exists, else 0666 & ~umask), open in rw->fd.
// The owner and group of `path` are kept where the system allows it.
// The new file is locked (exclusive) for as long as rw->fd is open.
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
// The record is written under a fresh name and renamed over the record's
// name, so that an empty or foreign file left there does not stop the
// exchange; a directory there does (errno EISDIR).
//
// Whether something lies at the commit record's name of the file at `path`.
int rewrite_pending(const std::string& path);
// That name (beside the file a link leads to).
std::string rewrite_record_path(const std::string& path);

// The names a commit record gives: the first file (the memo file) and the
// second (the table), each with the temporary that replaces it.
struct CommitRecord {
    std::string first_temp, first, second_temp, second;
};
enum : int {
    RECOVER_OTHER_USER = -3,  // an exchange of this table left by another user (see *why); left alone
    RECOVER_FAILED = -2,   // a rename failed (errno set); the record stays
    RECOVER_REFUSED = -1,  // not a record to act on (see *why); left alone
    RECOVER_NOTHING = 0,   // no record
    RECOVER_DONE = 1,      // the exchange is finished and the record gone
};
// Reads the commit record beside the table at `path` (a link leads to the
// table it names): RECOVER_DONE with *r filled when it is a regular file
// (not a link) of the form rewrite_commit_pair writes whose second file is
// this table and whose first lies beside it; RECOVER_REFUSED with *why
// otherwise; RECOVER_NOTHING when there is none.
int rewrite_read_record(const std::string& path, CommitRecord* r, std::string* why);
// Finishes the exchange that the record names, when its first file is
// exactly `memo_path` (the memo file of the table that the exchange leaves,
// a link leading to the file it names) and each temporary that is left is a
// regular file of a single name, in the temporary form of its file, made by
// the user who wrote the record; a new memo file still to come never
// replaces an existing file other than `current_memo_path` (the memo file of
// the table now in place). The new table is locked, every new file still
// under its temporary name takes its place, then the record goes. The
// caller holds the table's lock, on the file that the table's name names.
// Returns one of the RECOVER_ values (*why set for RECOVER_REFUSED and
// RECOVER_OTHER_USER).
int rewrite_recover_record(const std::string& path, const CommitRecord& r, const std::string& memo_path,
                           const std::string& current_memo_path, std::string* why);
// Both steps; for a table whose memo file is `memo_path`.
int rewrite_recover(const std::string& path, const std::string& memo_path, std::string* why = nullptr);

// Removes the temporaries that killed runs left beside the files `names`
// (regular files of the user in the temporary form of one of those names,
// that no run holds locked; a temporary that is another name of one of
// `names` is only a name and goes too), except those in `keep`. The caller
// holds the table's exclusive lock.
void rewrite_clear_stale(const std::vector<std::string>& names, const std::vector<std::string>& keep);
// The temporaries that the record at the commit record's name of `path`
// names, whatever its state (for rewrite_clear_stale's `keep`).
std::vector<std::string> rewrite_record_names(const std::string& path);
// Whether `name` is a temporary name of the form made beside `target`.
bool rewrite_is_temporary_of(const std::string& name, const std::string& target);
// A second descriptor of the new file, sharing rw->fd's open file
// description and so its lock (the one a table keeps once the new file is
// in place); -1 (errno set) on failure.
int rewrite_descriptor(const FileRewrite* rw);
// Closes and removes the temporary file (a rewrite given up).
void rewrite_abort(FileRewrite* rw);

// Creates a new file at a fresh name beside `near_path` (same rules as the
// temporary of rewrite_begin, mode `mode` & ~umask) and returns its
// descriptor, or -1 (errno set); the name is stored in *made.
int rewrite_create_fresh(const std::string& near_path, const char* tag, int mode, std::string* made);
// Gives the file at `path` a second name at a fresh temporary name beside
// it (a flushed copy where the file system has no hard links); 1 on success
// with the name in *made, 0 (errno set) on failure.
int rewrite_link_fresh(const std::string& path, std::string* made);
// The directory part of a path ("." for a bare name).
std::string rewrite_directory_of(const std::string& path);
// fsyncs a directory; 1 on success. A file system that cannot sync a
// directory (EINVAL) counts as success.
int rewrite_sync_directory(const std::string& directory);
