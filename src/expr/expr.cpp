#include "expr/expr.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/options.h"

namespace {

// Tokens of the arithmetic language.
enum Token { TOK_END, TOK_NUMBER, TOK_FUNCTION, TOK_PLUS, TOK_MINUS, TOK_TIMES, TOK_DIVIDE, TOK_POWER,
             TOK_OPEN, TOK_CLOSE, TOK_ERROR };

// Grammar symbols held on the parse stack.
enum Symbol { SYM_START, SYM_EXPRESSION, SYM_TERM, SYM_POWER, SYM_SIGNED, SYM_OPERAND, SYM_NUMBER, SYM_FUNCTION,
              SYM_PLUS, SYM_MINUS, SYM_NEGATE, SYM_TIMES, SYM_DIVIDE, SYM_RAISE, SYM_OPEN, SYM_CLOSE };

double to_int32(double x) {
    // Out of range and NaN give the integer indefinite value.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT_MIN;
    return static_cast<double>(static_cast<int32_t>(x));
}

double fn_abs(double x) { return std::fabs(x); }
double fn_acos(double x) { return std::acos(x); }
double fn_asin(double x) { return std::asin(x); }
double fn_atan(double x) { return std::atan(x); }
double fn_cosh(double x) { return std::cosh(x); }
double fn_cos(double x) { return std::cos(x); }
double fn_exp(double x) { return std::exp(x); }
double fn_log10(double x) { return std::log10(x); }
double fn_log(double x) { return std::log(x); }
double fn_pow10(double x) { return std::pow(x, 10.0); }
double fn_round(double x) { return to_int32(x + 0.5); }
double fn_sinh(double x) { return std::sinh(x); }
double fn_sin(double x) { return std::sin(x); }
double fn_sqrt(double x) { return std::sqrt(x); }
double fn_sqr(double x) { return x * x; }
double fn_tanh(double x) { return std::tanh(x); }
double fn_tan(double x) { return std::tan(x); }
double fn_trunc(double x) { return to_int32(x); }

struct ExprFunction {
    const char* name;
    unsigned char length;
    double (*apply)(double);
};

// Tried in this order as prefixes of the text: a longer name comes before
// any shorter name that begins it (COSH before COS, LOG10 before LOG).
const ExprFunction EXPR_FUNCTIONS[] = {
    {"ABS", 3, fn_abs},     {"ACOS", 4, fn_acos},   {"ASIN", 4, fn_asin}, {"ATAN", 4, fn_atan},
    {"COSH", 4, fn_cosh},   {"COS", 3, fn_cos},     {"EXP", 3, fn_exp},   {"LOG10", 5, fn_log10},
    {"LOG", 3, fn_log},     {"POW10", 5, fn_pow10}, {"ROUND", 5, fn_round}, {"SINH", 4, fn_sinh},
    {"SIN", 3, fn_sin},     {"SQRT", 4, fn_sqrt},   {"SQR", 3, fn_sqr},   {"TANH", 4, fn_tanh},
    {"TAN", 3, fn_tan},     {"TRUNC", 5, fn_trunc},
};

const double POWERS_OF_TEN[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Lexer {
    const char* text;
    size_t length;
    size_t pos = 0;
    double number = 0;
    int function = 0;

    char at(size_t i) const { return i < length ? text[i] : '\0'; }

    Token next() {
        while (at(pos) == ' ') ++pos;
        char c = at(pos);
        if (c == '\0') return TOK_END;
        if (is_digit(c) || c == '.') return read_number();
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return read_function();
        ++pos;
        switch (c) {
            case '+': return TOK_PLUS;
            case '-': return TOK_MINUS;
            case '*': return TOK_TIMES;
            case '/': return TOK_DIVIDE;
            case '^': return TOK_POWER;
            case '(': return TOK_OPEN;
            case ')': return TOK_CLOSE;
            default: return TOK_ERROR;
        }
    }

    Token read_number() {
        size_t start = pos;
        bool point = false;
        while (is_digit(at(pos)) || (at(pos) == '.' && !point)) {
            if (at(pos) == '.') point = true;
            ++pos;
        }
        if (pos - start == 1 && text[start] == '.') return TOK_ERROR;
        if (upper(at(pos)) != 'E' && pos - start <= 16) {
            // Up to 15 digits without an exponent: the mantissa is exact and
            // so is a power of ten up to 1e15, and their quotient is the
            // correctly rounded value the decimal conversion gives.
            double mantissa = 0;
            int digits = 0, fraction = 0;
            for (size_t i = start; i < pos; ++i) {
                if (text[i] == '.') {
                    fraction = -1;
                    continue;
                }
                mantissa = mantissa * 10 + (text[i] - '0');
                ++digits;
                if (fraction < 0) --fraction;
            }
            if (digits <= 15) {
                number = fraction < 0 ? mantissa / POWERS_OF_TEN[-fraction - 1] : mantissa;
                return TOK_NUMBER;
            }
        }
        if (upper(at(pos)) == 'E') {
            ++pos;
            if (at(pos) == '+' || at(pos) == '-') ++pos;
            for (int i = 0; i < 3 && is_digit(at(pos)); ++i) ++pos;
        }
        // The characters taken, converted on their own (a longer digit run
        // after the exponent starts the next token).
        char small[64];
        size_t n = pos - start;
        if (n < sizeof small) {
            std::memcpy(small, text + start, n);
            small[n] = '\0';
            number = std::atof(small);
        } else {
            number = std::atof(std::string(text + start, n).c_str());
        }
        return TOK_NUMBER;
    }

    Token read_function() {
        for (int i = 0; i < static_cast<int>(sizeof EXPR_FUNCTIONS / sizeof EXPR_FUNCTIONS[0]); ++i) {
            const ExprFunction& f = EXPR_FUNCTIONS[i];
            size_t k = 0;
            while (k < f.length && upper(at(pos + k)) == f.name[k]) ++k;
            if (k == f.length) {
                pos += k;
                function = i;
                return TOK_FUNCTION;
            }
        }
        return TOK_ERROR;
    }
};

struct ParseEntry {
    Symbol symbol;
    int function;
    double value;
};

struct Parser {
    ParseEntry stack[EXPR_STACK_SIZE];
    int size = 0;

    bool push(Symbol s, double v = 0, int function = 0) {
        if (size >= EXPR_STACK_SIZE) return false;
        stack[size++] = ParseEntry{s, function, v};
        return true;
    }
    Symbol top(int below = 0) const { return size - 1 - below >= 0 ? stack[size - 1 - below].symbol : SYM_START; }
    double value(int below = 0) const { return stack[size - 1 - below].value; }
    // Pops n entries and pushes the left side of the production.
    void reduce(int n, Symbol s, double v) {
        size -= n;
        stack[size++] = ParseEntry{s, 0, v};
    }
};

// Division: a zero divisor of either sign gives positive infinity, and a
// quotient above the largest finite double fails.
bool divide(double left, double right, double* out) {
    double q = (right == 0) ? HUGE_VAL : left / right;
    *out = q;
    return !(q > 1.7976931348623157e308);
}

}  // namespace

double expr_evaluate_n(const char* text, size_t length, int* ok) {
    *ok = 0;
    Lexer lex{text, length};
    Parser p;
    p.push(SYM_START);
    Token la = lex.next();
    for (;;) {
        // Reductions decided by the top of the stack and the lookahead.
        bool reduced = true;
        while (reduced) {
            reduced = false;
            switch (p.top()) {
                case SYM_NUMBER:
                    p.reduce(1, SYM_OPERAND, p.value());
                    reduced = true;
                    break;
                case SYM_CLOSE: {
                    // ( expression )  or  function ( expression )
                    double v = p.value(1);
                    if (p.top(3) == SYM_FUNCTION && p.size >= 5) {
                        int f = p.stack[p.size - 4].function;
                        p.reduce(4, SYM_OPERAND, EXPR_FUNCTIONS[f].apply(v));
                    } else {
                        p.reduce(3, SYM_OPERAND, v);
                    }
                    reduced = true;
                    break;
                }
                case SYM_OPERAND:
                    if (p.top(1) == SYM_NEGATE)
                        p.reduce(2, SYM_SIGNED, -p.value());
                    else
                        p.reduce(1, SYM_SIGNED, p.value());
                    reduced = true;
                    break;
                case SYM_SIGNED:
                    if (la == TOK_POWER) break;
                    p.reduce(1, SYM_POWER, p.value());
                    reduced = true;
                    break;
                case SYM_POWER:
                    if (p.top(1) == SYM_RAISE) {
                        p.reduce(3, SYM_POWER, std::pow(p.value(2), p.value()));
                    } else if (la != TOK_PLUS && la != TOK_MINUS && la != TOK_TIMES && la != TOK_DIVIDE &&
                               la != TOK_CLOSE && la != TOK_END) {
                        return 0;
                    } else if (p.top(1) == SYM_TIMES) {
                        p.reduce(3, SYM_TERM, p.value(2) * p.value());
                    } else if (p.top(1) == SYM_DIVIDE) {
                        double q;
                        if (!divide(p.value(2), p.value(), &q)) return 0;
                        p.reduce(3, SYM_TERM, q);
                    } else {
                        p.reduce(1, SYM_TERM, p.value());
                    }
                    reduced = true;
                    break;
                case SYM_TERM:
                    if (la == TOK_TIMES || la == TOK_DIVIDE) break;
                    if (la != TOK_PLUS && la != TOK_MINUS && la != TOK_CLOSE && la != TOK_END) return 0;
                    if (p.top(1) == SYM_PLUS)
                        p.reduce(3, SYM_EXPRESSION, p.value(2) + p.value());
                    else if (p.top(1) == SYM_MINUS)
                        p.reduce(3, SYM_EXPRESSION, p.value(2) - p.value());
                    else
                        p.reduce(1, SYM_EXPRESSION, p.value());
                    reduced = true;
                    break;
                default:
                    break;
            }
        }

        // Shift the lookahead, or accept.
        Symbol s;
        switch (p.top()) {
            case SYM_EXPRESSION:
                if (la == TOK_PLUS) s = SYM_PLUS;
                else if (la == TOK_MINUS) s = SYM_MINUS;
                else if (la == TOK_CLOSE && p.top(1) == SYM_OPEN) s = SYM_CLOSE;
                else if (la == TOK_END && p.top(1) == SYM_START && p.size == 2) {
                    *ok = 1;
                    return p.value();
                } else
                    return 0;
                break;
            case SYM_TERM:
                s = la == TOK_TIMES ? SYM_TIMES : SYM_DIVIDE;
                break;
            case SYM_SIGNED:
                s = SYM_RAISE;
                break;
            case SYM_FUNCTION:
                if (la != TOK_OPEN) return 0;
                s = SYM_OPEN;
                break;
            case SYM_NEGATE:
            case SYM_START:
            case SYM_OPEN:
            case SYM_PLUS:
            case SYM_MINUS:
            case SYM_TIMES:
            case SYM_DIVIDE:
            case SYM_RAISE:
                // An operand may start here; a unary minus only where no
                // unary minus stands already.
                if (la == TOK_NUMBER) s = SYM_NUMBER;
                else if (la == TOK_OPEN) s = SYM_OPEN;
                else if (la == TOK_FUNCTION) s = SYM_FUNCTION;
                else if (la == TOK_MINUS && p.top() != SYM_NEGATE) s = SYM_NEGATE;
                else return 0;
                break;
            default:
                return 0;
        }
        if (!p.push(s, s == SYM_NUMBER ? lex.number : 0, s == SYM_FUNCTION ? lex.function : 0)) return 0;
        la = lex.next();
        if (la == TOK_ERROR) return 0;
    }
}

double expr_evaluate(const char* text, int* ok) { return expr_evaluate_n(text, std::strlen(text), ok); }

void expr_calc(const char* text) {
    trace_enter("Calc");
    int ok;
    double v = expr_evaluate(text, &ok);
    if (ok)
        std::printf("%f\n", v);
    else
        std::printf("Error\n");
    trace_leave("Calc");
}
