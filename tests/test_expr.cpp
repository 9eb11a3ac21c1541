// The arithmetic evaluator and the CALC shortcut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "expr/expr.h"
#include "support/dbf_builder.h"
#include "support/run.h"

namespace {

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

std::string nested(int depth) {
    std::string r = repeat("(", depth);
    r += '1';
    r += repeat(")", depth);
    return r;
}

std::string power_chain(int operators) {
    std::string r = "1";
    r += repeat("^1", operators);
    return r;
}

constexpr double NAN_VALUE = 1e300;  // marks an expected NaN below
constexpr double NEG_INF = -1e301;   // marks an expected negative infinity

struct ExprCase {
    std::string text;
    int ok;
    double value;
};

TEST(ExprEvaluate, EdgeCases) {
    const ExprCase cases[] = {
        // precedence and associativity
        {"1+2*3", 1, 7},
        {"1-2-3", 1, -4},
        {"8/2/2", 1, 2},
        {"2^3^2", 1, 512},
        {"-2^2", 1, 4},
        {"2^-2", 1, 0.25},
        {"2*-3", 1, -6},
        {"2--3", 1, 5},
        {"(1+2)*3", 1, 9},
        {"2*(3+4)^2", 1, 98},
        {"-(2+3)", 1, -5},
        {" 1 +  2 ", 1, 3},
        // functions, names in either case, blanks before "("
        {"abs(-3)", 1, 3},
        {"ABS (-3)", 1, 3},
        {"ABSX(1)", 0, 0},
        {"COSH(0)", 1, 1},
        {"cos(0)", 1, 1},
        {"POW10(2)", 1, 1024},
        {"SQR(3)", 1, 9},
        {"SQRT(16)", 1, 4},
        {"LOG10(1000)", 1, 3},
        {"LOG(EXP(2))", 1, 2},
        {"TANH(0)+SINH(0)+SIN(0)+TAN(0)+ATAN(0)+ASIN(0)", 1, 0},
        {"ACOS(1)", 1, 0},
        {"ABS", 0, 0},
        {"ABS(1,2)", 0, 0},
        {"XYZ", 0, 0},
        // ROUND and TRUNC as signed 32-bit integers
        {"ROUND(2.5)", 1, 3},
        {"ROUND(-2.5)", 1, -2},
        {"ROUND(-2.7)", 1, -2},
        {"ROUND(-0.4)", 1, 0},
        {"TRUNC(-2.7)", 1, -2},
        {"TRUNC(2147483647.9)", 1, 2147483647},
        {"TRUNC(3000000000)", 1, -2147483648.0},
        {"ROUND(-3000000000)", 1, -2147483648.0},
        {"TRUNC(SQRT(-1))", 1, -2147483648.0},
        // numbers
        {".5", 1, 0.5},
        {"5.", 1, 5},
        {".", 0, 0},
        {"1.2.3", 0, 0},
        {"1e3", 1, 1000},
        {"1E+2*2", 1, 200},
        {"1E-2", 1, 0.01},
        {"2E", 1, 2},
        {"1E1234", 0, 0},
        {"0x10", 0, 0},
        // division
        {"1/0", 0, 0},
        {"0/0", 0, 0},
        {"-1/0", 0, 0},
        {"1/-0", 0, 0},
        {"1E300/1E-300", 0, 0},
        {"-1E300/1E-300", 1, NEG_INF},
        // domain errors travel on
        {"SQRT(-1)", 1, NAN_VALUE},
        {"ACOS(2)+1", 1, NAN_VALUE},
        {"LOG(0)", 1, NEG_INF},
        // rejected forms
        {"--2", 0, 0},
        {"+2", 0, 0},
        {"2++3", 0, 0},
        {"2(3)", 0, 0},
        {"2 3", 0, 0},
        {"1:2", 0, 0},
        {"(1", 0, 0},
        {"1)", 0, 0},
        {"()", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"1\t+2", 0, 0},
        {"1,5", 0, 0},
        // the parse stack of 30 entries
        {nested(27), 1, 1},
        {nested(28), 0, 0},
        {power_chain(14), 1, 1},
        {power_chain(15), 0, 0},
        {std::string("-").append(nested(26)), 1, -1},
        {std::string("-").append(nested(27)), 0, 0},
        {repeat("1+", 500).append("1"), 1, 501},
        {repeat("2*", 20).append("1"), 1, 1048576},
        // texts beyond 79 characters are evaluated whole
        {repeat(" ", 100).append("7"), 1, 7},
    };
    for (const ExprCase& c : cases) {
        int ok = -1;
        double v = expr_evaluate(c.text.c_str(), &ok);
        SCOPED_TRACE("text: [" + c.text + "]");
        EXPECT_EQ(ok, c.ok);
        if (c.value == NAN_VALUE)
            EXPECT_TRUE(std::isnan(v));
        else if (c.value == NEG_INF)
            EXPECT_TRUE(std::isinf(v) && v < 0);
        else
            EXPECT_DOUBLE_EQ(v, c.value);
    }
}

TEST(ExprEvaluate, NumbersReadExactlyAsTheDecimalConversion) {
    const char* texts[] = {"0.1", "0.35", "0.69", "1.005", "123456789012345", "1234567890123456",
                           "12345.678901234", ".000000000000001", "9007199254740993", "0.1000000002",
                           "99999999999999.9", "4.35", "5.", "000000000000000000012.5"};
    for (const char* text : texts) {
        int ok;
        EXPECT_EQ(expr_evaluate(text, &ok), std::atof(text)) << text;
    }
}

TEST(ExprEvaluate, LengthBoundedTextNeedsNoTerminator) {
    const char text[] = {'1', '+', '2', '9'};
    int ok = 0;
    EXPECT_DOUBLE_EQ(expr_evaluate_n(text, 3, &ok), 3);
    EXPECT_EQ(ok, 1);
}

TEST(ExprCalc, FirstArgumentShortcut) {
    TempDir dir;
    struct {
        std::string arg, out;
    } cases[] = {
        {"/calc:1+2*3", "7.000000\n"},
        {"-CALC:2^-2", "0.250000\n"},
        {"/calc:1/0", "Error\n"},
        {"/calc:", "Error\n"},
    };
    for (const auto& c : cases) {
        RunResult r = run_quiltab({c.arg}, dir.path());
        EXPECT_EQ(r.out, c.out) << c.arg;
        EXPECT_EQ(r.status, 0) << c.arg;
    }
}

TEST(ExprCalc, Parameter) {
    TempDir dir;
    DbfBuilder b;
    b.field("A", 'N', 3);
    write_file(dir / "t.dbf", b.bytes());
    RunResult r = run_quiltab({"t.dbf", "/calc:2*3", "/verbose", "-calc:2^10", "/calc:x"}, dir.path());
    EXPECT_EQ(r.out,
              "6.000000\n"
              "Processing of parameter [/calc:2^10]\nEnter Calc\n1024.000000\nLeave Calc\n"
              "Processing of parameter [/calc:x]\nEnter Calc\nError\nLeave Calc\n");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
