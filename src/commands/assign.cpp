#include "commands/assign.h"

// Stubs until field assignments are built.
void edit_field(const char*) {}
void edit_update() {}
int edit_apply_assignments(Table*) { return 1; }
