// Numeric expression evaluator: numbers, + - * / ^, unary minus,
// parentheses and one-argument functions, parsed by a shift-reduce parser
// over a fixed stack of EXPR_STACK_SIZE entries.
#pragma once

#include <cstddef>

constexpr int EXPR_STACK_SIZE = 30;  // parse stack entries, the start entry included
constexpr int EXPR_NAME_MAX = 5;     // longest function name

// Evaluates an arithmetic expression; *ok is 1 on success, 0 on failure
// (the value is then 0). Letters may be in either case; only the space
// character separates tokens. Texts of any length are evaluated whole.
double expr_evaluate(const char* text, int* ok);
// The same over the first `length` bytes of a text (no terminator needed).
double expr_evaluate_n(const char* text, size_t length, int* ok);
// The CALC parameter: prints the value ("%f\n") or "Error".
void expr_calc(const char* text);
