#include "text/codepage.h"

#include <cstring>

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

void codepage_oem_to_ansi(const Table* t, unsigned char* text, size_t length) {
    if (t && t->settings.codepage_maps.pair)
        for (size_t i = 0; i < length; ++i) text[i] = t->settings.codepage_maps.oem_to_ansi[text[i]];
    else
        convert(OEM_TO_ANSI_TABLE, text, length);
}

void codepage_ansi_to_oem(const Table* t, unsigned char* text, size_t length) {
    if (t && t->settings.codepage_maps.pair)
        for (size_t i = 0; i < length; ++i) text[i] = t->settings.codepage_maps.ansi_to_oem[text[i]];
    else
        convert(ANSI_TO_OEM_TABLE, text, length);
}

void codepage_builtin_upper(unsigned char* text) {
    for (; *text; ++text) {
        unsigned char c = *text;
        if ((c >= 'a' && c <= 'z') || (c >= 0xA0 && c <= 0xAF))
            *text = static_cast<unsigned char>(c - 0x20);
        else if (c >= 0xE0 && c <= 0xEF)
            *text = static_cast<unsigned char>(c - 0x50);
    }
}

void codepage_upper(const Table* t, unsigned char* text) {
    if (!t->settings.case_insensitive) return;
    if (t->settings.codepage_maps.upper) {
        const unsigned char* map = t->settings.codepage_maps.upper_case;
        for (; *text; ++text) *text = map[*text];
    } else {
        codepage_builtin_upper(text);
    }
}

namespace {

constexpr size_t LIST_MAX = 255;

// The byte-for-byte map of a pair of lists: each byte of `from` (its first
// occurrence) to the byte at the same position of `to`; where `to` is
// shorter, to "." for a code-page pair and unchanged for the upper-case
// lists (which also take a-z to A-Z). Every other byte maps to itself.
void list_map(unsigned char (&map)[256], const std::string& from, const std::string& to, bool upper) {
    for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
    bool seen[256] = {};
    for (size_t k = 0; k < from.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(from[k]);
        if (seen[c]) continue;
        seen[c] = true;
        if (k < to.size())
            map[c] = static_cast<unsigned char>(to[k]);
        else if (!upper)
            map[c] = '.';
    }
    if (upper)
        for (int c = 'a'; c <= 'z'; ++c) map[c] = static_cast<unsigned char>(c - 32);
    // A zero byte is never a listed character: it stays, so that a
    // conversion and its reverse give back every byte of a memo text.
    map[0] = 0;
}

}  // namespace

void codepage_store_chars(const char* value, std::optional<std::string>& list) {
    if (list || !value) return;
    // Longer values are cut to the first 255 characters.
    list = std::string(value, strnlen(value, LIST_MAX));
}

void codepage_install_lists(Table* t, const std::optional<std::string>& table_oem,
                            const std::optional<std::string>& table_ansi, const std::optional<std::string>& normal,
                            const std::optional<std::string>& upper) {
    if (!t) return;
    CodepageMaps& m = t->settings.codepage_maps;
    if (table_oem && table_ansi) {
        list_map(m.oem_to_ansi, *table_oem, *table_ansi, false);
        list_map(m.ansi_to_oem, *table_ansi, *table_oem, false);
        m.pair = true;
    }
    if (normal && upper) {
        list_map(m.upper_case, *normal, *upper, true);
        m.upper = true;
    }
}
