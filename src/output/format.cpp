/*
 * Appends formatted or blank-padded text to the caller's string, formatting a second time only
 * when the result does not fit the 512-byte stack buffer.
 */
#include "output/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void format_append(std::string& out, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    size_t at = out.size();
    // One byte more than the text, for the terminator vsnprintf writes; the last resize drops it.
    out.resize(at + static_cast<size_t>(n) + 1);
    va_start(args, format);
    std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    out.resize(at + static_cast<size_t>(n));
}

void format_append_padded(std::string& out, const char* text, int width) {
    size_t n = std::strlen(text);
    out.append(text, n);
    // Text longer than width stays whole.
    if (width > 0 && n < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - n, ' ');
}
