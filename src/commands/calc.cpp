#include "commands/calc.h"

#include "expr/expr.h"

void cmd_calc(Session&, const char* rest) { expr_calc(rest); }
