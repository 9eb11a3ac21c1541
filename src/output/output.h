// The record output: OUT chooses the target, SELECT writes chosen columns of
// every record of the view as screen text, a text file, SQL insert
// statements, an xBase program, an HTML table, CSV, JSON Lines or records of
// a table. Each format is one writer (see output/writer.h); nothing here
// keeps state of its own: the caller owns the OutputContext of its run and
// fills the OutputSettings from its options.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "table/run.h"
#include "table/scan.h"

struct Table;

enum OutputFormat {
    OUTPUT_SCREEN = 0,  // standard output (OUT without a name)
    OUTPUT_TXT,         // ".txt"
    OUTPUT_SQL,         // ".sql"
    OUTPUT_DBF,         // ".dbf"
    OUTPUT_PRG,         // ".prg", ".fox"
    OUTPUT_HTM,         // ".htm", ".html"
    OUTPUT_CSV,         // ".csv"
    OUTPUT_JSONL,       // ".jsonl": one JSON object per record
    OUTPUT_SQLITE,      // ".sqlite", ".sqlite3", ".db": a SQLite database file
    OUTPUT_PGSQL        // ".pgsql": a psql script that loads the records
};

// Where SELECT writes.
struct OutputTarget {
    OutputFormat format = OUTPUT_SCREEN;
    std::string path;  // empty for the screen
    // OVERWRITE was given before the OUT of path: the first SELECT of the
    // run that writes it empties it first.
    bool start_empty = false;
    // OVERWRITE was given before the OUT of a database target (also -.pgsql):
    // each table it receives in the run replaces the table of that name.
    bool replace_tables = false;
};

// What the output keeps from one SELECT to the next for a whole run.
struct OutputContext {
    // The engine run the output reports its failures to (the session's).
    EngineRun* engine = nullptr;
    OutputTarget target;
    // Standard output as a file target: whether a CSV header line and an
    // HTML charset declaration have been written to it in this run.
    bool stdout_csv_header = false, stdout_meta = false;
    // Files emptied by OVERWRITE in this run: each only once, so that
    // several tables (or SELECTs) still gather in it.
    std::vector<std::string> emptied;
    // Tables of database targets replaced under OVERWRITE in this run (the
    // target's name, a line feed, the table's): each only once.
    std::vector<std::string> replaced;
    // Set when a parameter's text was refused (a column list, an output
    // format); the caller takes it into the run's exit status.
    bool refused = false;
    // Standard output once it carries data only: the messages then go to
    // standard error through descriptor 1 (output_messages_to_stderr).
    std::FILE* stdout_data = nullptr;
};

// The switches a SELECT's writers read, filled by the caller from its
// options before the SELECT; nothing changes them while it runs.
struct OutputSettings {
    bool show_delete_flag = false;  // the deletion flag as a first column
    bool show_name = false;         // the table's name after each record (SQL: the column names)
    bool show_header = false;       // a line of field names first
    bool memo_as_text = false;      // memo columns as their texts
    bool memo_given = false;        // MEMO was given: JSON Lines then follows memo_as_text (else: texts)
    bool sql2000 = false;           // SQL logicals as 1 and 0
    bool utf8 = false;              // texts in UTF-8 from the table's code page
    bool nulls = false;             // blank values and Visual FoxPro nulls as NULL
    bool csv_header = false;        // a line of field names starts a CSV file
    bool exact = false;             // texts whole (CSV keeps carriage returns, SQL memo line breaks)
    char quote_char = '"';          // SQL literals
    char escape_char = 0;           // SQL: 0 doubles the quote instead
    int output_codepage = 0;        // CODEPAGE_KEEP, CODEPAGE_TO_ANSI, CODEPAGE_TO_OEM
    int target_kind = -1;           // a new table target's kind; -1: the source's
    // The view positions to write, in this order (past the view: skipped);
    // nullptr: every record of the view.
    const std::vector<uint32_t>* range = nullptr;
    ScanSettings threads;  // the workers that render large tables
};

// OUT: the text after the keyword (":name", or nothing for the screen).
// `overwrite_next` (OVERWRITE) holds for the next file target and is used
// up by it. Prints "Invalid output format..." for an unknown ending (and
// returns false).
bool output_set_target(OutputContext& cx, const char* rest, int& overwrite_next);
// Whether a target name stands for standard output: "-" and an ending of a
// text format ("-.csv", "-.txt", "-.pgsql", ...; not "-.dbf" or a SQLite
// database's).
bool output_is_stdout(const std::string& path);
// The stream that record output to standard output goes to.
std::FILE* output_stdout(const OutputContext& cx);
// Keeps standard output for data from here on: the records of the run go
// to a copy of descriptor 1, and descriptor 1 becomes standard error, so
// that every message, whoever prints it, lands there. Once per run.
void output_messages_to_stderr(OutputContext& cx);
// The names of a column list, separated by runs of ";, \t\n\r": each a
// field (case ignored, first match) or else an SQL alias; the first name
// that is neither ends the list, and so does the max-th name. Their
// indexes are appended to `columns`.
void output_parse_names(const Table* t, const char* list, size_t max, std::vector<int>& columns);
// SELECT of the list after the colon ("*", "!" or field names) on the
// records of t's view, to the context's target. False when it stopped
// early (no table, no usable column, a target that does not open).
bool output_select(OutputContext& cx, const OutputSettings& settings, Table* t, const char* list);
// The HTML form of a text: entities, line breaks as <br>, blanks shrunk to
// one, words that look like addresses made into links.
std::string output_html_escape(const char* text);
// Removes every carriage return in place.
void output_strip_cr(std::string& text);
