// --help and the manual page: every keyword of the -? text has its line,
// both come from the same lines, and the manual page is clean man(7).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "cli/dispatch.h"
#include "cli/help.h"
#include "support/dbf_builder.h"
#include "support/run.h"

namespace {

// "/SELECT:field1;..." -> "SELECT": the keyword of a usage or help entry.
std::string keyword_of(const std::string& entry) {
    size_t from = entry.find_first_not_of("/-+");
    size_t to = entry.find_first_of(":[=| ", from);
    return entry.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace

TEST(Help, EveryKeywordOfTheUsageTextHasALine) {
    std::set<std::string> helped;
    for (const KeywordHelp& h : cli_keyword_help()) {
        ASSERT_NE(h.synopsis, nullptr);
        ASSERT_NE(h.text, nullptr);
        helped.insert(keyword_of(h.synopsis));
    }
    std::regex entry("/([A-Z0-9]+)");
    for (const std::string& line : cli_usage_lines())
        for (std::sregex_iterator m(line.begin(), line.end(), entry), end; m != end; ++m)
            EXPECT_EQ(helped.count((*m)[1]), 1u) << (*m)[1] << " in: " << line;
    // Keywords that the -? text does not name.
    for (const char* more : {"SQL", "MODIFY", "Normal", "Uppercase", "TableOEM", "TableAnsi"})
        EXPECT_EQ(helped.count(more), 1u) << more;
}

TEST(Help, TextIsGroupedAndFitsTheScreen) {
    const std::string help = cli_help_text();
    size_t at = 0;
    for (const char* group : {"\nViewing:\n", "\nExport:\n", "\nEditing:\n", "\nStructure:\n", "\nMaintenance:\n",
                              "\nExit status:\n", "\nExamples:\n"}) {
        size_t found = help.find(group, at);
        ASSERT_NE(found, std::string::npos) << group;
        at = found;
    }
    for (const char* needed : {"  /SQL=SELECT", "  /MODIFY:", "  -CREATE:", "  3  a parameter was refused", "  2  a write failed"})
        EXPECT_NE(help.find(needed), std::string::npos) << needed;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

// Each help line stands in the manual page, in its markup.
TEST(Help, ManualPageHoldsTheSameLines) {
    const std::string page = cli_manual_page();
    EXPECT_EQ(page.rfind(".TH QUILTAB 1 ", 0), 0u);
    auto roff = [](std::string s) {
        std::string out;
        for (char c : s) out += c == '-' ? std::string("\\-") : c == '\\' ? std::string("\\e") : std::string(1, c);
        return out;
    };
    for (const KeywordHelp& h : cli_keyword_help()) {
        EXPECT_NE(page.find(".TP\n.B " + roff(h.synopsis) + "\n" + roff(h.text) + "\n"), std::string::npos)
            << h.synopsis;
    }
    if (access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "groff not installed";
    TempDir d;
    write_file(d / "quiltab.1", page);
    RunResult r = run_program("/usr/bin/groff", {"-man", "-ww", "-z", "quiltab.1"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}
