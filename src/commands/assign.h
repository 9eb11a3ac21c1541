// Field assignments: FIELD stores them, UPDATE applies them to records of
// the view, APPEND to the record it appends.
//
// An assignment list is NAME=value;NAME=value...; in a value, field names
// stand for the current record's values and quoted text is taken as it is.
// A numeric field receives the value evaluated as arithmetic.
#pragma once

#include <string>
#include <vector>

#include "commands/session.h"
#include "expr/cond.h"

struct Table;

struct Assignment {
    std::string name;  // as written, for the message
    int field = -1;    // -1: no such field
    CondText value;
};

// FIELD: stores the assignment list; UPDATE applies it to the records of
// the view (those of a RANGE when one is set).
void cmd_field(Session& s, const char* rest);
void cmd_update(Session& s, const char* rest);
// Prepares an assignment list for the table's fields.
void assign_prepare(Table* t, const std::string& list, std::vector<Assignment>& out);
// Applies prepared assignments to record_buffer; 1 when every one was stored
// (an unknown field is refused on the session).
int assign_apply(Session& s, Table* t, const std::vector<Assignment>& list, std::string& buffer);
// Applies an assignment list to record_buffer; 1 when every one worked.
int edit_apply_assignments(Session& s, Table* t, const std::string& assignments);
