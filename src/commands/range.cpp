#include "commands/range.h"

// Stubs until record selection is built.
void range_command(const char*) {}
void clear_command() {}
