// Record editing commands on the current table.
#pragma once

// Declares the record editing commands as free functions that return nothing; four take no
// argument, the others one text.
void edit_delete(const char* rest);
void edit_recall(const char* rest);
void edit_pack(const char* rest);
void edit_trim(const char* rest);
void edit_zap();
void edit_blank();
void edit_append(const char* rest);
void edit_trunc(const char* rest);
void edit_cdx();
void edit_cpzero(const char* rest);
void edit_check();
void edit_date(const char* rest);
