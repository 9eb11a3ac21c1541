#include "commands/range.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

#include "expr/cond.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Reads an integer as atoi does (leading blanks, a sign, digits), saturated
// to the 32-bit unsigned range; `end` is left after the last digit.
int64_t read_number(const char* p, const char* limit, const char** end) {
    while (p < limit && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < limit && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t v = 0;
    while (p < limit && std::isdigit(static_cast<unsigned char>(*p))) {
        if (v < 0x100000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    *end = p;
    if (v > 0xFFFFFFFFLL) v = 0xFFFFFFFFLL;
    return negative ? -v : v;
}

}  // namespace

void range_parse_list(const char* text, const std::function<void(uint32_t, uint32_t)>& each) {
    const char* p = text;
    while (*p) {
        const char* piece_end = p;
        while (*piece_end && *piece_end != ';' && *piece_end != ',') ++piece_end;
        const char* after;
        int64_t first = read_number(p, piece_end, &after);
        if (first > 0) {
            int64_t last = first;
            if (after < piece_end && *after == '-') last = read_number(after + 1, piece_end, &after);
            if (last >= first) each(static_cast<uint32_t>(first - 1), static_cast<uint32_t>(last - 1));
        }
        p = *piece_end ? piece_end + 1 : piece_end;
    }
}

void cmd_range(Session& s, const char* rest) {
    s.trace_enter("Range");
    if (!*rest) {
        s.refuse("Parameter required for range...\n");
    } else if (strncasecmp(rest, "all", 3) == 0) {
        s.options.range_list.clear();
        s.options.range_list.shrink_to_fit();
        s.options.has_range = false;
    } else {
        // A span N1-N2 stops at the end of the current table: later
        // positions are skipped by every record loop anyway, and a span
        // like 1-4000000000 must not fill the memory.
        const uint32_t records = s.table ? table_record_count(s.table) : 0;
        range_parse_list(rest, [&](uint32_t first, uint32_t last) {
            if (last > first && last >= records) last = records > first ? records - 1 : first;
            for (uint32_t p = first;; ++p) {
                s.options.range_list.push_back(p);
                s.options.has_range = true;
                if (p == last) break;
            }
        });
    }
    s.trace_leave("Range");
}

void cmd_clear(Session& s, const char*) {
    s.trace_enter("Clear");
    if (Table* t = s.table) view_clear(t);
    s.trace_leave("Clear");
}
