// Fuzz target: the record output writer on any table. The input is the table
// file, optionally followed by a memo file: when the input holds the marker
// "MEMO>" the bytes after it become the memo file (under every memo file
// name). Its last two bytes also pick the output switches. Every record is
// written in every format to /dev/null (and into a SQLite database), so that hostile field and memo bytes
// meet each format's rendering and escaping; the JSON Lines output is read
// back: every line one object, valid UTF-8, no raw control character.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "commands/output.h"
#include "commands/session.h"
#include "fuzz_files.h"
#include "table/table.h"

namespace {

const char* const FILES[] = {"/t.dbf", "/t.dbt", "/t.fpt", "/t.smt", "/x.jsonl", "/x.sqlite"};

// The private directory of the target's files.
const std::string& work_dir() {
    const std::string& dir = fuzz_work_dir("fuzz_output", FILES);
    return dir;
}



// Lines of "{...}\n" in valid UTF-8 without raw control characters.
void check_json_lines(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t end = s.find('\n', i);
        if (end == std::string_view::npos || end == i || s[i] != '{' || s[end - 1] != '}') std::abort();
        for (size_t k = i; k < end;) {
            unsigned char c = static_cast<unsigned char>(s[k]);
            if (c < 0x20) std::abort();
            size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0 || k + n > end) std::abort();
            for (size_t m = 1; m < n; ++m)
                if ((static_cast<unsigned char>(s[k + m]) & 0xC0) != 0x80) std::abort();
            k += n;
        }
        i = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view table, memo;
    fuzz_split_memo(data, size, table, memo);
    const std::string path = work_dir() + FILES[0];
    fuzz_put(path, table);
    for (const char* f : FILES) if (f != FILES[0]) fuzz_put(work_dir() + f, memo);

    Table* t = table_open(path.c_str(), 1);
    if (!t) return 0;
    // Record counts beyond the file are repaired at open; keep runs short.
    if (table_record_count(t) > 256) table_set_record_count(t, 256);
    unsigned pick = size ? data[size - 1] : 0;
    unsigned more = size > 1 ? data[size - 2] : 0;
    Session s;
    s.table = t;
    s.options.show_delete_flag = pick & 1;
    s.options.show_name = (pick >> 1) & 1;
    s.options.show_header = (pick >> 2) & 1;
    s.options.memo_as_text = (pick >> 3) & 1;
    s.options.escape_char = (pick >> 4) & 1 ? '\\' : 0;
    s.options.output_codepage = (pick >> 5) % 3;
    t->settings.layout_fields = (pick >> 7) & 1;
    s.options.utf8 = more & 1;
    s.options.nulls = (more >> 1) & 1;
    s.options.csv_header = (more >> 2) & 1;
    s.options.exact = (more >> 5) & 1;
    if ((more >> 3) & 1) t->settings.date_mode = 4;  // DATE:iso
    t->settings.codepage = (more >> 4) & 1 ? 866 : 0;
    static const OutputFormat formats[] = {OUTPUT_TXT, OUTPUT_SQL, OUTPUT_PRG, OUTPUT_HTM, OUTPUT_CSV, OUTPUT_PGSQL};
    for (OutputFormat f : formats) {
        s.output.target = {f, "/dev/null", false};
        cmd_select(s, "*");
    }
    const std::string json = work_dir() + "/x.jsonl";
    fuzz_put(json, "");
    s.output.target = {OUTPUT_JSONL, json, false};
    cmd_select(s, "*");
    check_json_lines(fuzz_get(json));
    // A database of its own each time.
    const std::string db = work_dir() + "/x.sqlite";
    unlink(db.c_str());
    s.output.target = {OUTPUT_SQLITE, db, false};
    cmd_select(s, "*");
    s.table = nullptr;
    table_free(t);
    return 0;
}
