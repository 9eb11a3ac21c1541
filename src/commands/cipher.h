// Record encryption: RC4 keyed by a password, over the record area only.
//
// The key is the password, with the character "0" appended when its length
// is odd. The state is scheduled once and never advanced: every record is
// ciphered from a fresh copy of it, so every record uses the same keystream,
// keystream byte 0 for record byte 0. Keystream positions that are
// multiples of 65536 are not applied, so the delete flag (byte 0) stays
// plain. The header, the field descriptors and the memo file are never
// enciphered, and the file stores nothing derived from the password. ENCODE
// sets header byte 15 (the byte dBase IV marks enciphered tables with) to 1,
// DECODE back to 0: commands that convert values refuse a marked table
// without a password (table_refuse_enciphered).
#pragma once

#include <cstddef>
#include <vector>

#include "commands/session.h"
#include "table/table.h"

// The longest password: with the "0" of an odd length it fills a key of
// at most 255 bytes.
constexpr size_t PASSWORD_MAX = 254;

// Kept with the table as its hook_state while a password is set.
struct CipherState : TableAttachment {
    unsigned char s[256];  // the permutation
    unsigned char i;
    unsigned char j;
    // Cache: the keystream a fresh copy of the state gives, as long as the
    // longest record ciphered so far (position 0 zero, as it is not applied).
    std::vector<unsigned char> stream;
    ~CipherState() override;  // wipes the schedule
};

// The table's state, or nullptr when it has no password.
inline CipherState* cipher_state_of(const Table* t) { return static_cast<CipherState*>(t->hook_state.get()); }

// The RC4 key-scheduling algorithm into `state` (i and j become 0).
void cipher_key_schedule(const unsigned char* key, size_t key_length, CipherState* state);
// The RC4 output loop over `buffer`, continuing from the state's i and j and
// storing them back. Bytes at multiples of 65536 are left unchanged (their
// keystream byte is discarded). Enciphering and deciphering are the same.
void cipher_apply(unsigned char* buffer, size_t length, CipherState* state);

// Builds the table's state from the password and installs the four hooks
// (a state already there is replaced). 0, and nothing changed, when the
// password is longer than PASSWORD_MAX.
int cipher_set_password(Table* t, const char* password);
// Releases the state and empties the four hooks.
void cipher_clear(Table* t);
// Gives `to` the same state and hooks as `from`; nothing when `from` has none.
void cipher_copy(const Table* from, Table* to);
// The hooks: record_buffer over the record length, and delete_flag.
void cipher_record(Table* t);
void cipher_flag(Table* t);

// PSW: `rest` is the text after the keyword (":password", or nothing).
void cmd_psw(Session& s, const char* rest);
// ENCODE: and DECODE: with the password after the colon: the table written
// anew enciphered or plain.
void cmd_encode(Session& s, const char* rest);
void cmd_decode(Session& s, const char* rest);
