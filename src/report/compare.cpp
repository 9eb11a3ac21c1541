#include "report/compare.h"

// Table comparison is not built yet.
void compare_tables(const char*) {}
