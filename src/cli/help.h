// --help and the manual page quiltab.1, both made from the keyword table's
// help lines (cli_keyword_help) and the few forms that are no keyword.
#pragma once

#include <string>

// The text --help prints: usage, one line per keyword by group, the exit
// statuses and some examples.
std::string cli_help_text();
// The same as a manual page in man(7) markup.
std::string cli_manual_page();
