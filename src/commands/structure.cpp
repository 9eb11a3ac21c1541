#include "commands/structure.h"

// Structure descriptions are not built yet.
void structure_read_description(const char*, int, const char*) {}
