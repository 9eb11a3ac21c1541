#include "report/structexport.h"

// Structure export is not built yet.
void structure_export(const char*) {}
