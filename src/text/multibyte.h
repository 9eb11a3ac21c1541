// Code pages that the built-in tables do not hold, converted through the C
// library's iconv: the double-byte pages of East Asia (932 Japanese, 936
// simplified Chinese, 949 Korean, 950 traditional Chinese), some
// single-byte pages (ISO 8859, KOI8) and 65001, text that is UTF-8 already.
//
// iconv is asked once per code page, before any record is converted: every
// byte and every pair of bytes becomes an entry of a ByteMap, so converting
// a text is table lookups with no call into iconv and no state that workers
// could share.
#pragma once

#include <cstdint>
#include <string_view>

struct ByteMap;

constexpr int CODEPAGE_UTF8 = 65001;

struct IconvPage {
    uint16_t number;   // the Windows code page number
    const char* name;  // its name for iconv_open
    bool double_byte;  // a byte may lead a pair
    static constexpr int MAX_PAGES = 32;
};

// The page of a code page number; nullptr when iconv does not serve it.
const IconvPage* iconv_page(int number);
// Its position among the pages, below IconvPage::MAX_PAGES; -1 for none.
int iconv_page_slot(int number);
// Fills `map` for the page (`json`: the forms inside a JSON string); false
// when this system's iconv cannot convert from it.
bool iconv_page_build(const IconvPage& page, bool json, ByteMap& map);
// Whether iconv can convert from the page here (opens and closes a handle).
bool iconv_page_available(const IconvPage& page);

// The code page that a name in a .cpg file stands for ("UTF-8", "1252",
// "CP1252", "ANSI 1251", "ISO-8859-1", "GBK", "Big5", ...); 0 for a name
// that is not known. Blanks, line ends and a byte-order mark around the
// name do not count.
int codepage_from_name(std::string_view name);
