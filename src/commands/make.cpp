#include "commands/make.h"

#include "table/create.h"

void cmd_make(Session&, const char* rest) { make_command(rest); }

void cmd_type(Session&, const char* rest) { type_command(rest); }
