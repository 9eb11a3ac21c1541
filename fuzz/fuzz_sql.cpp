// Any text as SQL statements on a fixed small table, through the column
// list, the computed columns, WHERE, ORDER BY and the output of "!": no
// crash, no hang, nothing out of bounds. The input is one statement, or two
// separated by a zero byte (the second sees what the first left: aliases,
// field map, view); the first byte chooses the switches.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/session.h"
#include "commands/sql.h"
#include "expr/sql.h"
#include "fuzz_input.h"
#include "table/field.h"
#include "table/record.h"
#include "table/table.h"
#include "view/columns.h"
#include "view/view.h"

namespace {

// A dBase III table: NAME C(10), AMOUNT N(8,2), PAID L, BIRTH D, four records.
std::string table_image() {
    struct Field {
        const char* name;
        char type;
        unsigned char length, decimals;
    } fields[] = {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"PAID", 'L', 1, 0}, {"BIRTH", 'D', 8, 0}};
    const char* records[] = {" Maple, (A)  150.25T19900315", " o'Neil \"x\"   -3.00F20001231",
                             "*             0.00 20240229", "            1e3    Y        "};
    const int header_length = 32 + 32 * 4 + 1, record_length = 1 + 10 + 8 + 1 + 8;
    std::string f(32, '\0');
    f[0] = 0x03;
    f[1] = 124;
    f[2] = 1;
    f[3] = 2;
    f[4] = 4;
    f[8] = static_cast<char>(header_length & 0xFF);
    f[9] = static_cast<char>(header_length >> 8);
    f[10] = static_cast<char>(record_length);
    for (const Field& d : fields) {
        std::string desc(32, '\0');
        std::memcpy(desc.data(), d.name, std::strlen(d.name));
        desc[11] = d.type;
        desc[16] = static_cast<char>(d.length);
        desc[17] = static_cast<char>(d.decimals);
        f += desc;
    }
    f += '\r';
    for (const char* r : records) f += r;
    f += '\x1A';
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string image = table_image();
    static const std::string path = fuzz_input_file("fuzz_sql_table", image.data(), image.size());
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (path.empty()) return 0;
    Table* t = table_open(path.c_str(), 1);
    if (!t) return 0;
    Session s;
    s.table = t;
    uint8_t flags = data[0];
    s.options.show_header = flags & 1;
    s.options.show_delete_flag = (flags >> 1) & 1;
    t->settings.layout_fields = (flags >> 2) & 1;
    t->settings.case_insensitive = (flags >> 3) & 1;
    t->settings.date_mode = (flags >> 4) & 3;
    t->settings.skip_deleted = (flags >> 6) & 1;
    bool no_quotes = flags >> 7;
    t->settings.condition_quotes[0] = no_quotes ? 0 : '"';
    t->settings.condition_quotes[1] = no_quotes ? 0 : '\'';

    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t cut = input.find('\0');
    cmd_sql(s, input.substr(0, cut).c_str());
    if (cut != std::string::npos) cmd_sql(s, input.c_str() + cut + 1);
    // Every column the statements left, as text and as a number.
    for (uint32_t r = 0; r < view_count(t); ++r) {
        view_read(t, r);
        for (int i = 0; i < column_count(t) && i < MAX_FIELDS; ++i) {
            column_text(t, t->field_map[i]);
            column_number(t, t->field_map[i]);
        }
    }
    s.table = nullptr;
    table_free(t);
    return 0;
}
