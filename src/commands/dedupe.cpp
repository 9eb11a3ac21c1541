#include "commands/dedupe.h"

// Duplicate removal is not built yet.
void dedupe_table(const char*) {}
