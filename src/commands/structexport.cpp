#include "commands/structexport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "text/utf8.h"
#include "output/format.h"
#include "output/quote.h"
#include "table/create.h"
#include "table/field.h"
#include "table/io.h"
#include "table/rewrite.h"
#include "table/table.h"

namespace {

enum StructForm { STRUCT_REPORT, STRUCT_SQL, STRUCT_PRG, STRUCT_FOX, STRUCT_DBF };

// The options the text forms follow.
struct StructText {
    bool utf8;     // field names in UTF-8
    bool sql2000;  // SQL column types of the SQL2000 form
    char escape;   // ESCAPE: doubled in quoted SQL names (0: none)
};

// The structure table: 193-byte header, 50-byte records.
constexpr int STRUCT_TABLE_FIELDS = 5;
constexpr int STRUCT_RECORD_LENGTH = 50;
constexpr int STRUCT_NAME_WIDTH = 10;
constexpr unsigned char STRUCT_TABLE_DATE[3] = {100, 9, 13};

// A field's name as the text forms write it: in UTF-8 from the table's code
// page under UTF8 (as record output writes names), else its bytes.
std::string field_name_text(const StructText& st, const Table* t, int i) {
    if (!st.utf8) return t->fields[i].name;
    std::string converted;
    bytemap_append(utf8_map(codepage_of_table(t)), t->fields[i].name, converted);
    return converted;
}

// A name written in a column `width` wide, padded with blanks after it.
void append_padded(std::string& out, size_t start, size_t width) {
    size_t written = out.size() - start;
    if (written < width) out.append(width - written, ' ');
}

void report_head(std::string& out, Table* t) {
    const unsigned char* h = t->header;
    format_append(out,
            "\nDatabase name\t\t:\t%s\nType\t\t\t:\t%s\nLast updated (m-d-y)\t:\t%02d-%02d-%04d\n"
            "File size\t\t:\t%10ld\nHeader size\t\t:\t%10d\nRecord count\t\t:\t%10ld\nField count\t\t:\t%10d\n"
            "Record length\t\t:\t%10d\n\nName        Type          Length\n",
            t->name.c_str(), table_type_name(table_kind(t)), h[HDR_UPDATE_MM], h[HDR_UPDATE_DD], 1900 + h[HDR_UPDATE_YY],
            static_cast<long>(io_file_size(t->dbf_fd)), table_header_length(t), static_cast<long>(table_record_count(t)),
            t->field_count, table_record_length(t));
}

void report_line(std::string& out, const StructText& st, const Table* t, int i) {
    const FieldDesc& f = t->fields[i];
    if (field_shows_decimals(f))
        format_append(out, "%-11s %-11s %5d %2d\n", field_name_text(st, t, i).c_str(), field_type_name(t, i), f.length, f.decimals);
    else
        format_append(out, "%-11s %-11s %5d\n", field_name_text(st, t, i).c_str(), field_type_name(t, i), field_shown_length(t, i));
}

// The size part shared by the SQL and FoxPro lines: "(l,d)" for N and F
// with decimals, "(l)" for C, N and F, nothing for other types.
void append_size(std::string& out, const Table* t, int i) {
    const FieldDesc& f = t->fields[i];
    if ((f.type == 'N' || f.type == 'F') && f.decimals != 0)
        format_append(out, "(%d,%d)", f.length, f.decimals);
    else if (f.type == 'C' || f.type == 'N' || f.type == 'F')
        format_append(out, "(%d)", field_shown_length(t, i));
}

void sql_line(std::string& out, const StructText& st, const Table* t, int i, bool last) {
    out.push_back('\t');
    size_t start = out.size();
    quote_sql_column(out, field_name_text(st, t, i), st.escape);
    append_padded(out, start, 11);
    out.push_back(' ');
    out.append(sql_type_name(t, i, st.sql2000));
    append_size(out, t, i);
    out.append(last ? "\n" : ",\n");
}

// A type letter written bare into FoxPro code: letters, digits, "+" and "@"
// as they are, anything else (a damaged descriptor) as "_".
char code_type_letter(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '+' || c == '@';
    return keep ? c : '_';
}

void fox_line(std::string& out, const StructText& st, const Table* t, int i, bool last) {
    out.push_back('\t');
    size_t start = out.size();
    quote_xbase_identifier(out, field_name_text(st, t, i));
    append_padded(out, start, 11);
    out.push_back(' ');
    out.push_back(code_type_letter(t->fields[i].type));
    append_size(out, t, i);
    out.append(last ? " ;\n" : ", ;\n");
}

void prg_line(std::string& out, const StructText& st, const Table* t, int i) {
    const FieldDesc& f = t->fields[i];
    out.append("\t{ ");
    const std::string name = field_name_text(st, t, i);
    quote_xbase_literal(out, name);
    out.push_back(',');
    size_t n = name.size();
    out.append(n <= 9 ? 12 - n : 2, ' ');
    quote_xbase_literal(out, std::string(1, f.type));
    format_append(out, ", %3d, %3d },;\n", f.length, f.decimals);
}

std::string text_form(const StructText& st, Table* t, StructForm form) {
    std::string out;
    switch (form) {
        case STRUCT_REPORT: report_head(out, t); break;
        case STRUCT_SQL:
            out.append("CREATE TABLE ");
            quote_sql_name(out, t->name, st.escape);
            out.append(" (\n");
            break;
        case STRUCT_PRG:
            out.append("DBCREATE(");
            quote_xbase_literal(out, t->name);
            out.append(", {;\n");
            break;
        case STRUCT_FOX:
            out.append("CREATE TABLE ");
            quote_xbase_literal(out, t->name);
            out.append(" ( ;\n");
            break;
        case STRUCT_DBF: break;
    }
    for (int i = 0; i < t->field_count; ++i) {
        bool last = i + 1 == t->field_count;
        switch (form) {
            case STRUCT_REPORT: report_line(out, st, t, i); break;
            case STRUCT_SQL: sql_line(out, st, t, i, last); break;
            case STRUCT_PRG: prg_line(out, st, t, i); break;
            case STRUCT_FOX: fox_line(out, st, t, i, last); break;
            case STRUCT_DBF: break;
        }
    }
    switch (form) {
        case STRUCT_SQL: out.append("\t);\n\n"); break;
        case STRUCT_PRG: out.append("\t})\n\n"); break;
        case STRUCT_FOX: out.append("\t)\n\n"); break;
        default: break;
    }
    return out;
}

// The structure table's bytes: the header table creation writes for the
// five fields, with the fixed date and the field count, then one record
// per field; no end-of-file byte.
std::vector<unsigned char> structure_table_image(const Table* t) {
    FieldDesc fields[STRUCT_TABLE_FIELDS] = {};
    field_desc_set(&fields[0], "FIELD_NAME", 'C', STRUCT_NAME_WIDTH);
    field_desc_set(&fields[1], "FIELD_TYPE", 'C', 1);
    field_desc_set(&fields[2], "FIELD_LEN", 'N', 3);
    field_desc_set(&fields[3], "FIELD_DEC", 'N', 3);
    field_desc_set(&fields[4], "DESCRIPT", 'C', 32);
    bool needs_memo = false;
    std::vector<unsigned char> image = table_create_image(fields, STRUCT_TABLE_FIELDS, KIND_DB3, &needs_memo);
    if (image.size() < 32) return {};
    std::memcpy(&image[HDR_UPDATE_YY], STRUCT_TABLE_DATE, 3);
    put_le32(&image[HDR_RECORD_COUNT], t->field_count);
    for (int i = 0; i < t->field_count; ++i) {
        const FieldDesc& f = t->fields[i];
        // Names longer than the FIELD_NAME field (level 7) are cut to it.
        char record[STRUCT_RECORD_LENGTH + 1];
        std::snprintf(record, 19, " %-10.10s %3d%3d", f.name, f.length, f.decimals);
        record[11] = f.type;  // any byte, 0 included
        std::memset(record + 18, ' ', STRUCT_RECORD_LENGTH - 18);
        image.insert(image.end(), record, record + STRUCT_RECORD_LENGTH);
    }
    return image;
}

// Writes the structure table whole under a temporary name and renames it
// over `path`: a failed write leaves any old file as it was.
void write_structure_table(EngineRun& run, const Table* t, const std::string& path) {
    FileRewrite rw;
    if (!rewrite_begin(&rw, path)) fail_run("Can't create file:", path.c_str());
    std::vector<unsigned char> image = structure_table_image(t);
    if (image.empty() || !io_pwrite_full(rw.fd, image.data(), image.size(), 0)) {
        int error = errno;
        rewrite_abort(&rw);
        io_report_write_failure(run, path, "Struct", error);
        return;
    }
    if (!rewrite_commit(&rw, "")) io_report_write_failure(run, path, "Struct", errno);
}

void write_text_file(EngineRun& run, const std::string& text, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) fail_run("Can't create file:", path.c_str());
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int error = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) io_report_write_failure(run, path, "Struct", error);
}

bool ends_with(const std::string& name, const char* ending) {
    size_t n = std::strlen(ending);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

}  // namespace

bool field_shows_decimals(const FieldDesc& f) {
    return ((f.type == 'N' || f.type == 'F') && f.length != 0) || (f.type == 'D' && f.decimals == 8);
}

// A C field's whole 16-bit width, so that a C(300) is not shown as 44.
int field_shown_length(const Table* t, int i) { return t->fields[i].type == 'C' ? field_width(t, i) : t->fields[i].length; }

const char* table_type_name(int kind) {
    switch (kind) {
        case KIND_DB3: return "dBase III";
        case KIND_FOX: return "FoxPro";
        case KIND_DB4: return "dBase IV";
        case KIND_VFP: return "Visual FoxPro";
        default: return "Unknown";
    }
}

std::string sql_type_name(const Table* t, int i, bool sql2000) {
    if (i < 0 || i >= t->field_count) return field_type_name(t, i);
    const FieldDesc& f = t->fields[i];
    // Under DATE:iso the record output writes dates as ISO literals and
    // memo texts as text literals; the columns get the standard types that
    // take them (in PostgreSQL as in SQLite).
    if (t->settings.date_mode == DATE_MODE_ISO) {
        if (f.type == 'D') return "Date";
        if (f.type == 'T') return "Timestamp";
        if (f.type == 'M') return "Text";
    }
    switch (f.type) {
        case 'L': return sql2000 ? "Bit" : "Boolean";
        case 'M': return sql2000 ? "Text" : "Blob(0,1)";
        case 'B':
            if (f.length == 8) return f.decimals >= 1 ? "Numeric(20," + std::to_string(f.decimals) + ")" : "Numeric(20)";
            return sql2000 ? "Text" : "Blob(0,2)";
        case 'D':
        case 'T': return "DateTime";
        case 'Y': return "Money";
        default: return field_type_name(t, i);
    }
}

void cmd_struct(Session& s, const char* rest) {
    Table* t = s.table;
    if (!t) return;
    s.trace_enter("Struct");
    StructForm form = STRUCT_REPORT;
    std::string path;
    if (rest[0] == ':') {
        path = rest + 1;
        static const struct {
            const char* ending;
            StructForm form;
        } ENDINGS[] = {{".txt", STRUCT_REPORT}, {".sql", STRUCT_SQL}, {".prg", STRUCT_PRG},
                       {".fox", STRUCT_FOX},    {".dbf", STRUCT_DBF}};
        bool found = false;
        for (const auto& e : ENDINGS)
            if (ends_with(path, e.ending)) {
                form = e.form;
                found = true;
                break;
            }
        if (!found) {
            s.refuse("Invalid output format...\n");
            return;
        }
        // The table being read, or the one being compared with, is never the target.
        for (const Table* open : {static_cast<const Table*>(t), static_cast<const Table*>(s.compare_table)})
            if (open && (path == open->name || io_same_file(path, open->name))) {
                std::printf("Target is an open table: %s\n", path.c_str());
                return;
            }
    }
    if (form == STRUCT_DBF) {
        write_structure_table(s.engine, t, path);
    } else {
        std::string text = text_form({s.options.utf8 != 0, s.options.sql2000 != 0, s.options.escape_char}, t, form);
        if (path.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        } else {
            write_text_file(s.engine, text, path);
        }
    }
    s.trace_leave("Struct");
}
