// Numeric expression evaluator.
#pragma once

// Evaluates an arithmetic expression; *ok is 1 on success, 0 on failure
// (the value is then 0).
double expr_evaluate(const char* text, int* ok);
// The CALC parameter: prints the value ("%f\n") or "Error".
void expr_calc(const char* text);
