// FILTER's part of the view.
#pragma once

#include "table/scan.h"

struct Table;

// Replaces the selection by the records of the view that pass the condition
// (added to the filter text with "&"); the view is left in file order. A
// large table is tested on the block scanner's `threads`. 0 (errno set)
// when a record could not be read: it left the view untested.
int filter_apply(Table* t, const char* condition, const ScanSettings& threads);
// Tests the view again without a new condition (DELETED changed).
int filter_reapply(Table* t, const ScanSettings& threads);
// Drops the filter text and the selection.
void filter_drop(Table* t);
// A refused FILTER: the view is empty, so that a later command (DELETE:all)
// does not act on a view wider than the user asked for; the view before it
// is kept for filter_restore_refused.
void filter_refuse(Table* t);
// Ends the empty view that a refused FILTER left (CLEAR and an accepted
// FILTER do): the view before the refusal is back.
void filter_restore_refused(Table* t);
