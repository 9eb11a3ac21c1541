// Numeric expression evaluator: numbers, + - * / ^, unary minus,
// parentheses and one-argument functions, parsed by a shift-reduce parser
// over a fixed stack of EXPR_STACK_SIZE entries.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

constexpr int EXPR_STACK_SIZE = 30;  // parse stack entries, the start entry included
constexpr int EXPR_NAME_MAX = 5;     // longest function name
constexpr int EXPR_SLOTS_MAX = 64;   // slots of a compiled expression

// Evaluates an arithmetic expression; *ok is 1 on success, 0 on failure
// (the value is then 0). Letters may be in either case; only the space
// character separates tokens. Texts of any length are evaluated whole.
double expr_evaluate(const char* text, int* ok);
// The same over the first `length` bytes of a text (no terminator needed).
double expr_evaluate_n(const char* text, size_t length, int* ok);
// A compiled expression: the text of an expression whose number places
// ("slots") take a new number for every evaluation, such as a value with
// the field references replaced, parsed once into a postfix program of the
// operations the evaluator would do on the whole text, in its order.
enum ExprOpCode : unsigned char {
    EXPR_OP_CONSTANT, EXPR_OP_SLOT, EXPR_OP_NEGATE, EXPR_OP_FUNCTION, EXPR_OP_POWER,
    EXPR_OP_TIMES, EXPR_OP_DIVIDE, EXPR_OP_PLUS, EXPR_OP_MINUS,
};
struct ExprOp {
    ExprOpCode code;
    int index;        // the slot, or the function
    double constant;  // EXPR_OP_CONSTANT
};
struct ExprSlot {
    int stack_size = 0;         // parse stack entries when the slot's number is shifted
    bool after_negate = false;  // a unary minus stands before the slot
};
struct ExprProgram {
    std::vector<ExprOp> ops;
    std::vector<ExprSlot> slots;
    int depth = 0;  // values held at most
};
// Compiles pieces[0] slot pieces[1] slot ... pieces[count - 1], where each
// slot is a number text that expr_slot_value accepts (at most
// EXPR_SLOTS_MAX slots). False (and an empty
// program) when some such number could make the text lex or parse other
// than as the program does: then only expr_evaluate serves.
bool expr_compile(const std::string_view* pieces, size_t count, ExprProgram* out);
// The number a slot text stands for: true for blanks, an optional minus and
// one number without exponent, as the evaluator reads it (a minus gives a
// negative value, -0 included).
bool expr_slot_value(const char* text, size_t length, double* value);
// The value of the compiled text with these slot numbers, as expr_evaluate
// gives it on the text with the numbers in place: a negative slot number
// stands for its text with the minus (so it may fail for the stack limit,
// or after another unary minus).
double expr_run(const ExprProgram& program, const double* slots, int* ok);
