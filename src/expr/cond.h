// Conditions and filters.
#pragma once

struct Table;
struct CondWork;

// True when the record in record_buffer passes the condition (none: only
// the deleted-record test).
int cond_test_record(Table* t, const char* condition);
// Replaces the selection by the records of the view that pass.
int filter_apply(Table* t, const char* condition);
int filter_reapply(Table* t);
// Drops the filter text and the selection.
void filter_drop(Table* t);
void cond_work_free(CondWork* w);
void filter_set(const char* rest);
void filter_set_deleted(const char* rest);
