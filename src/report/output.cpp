#include "report/output.h"

// Stubs until the output writer is built.
void output_set_target(const char*) {}
void output_set_quotes(const char*) {}
void output_select(const char*) {}
