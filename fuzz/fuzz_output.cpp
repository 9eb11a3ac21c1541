// Fuzz target: the record output writer on any table. The input is the table
// file; its first byte also picks the output switches. Every record is
// written in every format to /dev/null, so that hostile field bytes meet each
// format's rendering and escaping.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "cli/options.h"
#include "report/output.h"
#include "table/table.h"

namespace {

int memory_file() {
    static int fd = memfd_create("fuzz_output", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memory_file();
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    Table* t = table_open(path.c_str(), 1);
    if (!t) return 0;
    // Record counts beyond the file are repaired at open; keep runs short.
    if (table_record_count(t) > 256) table_set_record_count(t, 256);
    unsigned pick = size ? data[size - 1] : 0;
    RunOptions saved = run_options;
    current_table = t;
    run_options.show_delete_flag = pick & 1;
    run_options.show_name = (pick >> 1) & 1;
    run_options.show_header = (pick >> 2) & 1;
    run_options.memo_as_text = (pick >> 3) & 1;
    run_options.escape_char = (pick >> 4) & 1 ? '\\' : 0;
    run_options.output_codepage = (pick >> 5) % 3;
    t->settings.layout_fields = (pick >> 7) & 1;
    static const OutputFormat formats[] = {OUTPUT_TXT, OUTPUT_SQL, OUTPUT_PRG, OUTPUT_HTM, OUTPUT_CSV};
    for (OutputFormat f : formats) {
        output_format = f;
        output_path = "/dev/null";
        output_select("*");
    }
    output_format = OUTPUT_SCREEN;
    output_path.clear();
    run_options = saved;
    current_table = nullptr;
    table_free(t);
    return 0;
}
