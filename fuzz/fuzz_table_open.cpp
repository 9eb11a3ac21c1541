// Fuzz target: opening a table file (header, level-7 detection, field
// descriptors, kind and memo file name), as the driver opens every table.
// The input is the table file; it is put in an in-memory file so that the
// engine opens it by path like any other table.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_input.h"
#include "table/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_input_file("fuzz_table_open", data, size);
    if (path.empty()) return 0;

    Table* t = new Table();
    table_init(t);
    t->dbf_fd = table_open_file(path.c_str());
    if (t->dbf_fd > 0 && table_read_header(t)) {
        t->name = path;
        if (table_read_fields(t)) {
            table_kind(t);
            // Everything the layout says must lie inside the record buffer:
            // each field within the record, the record within the buffer.
            const int record_length = table_record_length(t);
            if (record_length < 1 || record_length > RECORD_BUFFER_SIZE) __builtin_trap();
            for (int i = 0; i < t->field_count; ++i) {
                if (t->fields[i].offset < 1 || t->fields[i].offset + field_width(t, i) > record_length)
                    __builtin_trap();
                if (field_width(t, i) > 0) (void)field_raw_text(t, i);
                (void)field_type_name(t, i);
                (void)field_display_width(t, i);
            }
            (void)table_memo_block_size(t);
        }
    }
    table_free(t);

    // Companion names of the FoxPro database-container case and odd paths.
    static const char* const names[] = {"ORDERS.DBC", "dir.x/noext", "a/b.c.dbf", ".dbf", ""};
    for (const char* n : names) (void)table_companion_name(n, size ? data[0] % 9 : 0);
    return 0;
}
