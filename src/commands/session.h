// The session: what one run of quiltab knows while its parameters are
// dispatched. The driver creates it; every command handler gets it by
// reference. The layers below take the settings they need as parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "table/scan.h"
#include "output/output.h"

struct Table;

// The options set by parameters, kept for the whole run.
struct RunOptions {
    int verbose = 0;
    int show_delete_flag = 0;
    int memo_as_text = 0;
    int memo_given = 0;  // MEMO was given (formats that carry memo texts by default then follow it)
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
    // The worker threads of FILTER, UPDATE and SELECT (the driver sets them
    // from QUILTAB_THREADS).
    ScanSettings threads;
};

// Sizes that commands work with, apart from the options; tests make them small.
struct CommandTuning {
    // SORT writes the new table in pieces of up to this many bytes of
    // records, each filled from one sequential pass over the old records (a
    // table larger than one piece is read once for every piece).
    size_t sort_piece_bytes = size_t{128} << 20;
    // DELDUPES: the record hash keeps only its low bits (64: all of them),
    // so that a test can make different records share a hash.
    int dedupe_hash_bits = 64;
};

struct Session {
    // Its engine run prints the engine's lines on standard output, and the
    // output reports to it.
    Session();
    // Frees the tables it still holds (a comparison still pending at the
    // end of the run).
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    RunOptions options;
    // What the engine keeps for the run: the failures reported (status 2),
    // the backups made, the lock wait, where its lines go. Every table the
    // session processes belongs to it (join_run).
    EngineRun engine;
    // The table being processed, owned by the session; nullptr outside the
    // per-table loop. The driver opens and frees it; SORT and MODIFY replace it.
    Table* table = nullptr;
    // The second table while a comparison is pending, owned by the session;
    // a FILTER narrows it too. CMP opens and frees it.
    Table* compare_table = nullptr;
    // The output target and what the output keeps from one SELECT to the
    // next (OUT, SELECT, SQL=).
    OutputContext output;
    // A parameter was refused: the run ends with status 3.
    bool parameter_refused = false;
    CommandTuning tuning;

    // SORT and MODIFY: `fresh` takes the place of the table being processed,
    // which is freed.
    void replace_table(Table* fresh);
    // Gives a table the run's condition quotes (every table the session
    // processes gets them when it is opened or put in place).
    void give_quotes(Table* t) const;
    // Makes a table the session opened part of its engine run.
    void join_run(Table* t);
    // Prints "Enter %s\n" / "Leave %s\n" when verbose is on.
    void trace_enter(const char* command) const;
    void trace_leave(const char* command) const;
    // Prints the message of a refused parameter (an unknown keyword, a
    // field, a filter, a code page or another value that its command cannot
    // take, or a value left out) and marks the run, which then ends with
    // status 3.
    void refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The writers' settings from the options.
    OutputSettings output_settings() const;
};

// Prints the message and the path and ends the run with status 1 (a table
// that cannot be opened, a file that cannot be created).
[[noreturn]] void fail_run(const char* message, const char* path);
// A table that cannot be opened: "Can't open", the path and the reason
// (the system's text for `error`, or found from the path: "No such file or
// directory", "Is a directory", ...) on a line; the run ends with status 1.
[[noreturn]] void fail_open(const char* path, int error);

// Every command handler: the session and the rest of its parameter (the
// text after the part of the keyword that the keyword table skips).
using CommandHandler = void (*)(Session& session, const char* rest);
