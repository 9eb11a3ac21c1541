// Duplicate record removal.
#pragma once

#include "commands/session.h"

// DELDUPES.
void cmd_deldupes(Session& s, const char* rest);
// Test support: the record hash keeps only its low `bits` bits (64: all of
// them), so that a test can make different records share a hash.
void dedupe_set_hash_bits(int bits);
