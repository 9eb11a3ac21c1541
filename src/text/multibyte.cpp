/*
 * Supplies the code pages that need iconv as finished ByteMaps, and turns the code-page names
 * people write into numbers. A page is looked up by number, then iconv_page_build opens one
 * handle, tries the upper-half bytes alone and, for a double-byte page, every lead with every
 * trail, and stores the UTF-8 forms. The handle is closed when the build returns, so later text
 * conversion needs only the map. Name parsing is separate and does not check that the number it
 * returns can be converted.
 */
#include "text/multibyte.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <string>

#include "text/utf8.h"

namespace {

// An entry's position is its slot, which indexes the cache of lazily built maps. The last field
// decides whether pairs are tried at all.
constexpr IconvPage PAGES[] = {
    {932, "CP932", true},          {936, "CP936", true},          {949, "CP949", true},
    {950, "CP950", true},          {20866, "KOI8-R", false},      {21866, "KOI8-U", false},
    {28591, "ISO-8859-1", false},  {28592, "ISO-8859-2", false},  {28593, "ISO-8859-3", false},
    {28594, "ISO-8859-4", false},  {28595, "ISO-8859-5", false},  {28596, "ISO-8859-6", false},
    {28597, "ISO-8859-7", false},  {28598, "ISO-8859-8", false},  {28599, "ISO-8859-9", false},
    {28603, "ISO-8859-13", false}, {28605, "ISO-8859-15", false},
};

// One iconv handle from a page to UTF-8, closed with the object.
struct Converter {
    iconv_t cd;
    explicit Converter(const char* from) : cd(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
    // Converts `n` bytes as one whole text: the UTF-8 length written into
    // `out` (room for 8 bytes), or -1 when they are not whole characters.
    int convert(const char* bytes, size_t n, char* out) {
        // Resets the conversion state, so a lead byte left incomplete by one call cannot affect
        // the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes);
        size_t in_left = n, out_left = 8;
        char* o = out;
        // An invalid or incomplete sequence gives -1 from iconv, which is how a lone lead byte
        // shows itself.
        if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1) || in_left) return -1;
        return static_cast<int>(o - out);
    }
};

// The UTF-8 text of one character as a map holds it: a single ASCII
// character gets its JSON escape. False when it does not fit.
bool form_of(const char* utf8, int n, bool json, unsigned char& length, char* out, size_t room) {
    // This branch needs no check of the room: an escape takes at most 6 bytes, and both kinds of
    // map entry hold that many.
    if (n == 1 && static_cast<unsigned char>(utf8[0]) < 0x80) {
        length = static_cast<unsigned char>(codepoint_form(static_cast<unsigned char>(utf8[0]), json, out));
        return true;
    }
    if (n <= 0 || static_cast<size_t>(n) > room) return false;
    std::memcpy(out, utf8, static_cast<size_t>(n));
    length = static_cast<unsigned char>(n);
    return true;
}

// The map cache has MAX_PAGES places and is indexed by slot, so a longer list would run past its
// end.
static_assert(std::size(PAGES) <= IconvPage::MAX_PAGES);

}  // namespace

int iconv_page_slot(int number) {
    for (size_t i = 0; i < std::size(PAGES); ++i)
        if (PAGES[i].number == number) return static_cast<int>(i);
    return -1;
}

const IconvPage* iconv_page(int number) {
    for (const IconvPage& p : PAGES)
        if (p.number == number) return &p;
    return nullptr;
}

bool iconv_page_available(const IconvPage& page) { return Converter(page.name).ok(); }

// The map must be freshly constructed, because lead entries are only set here, never cleared. On
// failure it is left untouched.
bool iconv_page_build(const IconvPage& page, bool json, ByteMap& map) {
    Converter conv(page.name);
    if (!conv.ok()) return false;
    char utf8[8];
    std::vector<unsigned> leads;
    for (unsigned b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        // Bytes below 0x80 bypass iconv and stay ASCII. In the JSON map 0x5C becomes two bytes, so
        // its same flag is false and it is not copied as part of a run.
        int n = b < 0x80 ? 1 : conv.convert(&byte, 1, utf8);
        if (b < 0x80) utf8[0] = byte;
        unsigned char length = 0;
        if (n < 0 || !form_of(utf8, n, json, length, map.bytes[b], sizeof map.bytes[b])) {
            // A byte that leads a pair, or that is no character alone.
            if (page.double_byte && b >= 0x80) leads.push_back(b);
            length = static_cast<unsigned char>(codepoint_form(0xFFFD, json, map.bytes[b]));
        }
        map.length[b] = length;
        map.same[b] = length == 1 && static_cast<unsigned char>(map.bytes[b][0]) == b;
    }
    if (!page.double_byte) return true;
    map.kind = ByteMap::DOUBLE;
    map.pairs.assign(leads.size() * 256, ByteMap::Pair{});
    size_t row = 0;
    for (unsigned lead : leads) {
        bool any = false;
        // Trails below 0x80 are tried too, since a pair may end in an ASCII byte.
        for (unsigned trail = 0; trail < 256; ++trail) {
            char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            int n = conv.convert(pair, 2, utf8);
            ByteMap::Pair& form = map.pairs[row * 256 + trail];
            if (n > 0 && form_of(utf8, n, json, form.length, form.bytes, sizeof form.bytes)) any = true;
            else form.length = 0;
        }
        // The row advances only for a lead with at least one valid pair; otherwise the next lead
        // overwrites it. If the first lead has none and the second has some, the second gets row
        // 0, stored as 1 because 0 means no pairs.
        if (any) map.lead[lead] = static_cast<uint16_t>(++row);
    }
    // Drops the rows left over from leads without pairs.
    map.pairs.resize(row * 256);
    return true;
}

int codepage_from_name(std::string_view name) {
    // The name in upper case, without blanks, line ends and a UTF-8
    // byte-order mark around it.
    if (name.size() >= 3 && name.substr(0, 3) == "\xEF\xBB\xBF") name.remove_prefix(3);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    std::string n;
    for (char c : name) n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr struct {
        const char* name;
        int number;
    } NAMES[] = {
        {"UTF-8", 65001},     {"UTF8", 65001},       {"GBK", 936},         {"GB2312", 936},      {"EUC-CN", 936},
        {"BIG5", 950},        {"BIG-5", 950},        {"SHIFT_JIS", 932},   {"SHIFT-JIS", 932},   {"SJIS", 932},
        {"WINDOWS-31J", 932}, {"EUC-KR", 949},       {"UHC", 949},         {"KS_C_5601-1987", 949},
        {"KOI8-R", 20866},    {"KOI8-U", 21866},     {"LATIN1", 28591},    {"MACINTOSH", 10000},
    };
    // Whole names go first, as KOI8-R and the like would fail the number parsing below.
    for (const auto& e : NAMES)
        if (n == e.name) return e.number;
    // ISO-8859-n, ISO8859-n, ISO_8859-n, 8859-n and 8859n.
    std::string_view v = n;
    for (const char* prefix : {"ISO-", "ISO_", "ISO"})
        if (v.substr(0, std::strlen(prefix)) == prefix) {
            v.remove_prefix(std::strlen(prefix));
            break;
        }
    if (v.substr(0, 4) == "8859") {
        v.remove_prefix(4);
        if (!v.empty() && (v[0] == '-' || v[0] == '_')) v.remove_prefix(1);
        int part = std::atoi(std::string(v).c_str());
        // ISO-8859-15 leaves 15 and gives 28605. A bare 8859 leaves nothing, so part is 0 and the
        // name is unknown.
        return part >= 1 && part <= 15 && v.find_first_not_of("0123456789") == std::string_view::npos
                   ? 28590 + part
                   : 0;
    }
    // A number, perhaps after CP, WINDOWS-, ANSI, OEM, IBM, DOS or MS.
    v = n;
    for (const char* prefix : {"WINDOWS-", "WINDOWS", "CP-", "CP", "ANSI", "OEM", "IBM", "DOS", "MS"})
        if (v.substr(0, std::strlen(prefix)) == prefix) {
            v.remove_prefix(std::strlen(prefix));
            break;
        }
    while (!v.empty() && (v[0] == ' ' || v[0] == '-' || v[0] == '_')) v.remove_prefix(1);
    // "ANSI 1251" arrives here as 1251. Five digits are enough for 65001 and keep atoi within int.
    if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    return std::atoi(std::string(v).c_str());
}
