// printf-style formatting appended to a std::string, for reports built in
// memory and written in one piece.
#pragma once

#include <string>

// Appends the formatted text to `out`, whatever its length.
void format_append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends `text` and then blanks up to `width` characters.
void format_append_padded(std::string& out, const char* text, int width);
