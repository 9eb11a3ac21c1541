// The parameter dispatcher: keyword table and switch rule.
#pragma once

// One parameter, its leading "-" or "/" already removed.
void cli_dispatch(const char* parameter);
