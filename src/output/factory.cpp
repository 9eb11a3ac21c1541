// The formats: the ending of a target's name, the format and its writer.
#include <cstring>
#include <strings.h>

#include "output/writer.h"

namespace {

struct FormatRow {
    const char* ending;  // nullptr: chosen by OUT without a name
    OutputFormat format;
    std::unique_ptr<RecordWriter> (*make)();
};

// A format's first row makes its writer.
const FormatRow FORMATS[] = {
    {nullptr, OUTPUT_SCREEN, make_screen_writer}, {".csv", OUTPUT_CSV, make_csv_writer},
    {".htm", OUTPUT_HTM, make_html_writer},       {".prg", OUTPUT_PRG, make_prg_writer},
    {".fox", OUTPUT_PRG, make_prg_writer},        {".dbf", OUTPUT_DBF, make_dbf_writer},
    {".sql", OUTPUT_SQL, make_sql_writer},        {".txt", OUTPUT_TXT, make_text_writer},
    {".html", OUTPUT_HTM, make_html_writer},      {".jsonl", OUTPUT_JSONL, make_jsonl_writer},
    {".sqlite", OUTPUT_SQLITE, make_sqlite_writer}, {".sqlite3", OUTPUT_SQLITE, make_sqlite_writer},
    {".db", OUTPUT_SQLITE, make_sqlite_writer},     {".pgsql", OUTPUT_PGSQL, make_pgsql_writer},
};

// Whether the name ends with the ending, case ignored.
bool ends_with(const std::string& name, const char* ending) {
    size_t n = std::strlen(ending);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

}  // namespace

std::unique_ptr<RecordWriter> make_writer(OutputFormat format) {
    for (const FormatRow& row : FORMATS)
        if (row.format == format) return row.make();
    return make_screen_writer();
}

bool output_format_of(const std::string& name, OutputFormat& format) {
    for (const FormatRow& row : FORMATS) {
        if (!row.ending || !ends_with(name, row.ending)) continue;
        format = row.format;
        return true;
    }
    return false;
}

bool output_is_stdout(const std::string& path) {
    size_t dot = path.rfind('.');
    OutputFormat format;
    return dot == 1 && path[0] == '-' && output_format_of(path, format) && format != OUTPUT_DBF &&
           format != OUTPUT_SQLITE;
}
