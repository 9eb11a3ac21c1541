// Sort keys: the view permutation that ORDER sets and SORT writes out.
//
// A sort key is one fixed-width byte string per record: one slot per key
// field, in list order, and the record's view position as the last part.
// Each slot holds the field's text as it renders with dates in their stored
// form:
//   C 0 @        the stored bytes (zero bytes included), left-trimmed by
//                TRIM:LEFT/ALL, blank-padded to the field width (@: 14)
//   D T          as above (D 8, T 14 wide); an invalid date is all blanks
//   numbers      the rendered number right-aligned in the slot; a part that
//                holds a "-" has every byte mapped (blank and "-" to 0x0A,
//                "." kept, any other c to 0x3A - c), so that negative
//                numbers come first and larger magnitudes before smaller
//   L M G B ...  the rendered text, blank-padded
//   SQL columns  the computed text, padded with zero bytes (numeric ones
//                as numbers)
// With CASE on the whole key is folded to upper case. Keys are compared
// whole with memcmp, so two records never compare equal: equal field parts
// keep view order, and DESC reverses the complete order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "table/table.h"
#include "view/view.h"

constexpr int MAX_SORT_KEYS = MAX_ORDER_KEYS;
// The longest key: the fields' slots and the 10-digit position within the
// 65536-byte key buffer (with its terminating zero) that keys have always
// been bounded by.
constexpr size_t SORT_KEY_LIMIT = 65536 - 1 - 10;

enum OrderFailure {
    ORDER_DONE = 0,
    ORDER_INVALID_KEYS,  // the first name is no field and no SQL column
    ORDER_KEY_TOO_LONG,  // the key fields together exceed SORT_KEY_LIMIT
    ORDER_NO_MEMORY,     // no room for the keys of every record
    ORDER_READ_FAILED,   // a record of the view could not be read
};

// Parses a key list: names separated by runs of ";, \t\n\r"; each a field
// (case ignored, first match) or an SQL column alias; the first unknown
// name ends the list and names after the MAX_SORT_KEYS-th are ignored.
// 0 when the first name was found (*count >= 1), nonzero otherwise.
int sort_keys_parse(const Table* t, const char* text, int* count, int* keys);
// Puts the view in the order of the key text: 1 on success (view_of(t).order
// replaced, view_of(t).order_keys the parsed list); 0 and nothing changed when the
// text names no key or the order cannot be built (*why tells which).
int order_set(Table* t, const char* text, OrderFailure* why = nullptr);
// The permutation of the current view (read without any order) sorted by
// view_of(t).sort_keys, by t's case and descending switches. 1 on success.
int order_build(Table* t, std::vector<uint32_t>* permutation, OrderFailure* why = nullptr);
// The message a command prints for a failure of order_set.
const char* order_failure_message(OrderFailure why);
