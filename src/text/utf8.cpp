#include "text/utf8.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <vector>

#include "table/table.h"
#include "text/multibyte.h"

const CodepageTable* codepage_table(int number) {
    for (size_t i = 0; i < CODEPAGE_TABLE_COUNT; ++i)
        if (CODEPAGE_TABLES[i].number == number) return &CODEPAGE_TABLES[i];
    return nullptr;
}

bool codepage_known(int number) {
    if (codepage_table(number) || number == CODEPAGE_UTF8) return true;
    const IconvPage* page = iconv_page(number);
    return page && iconv_page_available(*page);
}

int codepage_of_mark(unsigned char mark) {
    for (size_t i = 0; i < CODEPAGE_MARK_COUNT; ++i)
        if (CODEPAGE_MARKS[i].mark == mark) return CODEPAGE_MARKS[i].number;
    // The double-byte pages, whose text goes through iconv.
    static constexpr CodepageMark DOUBLE_BYTE_MARKS[] = {{0x13, 932}, {0x7B, 932}, {0x7A, 936}, {0x4D, 936}, {0x79, 949},
                                                         {0x4E, 949}, {0x78, 950}, {0x4F, 950}};
    for (const CodepageMark& m : DOUBLE_BYTE_MARKS)
        if (m.mark == mark) return m.number;
    return 0;
}

namespace {

// The .cpg file beside the table: the companion's extension in the letter
// case of the table's, then in the other case; "" when there is none.
std::string cpg_path(const Table* t) {
    if (t->name.empty()) return "";
    size_t dot = t->name.find_last_of("./");
    bool upper = dot != std::string::npos && t->name[dot] == '.' && dot + 1 < t->name.size() &&
                 t->name[dot + 1] >= 'A' && t->name[dot + 1] <= 'Z';
    for (const char* ext : upper ? std::array{".CPG", ".cpg"} : std::array{".cpg", ".CPG"}) {
        std::string path = path_with_extension(t->name, ext);
        if (access(path.c_str(), F_OK) == 0) return path;
    }
    return "";
}

}  // namespace

int codepage_of_cpg(const Table* t) {
    const std::string path = cpg_path(t);
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    char text[64];
    size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    int number = codepage_from_name(std::string_view(text, n));
    return codepage_known(number) ? number : 0;
}

namespace {

// The code page that names itself: CODEPAGE:, the mark, or the .cpg; 0 for
// none.
int named_codepage(const Table* t) {
    if (t->settings.codepage > 0 && codepage_known(t->settings.codepage)) return t->settings.codepage;
    unsigned char mark = t->header[HDR_CODEPAGE_MARK];
    int from_mark = codepage_of_mark(mark);
    if (from_mark) return codepage_known(from_mark) ? from_mark : 0;
    return mark == 0 ? codepage_of_cpg(t) : 0;
}

int default_codepage(const Table* t) { return t->settings.is_ansi ? CODEPAGE_DEFAULT_ANSI : CODEPAGE_DEFAULT_OEM; }

}  // namespace

int codepage_of_table(const Table* t) {
    int named = named_codepage(t);
    return named ? named : default_codepage(t);
}

bool codepage_assumed(const Table* t) { return t->header[HDR_CODEPAGE_MARK] == 0 && named_codepage(t) == 0; }

void codepage_notice_begin(const ByteMap& map) { map.high_seen.store(false, std::memory_order_relaxed); }

void codepage_notice_end(Table* t, const ByteMap& map) {
    if (t->settings.codepage_noticed || !map.high_seen.load(std::memory_order_relaxed) || !codepage_assumed(t))
        return;
    t->settings.codepage_noticed = 1;
    const std::string cpg = cpg_path(t);
    const std::string why = cpg.empty() ? "no code-page mark, no " + path_with_extension(t->name, ".cpg")
                                        : "no code-page mark; " + cpg + " names no code page known here";
    std::fflush(stdout);
    std::fprintf(stderr, "%s: code page %d assumed (%s); /CODEPAGE:number or %s names another.\n", t->name.c_str(),
                 default_codepage(t), why.c_str(), cpg.empty() ? path_with_extension(t->name, ".cpg").c_str() : cpg.c_str());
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

void set_form(ByteMap& map, unsigned b, unsigned cp, bool json) {
    unsigned n = codepoint_form(cp, json, map.bytes[b]);
    map.length[b] = static_cast<unsigned char>(n);
    map.same[b] = n == 1 && static_cast<unsigned char>(map.bytes[b][0]) == b;
}

std::unique_ptr<ByteMap> build(const CodepageTable& table, bool json) {
    auto map = std::make_unique<ByteMap>();
    for (unsigned b = 0; b < 256; ++b) set_form(*map, b, code_point(table, b), json);
    return map;
}

// The pages served by iconv; one where iconv fails here reads as code page
// 437 (codepage_known says it is not known, so only a mark can lead here).
std::unique_ptr<ByteMap> build(int number, bool json) {
    auto map = std::make_unique<ByteMap>();
    const IconvPage* page = iconv_page(number);
    if (number == CODEPAGE_UTF8) {
        for (unsigned b = 0; b < 0x80; ++b) set_form(*map, b, b, json);
        map->kind = ByteMap::UTF8;
    } else if (!page || !iconv_page_build(*page, json, *map)) {
        return build(CODEPAGE_TABLES[0], json);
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

// The pages that iconv serves and UTF-8 are built one by one, each the
// first time it is asked for and whole under its once_flag, so that a run
// pays only for the double-byte pages its tables use.
struct LazyMap {
    std::once_flag once;
    std::unique_ptr<ByteMap> map;
};

const ByteMap& cached(int number, bool json) {
    static const AllMaps maps;
    size_t index = 0;
    while (index < CODEPAGE_TABLE_COUNT && CODEPAGE_TABLES[index].number != number) ++index;
    if (index < CODEPAGE_TABLE_COUNT) return json ? *maps.json[index] : *maps.utf8[index];
    static LazyMap utf8_text[2], iconv_maps[IconvPage::MAX_PAGES][2];
    int slot = iconv_page_slot(number);
    LazyMap* lazy = number == CODEPAGE_UTF8 ? &utf8_text[json] : slot >= 0 ? &iconv_maps[slot][json] : nullptr;
    if (!lazy) return json ? *maps.json[0] : *maps.utf8[0];  // callers pass known numbers
    std::call_once(lazy->once, [&] { lazy->map = build(number, json); });
    return *lazy->map;
}

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at p (which starts with a byte above
// 127): its length when it is whole and valid; 0 when the text ends inside
// a sequence that is valid so far; otherwise minus the number of bytes that
// stand for one U+FFFD.
int utf8_sequence(const unsigned char* p, const unsigned char* end) {
    unsigned c = p[0];
    int n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!n) return -1;
    for (int k = 1; k < n; ++k) {
        if (p + k >= end) return 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (k == 1) {
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (p[k] < lo || p[k] > hi) return -k;
    }
    return n;
}

}  // namespace

unsigned codepoint_form(unsigned cp, bool json, char* out) {
    if (json && (cp == '"' || cp == '\\')) {
        out[0] = '\\';
        out[1] = static_cast<char>(cp);
        return 2;
    }
    if (json && cp < 0x20) {
        const char* shorthand = cp == '\n' ? "\\n" : cp == '\r' ? "\\r" : cp == '\t' ? "\\t" : cp == '\b' ? "\\b" : cp == '\f' ? "\\f" : nullptr;
        if (shorthand) {
            std::memcpy(out, shorthand, 2);
            return 2;
        }
        char text[8];
        std::snprintf(text, sizeof text, "\\u%04x", cp);
        std::memcpy(out, text, 6);
        return 6;
    }
    return encode_utf8(cp, out);
}

const ByteMap& utf8_map(int number) { return cached(number, false); }
const ByteMap& json_map(int number) { return cached(number, true); }

// Runs of bytes written as themselves (ASCII text, mostly) are appended
// whole; each other byte appends its form, or with the byte after it the
// form of their pair, or starts a UTF-8 sequence.
void bytemap_append(const ByteMap& map, std::string_view in, std::string& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    while (p < end) {
        const unsigned char* run = p;
        while (p < end && map.same[*p]) ++p;
        if (p > run) out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        unsigned char c = *p;
        if (c >= 0x80 && !map.high_seen.load(std::memory_order_relaxed))
            map.high_seen.store(true, std::memory_order_relaxed);
        if (map.kind == ByteMap::DOUBLE && map.lead[c]) {
            if (p + 1 == end) break;  // the pair is cut by the end of the text
            const ByteMap::Pair& pair = map.pairs[(map.lead[c] - 1u) * 256u + p[1]];
            if (pair.length) {
                out.append(pair.bytes, pair.length);
                p += 2;
            } else {
                // No character: the lead byte stands for U+FFFD, and a trail
                // that is ASCII is read again as itself.
                out.append(REPLACEMENT, 3);
                p += p[1] < 0x80 ? 1 : 2;
            }
        } else if (map.kind == ByteMap::UTF8 && c >= 0x80) {
            int n = utf8_sequence(p, end);
            if (n == 0) break;
            if (n > 0) {
                out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
                p += n;
            } else {
                out.append(REPLACEMENT, 3);
                p += -n;
            }
        } else {
            out.append(map.bytes[c], map.length[c]);
            ++p;
        }
    }
}
