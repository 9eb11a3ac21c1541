// Process-wide option state: set by parameters, kept for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Table;

struct RunOptions {
    int verbose = 0;
    int show_delete_flag = 0;
    int memo_as_text = 0;
    int show_name = 0;
    int show_header = 0;
    int sql2000 = 0;
    char quote_char = '"';
    char condition_quotes[2] = {'"', '\''};
    char escape_char = 0;
    int output_codepage = 0;  // 0 none, 1 to ANSI, 2 to OEM
    int utf8 = 0;             // UTF8: text output in UTF-8 from the table's code page
    int nulls = 0;            // NULLS: blank values and Visual FoxPro nulls as NULL
    int csv_header = 0;       // CSVHDR: a line of field names starts a CSV file
    int overwrite_next = 0;   // OVERWRITE: the next OUT file target starts empty
    int exact = 0;            // EXACT: texts whole (CSV keeps carriage returns, SQL memo line breaks)
    int parameter_refused = 0;  // a parameter's text was refused: the run ends with status 3
    int pack_mode = 0;
    std::optional<std::string> field_assignments;
    bool has_range = false;
    std::vector<uint32_t> range_list;  // view positions
    int target_kind = -1;              // -1: the source's kind
    std::optional<std::string> table_oem_chars;
    std::optional<std::string> table_ansi_chars;
    std::optional<std::string> normal_chars;
    std::optional<std::string> upper_chars;
    std::optional<std::string> lower_chars;
    // The second table while a comparison is pending; a FILTER narrows it too.
    Table* compare_table = nullptr;
};

extern RunOptions run_options;
// The table being processed.
extern Table* current_table;

// Prints "Enter %s\n" / "Leave %s\n" when verbose is on.
void trace_enter(const char* command);
void trace_leave(const char* command);
// Prints the message of a refused parameter (an unknown keyword, a field, a
// filter, a code page or another value that its command cannot take, or a
// value left out) and marks the run, which then ends with status 3.
void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
