#include "commands/append.h"

// Appending from another table is not built yet.
void append_from(const char*) {}
