// Any field text through the code-page maps, single-byte, double-byte
// (iconv-filled) and UTF-8, plain and for JSON strings: the result is always
// valid UTF-8, and inside a JSON string no quote or control byte stands bare.
// The first byte picks the code page and the form, the other bytes are the
// text; the same text read as the name in a .cpg file gives a number or 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/multibyte.h"
#include "text/utf8.h"

namespace {

constexpr int PAGES[] = {437, 866, 1252, 932, 936, 949, 950, 65001, 28591, 20866};

// Whether s is well-formed UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            unsigned b = static_cast<unsigned char>(s[i + k]);
            unsigned lo = 0x80, hi = 0xBF;
            if (k == 1 && c == 0xE0) lo = 0xA0;
            if (k == 1 && c == 0xED) hi = 0x9F;
            if (k == 1 && c == 0xF0) lo = 0x90;
            if (k == 1 && c == 0xF4) hi = 0x8F;
            if (b < lo || b > hi) return false;
        }
        i += n;
    }
    return true;
}

// Inside a JSON string: every quote and backslash escaped, no control byte.
bool json_clean(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"') return false;
        if (c == '\\') {
            if (++i == s.size()) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int page = PAGES[(data[0] >> 1) % std::size(PAGES)];
    const bool json = data[0] & 1;
    if (!codepage_known(page)) return 0;
    const ByteMap& map = json ? json_map(page) : utf8_map(page);
    std::string out;
    bytemap_append(map, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), out);
    if (!valid_utf8(out)) __builtin_trap();
    if (json && !json_clean(out)) __builtin_trap();
    const int named = codepage_from_name(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (named < 0 || named > 99999) __builtin_trap();
    return 0;
}
