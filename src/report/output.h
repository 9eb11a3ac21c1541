// The record output writer: OUT chooses the target, SELECT writes chosen
// columns of every record of the view as screen text, a text file, SQL
// insert statements, an xBase program, an HTML table or CSV.
#pragma once

#include <string>
#include <vector>

struct Table;

enum OutputFormat {
    OUTPUT_SCREEN = 0,  // standard output (OUT without a name)
    OUTPUT_TXT,         // ".txt"
    OUTPUT_SQL,         // ".sql"
    OUTPUT_DBF,         // ".dbf"
    OUTPUT_PRG,         // ".prg", ".fox"
    OUTPUT_HTM,         // ".htm", ".html"
    OUTPUT_CSV,         // ".csv"
    OUTPUT_JSONL        // ".jsonl": one JSON object per record
};

// The target, kept for the whole run.
extern OutputFormat output_format;
extern std::string output_path;  // empty for the screen
// OVERWRITE was given before the OUT of output_path: the first SELECT of the
// run that writes it empties it first.
extern bool output_start_empty;

// OUT: the text after the keyword (":name", or nothing for the screen).
void output_set_target(const char* rest);
// Whether a target name stands for standard output: "-" and an ending of a
// text format ("-.csv", "-.txt", ...; not "-.dbf").
bool output_is_stdout(const std::string& path);
// QUOTES: "single" or "double".
void output_set_quotes(const char* rest);
// The names of a column list, separated by runs of ";, \t\n\r": each a
// field (case ignored, first match) or else an SQL alias; the first name
// that is neither ends the list, and so does the max-th name. Their
// indexes are appended to `columns`.
void output_parse_names(const Table* t, const char* list, size_t max, std::vector<int>& columns);
// SELECT: and S:, the list after the colon ("*", "!" or field names).
void output_select(const char* list);
// Writes the record at one view position of the current table in the current
// format to the stream opened by output_select (used while it runs).
void output_record(unsigned position);
// Opens the OUTPUT_DBF target of the running SELECT: an existing table
// read-write, or else a new one made from the columns.
void output_open_table();
// The HTML form of a text: entities, line breaks as <br>, blanks shrunk to
// one, words that look like addresses made into links.
std::string output_html_escape(const char* text);
// Removes every carriage return in place.
void output_strip_cr(std::string& text);
