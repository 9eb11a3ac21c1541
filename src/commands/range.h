// Record selection: RANGE, CLEAR and the shared number-list reader.
#pragma once

#include <cstdint>
#include <functional>

#include "commands/session.h"

// Reads a number list such as "2,5-7;9" (record numbers from 1) and calls
// `each` with every piece as 0-based positions first..last, left to right.
// Pieces are split at ";" and ","; "N" is one position, "N1-N2" the
// positions from N1 to N2 (none when N2 is below N1); a piece whose first
// number is not above 0 (as "0", "-5", "x" or "all") gives nothing.
void range_parse_list(const char* text, const std::function<void(uint32_t first, uint32_t last)>& each);

// RANGE: adds the positions of the list to the session's range_list, or
// with "all" removes the list.
void cmd_range(Session& s, const char* rest);
// CLEAR: drops the order and selection of the table being processed.
void cmd_clear(Session& s, const char* rest);
