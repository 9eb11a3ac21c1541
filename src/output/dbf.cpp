// A table target: each record of the view appended to a .dbf, an existing
// one (its fields found by name) or one made from the columns.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "text/codepage.h"
#include "expr/sql.h"
#include "output/values.h"
#include "table/create.h"
#include "table/field.h"
#include "table/io.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/columns.h"

namespace {

// Width of the character field a computed text column gets in a new table.
constexpr uint16_t COMPUTED_TEXT_WIDTH = 254;

// A binary field whose bytes are its value whatever the table: copied
// unchanged into a field of the same type and widths.
bool binary_value(const FieldDesc& d) {
    switch (d.type) {
        case 'I': case '+': case 'Y': case 'O': case '@': return true;
        case 'B': case 'T': return d.length == 8;
        default: return false;
    }
}

// The number as text for a character field of `width`: "%f" (the field
// keeps as much of it as fits), or, where that would cut digits before the
// decimal point, the most exact "%g" form that fits.
void number_text(char* text, size_t size, double number, int width) {
    int n = std::snprintf(text, size, "%f", number);
    const char* dot = std::strchr(text, '.');
    if (n <= width || width <= 0 || !dot || dot - text <= width) return;
    for (int digits = 17; digits > 1; --digits)
        if (std::snprintf(text, size, "%.*g", digits, number) <= width) return;
}

// A binary date-time of the source (day number and milliseconds) into a
// date, date-time or character field of the target, by value.
bool datetime_value(Table* t, int c, Table* target, int f) {
    const FieldDesc& from = t->fields[c];
    if (from.type != 'T' || field_width(t, c) != 8) return false;
    char to = target->fields[f].type;
    DateParts p = date_breakdown(t, c);
    const bool valid = date_is_valid(p) == 0;
    if (to == 'D' || to == 'T') {
        if (valid) field_set_datetime(target, f, p.year, p.month + 1, p.day, p.hour, p.minute, p.second);
        return true;
    }
    if (to == 'C' && t->settings.date_mode == DATE_MODE_ASIS) {
        // As stored in a text date-time: YYYYMMDDhhmmss.
        char text[96] = "";
        if (valid)
            std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", p.year, p.month + 1, p.day, p.hour,
                          p.minute, p.second);
        field_set(target, f, text, 0);
        return true;
    }
    return false;
}

// The field of the target table that receives a column: the field of the
// same name, or of the name cut to what a descriptor holds (an alias longer
// than a field name).
int target_field(const Table* target, const char* name) {
    int f = table_field_index(target, name);
    if (f >= 0) return f;
    std::string cut(name, strnlen(name, target->level7 ? 32 : 10));
    return table_field_index(target, cut.c_str());
}

// The field a column becomes in a new table. Without TYPE it keeps the
// source's type and widths; a kind named by TYPE gets C for the types it
// lacks, wide enough for the whole value as written (a width read from the
// type's own length or decimals byte would cut it).
FieldDesc new_table_field(const Table* source, const FieldDesc& from, int kind) {
    char type = from.type;
    uint16_t width = static_cast<uint16_t>(from.length | (from.decimals << 8));
    const bool old_kind = kind == KIND_DB3 || kind == KIND_FOX || kind == KIND_DB4;
    const bool no_binary = kind == KIND_DB3 || kind == KIND_DB4;
    const bool memo_b = from.type == 'B' && from.length == 10 && from.decimals == 0;
    if (old_kind && (type == 'I' || type == '0')) {
        // "%10ld" of a 4-byte integer: at most 11 characters with the sign.
        width = type == 'I' ? 11 : from.length;
        type = 'C';
    } else if (no_binary && memo_b) {
        // A binary memo stays a memo: dBase IV has B memos, dBase III only M.
        if (kind == KIND_DB3) type = 'M';
    } else if (no_binary && (type == 'B' || type == 'Y' || type == 'T')) {
        if (type == 'Y')
            width = 24;  // "%24.4f"
        else if (type == 'B')
            width = 20;  // "%20.nf"
        else
            width = source->settings.date_mode > 0 ? 19 : 14;  // dd.mm.yyyy hh:mm:ss or YYYYMMDDhhmmss
        type = 'C';
    }
    FieldDesc d{};
    field_desc_set(&d, from.name, type, width);
    d.work_area = 0;
    return d;
}

class DbfWriter final : public RecordWriter {
public:
    DbfWriter() : RecordWriter(WriterTraits{true, false, false}) {}

    bool begin(SelectWork& work, Table* t) override {
        // Values of enciphered records read without their password, or
        // written plain among enciphered ones, would be garbage.
        if (table_refuse_enciphered(*work.cx.engine, t, "Select")) return false;
        open_table(work);
        if (output_table && output_table->header[HDR_ENCIPHERED]) {
            io_report_write_refusal(*work.cx.engine, output_table->name, "Select", "the table is enciphered; nothing was appended");
            table_free(output_table);
            output_table = nullptr;
            return false;
        }
        if (!output_table) {
            std::printf("Can't open %s\n", work.cx.target.path.c_str());
            io_note_failed_write(*work.cx.engine);
            return false;
        }
        // The fields of an existing target are looked up by name once, not
        // per record; a new target's are those made for the columns.
        if (!target_is_new) {
            target_fields.clear();
            for (int c : work.columns) target_fields.push_back(target_field(output_table, column_name(t, c)));
        }
        batch = RecordBatch{};
        return true;
    }

    void record(SelectWork& work, Table* t) override {
        record_blank(output_table);
        if (!output_table->record_buffer.empty())
            output_table->record_buffer[0] = t->record_buffer.empty() ? ' ' : t->record_buffer[0];
        const size_t n = work.columns.size();
        for (size_t i = 0; i < n; ++i) value(work, t, i, n);
        record_batch_add(output_table, &batch);
    }

    void value(SelectWork& work, Table* t, size_t i, size_t) override {
        const int c = work.columns[i];
        if (dbf_same_value(work, t, c, target_fields[i])) return;
        work.column_value(t, c);
        dbf_value(work, t, c, target_fields[i], work.value);
    }

    void end(SelectWork& work, Table* t) override {
        RecordWriter::end(work, t);
        if (output_table) {
            // The records gathered go out, then the header once.
            bool failed = !record_batch_finish(output_table, &batch);
            if (failed) io_report_write_failure(*work.cx.engine, output_table->name, "Select", batch.error);
            // What the engine noted and let pass (a memo write, the end-of-file
            // byte, a target that opened only for reading) fails the SELECT too.
            failed = table_report_write_failure(*work.cx.engine, output_table, "Select") || failed;
            const std::string name = output_table->name;
            const std::string memo = output_table->memo_field >= 0 ? output_table->memo_name : std::string();
            table_free(output_table);
            output_table = nullptr;
            // A table this SELECT made goes again when not all of its records
            // could be written: no partial table is left behind.
            if (failed && target_is_new) {
                io.remove(name.c_str());
                if (!memo.empty()) io.remove(memo.c_str());
            }
        }
    }

    ~DbfWriter() override {
        if (output_table) table_free(output_table);
    }

private:
    Table* output_table = nullptr;
    std::vector<int> target_fields;  // per column its field in output_table, or -1
    bool target_is_new = false;      // output_table was made from the columns (target_fields set)
    RecordBatch batch;               // records appended to output_table, written in pieces

    // Opens the target: an existing table read-write, or else a new one
    // made from the columns.
    void open_table(SelectWork& work) {
        Table* source = work.table;
        const std::string& path = work.cx.target.path;
        output_table = nullptr;
        target_is_new = false;
        Table* target = table_open(path.c_str(), 0, work.cx.engine);
        if (!target) {
            // Only a name with nothing behind it (or an empty file) becomes a
            // new table: a file that does not open as one may be a damaged
            // table or something else, and creating would empty it.
            std::error_code ec;
            auto status = std::filesystem::symlink_status(path, ec);
            if (status.type() != std::filesystem::file_type::not_found &&
                !(std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, ec) == 0))
                return;
            // A new table: one field per column, in column order; each column
            // goes into the field made for it.
            int kind = work.opt.target_kind >= 0 ? work.opt.target_kind : table_kind(source);
            std::vector<FieldDesc> fields;
            target_fields.clear();
            for (int c : work.columns) {
                target_fields.push_back(static_cast<int>(fields.size()));
                if (c < source->field_count) {
                    fields.push_back(new_table_field(source, source->fields[c], work.opt.target_kind));
                    continue;
                }
                // A computed column: its number as it prints ("%20.6f"), or its text.
                bool number = column_is_numeric(source, c) != 0;
                FieldDesc d{};
                field_desc_set(&d, sql_column_alias(source, c), number ? 'N' : 'C',
                               number ? static_cast<uint16_t>(20 | (6 << 8)) : COMPUTED_TEXT_WIDTH);
                fields.push_back(d);
            }
            if (fields.empty() || fields.size() > static_cast<size_t>(MAX_DESCRIPTORS_READ)) return;
            // The source memo file's block size; 0 (no readable memo file) lets
            // the new memo file take the standard 512.
            int block_size = std::max(0, table_memo_block_size(source));
            // Written whole under temporary names: a failure leaves no
            // partial table or memo file behind.
            if (!table_create_whole(path.c_str(), fields.data(), static_cast<int>(fields.size()), kind, block_size, 1))
                return;
            if (!(target = table_open(path.c_str(), 0, work.cx.engine))) {
                io.remove(path.c_str());
                return;
            }
            target_is_new = true;
        }
        target->settings.date_mode = source->settings.date_mode;
        output_table = target;
    }

    // A field copied into a field of the same type and widths where its
    // bytes are exactly what rendering and storing the value would give: a
    // character field untrimmed and unconverted without zero bytes, a number
    // that is its own rendering, a valid date of eight digits, a logical
    // letter. The other fields take the way through text and number. True
    // when copied.
    bool dbf_same_value(const SelectWork& work, Table* t, int c, int f) {
        if (f < 0 || c >= t->field_count) return false;
        const FieldDesc& from = t->fields[c];
        const FieldDesc& to = output_table->fields[f];
        if (from.type != to.type || from.length != to.length || from.decimals != to.decimals) return false;
        const unsigned char* src = t->record_buffer.data() + from.offset;
        unsigned char* dst = output_table->record_buffer.data() + to.offset;
        const size_t width = static_cast<size_t>(field_width(t, c));
        switch (from.type) {
            case 'C':
                if (t->settings.trim_mode != 0 || work.opt.output_codepage != CODEPAGE_KEEP ||
                    std::memchr(src, 0, width))
                    return false;
                break;
            case 'N':
            case 'F': {
                bool zero;
                if (!field_number_is_rendered(from, src, &zero)) return false;
                break;
            }
            case 'D': {
                if (width != 8) return false;
                for (size_t k = 0; k < 8; ++k)
                    if (src[k] < '0' || src[k] > '9') return false;
                if (date_is_valid(date_breakdown(t, c)) != 0) return false;
                break;
            }
            case 'L': {
                if (width != 1) return false;
                char l = static_cast<char>(src[0]);
                if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
                *dst = (l == 'Y' || l == 'N' || l == 'F' || l == 'T') ? static_cast<unsigned char>(l) : ' ';
                return true;
            }
            case 'V':
            case 'Q':
                // Its stored bytes, zero bytes too, with the target's length bit.
                field_set_stored(output_table, f, reinterpret_cast<const char*>(src), field_stored_length(t, c));
                return true;
            default: return false;
        }
        std::memcpy(dst, src, width);
        return true;
    }

    // A column into field f of the target table, the field of the same name
    // (-1: the target lacks it, and the column is skipped). The text and the
    // number go together: the target field's type takes the one it stores.
    void dbf_value(const SelectWork& work, Table* t, int c, int f, const std::string& v) {
        Table* target = output_table;
        if (f < 0) return;
        if (c < t->field_count) {
            const FieldDesc& from = t->fields[c];
            const FieldDesc& to = target->fields[f];
            if (binary_value(from) && to.type == from.type && to.length == from.length &&
                to.decimals == from.decimals) {
                std::memcpy(target->record_buffer.data() + to.offset, t->record_buffer.data() + from.offset,
                            to.length);
                return;
            }
            if (datetime_value(t, c, target, f)) return;
        }
        // A memo field of the target reads the number as the length of the
        // text, so it gets the text's own length, whatever number the source
        // holds or the text begins with.
        bool memo_target = field_is_memo(target, f) != 0;
        if (work.numeric(c)) {
            double number = column_number(t, c);
            if (column_is_numeric(target, f)) {
                field_set(target, f, v.c_str(), number);
            } else {
                char text[512];
                number_text(text, sizeof text, number, memo_target ? 0 : field_width(target, f));
                field_set(target, f, text, memo_target ? static_cast<double>(std::strlen(text)) : number);
            }
        } else if (memo_target && !work.memo_column(c)) {
            field_set(target, f, v.c_str(), static_cast<double>(v.size()));
        } else if (work.memo_column(c)) {
            // The length tells the memo store where the content ends; an
            // empty value stores nothing.
            if (!v.empty()) field_set(target, f, v.c_str(), static_cast<double>(v.size()));
        } else {
            field_set(target, f, v.c_str(), std::atof(v.c_str()));
        }
    }
};

}  // namespace

std::unique_ptr<RecordWriter> make_dbf_writer() { return std::make_unique<DbfWriter>(); }
