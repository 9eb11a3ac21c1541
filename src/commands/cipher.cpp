#include "commands/cipher.h"

// Record encryption is not built yet.
void cipher_password(const char*) {}
void cipher_convert_table(const char*, int) {}
void cipher_state_free(CipherState*) {}
