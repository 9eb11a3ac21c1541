// Appending the records of another table ("+other.dbf"): fields are matched
// by name, and every value crosses as a text and a number, so that each
// field of the current table takes what its type stores.
#include "commands/append.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "table/field.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"

namespace {

// How a source field's value is taken.
enum SourceClass {
    FROM_MEMO,      // the memo's bytes; the number is their length
    FROM_NUMBER,    // the text without blanks at its ends, and the number
    FROM_TEXT,      // the text as rendered, and the text read as a number
    FROM_DATETIME,  // a binary date-time: by value
};

struct FieldPair {
    int target;
    int source;
    SourceClass from;
    bool target_memo;
    bool target_takes_number;
    bool raw_copy;  // binary date-time into binary date-time: the 8 bytes
};

bool is_binary_datetime(const Table* t, int i) { return t->fields[i].type == 'T' && field_width(t, i) == 8; }

// The target types whose field_set reads the number rather than the text.
bool takes_number(const Table* t, int i) {
    switch (t->fields[i].type) {
        case 'N': case 'F': case 'I': case '+': case 'Y': case 'O': return true;
        case 'B': return field_width(t, i) == 8;
        default: return false;
    }
}

std::vector<FieldPair> pair_fields(const Table* target, const Table* source) {
    std::vector<FieldPair> pairs;
    for (int f = 0; f < target->field_count; ++f) {
        int s = table_field_index(source, target->fields[f].name);
        if (s < 0) continue;
        FieldPair p{f, s, FROM_TEXT, field_is_memo(target, f) != 0, takes_number(target, f), false};
        if (field_is_memo(source, s))
            p.from = FROM_MEMO;
        else if (field_is_numeric(source, s))
            p.from = FROM_NUMBER;
        else if (is_binary_datetime(source, s))
            p.from = FROM_DATETIME;
        p.raw_copy = p.from == FROM_DATETIME && is_binary_datetime(target, f);
        pairs.push_back(p);
    }
    return pairs;
}

// A binary date-time as text. In the as-is date mode its stored bytes are
// no text at all; it reads as the stored form of a date-time text field
// (YYYYMMDDhhmmss, blanks when it holds no valid value), which every date
// and date-time field reads back in that mode. Other modes render it.
const char* datetime_text(Table* source, int s) {
    if (source->settings.date_mode != DATE_MODE_ASIS) return field_get_text(source, s);
    DateParts d = date_breakdown(source, s);
    char* out = source->field_text.data();
    if (date_is_valid(d) != 0)
        std::snprintf(out, FIELD_TEXT_SIZE, "%14s", "");
    else
        std::snprintf(out, FIELD_TEXT_SIZE, "%04d%02d%02d%02d%02d%02d", d.year, d.month + 1, d.day, d.hour,
                      d.minute, d.second);
    return out;
}

struct AppendWork {
    std::string memo;    // the memo content being copied
    int memo_error = 0;  // errno of the first memo write that failed
    int read_error = 0;  // errno of the first read of the source that failed
};

// One source field into its partner in the current table's record_buffer.
void copy_value(Table* t, Table* source, const FieldPair& p, AppendWork& work) {
    if (p.raw_copy) {
        std::memcpy(t->record_buffer.data() + t->fields[p.target].offset,
                    source->record_buffer.data() + source->fields[p.source].offset, 8);
        return;
    }
    const char* text = "";
    size_t length = 0;
    double number = 0;
    switch (p.from) {
        case FROM_MEMO:
            // None: empty. A memo the file cannot give stops the append.
            if (!memo_read(source, p.source, work.memo) && source->memo_read_error && !work.read_error)
                work.read_error = source->memo_read_error;
            text = work.memo.c_str();
            length = work.memo.size();
            number = static_cast<double>(length);
            break;
        case FROM_NUMBER: {
            text = field_get_text(source, p.source);
            while (*text == ' ') ++text;
            length = std::strlen(text);
            while (length && text[length - 1] == ' ') --length;
            const_cast<char*>(text)[length] = '\0';
            number = field_get_number(source, p.source);
            break;
        }
        case FROM_DATETIME:
        case FROM_TEXT:
            text = p.from == FROM_DATETIME ? datetime_text(source, p.source) : field_get_text(source, p.source);
            length = std::strlen(text);
            if (p.target_takes_number) number = std::atof(text);
            break;
    }
    if (!p.target_memo) {
        field_set(t, p.target, text, number);
        return;
    }
    // A memo takes the content whole, with its own length, whatever number
    // the source field holds; an empty content leaves the field blank.
    if (length == 0) return;
    errno = 0;
    if (!memo_write(t, p.target, text, length) && !work.memo_error) work.memo_error = errno ? errno : EIO;
}

bool same_file(int a, int b) {
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void cmd_append_from(Session& s, const char* path) {
    s.trace_enter("Append From");
    Table* t = s.table;
    if (!t || !path) return;
    // The source is only read: it is opened read-only, so that nothing of
    // it, its header date included, can change.
    if (table_refuse_enciphered(s.engine, t, "Append From")) return;
    Table* source = table_open(path, 1, &s.engine);
    if (!source) return;
    // The source is read without a password: enciphered records of it
    // would go in as garbage.
    if (source->header[HDR_ENCIPHERED]) {
        io_report_write_refusal(s.engine, source->name, "Append From", "the table is enciphered; nothing was appended");
        table_free(source);
        return;
    }
    source->settings.date_mode = t->settings.date_mode;
    // Another table is read under a shared lock, so that no writer that
    // locks changes it half way; the current table itself already holds its
    // command's lock.
    if (!same_file(source->dbf_fd, t->dbf_fd) && !lock_file(t, source->dbf_fd, 0)) {
        io_report_write_refusal(s.engine, source->name, "Append From",
                                errno == EAGAIN ? "the table is locked by another program; nothing was appended"
                                                : std::string(std::strerror(errno)) + "; nothing was appended");
        table_free(source);
        return;
    }

    const std::vector<FieldPair> pairs = pair_fields(t, source);
    AppendWork work;
    RecordBatch batch;
    // The count is the source's own, taken when it was opened: a table
    // appended to itself gets each of its records once.
    const uint32_t count = table_record_count(source);
    for (uint32_t r = 0; r < count; ++r) {
        errno = 0;
        if (!record_read(source, r)) {
            // A record cut off at the end of the file is not there; any
            // other failed read stops the append.
            if (errno) work.read_error = errno;
            if (errno) break;
            continue;
        }
        record_blank(t);
        t->record_buffer[0] = source->record_buffer[0];
        for (const FieldPair& p : pairs) copy_value(t, source, p, work);
        if (work.read_error) break;
        // After a failed write (a full disk) the later records could only
        // fail as well, or leave a gap: the append ends there.
        if (!record_batch_add(t, &batch)) break;
    }
    record_batch_finish(t, &batch);
    const std::string source_name = source->name;
    table_free(source);

    if (!t->read_only) {
        if (batch.error) io_report_write_failure(s.engine, t->name, "Append From", batch.error);
        if (work.memo_error) io_report_write_failure(s.engine, t->memo_name, "Append From", work.memo_error);
        if (work.read_error) io_report_write_failure(s.engine, source_name, "Append From", work.read_error);
    }
    s.trace_leave("Append From");
}
