#include "expr/expr.h"

// Stubs until the evaluator is built.
double expr_evaluate(const char*, int* ok) {
    *ok = 0;
    return 0;
}
void expr_calc(const char*) {}
