// Record editing commands on the table being processed: DELETE, RECALL, PACK,
// TRIM, ZAP, BLANK, APPEND, TRUNC, CDX, CPZERO, CHECK and DATE.
#pragma once

#include "commands/session.h"

void cmd_delete(Session& s, const char* rest);
void cmd_recall(Session& s, const char* rest);
void cmd_pack(Session& s, const char* rest);
void cmd_trim(Session& s, const char* rest);
void cmd_zap(Session& s, const char* rest);
void cmd_blank(Session& s, const char* rest);
void cmd_append(Session& s, const char* rest);
void cmd_trunc(Session& s, const char* rest);
void cmd_cdx(Session& s, const char* rest);
void cmd_cpzero(Session& s, const char* rest);
void cmd_check(Session& s, const char* rest);
void cmd_date(Session& s, const char* rest);
