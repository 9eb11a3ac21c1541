// String functions inside operand texts: TRIM(, LTRIM(, RTRIM(, SUBSTR(,
// LEFT(, RIGHT(, DTOS(, SPACE( and REPLICATE( calls are replaced by their
// results, inner calls first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct Table;

// Longest text SPACE( and REPLICATE( build up in one rewrite.
constexpr size_t STRFUNC_TEXT_MAX = 65535;

// A handler's result: `count` copies of the `length` bytes at `start` of
// the argument, or (start == npos) of the first `length` bytes of `own`.
struct StrfuncResult {
    size_t start = 0;
    size_t length = 0;
    size_t count = 1;
    char own[16] = {};
};

using StrfuncHandler = StrfuncResult (*)(std::string_view arg, const Table* t);

struct StringFunction {
    const char* prefix;  // the name with its opening parenthesis
    size_t prefix_length;
    StrfuncHandler handler;
};

extern const StringFunction STRING_FUNCTIONS[9];

// Rewrites the text in place, replacing every call by its result. The
// table supplies the date mode for DTOS (none: dates as stored). `scratch`
// is a work buffer the caller may keep between calls.
void strfunc_apply(std::string& text, const Table* t, std::string& scratch);
void strfunc_apply(std::string& text, const Table* t);

StrfuncResult strfunc_trim(std::string_view arg, const Table* t);
StrfuncResult strfunc_ltrim(std::string_view arg, const Table* t);
StrfuncResult strfunc_rtrim(std::string_view arg, const Table* t);
StrfuncResult strfunc_substr(std::string_view arg, const Table* t);
StrfuncResult strfunc_left(std::string_view arg, const Table* t);
StrfuncResult strfunc_right(std::string_view arg, const Table* t);
StrfuncResult strfunc_dtos(std::string_view arg, const Table* t);
StrfuncResult strfunc_space(std::string_view arg, const Table* t);
StrfuncResult strfunc_replicate(std::string_view arg, const Table* t);
