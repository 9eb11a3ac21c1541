// Record selection: RANGE, CLEAR and the shared number-list reader.
#pragma once

void range_command(const char* rest);
void clear_command();
