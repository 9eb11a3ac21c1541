// Any condition text tested against one fixed record, under the switches
// chosen by the first input byte, and the same text applied to the record as
// a list of field assignments: no crash, no hang, nothing out of bounds. The
// text as an arithmetic value must also give through its compiled form what
// expanding the fields and evaluating gives, with the record as it is and
// with the text's first bytes as the stored AMOUNT and PRICE.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/assign.h"
#include "expr/cond.h"
#include "expr/expr.h"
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
    std::freopen("/dev/null", "w", stdout);  // "Invalid field" and "Error in" lines
    return t;
}

// The compiled value against the expansion and the evaluator.
void compare_paths(Table* t, const std::string& value) {
    static CondText text;
    static std::string scratch, expanded;
    cond_prepare_text(t, value, text);
    double fast;
    int fast_ok;
    if (!cond_evaluate_prepared(t, text, scratch, &fast, &fast_ok)) return;
    cond_expand_prepared(t, text, expanded);
    int ok;
    double slow = expr_evaluate_n(expanded.data(), expanded.size(), &ok);
    if (ok != fast_ok) std::abort();
    if (ok && !(std::isnan(fast) && std::isnan(slow)) && std::memcmp(&fast, &slow, sizeof fast) != 0) std::abort();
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
    t->settings.condition_quotes[0] = no_quotes ? 0 : '"';
    t->settings.condition_quotes[1] = no_quotes ? 0 : '\'';
    std::string condition(reinterpret_cast<const char*>(data) + 1, size - 1);
    cond_test_record(t, condition.c_str());
    std::string out;
    cond_expand_fields(t, condition, out);
    std::vector<unsigned char> record = t->record_buffer;
    Session session;
    edit_apply_assignments(session, t, condition);
    t->record_buffer.swap(record);
    compare_paths(t, condition);
    if (condition.size() >= 18) {
        std::vector<unsigned char> saved = t->record_buffer;
        const FieldDesc& amount = t->fields[1];
        const FieldDesc& price = t->fields[4];
        std::memcpy(t->record_buffer.data() + amount.offset, condition.data(), amount.length);
        std::memcpy(t->record_buffer.data() + price.offset, condition.data() + amount.length, price.length);
        compare_paths(t, condition);
        t->record_buffer.swap(saved);
    }
    return 0;
}
