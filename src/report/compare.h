// Table comparison: CMP.
#pragma once

void compare_tables(const char* rest);
