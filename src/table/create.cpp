#include "table/create.h"

#include "table/table.h"

// Table creation is not built yet.
int table_create(const char*, const FieldDesc*, int, int, int, int) { return 0; }
void make_command(const char*) {}
void type_command(const char*) {}
