#include "expr/strfunc.h"

#include <climits>
#include <cstring>
#include <vector>

#include "table/field.h"
#include "table/table.h"

namespace {

constexpr size_t NPOS = std::string_view::npos;

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A whole number read as atoi reads it: leading white space, an optional
// sign, digits; no digits give 0. Values beyond the int range saturate.
long read_int(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long>(INT_MAX) + 1) v = static_cast<long>(INT_MAX) + 1;
    }
    v = negative ? -v : v;
    if (v > INT_MAX) v = INT_MAX;
    return v;
}

StrfuncResult whole(std::string_view arg) {
    StrfuncResult r;
    r.length = arg.size();
    return r;
}

StrfuncResult piece(size_t start, size_t length) {
    StrfuncResult r;
    r.start = start;
    r.length = length;
    return r;
}

// The text from `start`, at most `count` bytes; a start beyond the text or
// below 0 becomes its end, a count not below its length or below 0 its length.
StrfuncResult substring(std::string_view text, long start, long count, bool has_count) {
    long length = static_cast<long>(text.size());
    if (start > length || start < 0) start = length;
    if (!has_count || count >= length || count < 0) count = length;
    long n = count < length - start ? count : length - start;
    return piece(static_cast<size_t>(start), static_cast<size_t>(n));
}

struct DatePart {
    unsigned char pos, len;
};

// Year, month, day, hour, minute, second positions of a date text by date mode.
const DatePart DATE_POSITIONS[4][6] = {
    {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}},
    {{6, 4}, {3, 2}, {0, 2}, {11, 2}, {14, 2}, {17, 2}},
    {{6, 4}, {0, 2}, {3, 2}, {11, 2}, {14, 2}, {17, 2}},
    {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}},
};

const StringFunction* match(std::string_view in, size_t i) {
    for (const StringFunction& f : STRING_FUNCTIONS) {
        if (in.size() - i < f.prefix_length) continue;
        size_t k = 0;
        while (k < f.prefix_length && upper(in[i + k]) == f.prefix[k]) ++k;
        if (k == f.prefix_length) return &f;
    }
    return nullptr;
}

// Puts the result at out[mark..]: over the argument when it stands there
// (`in_out`), else appended (mark is then out.size()).
void place(const StrfuncResult& r, std::string_view arg, bool in_out, std::string& out, size_t mark) {
    if (r.start == NPOS) {
        out.resize(mark);
        out.append(r.own, r.length);
    } else if (in_out) {
        std::memmove(out.data() + mark, arg.data() + r.start, r.length);
        out.resize(mark + r.length);
    } else {
        out.append(arg.data() + r.start, r.length);
    }
    size_t count = r.count;
    if (count == 1 || r.length == 0) return;  // nothing more to repeat
    if (r.length > 0) {
        size_t room = STRFUNC_TEXT_MAX > mark ? (STRFUNC_TEXT_MAX - mark) / r.length : 0;
        if (count > room) count = room;
    }
    out.resize(mark + r.length * count);
    for (size_t k = 1; k < count; ++k) std::memcpy(out.data() + mark + k * r.length, out.data() + mark, r.length);
}

struct OpenCall {
    const StringFunction* function;
    size_t mark;   // where its rewritten argument starts in the output
    long depth;    // parenthesis depth that its closing ")" returns to
};

// One pass from left to right with a stack of the calls still open: the
// argument of a call is written to the output as it is read (inner calls
// replaced first), and the call's closing ")" or the end of the text
// replaces it by the handler's result. Parentheses that belong to no call
// are copied. Without recursion, nesting depth costs no machine stack.
void rewrite(std::string_view in, const Table* t, std::string& out) {
    OpenCall inline_calls[32];
    std::vector<OpenCall> more;
    size_t open = 0;
    auto top = [&]() -> OpenCall& { return open <= 32 ? inline_calls[open - 1] : more[open - 33]; };
    auto close = [&]() {
        OpenCall& c = top();
        std::string_view arg(out.data() + c.mark, out.size() - c.mark);
        place(c.function->handler(arg, t), arg, true, out, c.mark);
        if (open > 32) more.pop_back();
        --open;
    };
    long depth = 0;
    size_t i = 0;
    while (i < in.size()) {
        if (const StringFunction* f = match(in, i)) {
            OpenCall c{f, out.size(), depth};
            if (open < 32)
                inline_calls[open] = c;
            else
                more.push_back(c);
            ++open;
            ++depth;
            i += f->prefix_length;
            continue;
        }
        char ch = in[i++];
        if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            --depth;
            if (open > 0 && top().depth == depth) {
                close();
                continue;
            }
        }
        out.push_back(ch);
    }
    while (open > 0) close();
}

}  // namespace

const StringFunction STRING_FUNCTIONS[9] = {
    {"TRIM(", 5, strfunc_trim},     {"LTRIM(", 6, strfunc_ltrim}, {"RTRIM(", 6, strfunc_rtrim},
    {"SUBSTR(", 7, strfunc_substr}, {"LEFT(", 5, strfunc_left},   {"RIGHT(", 6, strfunc_right},
    {"DTOS(", 5, strfunc_dtos},     {"SPACE(", 6, strfunc_space}, {"REPLICATE(", 10, strfunc_replicate},
};

StrfuncResult strfunc_trim(std::string_view arg, const Table*) {
    size_t b = 0, e = arg.size();
    while (b < e && arg[b] == ' ') ++b;
    while (e > b && arg[e - 1] == ' ') --e;
    return piece(b, e - b);
}

StrfuncResult strfunc_ltrim(std::string_view arg, const Table*) {
    size_t b = 0;
    while (b < arg.size() && arg[b] == ' ') ++b;
    return piece(b, arg.size() - b);
}

StrfuncResult strfunc_rtrim(std::string_view arg, const Table*) {
    size_t e = arg.size();
    while (e > 0 && arg[e - 1] == ' ') --e;
    return piece(0, e);
}

StrfuncResult strfunc_substr(std::string_view arg, const Table*) {
    size_t c1 = arg.find(',');
    if (c1 == NPOS) return whole(arg);
    std::string_view text = arg.substr(0, c1), rest = arg.substr(c1 + 1);
    size_t c2 = rest.find(',');
    long start = read_int(rest.substr(0, c2));
    long count = c2 == NPOS ? 0 : read_int(rest.substr(c2 + 1));
    return substring(text, start, count, c2 != NPOS);
}

StrfuncResult strfunc_left(std::string_view arg, const Table*) {
    size_t c = arg.find(',');
    if (c == NPOS) return whole(arg);
    return substring(arg.substr(0, c), 0, read_int(arg.substr(c + 1)), true);
}

StrfuncResult strfunc_right(std::string_view arg, const Table*) {
    size_t c = arg.find(',');
    if (c == NPOS) return whole(arg);
    std::string_view text = arg.substr(0, c);
    long n = read_int(arg.substr(c + 1)), length = static_cast<long>(text.size());
    if (n >= length) return piece(0, text.size());
    return substring(text, length - n, n, true);
}

StrfuncResult strfunc_dtos(std::string_view arg, const Table* t) {
    int mode = t ? t->settings.date_mode : 0;
    if (mode == DATE_MODE_ISO) mode = DATE_MODE_YMD;  // the same positions
    if (mode < 0 || mode > 3) mode = 0;
    int parts = arg.size() > 10 ? 6 : 3;
    StrfuncResult r;
    r.start = NPOS;
    for (int p = 0; p < parts; ++p) {
        DatePart d = DATE_POSITIONS[mode][p];
        if (d.pos + d.len > arg.size()) break;
        std::memcpy(r.own + r.length, arg.data() + d.pos, d.len);
        r.length += d.len;
    }
    return r;
}

StrfuncResult strfunc_space(std::string_view arg, const Table*) {
    long n = read_int(arg);
    StrfuncResult r;
    r.start = NPOS;
    r.own[0] = ' ';
    r.length = 1;
    r.count = n > 0 ? static_cast<size_t>(n) : 0;
    return r;
}

StrfuncResult strfunc_replicate(std::string_view arg, const Table*) {
    size_t c = arg.rfind(',');
    if (c == NPOS) return whole(arg);
    long n = read_int(arg.substr(c + 1));
    StrfuncResult r = piece(0, c);
    r.count = n > 0 ? static_cast<size_t>(n) : 0;
    return r;
}

void strfunc_apply(std::string& text, const Table* t, std::string& scratch) {
    if (text.find('(') == std::string::npos) return;  // every call has one
    scratch.assign(text);
    text.clear();
    rewrite(scratch, t, text);
}

void strfunc_apply(std::string& text, const Table* t) {
    std::string scratch;
    strfunc_apply(text, t, scratch);
}
