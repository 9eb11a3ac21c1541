// OUT, QUOTES and SELECT as commands: the run's output context and the
// writers' settings from the run's options.
#pragma once

#include "output/output.h"

// The output context of the run.
extern OutputContext output_context;

// The writers' settings from the run's options.
OutputSettings output_settings();
// OUT: the text after the keyword (":name", or nothing for the screen).
void output_set_target(const char* rest);
// QUOTES: "single" or "double".
void output_set_quotes(const char* rest);
// SELECT: and S:, the list after the colon ("*", "!" or field names), on
// the current table.
void output_select(const char* list);
