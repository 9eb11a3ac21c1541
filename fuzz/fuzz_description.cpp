// Fuzz target: reading a structure description (pieces of at most 259
// characters, separators, CR LF line ends, 8-bit numbers) and building the
// field list and header image that CREATE would write, without writing it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/structure.h"
#include "fuzz_input.h"
#include "table/create.h"
#include "table/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_input_file("fuzz_description", data, size);
    if (path.empty()) return 0;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    std::vector<FieldDesc> entries;
    const int complete = structure_parse_description(f, entries);
    std::fclose(f);
    if (entries.size() > DESCRIPTION_ENTRIES_MAX) __builtin_trap();
    if (!complete) return 0;
    for (const FieldDesc& e : entries)
        if (!e.name[0] || e.name[DESCRIPTION_NAME_MAX] != '\0') __builtin_trap();
    const std::vector<FieldDesc> fields = structure_new_fields(nullptr, entries);
    for (const FieldDesc& e : fields)
        if (e.name[0] == '-') __builtin_trap();
    bool needs_memo = false;
    const std::vector<unsigned char> image =
        table_create_image(fields.data(), static_cast<int>(fields.size()), KIND_FOX, &needs_memo);
    if (!image.empty() && image.size() < 33) __builtin_trap();
    return 0;
}
