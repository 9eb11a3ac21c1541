/*
 * Appends identifiers and COPY values to the caller's string after what it already holds; text
 * goes over in runs between the bytes a lookup table marks.
 */
#include "output/pg_text.h"

#include <array>

namespace {

// Per byte: 0 copied as it is, 1 left out (NUL), else the letter after the
// backslash of its escape.
constexpr auto COPY_ESCAPE = [] {
    std::array<char, 256> a{};
    a[0] = 1;
    a['\\'] = '\\';
    a['\t'] = 't';
    a['\n'] = 'n';
    a['\r'] = 'r';
    a['\b'] = 'b';
    a['\f'] = 'f';
    a['\v'] = 'v';
    return a;
}();

}  // namespace

void pg_quote_identifier(std::string& out, std::string_view name) {
    out.push_back('"');
    for (char c : name) {
        if (c == '\0') continue;
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void pg_copy_text(std::string& out, std::string_view text, size_t& dropped_nul) {
    size_t at = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const char e = COPY_ESCAPE[static_cast<unsigned char>(text[i])];
        if (!e) continue;
        // Copies the run before this byte: "a", tab, "b" gives "a" here, then \t, and "b" from the
        // last append.
        out.append(text.data() + at, i - at);
        at = i + 1;
        if (e == 1) {
            ++dropped_nul;
            continue;
        }
        out.push_back('\\');
        out.push_back(e);
    }
    out.append(text.data() + at, text.size() - at);
}

void pg_copy_bytea(std::string& out, std::string_view bytes) {
    static const char HEX[] = "0123456789abcdef";
    out.append("\\\\x");
    const size_t start = out.size();
    out.resize(start + 2 * bytes.size());
    // Taken after the resize, which may move the buffer; byte 0x0a fills two places, "0" and "a".
    char* p = out.data() + start;
    for (unsigned char b : bytes) {
        *p++ = HEX[b >> 4];
        *p++ = HEX[b & 15];
    }
}
