// String functions rewritten inside operand texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expr/strfunc.h"
#include "table/table.h"

namespace {

// One row: text goes through strfunc_apply() in place and must come out as result. date_mode is
// copied into the table's settings first; only the DTOS rows depend on it.
struct StrfuncCase {
    std::string text;
    std::string result;
    int date_mode;
};

TEST(StrfuncApply, Calls) {
    // Positions count from 0, so SUBSTR(ABCDEF,2,3) gives CDE. Arguments are split at commas
    // before they are read: LEFT(A,B,1) takes B as its count, finds no digits, and a count of 0
    // leaves nothing.
    const StrfuncCase cases[] = {
        {"TRIM(   MAPLE   )", "MAPLE", 0},
        {"LTRIM(  A  )", "A  ", 0},
        {"RTRIM(  A  )", "  A", 0},
        {"TRIM(LEFT(  AB  CD,4))", "AB", 0},
        {"TRIM( A )B", "AB", 0},
        {"trim( a )", "a", 0},
        {"TRIM ( A )", "TRIM ( A )", 0},
        {"ATRIM( 5 )", "A5", 0},
        {"X(TRIM( 1 ))Y", "X(1)Y", 0},
        {"TRIM( A ", "A", 0},                  // unclosed: the rest is the argument
        {"TRIM( (A) )", "(A)", 0},             // parentheses inside count
        {"TRIM(TRIM( A ) B )", "A B", 0},
        {"SUBSTR(ABCDEF,2,3)", "CDE", 0},
        {"SUBSTR(ABCDEF,2)", "CDEF", 0},
        {"SUBSTR(ABCDEF,9,1)", "", 0},
        {"SUBSTR(ABCDEF,-1,2)", "", 0},
        {"SUBSTR(ABCDEF,1,-2)", "BCDEF", 0},
        {"SUBSTR(ABCDEF, 1 ,x)", "", 0},       // no digits: a count of 0
        {"SUBSTR(ABC)", "ABC", 0},
        {"LEFT(ABCDEF,2)", "AB", 0},
        {"LEFT(AB,5)", "AB", 0},
        {"LEFT(AB,-1)", "AB", 0},
        {"LEFT(ABC)", "ABC", 0},
        {"RIGHT(ABCDEF,2)", "EF", 0},
        {"RIGHT(AB,5)", "AB", 0},
        {"RIGHT(AB,-1)", "", 0},
        {"RIGHT(ABC)", "ABC", 0},
        {"LEFT(A,B,1)", "", 0},                // a comma in a value shifts the parts
        {"LEFT(ABC,99999999999999)", "ABC", 0},
        {"DTOS(20081231)", "20081231", 0},
        {"DTOS(20081231235958)", "20081231235958", 0},
        {"DTOS(31.12.2008)", "20081231", 1},
        {"DTOS(31.12.2008 23:59:58)", "20081231235958", 1},
        {"DTOS(31.12.2008 23:5)", "2008123123", 1},
        {"DTOS(12/31/2008)", "20081231", 2},
        {"DTOS(2008-12-31)", "20081231", 3},
        {"DTOS(31.12.20)", "", 1},             // the year runs past the end
        {"DTOS(31.12.2008)", "31.12.20", 0},
        {"SPACE(3)", "   ", 0},
        {"A SPACE(0)B", "A B", 0},
        {"SPACE(-4)", "", 0},
        {"SPACE(x)", "", 0},
        {"REPLICATE(ab,3)", "ababab", 0},
        {"REPLICATE(a,b,2)", "a,ba,b", 0},
        {"REPLICATE(ab,0)", "", 0},
        {"REPLICATE(ab)", "ab", 0},
        {"REPLICATE(,99999999999)x", "x", 0},  // nothing to repeat ends at once
        {"REPLICATE(TRIM( x ),2)", "xx", 0},
        {"no calls (at all)", "no calls (at all)", 0},
        {"", "", 0},
    };
    // One table serves all rows, so the loop sets date_mode anew for every row, including those
    // that expect 0.
    auto t = std::make_unique<Table>();
    for (const StrfuncCase& c : cases) {
        t->settings.date_mode = c.date_mode;
        std::string text = c.text;
        strfunc_apply(text, t.get());
        EXPECT_EQ(text, c.result) << "text: [" << c.text << "] mode " << c.date_mode;
    }
}

TEST(StrfuncApply, GrowingCallsAreBounded) {
    // Unlimited, this would ask for almost a gigabyte of blanks; the cap cuts the result to
    // exactly STRFUNC_TEXT_MAX.
    std::string text = "SPACE(999999999)";
    // A null table is accepted here, as these calls need no date mode.
    strfunc_apply(text, nullptr);
    EXPECT_EQ(text, std::string(STRFUNC_TEXT_MAX, ' '));

    text = "REPLICATE(REPLICATE(abc,100000),100000)x";
    strfunc_apply(text, nullptr);
    // Integer division rounds the limit down to a multiple of 3, so the repeated text ends on a
    // whole "abc". The 1 is the x after the call, which must survive the cut.
    ASSERT_EQ(text.size(), STRFUNC_TEXT_MAX / 3 * 3 + 1);
    EXPECT_EQ(text.substr(0, 6), "abcabc");
    EXPECT_EQ(text.back(), 'x');
}

TEST(StrfuncApply, DeepNestingNeedsNoRecursion) {
    // The 100000 calls are all unclosed, so each takes the rest of the text as its argument. An
    // evaluator that called itself per level would need as many stack frames.
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "TRIM(";
    text += " deep ";
    strfunc_apply(text, nullptr);
    EXPECT_EQ(text, "deep");
}

}  // namespace
