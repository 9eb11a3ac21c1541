// Field assignments: FIELD stores them, UPDATE applies them to records.
#pragma once

struct Table;

void edit_field(const char* rest);
void edit_update();
// Applies the FIELD assignments to record_buffer; 1 when every one worked.
int edit_apply_assignments(Table* t);
