#include "commands/output.h"

#include "report/output.h"

void cmd_out(Session&, const char* rest) { output_set_target(rest); }

void cmd_quotes(Session&, const char* rest) { output_set_quotes(rest); }

void cmd_select(Session&, const char* rest) { output_select(rest); }
