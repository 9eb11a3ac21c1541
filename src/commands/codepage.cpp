#include "commands/codepage.h"

#include "cli/options.h"
#include "table/table.h"

namespace {

// One range of the upper half moved to another place.
struct Rotation {
    int from, to, count;
};

constexpr std::array<unsigned char, 256> make_table(const Rotation (&ranges)[4]) {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
    for (const Rotation& r : ranges)
        for (int i = 0; i < r.count; ++i) t[r.from + i] = static_cast<unsigned char>(r.to + i);
    return t;
}

constexpr Rotation OEM_TO_ANSI_RANGES[4] = {{0x80, 0xC0, 48}, {0xB0, 0x80, 48}, {0xE0, 0xF0, 16}, {0xF0, 0xB0, 16}};
constexpr Rotation ANSI_TO_OEM_RANGES[4] = {{0x80, 0xB0, 48}, {0xB0, 0xF0, 16}, {0xC0, 0x80, 48}, {0xF0, 0xE0, 16}};

void convert(const std::array<unsigned char, 256>& table, unsigned char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) text[i] = table[text[i]];
}

}  // namespace

constexpr std::array<unsigned char, 256> OEM_TO_ANSI_TABLE = make_table(OEM_TO_ANSI_RANGES);
constexpr std::array<unsigned char, 256> ANSI_TO_OEM_TABLE = make_table(ANSI_TO_OEM_RANGES);

namespace {
constexpr bool inverse_of_each_other() {
    for (int i = 0; i < 256; ++i)
        if (ANSI_TO_OEM_TABLE[OEM_TO_ANSI_TABLE[i]] != i || OEM_TO_ANSI_TABLE[ANSI_TO_OEM_TABLE[i]] != i) return false;
    return true;
}
static_assert(inverse_of_each_other(), "the built-in code-page tables are inverses of each other");
}  // namespace

void codepage_oem_to_ansi(unsigned char* text, size_t length) {
    if (current_table && current_table->settings.oem_to_ansi_hook)
        current_table->settings.oem_to_ansi_hook(text, text, length);
    else
        convert(OEM_TO_ANSI_TABLE, text, length);
}

void codepage_ansi_to_oem(unsigned char* text, size_t length) {
    if (current_table && current_table->settings.ansi_to_oem_hook)
        current_table->settings.ansi_to_oem_hook(text, text, length);
    else
        convert(ANSI_TO_OEM_TABLE, text, length);
}

void codepage_builtin_upper(unsigned char* text) {
    for (; *text; ++text) {
        unsigned char c = *text;
        if (c >= 'a' && c <= 'z')
            *text = static_cast<unsigned char>(c - 32);
        else if (c >= 0xA0 && c <= 0xAF)
            *text = static_cast<unsigned char>(c - 0x20);
        else if (c >= 0xE0 && c <= 0xEF)
            *text = static_cast<unsigned char>(c - 0x50);
    }
}

void codepage_upper(Table* t, unsigned char* text) {
    if (!t->settings.case_insensitive) return;
    if (t->settings.upper_case_hook)
        t->settings.upper_case_hook(text);
    else
        codepage_builtin_upper(text);
}

// Stubs until the character lists and the table rewrite are built.
void codepage_store_chars(const char* value, std::optional<std::string>& list) {
    if (!list) list = value;
}
void codepage_install_hooks(Table*) {}
void codepage_rewrite_table(int) {}
