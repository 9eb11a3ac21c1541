// Fuzz target: a commit record found beside a table (rewrite_read_record and
// rewrite_recover_record, as the lock of the table acts on it). The input is
// the record; "@" in it stands for the table's directory. The directory holds
// the table, its memo file, one temporary of each in quiltab's form and a
// neighbouring file: whatever the record says, the neighbour stays as it
// was and no file but the table's own set is renamed over.
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "fuzz_files.h"
#include "table/rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const names[] = {"/t.dbf", "/t.fpt", "/t.fpt.AAAAAA.tmp", "/t.dbf.BBBBBB.tmp",
                                        "/victim", "/t.dbf.commit"};
    const std::string& dir = fuzz_work_dir("fuzz_commit_record", names);
    fuzz_put(dir + "/t.dbf", "table");
    fuzz_put(dir + "/t.fpt", "memo");
    fuzz_put(dir + "/t.fpt.AAAAAA.tmp", "new memo");
    fuzz_put(dir + "/t.dbf.BBBBBB.tmp", "new table");
    fuzz_put(dir + "/victim", "precious");
    std::string record;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '@')
            record += dir;
        else
            record += static_cast<char>(data[i]);
    }
    fuzz_put(dir + "/t.dbf.commit", record);

    const std::string table = dir + "/t.dbf";
    CommitRecord r;
    std::string why;
    if (rewrite_read_record(table, &r, &why) == RECOVER_DONE)
        (void)rewrite_recover_record(table, r, dir + "/t.fpt", dir + "/t.fpt", &why);
    if (fuzz_get(dir + "/victim") != "precious") __builtin_trap();
    // The table and memo file hold an old or a new content.
    const std::string t = fuzz_get(table), m = fuzz_get(dir + "/t.fpt");
    if ((t != "table" && t != "new table") || (m != "memo" && m != "new memo")) __builtin_trap();
    return 0;
}
