// Duplicate record removal.
#pragma once

void dedupe_table(const char* rest);
