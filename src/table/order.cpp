#include "table/order.h"

// Ordering and sorting are not built yet.
void order_command(const char*) {}
void sort_command(const char*) {}
