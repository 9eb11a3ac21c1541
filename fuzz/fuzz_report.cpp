// Fuzz target: the reports on any table. The input is the table file,
// optionally followed by a memo file after the marker "MEMO>" (written
// under every memo file name). STRUCT writes every form, SUM and AVG run
// over every field and over a list of names, and CMP compares the table
// with itself in every report, so that hostile descriptors, names and
// values meet the quoting and formatting of each report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz_files.h"
#include "commands/aggregate.h"
#include "commands/compare.h"
#include "commands/structexport.h"
#include "table/memo.h"
#include "table/table.h"

namespace {

const char* const FILES[] = {"/t.dbf", "/t.dbt", "/t.fpt", "/t.smt", "/s.txt", "/s.sql", "/s.prg", "/s.fox", "/s.dbf"};

// The private directory of the target's files.
const std::string& work_dir() {
    const std::string& dir = fuzz_work_dir("fuzz_report", FILES);
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // the reports themselves
    (void)quiet;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view table, memo;
    fuzz_split_memo(data, size, table, memo);
    const std::string& dir = work_dir();
    const std::string path = dir + FILES[0];
    fuzz_put(path, table);
    for (int i = 1; i < 4; ++i) fuzz_put(dir + FILES[i], memo);
    for (int i = 4; i < 9; ++i) std::remove((dir + FILES[i]).c_str());

    Table* t = table_open(path.c_str(), 1);
    if (!t) return 0;
    // Record counts beyond the file are repaired at open; keep runs short.
    if (table_record_count(t) > 256) table_set_record_count(t, 256);
    unsigned pick = size ? data[size - 1] : 0;
    Session s;
    RunOptions saved = s.options;
    s.table = t;
    s.options.show_header = pick & 1;
    s.options.sql2000 = (pick >> 1) & 1;
    s.options.escape_char = (pick >> 2) & 1 ? '\\' : 0;
    t->settings.layout_fields = (pick >> 3) & 1;

    cmd_struct(s, "");
    for (int i = 4; i < 9; ++i) cmd_struct(s, (":" + dir + FILES[i]).c_str());
    cmd_sum(s, "*");
    std::string names;
    for (int i = 0; i < t->field_count && i < 4; ++i) names += std::string(t->fields[i].name) + ";";
    cmd_avg(s, names.c_str());
    cmd_cmp(s, (":" + path).c_str());
    cmd_cmp(s, ":isc");
    memo_close(t);

    s.options = saved;
    s.table = nullptr;
    table_free(t);
    return 0;
}
