#include "text/codepage.h"

#include <cstring>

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

namespace {

constexpr size_t LIST_MAX = 255;

// The byte-for-byte map of a pair of lists: each byte of `from` (its first
// occurrence) to the byte at the same position of `to`; where `to` is
// shorter, to "." for a code-page pair and unchanged for the upper-case
// lists (which also take a-z to A-Z). Every other byte maps to itself.
// Built again only when the lists differ from the last ones.
struct ListMap {
    bool upper = false;
    std::string from, to;
    std::array<unsigned char, 256> map{};
    bool built = false;
};

ListMap oem_to_ansi_map, ansi_to_oem_map;
ListMap upper_map = [] {
    ListMap m;
    m.upper = true;
    return m;
}();

const std::array<unsigned char, 256>& list_map(ListMap& m, const std::optional<std::string>& from,
                                               const std::optional<std::string>& to) {
    static const std::string none;
    const std::string& f = from ? *from : none;
    const std::string& t = to ? *to : none;
    if (m.built && m.from == f && m.to == t) return m.map;
    m.from = f;
    m.to = t;
    for (int i = 0; i < 256; ++i) m.map[i] = static_cast<unsigned char>(i);
    bool seen[256] = {};
    for (size_t k = 0; k < f.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(f[k]);
        if (seen[c]) continue;
        seen[c] = true;
        if (k < t.size())
            m.map[c] = static_cast<unsigned char>(t[k]);
        else if (!m.upper)
            m.map[c] = '.';
    }
    if (m.upper)
        for (int c = 'a'; c <= 'z'; ++c) m.map[c] = static_cast<unsigned char>(c - 32);
    // A zero byte is never a listed character: it stays, so that a
    // conversion and its reverse give back every byte of a memo text.
    m.map[0] = 0;
    m.built = true;
    return m.map;
}

void convert_into(const std::array<unsigned char, 256>& table, const unsigned char* src, unsigned char* dst,
                  size_t length) {
    for (size_t i = 0; i < length; ++i) dst[i] = table[src[i]];
}

}  // namespace

void codepage_pair_oem_to_ansi(const unsigned char* src, unsigned char* dst, size_t length) {
    convert_into(list_map(oem_to_ansi_map, run_options.table_oem_chars, run_options.table_ansi_chars), src, dst,
                 length);
}

void codepage_pair_ansi_to_oem(const unsigned char* src, unsigned char* dst, size_t length) {
    convert_into(list_map(ansi_to_oem_map, run_options.table_ansi_chars, run_options.table_oem_chars), src, dst,
                 length);
}

void codepage_pair_upper(unsigned char* text) {
    const std::array<unsigned char, 256>& map = list_map(upper_map, run_options.normal_chars, run_options.upper_chars);
    for (; *text; ++text) *text = map[*text];
}

void codepage_store_chars(const char* value, std::optional<std::string>& list) {
    if (list || !value) return;
    // Longer values are cut to the first 255 characters.
    list = std::string(value, strnlen(value, LIST_MAX));
}

void codepage_install_hooks(Table* t) {
    if (!t) return;
    if (run_options.table_oem_chars && run_options.table_ansi_chars) {
        t->settings.oem_to_ansi_hook = codepage_pair_oem_to_ansi;
        t->settings.ansi_to_oem_hook = codepage_pair_ansi_to_oem;
    }
    if (run_options.normal_chars && run_options.upper_chars) t->settings.upper_case_hook = codepage_pair_upper;
}
