// The parameter dispatcher: keyword table and switch rule.
#pragma once

// One parameter, its leading "-" or "/" already removed.
void cli_dispatch(const char* parameter);

// The keyword row a parameter matches: its place in the matching order
// (1-based), its keyword and the rest handed to the command. row 0 and no
// keyword when none matches (a "+" parameter or an unknown function).
struct DispatchMatch {
    int row = 0;
    const char* keyword = nullptr;
    const char* rest = nullptr;
};
DispatchMatch cli_dispatch_match(const char* parameter);
