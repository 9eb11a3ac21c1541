// The arithmetic evaluator and the CALC shortcut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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

// Counts operators, not numbers: power_chain(2) is "1^1^1". As ^ groups from the right, no part
// can be worked out before the end of the text, which fills the parse stack.
std::string power_chain(int operators) {
    std::string r = "1";
    r += repeat("^1", operators);
    return r;
}

// NaN is unequal even to itself, so a table entry holding a real NaN could not be recognised with
// ==. An ordinary number stands in, and no case may expect 1e300 or -1e301 as its true result.
constexpr double NAN_VALUE = 1e300;  // marks an expected NaN below
constexpr double NEG_INF = -1e301;   // marks an expected negative infinity

// A rejected text has ok 0 and value 0, and the value is checked as well, so the evaluator must
// return 0 on failure.
struct ExprCase {
    std::string text;
    int ok;
    double value;
};

// Both the evaluator test and the compiled-expression test run through these cases, so a new one
// is checked on both paths. The texts may not contain "#", which would be taken as a slot there.
std::vector<ExprCase> edge_cases() {
    // Unary minus binds tighter than ^, so "-2^2" is (-2)^2 = 4, and ^ groups from the right:
    // 2^(3^2) = 512. POW10(2) is 2^10. ROUND adds 0.5 and cuts toward zero: -2.7 becomes -2.2,
    // then -2. Values that do not fit 32 bits, and NaN, give -2147483648. A quotient that
    // overflows upward is rejected, one that overflows downward is negative infinity. A leading
    // minus costs one level of nesting, while long chains of + or * need no more stack as they
    // grow.
    return {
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
}

TEST(ExprEvaluate, EdgeCases) {
    for (const ExprCase& c : edge_cases()) {
        // Starts at a value that is neither result, so an evaluator that forgets to set ok is
        // noticed.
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
    // The comparison is exact, without the tolerance of EXPECT_DOUBLE_EQ, so the last bit counts.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold and which has to be rounded as atof
    // does.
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
    // The 9 lies just behind the given length. Reading on would give 1 + 29 = 30 instead of 3.
    EXPECT_DOUBLE_EQ(expr_evaluate_n(text, 3, &ok), 3);
    EXPECT_EQ(ok, 1);
}

TEST(ExprCalc, FirstArgumentShortcut) {
    TempDir dir;
    // The expression stands where a table name would otherwise be, and the directory is empty, so
    // no table is needed. An error is reported in the output while the exit status stays 0.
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
    // The table has no records, yet each CALC prints one result, so it does not run per record.
    // Trace lines begin after /verbose, and they show "-calc" with a slash.
    RunResult r = run_quiltab({"t.dbf", "/calc:2*3", "/verbose", "-calc:2^10", "/calc:x"}, dir.path());
    EXPECT_EQ(r.out,
              "6.000000\n"
              "Processing of parameter [/calc:2^10]\nEnter Calc\n1024.000000\nLeave Calc\n"
              "Processing of parameter [/calc:x]\nEnter Calc\nError\nLeave Calc\n");
    EXPECT_EQ(r.status, 0);
}

// Compiled expressions. A text is written with "#" at its slots; the
// compiled program run with the slot numbers must give exactly what the
// evaluator gives on the text with the slot texts in place, for every slot
// text that expr_slot_value accepts.
struct Outcome {
    int ok;
    double value;
};

// Comparing the bytes tells 0.0 from -0.0, which == would not, and demands the same last bit. NaNs
// are matched first since their bit patterns may differ, and two failures agree only if both
// values are 0.
bool same_outcome(Outcome a, Outcome b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return a.value == 0 && b.value == 0;
    if (std::isnan(a.value) && std::isnan(b.value)) return true;
    return std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

// A text with k slots gives k + 1 pieces, some perhaps empty: "2*#" becomes "2*" and "". The loop
// goes one step past the end to add the last piece. The pieces point into the text, which must
// outlive them.
std::vector<std::string_view> slot_pieces(const std::string& text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '#') {
            pieces.emplace_back(text.data() + start, i - start);
            start = i + 1;
        }
    }
    return pieces;
}

// Checks one compiled text against the evaluator for these slot texts;
// false when a slot text is not accepted (nothing to compare).
bool check_slots(const std::string& text, const ExprProgram& program, const std::vector<std::string>& fills) {
    std::vector<double> values;
    std::string whole;
    size_t slot = 0;
    for (char c : text) {
        if (c != '#') {
            whole += c;
            continue;
        }
        // Fills are used in turn and start over when there are more slots than fills, so a single
        // fill serves every slot. The list may not be empty because of the modulo.
        const std::string& fill = fills[slot++ % fills.size()];
        double v;
        // Stops before anything is compared: the two paths need to agree only on texts that can be
        // turned into a slot number.
        if (!expr_slot_value(fill.data(), fill.size(), &v)) return false;
        values.push_back(v);
        whole += fill;
    }
    Outcome slow, fast;
    slow.value = expr_evaluate_n(whole.data(), whole.size(), &slow.ok);
    fast.value = expr_run(program, values.data(), &fast.ok);
    EXPECT_TRUE(same_outcome(slow, fast)) << "[" << text << "] as [" << whole << "]: evaluator " << slow.ok << " "
                                          << slow.value << ", compiled " << fast.ok << " " << fast.value;
    return true;
}

// Mixes padded numbers as a numeric field holds them, signed zeros, very long digit strings and
// malformed texts. check_slots skips those that expr_slot_value refuses, so entries can be added
// without knowing which side they fall on.
const std::vector<std::string> SLOT_TEXTS = {
    "5", "-5", "   12.50", "  -0.00", "-0", "0", ".5", "-.5", "5.", "  1.", "- 5", "007", "2147483648.5",
    "123456789012345678", "99999999999999999999999999999999999999999999.25", "0.000000000000000001",
    "1.2.3", "--5", "1e5", "", "   ", "-", "5-", "+5", "inf", " 5 ",
};

TEST(ExprCompiled, EdgeCasesWithNumbersAsSlots) {
    for (const ExprCase& c : edge_cases()) {
        // The text as it is, no slot.
        ExprProgram program;
        // The vector of pieces is gone once this condition is evaluated, while the program runs
        // afterwards, so a compiled program may not point into it.
        if (expr_compile(slot_pieces(c.text).data(), 1, &program)) {
            Outcome slow, fast;
            slow.value = expr_evaluate(c.text.c_str(), &slow.ok);
            fast.value = expr_run(program, nullptr, &fast.ok);
            EXPECT_TRUE(same_outcome(slow, fast)) << c.text;
        } else {
            int ok;
            expr_evaluate(c.text.c_str(), &ok);
            EXPECT_EQ(ok, 0) << "an accepted text without slots compiles: " << c.text;
        }
        // Each run of digits and points as a slot, with every slot text.
        for (size_t i = 0; i < c.text.size(); ++i) {
            // Goes on only at the start of a run. "1+2*3" gives "#+2*3", "1+#*3" and "1+2*#".
            // Digits inside a name, as in LOG10, are replaced as well, and such texts are left out
            // when they do not compile.
            if (!std::strchr("0123456789.", c.text[i]) || (i > 0 && std::strchr("0123456789.", c.text[i - 1])))
                continue;
            size_t j = i;
            while (j < c.text.size() && std::strchr("0123456789.", c.text[j])) ++j;
            std::string text = c.text.substr(0, i) + "#" + c.text.substr(j);
            if (!expr_compile(slot_pieces(text).data(), slot_pieces(text).size(), &program)) continue;
            for (const std::string& fill : SLOT_TEXTS) check_slots(text, program, {fill});
            check_slots(text, program, {c.text.substr(i, j - i)});
        }
    }
}

TEST(ExprCompiled, StackLimitAndUnaryMinusFollowTheSlotText) {
    // The depths lie on both sides of the limit of 27 found above. A negative fill brings its own
    // minus into the text, so near the limit the same program may have to succeed for 7 and fail
    // for -7.
    for (int depth = 24; depth <= 28; ++depth) {
        std::string open = repeat("(", depth), close = repeat(")", depth);
        for (std::string text : {open + "#" + close, "-" + open + "#" + close, open + "-#" + close,
                                 open + "2*#" + close, "#^" + open + "#" + close}) {
            ExprProgram program;
            if (!expr_compile(slot_pieces(text).data(), slot_pieces(text).size(), &program)) continue;
            for (const char* fill : {"7", "-7", "-0", "  0.5"}) EXPECT_TRUE(check_slots(text, program, {fill}));
        }
    }
    // A minus after a unary minus fails, after a binary one it does not.
    ExprProgram program;
    std::string text = "-#";
    ASSERT_TRUE(expr_compile(slot_pieces(text).data(), 2, &program));
    // With -3 in the slot the first text reads "--3", which the evaluator rejects, and the second
    // reads "2--3", which is 5.
    double slot = -3;
    int ok;
    expr_run(program, &slot, &ok);
    EXPECT_EQ(ok, 0);
    text = "2-#";
    ASSERT_TRUE(expr_compile(slot_pieces(text).data(), 2, &program));
    EXPECT_DOUBLE_EQ(expr_run(program, &slot, &ok), 5);
    EXPECT_EQ(ok, 1);
}

// Texts where a slot's number could join the text beside it, or where a
// minus would change how the text parses, are not compiled.
TEST(ExprCompiled, TextsWhoseTokensDependOnTheNumberAreLeftToTheEvaluator) {
    for (const char* text : {"1.#", ".#", "1E-#", "1e+#", "2#", "#5", "#.5", "#E2", "#e", "ABS#", "LOG#",
                             "(1)#", "# #", "2 #", "1:#", "#+.", "##"}) {
        ExprProgram program;
        EXPECT_FALSE(expr_compile(slot_pieces(text).data(), slot_pieces(text).size(), &program)) << text;
    }
    // A zero byte ends the text for the evaluator.
    std::string zero("#+1\0+#", 7);
    ExprProgram program;
    EXPECT_FALSE(expr_compile(slot_pieces(zero).data(), slot_pieces(zero).size(), &program));
    for (const char* text : {"#*2", "2*-#", "ABS(#)", "ABS (#)", " # + # ", "(#)", "#^#^#", "1E2+#", "1E-2*#"}) {
        ExprProgram program;
        EXPECT_TRUE(expr_compile(slot_pieces(text).data(), slot_pieces(text).size(), &program)) << text;
    }
}

// Random expressions, correct ones and damaged ones, over random slot texts.
std::string random_expression(std::mt19937& rng, int depth) {
    // The arguments of pick below must match the lengths of the three arrays: 11, 14 and 5.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* const NUMBERS[] = {"1", "2", "0", ".5", "3.", "1E2", "2e-1", "1E+1", "0.1", "10", "2E"};
    static const char* const FUNCTIONS[] = {"ABS", "round", "TRUNC", "SQRT", "LOG", "LOG10", "POW10", "EXP",
                                            "cosh", "SQR", "ACOS", "TAN", "sinh", "ATAN"};
    static const char* const OPERATORS[] = {"+", "-", "*", "/", "^"};
    std::string blank = pick(4) == 0 ? " " : "";
    // Beyond depth 4 only the number and the slot can be chosen, so the recursion ends. Above
    // that, two of the seven choices fall to the default and build a binary operation.
    int choice = depth > 4 ? pick(2) : pick(7);
    switch (choice) {
        case 0: return blank + NUMBERS[pick(11)] + blank;
        case 1: return blank + "#" + blank;
        case 2: return "(" + random_expression(rng, depth + 1) + ")";
        case 3: return std::string(FUNCTIONS[pick(14)]) + blank + "(" + random_expression(rng, depth + 1) + ")";
        case 4: return "-" + random_expression(rng, depth + 1);
        default:
            return random_expression(rng, depth + 1) + OPERATORS[pick(5)] + random_expression(rng, depth + 1);
    }
}

TEST(ExprCompiled, RandomExpressionsGiveWhatTheEvaluatorGives) {
    std::mt19937 rng(17);
    const char DAMAGE[] = "0123456789.+-*/^() E#A:";
    int compiled = 0, compared = 0;
    for (int n = 0; n < 6000; ++n) {
        std::string text = random_expression(rng, 0);
        // Makes at most three changes and stops at the first draw that fails, so about three texts
        // in four stay undamaged. A "#" from the damage list adds a slot.
        for (int k = static_cast<int>(rng() % 4); k-- > 0 && rng() % 3 == 0;) {
            size_t at = rng() % (text.size() + 1);
            char c = DAMAGE[rng() % (sizeof DAMAGE - 1)];
            if (rng() % 2 && at < text.size())
                text[at] = c;
            else
                text.insert(at, 1, c);
        }
        std::vector<std::string_view> pieces = slot_pieces(text);
        if (pieces.size() - 1 > static_cast<size_t>(EXPR_SLOTS_MAX)) continue;
        ExprProgram program;
        if (!expr_compile(pieces.data(), pieces.size(), &program)) continue;
        ++compiled;
        for (int fill = 0; fill < 8; ++fill) {
            std::vector<std::string> fills;
            // Draws one fill per slot, and one even for a text without slots, since check_slots
            // divides by the number of fills.
            for (size_t i = 0; i + 1 < pieces.size() || fills.empty(); ++i)
                fills.push_back(SLOT_TEXTS[rng() % SLOT_TEXTS.size()]);
            compared += check_slots(text, program, fills);
        }
    }
    // Guards against a test that passes because nearly everything was skipped: uncompiled texts
    // and refused slot texts count for nothing here.
    EXPECT_GT(compiled, 2000);
    EXPECT_GT(compared, 5000);
}

}  // namespace
