// The parameter dispatcher: the keyword table, the lock each command holds
// and the usage text the table gives.
#pragma once

#include <string>
#include <vector>

struct Session;

// One parameter, its leading "-" or "/" already removed, run on the session:
// the handler of the first row that matches, or "+name" (append from name).
void cli_dispatch(Session& session, const char* parameter);

// The keyword row a parameter matches: its place in the matching order
// (1-based), its keyword, the rest handed to the command, whether the
// command writes (an exclusive lock) and whether its rest is a password.
// row 0 and no keyword when none matches (a "+" parameter or an unknown
// function).
struct DispatchMatch {
    int row = 0;
    const char* keyword = nullptr;
    const char* rest = nullptr;
    bool writes = false;
    bool secret = false;
};
DispatchMatch cli_dispatch_match(const char* parameter);

// The entry lines of the usage text (the -? text), from the keyword table.
std::vector<std::string> cli_usage_lines();

// The groups of --help and of the manual page, in their order.
enum HelpGroup : unsigned char { HELP_NONE, HELP_VIEWING, HELP_EXPORT, HELP_EDITING, HELP_STRUCTURE, HELP_MAINTENANCE };
// A keyword's line of help: its form and what it does.
struct KeywordHelp {
    HelpGroup group = HELP_NONE;
    const char* synopsis = nullptr;  // "/SELECT:field1;field2;...|*"
    const char* text = nullptr;      // one line, no full stop
};
// The help of every keyword row that has one, in the order of the table.
std::vector<KeywordHelp> cli_keyword_help();
