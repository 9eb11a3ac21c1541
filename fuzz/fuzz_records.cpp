// Fuzz target: record access and field values on a table file as found:
// every field of the first records rendered in each date mode, read as a
// number and broken down as a date; values stored into each field; then
// delete, append, pack and truncate on the file. The input is the table
// file, put in an in-memory file that the engine opens by path.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_input.h"
#include "table/field.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_input_file("fuzz_records", data, size);
    if (path.empty()) return 0;

    Table* t = table_open(path.c_str(), 0);
    if (!t) return 0;
    static const char* const texts[] = {"31.12.2008 23:59:59", "2008-12-31", "yes", "", "-1.5e300", "99999999999"};
    static const double numbers[] = {3.14159, -2147483649.0, 1e300, -0.5, 0};
    const uint32_t records = table_record_count(t) < 16 ? table_record_count(t) : 16;
    for (uint32_t r = 0; r < records; ++r) {
        if (!view_read(t, r)) continue;
        for (int i = 0; i < t->field_count; ++i) {
            for (int mode = 0; mode < 4; ++mode) {
                t->settings.date_mode = mode;
                t->settings.trim_mode = mode;
                (void)field_get_text(t, i);
            }
            (void)field_get_number(t, i);
            (void)date_is_valid(date_breakdown(t, i));
            (void)field_is_numeric(t, i);
            if (field_is_memo(t, i)) continue;  // memo files are fuzzed on their own
            field_set(t, i, texts[(r + i) % 6], numbers[(r + i) % 5]);
            (void)field_get_text(t, i);
            field_blank(t, i);
        }
        view_write(t, r);
    }
    view_delete(t, 0);
    view_recall(t, 1);
    record_blank(t);
    record_append(t, 0);
    record_append_copies(t, 0, 3);
    view_delete(t, 0);
    if (table_record_count(t)) view_flag_range(t, 0, table_record_count(t) - 1, 1);
    view_flag_range(t, 1, 2, 0);
    record_pack(t);
    record_truncate(t, 1);
    table_free(t);
    return 0;
}
