#include "text/utf8.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "table/table.h"

const CodepageTable* codepage_table(int number) {
    for (size_t i = 0; i < CODEPAGE_TABLE_COUNT; ++i)
        if (CODEPAGE_TABLES[i].number == number) return &CODEPAGE_TABLES[i];
    return nullptr;
}

int codepage_of_mark(unsigned char mark) {
    for (size_t i = 0; i < CODEPAGE_MARK_COUNT; ++i)
        if (CODEPAGE_MARKS[i].mark == mark) return CODEPAGE_MARKS[i].number;
    return 0;
}

int codepage_of_table(const Table* t) {
    if (t->settings.codepage > 0 && codepage_table(t->settings.codepage)) return t->settings.codepage;
    int from_mark = codepage_of_mark(t->header[HDR_CODEPAGE_MARK]);
    if (from_mark) return from_mark;
    return t->settings.is_ansi ? CODEPAGE_DEFAULT_ANSI : CODEPAGE_DEFAULT_OEM;
}

namespace {

// Writes the UTF-8 form of a code point below 0x10000; returns its length.
unsigned encode_utf8(unsigned cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

unsigned code_point(const CodepageTable& table, unsigned byte) { return byte < 0x80 ? byte : table.upper[byte - 0x80]; }

std::unique_ptr<ByteMap> build(const CodepageTable& table, bool json) {
    auto map = std::make_unique<ByteMap>();
    std::memset(map.get(), 0, sizeof(ByteMap));
    for (unsigned b = 0; b < 256; ++b) {
        char* out = map->bytes[b];
        unsigned n;
        if (json && (b == '"' || b == '\\')) {
            out[0] = '\\';
            out[1] = static_cast<char>(b);
            n = 2;
        } else if (json && b < 0x20) {
            const char* shorthand = b == '\n' ? "\\n" : b == '\r' ? "\\r" : b == '\t' ? "\\t" : b == '\b' ? "\\b" : b == '\f' ? "\\f" : nullptr;
            if (shorthand) {
                std::memcpy(out, shorthand, 2);
                n = 2;
            } else {
                std::snprintf(out, 7, "\\u%04x", b);
                n = 6;
            }
        } else {
            n = encode_utf8(code_point(table, b), out);
        }
        map->length[b] = static_cast<unsigned char>(n);
        map->same[b] = n == 1 && static_cast<unsigned char>(out[0]) == b;
    }
    return map;
}

// The maps of every code page, both forms, built together the first time
// any is asked for (under the guard of a function-local static, so whichever
// thread comes first builds them whole) and never changed afterwards.
struct AllMaps {
    std::vector<std::unique_ptr<ByteMap>> utf8, json;
    AllMaps() {
        for (size_t i = 0; i < CODEPAGE_TABLE_COUNT; ++i) {
            utf8.push_back(build(CODEPAGE_TABLES[i], false));
            json.push_back(build(CODEPAGE_TABLES[i], true));
        }
    }
};

const ByteMap& cached(int number, bool json) {
    static const AllMaps maps;
    size_t index = 0;
    while (index < CODEPAGE_TABLE_COUNT && CODEPAGE_TABLES[index].number != number) ++index;
    if (index >= CODEPAGE_TABLE_COUNT) index = 0;  // callers pass known numbers
    return json ? *maps.json[index] : *maps.utf8[index];
}

}  // namespace

const ByteMap& utf8_map(int number) { return cached(number, false); }
const ByteMap& json_map(int number) { return cached(number, true); }

// Runs of bytes written as themselves (ASCII text, mostly) are appended
// whole; each other byte appends its form.
void bytemap_append(const ByteMap& map, std::string_view in, std::string& out) {
    const char* p = in.data();
    const char* end = p + in.size();
    while (p < end) {
        const char* run = p;
        while (p < end && map.same[static_cast<unsigned char>(*p)]) ++p;
        if (p > run) out.append(run, static_cast<size_t>(p - run));
        if (p < end) {
            unsigned char c = static_cast<unsigned char>(*p++);
            out.append(map.bytes[c], map.length[c]);
        }
    }
}
