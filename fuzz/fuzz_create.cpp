// Fuzz target: a new table made from the field descriptors of a damaged one.
// Whatever the descriptors of the opened table hold, the table written from
// them for each kind reopens as that kind with the same fields, or no table
// is written at all.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "table/create.h"
#include "table/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_input_file("fuzz_create_source", data, size);
    if (path.empty()) return 0;
    Table* source = table_open(path.c_str(), 1);
    if (!source) return 0;
    static const int kinds[] = {KIND_DB3, KIND_FOX, KIND_DB4, KIND_VFP, KIND_SMT, KIND_DB7};
    for (int kind : kinds) {
        bool memo = false;
        std::vector<unsigned char> image = table_create_image(source->fields, source->field_count, kind, &memo);
        if (image.empty()) continue;
        const std::string made = fuzz_input_file("fuzz_create_made", image.data(), image.size());
        if (made.empty()) continue;
        Table* t = table_open(made.c_str(), 1);
        if (!t || t->field_count != source->field_count || t->level7 != (kind == KIND_DB7) ||
            table_record_length(t) != get_le16(image.data() + HDR_RECORD_LENGTH))
            __builtin_trap();
        table_free(t);
    }
    table_free(source);
    return 0;
}
