#include "expr/expr.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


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
bool divide_checked(double left, double right, double* out) {
    double q = (right == 0) ? HUGE_VAL : left / right;
    *out = q;
    return !(q > 1.7976931348623157e308);
}

// The shift-reduce parser over a token source, with the arithmetic done
// by `act`: the evaluator computes values as it reduces, the compiler
// (below) writes the same operations, in the same order, into a program.
// A Source gives next() and, for the token just read, `number` and
// `function`.
template <class Source, class Actions>
bool parse(Source& lex, Actions& act, double* result) {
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
                        p.reduce(4, SYM_OPERAND, act.apply(f, v));
                    } else {
                        p.reduce(3, SYM_OPERAND, v);
                    }
                    reduced = true;
                    break;
                }
                case SYM_OPERAND:
                    if (p.top(1) == SYM_NEGATE)
                        p.reduce(2, SYM_SIGNED, act.negate(p.value()));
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
                        p.reduce(3, SYM_POWER, act.power(p.value(2), p.value()));
                    } else if (la != TOK_PLUS && la != TOK_MINUS && la != TOK_TIMES && la != TOK_DIVIDE &&
                               la != TOK_CLOSE && la != TOK_END) {
                        return false;
                    } else if (p.top(1) == SYM_TIMES) {
                        p.reduce(3, SYM_TERM, act.times(p.value(2), p.value()));
                    } else if (p.top(1) == SYM_DIVIDE) {
                        double q;
                        if (!act.divide(p.value(2), p.value(), &q)) return false;
                        p.reduce(3, SYM_TERM, q);
                    } else {
                        p.reduce(1, SYM_TERM, p.value());
                    }
                    reduced = true;
                    break;
                case SYM_TERM:
                    if (la == TOK_TIMES || la == TOK_DIVIDE) break;
                    if (la != TOK_PLUS && la != TOK_MINUS && la != TOK_CLOSE && la != TOK_END) return false;
                    if (p.top(1) == SYM_PLUS)
                        p.reduce(3, SYM_EXPRESSION, act.plus(p.value(2), p.value()));
                    else if (p.top(1) == SYM_MINUS)
                        p.reduce(3, SYM_EXPRESSION, act.minus(p.value(2), p.value()));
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
                    *result = p.value();
                    return true;
                } else
                    return false;
                break;
            case SYM_TERM:
                s = la == TOK_TIMES ? SYM_TIMES : SYM_DIVIDE;
                break;
            case SYM_SIGNED:
                s = SYM_RAISE;
                break;
            case SYM_FUNCTION:
                if (la != TOK_OPEN) return false;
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
                else return false;
                break;
            default:
                return false;
        }
        double v = s == SYM_NUMBER ? act.number(lex, p.size, p.top()) : 0;
        if (!p.push(s, v, s == SYM_FUNCTION ? lex.function : 0)) return false;
        la = lex.next();
        if (la == TOK_ERROR) return false;
    }
}

// The evaluator's arithmetic.
struct Evaluate {
    double number(const Lexer& lex, int, Symbol) const { return lex.number; }
    double apply(int f, double x) const { return EXPR_FUNCTIONS[f].apply(x); }
    double negate(double x) const { return -x; }
    double power(double l, double r) const { return std::pow(l, r); }
    double times(double l, double r) const { return l * r; }
    bool divide(double l, double r, double* q) const { return divide_checked(l, r, q); }
    double plus(double l, double r) const { return l + r; }
    double minus(double l, double r) const { return l - r; }
};


// A token of a compiled text: a literal token, or a slot.
struct SourceToken {
    Token token;
    int slot;  // -1: a literal token
    double number;
    int function;
};

// The tokens of a compiled text, handed to the parser.
struct TokenList {
    const std::vector<SourceToken>& tokens;
    size_t next_index = 0;
    double number = 0;
    int function = 0;
    int slot = -1;

    Token next() {
        const SourceToken& t = tokens[next_index < tokens.size() ? next_index : tokens.size() - 1];
        if (next_index < tokens.size()) ++next_index;
        number = t.number;
        function = t.function;
        slot = t.slot;
        return t.token;
    }
};

// The compiler's arithmetic: each reduction appends its operation.
struct Compile {
    ExprProgram& program;
    int depth = 0;  // values the program holds at this point

    void op(ExprOpCode code, int index = 0, double constant = 0, int pops = 0) {
        program.ops.push_back(ExprOp{code, index, constant});
        depth -= pops;
        if (code == EXPR_OP_CONSTANT || code == EXPR_OP_SLOT) ++depth;
        if (depth > program.depth) program.depth = depth;
    }
    double number(const TokenList& lex, int stack_size, Symbol top) {
        if (lex.slot < 0) {
            op(EXPR_OP_CONSTANT, 0, lex.number);
        } else {
            program.slots[static_cast<size_t>(lex.slot)] = ExprSlot{stack_size, top == SYM_NEGATE};
            op(EXPR_OP_SLOT, lex.slot);
        }
        return 0;
    }
    double apply(int f, double) { op(EXPR_OP_FUNCTION, f); return 0; }
    double negate(double) { op(EXPR_OP_NEGATE); return 0; }
    double power(double, double) { op(EXPR_OP_POWER, 0, 0, 1); return 0; }
    double times(double, double) { op(EXPR_OP_TIMES, 0, 0, 1); return 0; }
    bool divide(double, double, double* q) { op(EXPR_OP_DIVIDE, 0, 0, 1); *q = 0; return true; }
    double plus(double, double) { op(EXPR_OP_PLUS, 0, 0, 1); return 0; }
    double minus(double, double) { op(EXPR_OP_MINUS, 0, 0, 1); return 0; }
};

bool is_operator_token(Token t) { return t >= TOK_PLUS && t <= TOK_CLOSE; }

}  // namespace

// The text is lexed piece by piece, a slot standing for one number token
// (after a minus token when the number is negative). That is the lexing of
// the whole text only where no token can run across a piece's edge: before
// a slot the piece must end in a blank or in an operator token (not in a
// number, a name, a lone "." or an exponent sign such as in 1E-), and after
// a slot no digit, "." or exponent letter may follow. Pieces with an error
// token or a zero byte are left to the evaluator, as is a text the parser
// refuses.
bool expr_compile(const std::string_view* pieces, size_t count, ExprProgram* out) {
    out->ops.clear();
    out->slots.assign(count > 0 ? count - 1 : 0, ExprSlot{});
    out->depth = 0;
    if (count == 0 || count - 1 > static_cast<size_t>(EXPR_SLOTS_MAX)) return false;
    std::vector<SourceToken> tokens;
    for (size_t i = 0; i < count; ++i) {
        std::string_view piece = pieces[i];
        bool after_slot = i > 0, before_slot = i + 1 < count;
        if (after_slot && !piece.empty() && (is_digit(piece[0]) || piece[0] == '.' || upper(piece[0]) == 'E'))
            return false;
        if (after_slot && before_slot && piece.empty()) return false;
        // A zero byte ends the text for the evaluator.
        if (piece.find('\0') != std::string_view::npos) return false;
        Lexer lex{piece.data(), piece.size()};
        Token last = TOK_END;
        size_t last_end = 0;
        for (;;) {
            Token t = lex.next();
            if (t == TOK_END) break;
            if (t == TOK_ERROR) return false;
            tokens.push_back(SourceToken{t, -1, lex.number, lex.function});
            last = t;
            last_end = lex.pos;
        }
        if (before_slot) {
            if (!piece.empty() && piece.back() != ' ' && !(is_operator_token(last) && last_end == piece.size()))
                return false;
            tokens.push_back(SourceToken{TOK_NUMBER, static_cast<int>(i), 0, 0});
        }
    }
    tokens.push_back(SourceToken{TOK_END, -1, 0, 0});
    TokenList source{tokens};
    Compile act{*out};
    double unused;
    if (!parse(source, act, &unused) || out->depth > EXPR_STACK_SIZE) {
        out->ops.clear();
        return false;
    }
    return true;
}

bool expr_slot_value(const char* text, size_t length, double* value) {
    for (size_t i = 0; i < length; ++i)
        if (!is_digit(text[i]) && text[i] != ' ' && text[i] != '-' && text[i] != '.') return false;
    Lexer lex{text, length};
    Token t = lex.next();
    bool negative = t == TOK_MINUS;
    if (negative) t = lex.next();
    if (t != TOK_NUMBER) return false;
    double number = lex.number;
    if (lex.next() != TOK_END) return false;
    *value = negative ? -number : number;
    return true;
}

double expr_run(const ExprProgram& program, const double* slots, int* ok) {
    *ok = 0;
    // A negative value is a minus token before its number: one more stack
    // entry, and no second unary minus.
    for (size_t i = 0; i < program.slots.size(); ++i)
        if (std::signbit(slots[i]) &&
            (program.slots[i].after_negate || program.slots[i].stack_size + 1 >= EXPR_STACK_SIZE))
            return 0;
    double stack[EXPR_STACK_SIZE];
    int n = 0;
    for (const ExprOp& op : program.ops) {
        switch (op.code) {
            case EXPR_OP_CONSTANT: stack[n++] = op.constant; break;
            case EXPR_OP_SLOT: stack[n++] = slots[op.index]; break;
            case EXPR_OP_NEGATE: stack[n - 1] = -stack[n - 1]; break;
            case EXPR_OP_FUNCTION: stack[n - 1] = EXPR_FUNCTIONS[op.index].apply(stack[n - 1]); break;
            case EXPR_OP_POWER: --n; stack[n - 1] = std::pow(stack[n - 1], stack[n]); break;
            case EXPR_OP_TIMES: --n; stack[n - 1] = stack[n - 1] * stack[n]; break;
            case EXPR_OP_DIVIDE:
                --n;
                if (!divide_checked(stack[n - 1], stack[n], &stack[n - 1])) return 0;
                break;
            case EXPR_OP_PLUS: --n; stack[n - 1] = stack[n - 1] + stack[n]; break;
            case EXPR_OP_MINUS: --n; stack[n - 1] = stack[n - 1] - stack[n]; break;
        }
    }
    *ok = 1;
    return stack[0];
}

double expr_evaluate_n(const char* text, size_t length, int* ok) {
    Lexer lex{text, length};
    Evaluate act;
    double v = 0;
    *ok = parse(lex, act, &v) ? 1 : 0;
    return *ok ? v : 0;
}

double expr_evaluate(const char* text, int* ok) { return expr_evaluate_n(text, std::strlen(text), ok); }
