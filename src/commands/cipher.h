// Record encryption.
#pragma once

struct CipherState;

void cipher_password(const char* rest);
void cipher_convert_table(const char* password, int encode);
void cipher_state_free(CipherState* s);
