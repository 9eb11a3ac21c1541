#include "commands/calc.h"

#include <cstdio>

#include "expr/expr.h"

void cmd_calc(Session& s, const char* rest) {
    s.trace_enter("Calc");
    int ok;
    double v = expr_evaluate(rest, &ok);
    if (ok)
        std::printf("%f\n", v);
    else
        std::printf("Error\n");
    s.trace_leave("Calc");
}
