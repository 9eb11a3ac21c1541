// The record output writer: SELECT and the output target.
#pragma once

void output_set_target(const char* rest);
void output_set_quotes(const char* rest);
void output_select(const char* list);
