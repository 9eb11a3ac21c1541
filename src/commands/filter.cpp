#include "commands/filter.h"

#include "expr/cond.h"

void cmd_filter(Session&, const char* rest) { filter_set(rest); }

void cmd_deleted(Session&, const char* rest) { filter_set_deleted(rest); }
