// Any condition text tested against one fixed record, under the switches
// chosen by the first input byte, and the same text applied to the record as
// a list of field assignments: no crash, no hang, nothing out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/options.h"
#include "commands/assign.h"
#include "expr/cond.h"
#include "table/table.h"

namespace {

Table* fixture() {
    static Table* t = nullptr;
    if (t) return t;
    t = new Table();
    table_init(t);
    struct {
        const char* name;
        char type;
        uint16_t length;
        const char* value;
    } fields[] = {
        {"NAME", 'C', 10, "Maple, (A)"}, {"AMOUNT", 'N', 8 | (2 << 8), "  150.25"}, {"PAID", 'L', 1, "T"},
        {"BIRTH", 'D', 8, "19900315"},  {"PRICE", 'F', 10 | (3 << 8), "          "}, {"NOTE", 'M', 10, "        12"},
        {"COUNT", 'I', 4, "\x05\0\0\0"}, {"STAMP", 'T', 14, "20010203040506"},       {"X", 'C', 3, "=<\""},
    };
    t->record_buffer.assign(RECORD_BUFFER_SIZE, ' ');
    t->field_text.assign(FIELD_TEXT_SIZE, 0);
    uint16_t offset = 1;
    for (const auto& f : fields) {
        FieldDesc& d = t->fields[t->field_count++];
        field_desc_set(&d, f.name, f.type, f.length);
        d.offset = offset;
        std::memcpy(t->record_buffer.data() + offset, f.value, d.length);
        offset = static_cast<uint16_t>(offset + d.length);
    }
    table_set_record_length(t, offset);
    t->record_buffer[0] = '*';
    t->read_only = 1;  // assignments to the memo field append nothing anywhere
    current_table = t;
    std::freopen("/dev/null", "w", stdout);  // "Invalid field" and "Error in" lines
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Table* t = fixture();
    uint8_t flags = data[0];
    t->settings.case_insensitive = flags & 1;
    t->settings.is_ansi = (flags >> 1) & 1;
    t->settings.skip_deleted = (flags >> 2) & 1;
    t->settings.trim_mode = (flags >> 3) & 3;
    t->settings.date_mode = (flags >> 5) & 3;
    bool no_quotes = flags >> 7;
    run_options.condition_quotes[0] = no_quotes ? 0 : '"';
    run_options.condition_quotes[1] = no_quotes ? 0 : '\'';
    std::string condition(reinterpret_cast<const char*>(data) + 1, size - 1);
    cond_test_record(t, condition.c_str());
    std::string out;
    cond_expand_fields(t, condition, out);
    std::vector<unsigned char> record = t->record_buffer;
    run_options.field_assignments = condition;
    edit_apply_assignments(t);
    t->record_buffer.swap(record);
    return 0;
}
