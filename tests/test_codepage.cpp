// Code pages: the built-in OEM/ANSI tables, the table hooks and upper-casing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/options.h"
#include "commands/codepage.h"
#include "table/table.h"

namespace {

std::string bytes_of(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

unsigned char* u(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Sets current_table for one test and puts the old one back.
struct CurrentTable {
    std::unique_ptr<Table> table = std::make_unique<Table>();
    Table* saved = current_table;
    CurrentTable() { current_table = table.get(); }
    ~CurrentTable() { current_table = saved; }
};

}  // namespace

TEST(Codepage, BuiltInTablesAtTheRangeEdges) {
    struct Case {
        int oem, ansi;
    };
    const Case cases[] = {{0x00, 0x00}, {0x41, 0x41}, {0x7F, 0x7F}, {0x80, 0xC0}, {0xAF, 0xEF}, {0xB0, 0x80},
                          {0xDF, 0xAF}, {0xE0, 0xF0}, {0xEF, 0xFF}, {0xF0, 0xB0}, {0xFF, 0xBF}};
    for (const Case& c : cases) {
        std::string s = bytes_of({c.oem});
        codepage_oem_to_ansi(u(s), 1);
        EXPECT_EQ(static_cast<unsigned char>(s[0]), c.ansi) << std::hex << c.oem;
        codepage_ansi_to_oem(u(s), 1);
        EXPECT_EQ(static_cast<unsigned char>(s[0]), c.oem) << std::hex << c.ansi;
    }
}

TEST(Codepage, EveryByteSurvivesBothRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    std::string s = all;
    codepage_oem_to_ansi(u(s), s.size());
    EXPECT_NE(s, all);
    codepage_ansi_to_oem(u(s), s.size());
    EXPECT_EQ(s, all);
    codepage_ansi_to_oem(u(s), s.size());
    codepage_oem_to_ansi(u(s), s.size());
    EXPECT_EQ(s, all);
}

TEST(Codepage, ConvertsExactlyTheGivenLengthZeroBytesIncluded) {
    std::string s = bytes_of({0x80, 0x00, 0x81, 0x82});
    codepage_oem_to_ansi(u(s), 3);
    EXPECT_EQ(s, bytes_of({0xC0, 0x00, 0xC1, 0x82}));
}

TEST(Codepage, TableHooksReplaceTheBuiltInTables) {
    CurrentTable ct;
    ct.table->settings.oem_to_ansi_hook = [](const unsigned char* src, unsigned char* dst, size_t n) {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i] == 0x80 ? 'A' : src[i];
    };
    ct.table->settings.ansi_to_oem_hook = [](const unsigned char* src, unsigned char* dst, size_t n) {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i] == 'A' ? 0x80 : src[i];
    };
    std::string s = bytes_of({0x80, 0x81});
    codepage_oem_to_ansi(u(s), 2);
    EXPECT_EQ(s, bytes_of({'A', 0x81}));
    codepage_ansi_to_oem(u(s), 2);
    EXPECT_EQ(s, bytes_of({0x80, 0x81}));
}

TEST(Codepage, BuiltInUpperCase) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abz AZ 09{`@", "ABZ AZ 09{`@"},
        {bytes_of({0xA0, 0xAF, 0xE0, 0xEF}), bytes_of({0x80, 0x8F, 0x90, 0x9F})},
        // Capitals and the bytes beside the lower-case ranges stay.
        {bytes_of({0x80, 0x9F, 0xB0, 0xDF, 0xF0, 0xFF}), bytes_of({0x80, 0x9F, 0xB0, 0xDF, 0xF0, 0xFF})},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        codepage_builtin_upper(u(s));
        EXPECT_EQ(s, c.out);
    }
    std::string stops = std::string("ab\0cd", 5);
    codepage_builtin_upper(u(stops));
    EXPECT_EQ(stops, std::string("AB\0cd", 5));
}

TEST(Codepage, UpperFollowsTheCaseSwitchAndTheHook) {
    auto t = std::make_unique<Table>();
    std::string s = "ab" + bytes_of({0xA0});
    codepage_upper(t.get(), u(s));
    EXPECT_EQ(s, "ab" + bytes_of({0xA0}));
    t->settings.case_insensitive = 1;
    codepage_upper(t.get(), u(s));
    EXPECT_EQ(s, "AB" + bytes_of({0x80}));
    t->settings.upper_case_hook = [](unsigned char* text) {
        for (; *text; ++text) *text = '#';
    };
    s = "xy";
    codepage_upper(t.get(), u(s));
    EXPECT_EQ(s, "##");
}
