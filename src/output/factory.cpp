// The formats: the ending of a target's name, the format and its writer.
#include <cstring>
#include <strings.h>

#include "output/writer.h"

namespace {

struct FormatRow {
    const char* ending;  // nullptr: chosen by OUT without a name
    OutputFormatInfo info;
    std::unique_ptr<RecordWriter> (*make)();
};

// Whether a target is a stream of text (its name "-" with the ending is
// standard output), and what OVERWRITE does to it: a text file starts
// empty; the tables of a database are replaced (a .dbf target is neither).
constexpr bool TEXT = true, BINARY = false, EMPTIED = true, KEPT = false, REPLACED = true, ADDED = false;

// A format's first row makes its writer.
const FormatRow FORMATS[] = {
    {nullptr, {OUTPUT_SCREEN, TEXT, KEPT, ADDED}, make_screen_writer},
    {".csv", {OUTPUT_CSV, TEXT, EMPTIED, ADDED}, make_csv_writer},
    {".htm", {OUTPUT_HTM, TEXT, EMPTIED, ADDED}, make_html_writer},
    {".prg", {OUTPUT_PRG, TEXT, EMPTIED, ADDED}, make_prg_writer},
    {".fox", {OUTPUT_PRG, TEXT, EMPTIED, ADDED}, make_prg_writer},
    {".dbf", {OUTPUT_DBF, BINARY, KEPT, ADDED}, make_dbf_writer},
    {".sql", {OUTPUT_SQL, TEXT, EMPTIED, ADDED}, make_sql_writer},
    {".txt", {OUTPUT_TXT, TEXT, EMPTIED, ADDED}, make_text_writer},
    {".html", {OUTPUT_HTM, TEXT, EMPTIED, ADDED}, make_html_writer},
    {".jsonl", {OUTPUT_JSONL, TEXT, EMPTIED, ADDED}, make_jsonl_writer},
    {".sqlite", {OUTPUT_SQLITE, BINARY, KEPT, REPLACED}, make_sqlite_writer},
    {".sqlite3", {OUTPUT_SQLITE, BINARY, KEPT, REPLACED}, make_sqlite_writer},
    {".db", {OUTPUT_SQLITE, BINARY, KEPT, REPLACED}, make_sqlite_writer},
    {".pgsql", {OUTPUT_PGSQL, TEXT, EMPTIED, REPLACED}, make_pgsql_writer},
};

// Whether the name ends with the ending, case ignored.
bool ends_with(const std::string& name, const char* ending) {
    size_t n = std::strlen(ending);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

}  // namespace

std::unique_ptr<RecordWriter> make_writer(OutputFormat format) {
    for (const FormatRow& row : FORMATS)
        if (row.info.format == format) return row.make();
    return make_screen_writer();
}

bool output_format_of(const std::string& name, OutputFormatInfo& info) {
    for (const FormatRow& row : FORMATS) {
        if (!row.ending || !ends_with(name, row.ending)) continue;
        info = row.info;
        return true;
    }
    return false;
}

bool output_is_stdout(const std::string& path) {
    size_t dot = path.rfind('.');
    OutputFormatInfo format;
    return dot == 1 && path[0] == '-' && output_format_of(path, format) && format.text;
}
