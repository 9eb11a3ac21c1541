// SELECT: the columns of every record of the view through the target's
// writer; OUT: the target.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "text/codepage.h"
#include "text/utf8.h"
#include "expr/sql.h"
#include "output/output.h"
#include "view/columns.h"
#include "output/plan.h"
#include "output/values.h"
#include "output/writer.h"
#include "table/field.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/columns.h"
#include "view/view.h"

namespace {

// Runs one SELECT from the column list to the finished target. output_select makes the writer,
// resolves the list into field indexes, lets the writer open its target, then passes the records
// to it by range, by threaded scan or one by one, and calls its end. SelectWork carries the
// columns, the sink and the first read error through these steps. OutputContext belongs to the
// caller and keeps the target set by output_set_target and the paths already emptied, so several
// tables can go into one file.
constexpr size_t MAX_COLUMNS = 65534;
constexpr size_t STREAM_BUFFER = 1 << 20;
constexpr const char* NAME_SEPARATORS = ";, \t\n\r";

// Builds the column list; prints the message and returns false when the
// list is unusable.
bool parse_columns(SelectWork& work, Table* t, const char* list) {
    std::vector<int>& cols = work.columns;
    cols.clear();
    if (!list || !*list) {
        std::printf("Field[s] required for select...\n");
        work.cx.refused = true;
        return false;
    }
    if (std::strcmp(list, "*") == 0) {
        // Under NULLS (always in JSON Lines) the null bits are in the values;
        // their field is left out.
        for (int i = 0; i < t->field_count; ++i)
            if (!((work.opt.nulls || work.writer->traits.nulls_in_values) && is_null_flags_field(t, i)))
                cols.push_back(i);
        return true;
    }
    if (std::strcmp(list, "!") == 0) {
        int n = column_count(t);
        // Columns come in the order of the view. A map entry outside 0 to MAX_FIELDS - 1 is
        // skipped, because the results later index work.classes.
        for (int i = 0; i < n && i < MAX_FIELDS; ++i)
            if (t->field_map[i] >= 0 && t->field_map[i] < MAX_FIELDS) cols.push_back(t->field_map[i]);
        return true;
    }
    output_parse_names(t, list, MAX_COLUMNS, cols);
    // Parsing stops at the first unknown name, so the list is empty only when no name came before
    // it: "NAME,BAD,CITY" with BAD unknown selects NAME alone and is accepted.
    if (cols.empty()) {
        std::printf("Invalid field[s]...\n");
        work.cx.refused = true;
        return false;
    }
    return true;
}

// The record at one view position of the table, by the plans when there
// are any, else through the writer's record.
void output_record(SelectWork& work, unsigned position) {
    if (!work.plan.empty()) {
        output_planned_record(work, position);
        return;
    }
    Table* t = work.table;
    // record_whole takes errno as the cause of a failed read, so an older value must be cleared
    // first. A failed read that leaves it 0 just skips the record, with no error noted.
    errno = 0;
    if (!work.record_whole(t, view_read(t, position))) return;
    work.writer->record(work, t);
    // Memo texts can be read while the values are written, so memo_read_error is looked at once
    // more.
    work.record_whole(t, true);
    work.out.flush_if_full();
}

}  // namespace

// Keeps only the first error, with the path it belongs to; output_select reports it after the last
// record. The argument is handed back unchanged, so a memo error alone does not drop the record.
bool SelectWork::record_whole(const Table* t, bool record_read_ok) {
    // A record beyond the end of a file cut short is no read failure.
    const int error = !record_read_ok ? errno : t->memo_read_error;
    if (error && !read_error) {
        read_error = error;
        read_error_path = record_read_ok ? t->memo_name : t->name;
    }
    return record_read_ok;
}

void SelectWork::memo_read_failed(const Table* t, int error) {
    if (error && !read_error) {
        read_error = error;
        read_error_path = t->memo_name;
    }
}

void RecordWriter::record(SelectWork& work, Table* t) {
    // The first byte of the record is its deletion flag; an empty buffer counts as a blank.
    record_start(work, t, t->record_buffer.empty() ? ' ' : static_cast<char>(t->record_buffer[0]), work.out);
    const size_t n = work.columns.size();
    for (size_t i = 0; i < n; ++i) value(work, t, i, n);
    record_end(work, t, work.out);
}

// The first failed write of the target is reported, the closing and the
// last flush included; a reader of standard output that went away (a
// closed pipe) is no failure.
void RecordWriter::end(SelectWork& work, Table*) {
    Sink& out = work.out;
    // The sink's pending bytes must reach the stream before it is closed. fclose then writes out
    // the stdio buffer, which lives in work.stream_buffer and so must still exist here.
    out.flush();
    if (out.stream && !out.standard_output && std::fclose(out.stream) != 0 && !out.error) out.error = errno ? errno : EIO;
    if (out.stream && out.standard_output && std::fflush(out.stream) != 0 && !out.error) out.error = errno ? errno : EIO;
    if (out.error && !(out.standard_output && out.error == EPIPE)) {
        const std::string& path = work.cx.target.path;
        io_report_write_failure(*work.cx.engine, path.empty() ? "standard output" : path, "Select", out.error);
    }
    out.stream = nullptr;
    out.standard_output = false;
    out.error = 0;
}

bool target_is_empty(const Sink& out, bool& written) {
    // exchange hands back the old flag: the first call with an unset flag answers true, later ones
    // false.
    if (out.standard_output) return !std::exchange(written, true);
    return std::fseek(out.stream, 0, SEEK_END) == 0 && std::ftell(out.stream) == 0;
}

std::FILE* output_stdout(const OutputContext& cx) { return cx.stdout_data ? cx.stdout_data : stdout; }

void output_messages_to_stderr(OutputContext& cx) {
    if (cx.stdout_data) return;
    // Messages buffered so far belong to the old descriptor 1 and must leave before it is
    // redirected.
    std::fflush(stdout);
    int data = dup(1);
    std::FILE* stream = data >= 0 ? fdopen(data, "w") : nullptr;
    if (!stream) {
        if (data >= 0) close(data);
        return;  // the messages stay where they are
    }
    // From here printf reaches standard error, while the duplicate still leads to the original
    // output and carries the data.
    dup2(2, 1);
    cx.stdout_data = stream;
}

bool open_stream(SelectWork& work) {
    Sink& out = work.out;
    const OutputTarget& target = work.cx.target;
    if (output_is_stdout(target.path)) {
        out.stream = output_stdout(work.cx);
        out.standard_output = true;
        return true;
    }
    const char* mode = "ab";
    std::vector<std::string>& emptied = work.cx.emptied;
    // Only the first opening of a path truncates it; a later table sent to the same target finds
    // the path in `emptied` and appends.
    if (target.start_empty && std::find(emptied.begin(), emptied.end(), target.path) == emptied.end()) {
        mode = "wb";
        emptied.push_back(target.path);
    }
    out.stream = std::fopen(target.path.c_str(), mode);
    if (!out.stream) {
        std::printf("Can't open %s\n", target.path.c_str());
        io_note_failed_write(*work.cx.engine);
        return false;
    }
    // setvbuf has to come before any output on the stream and keeps a pointer to the buffer, so
    // `work` must outlive the open stream.
    work.stream_buffer.resize(STREAM_BUFFER);
    std::setvbuf(out.stream, work.stream_buffer.data(), _IOFBF, work.stream_buffer.size());
    return true;
}

bool output_set_target(OutputContext& cx, const char* rest, int& overwrite_next) {
    if (rest[0] != ':') {
        cx.target.format = OUTPUT_SCREEN;
        cx.target.path.clear();
        return true;
    }
    std::string name(rest + 1);
    OutputFormatInfo format;
    if (!output_format_of(name, format)) {
        std::printf("Invalid output format...\n");
        cx.refused = true;
        return false;
    }
    cx.target.format = format.format;
    cx.target.path = name;
    if (output_is_stdout(name)) output_messages_to_stderr(cx);
    // OVERWRITE holds for the next file target; standard output and a table
    // target cannot start empty.
    cx.target.start_empty = false;
    cx.target.replace_tables = false;
    // Any accepted format uses the flag up, standard output included; the screen target and an
    // invalid format return earlier and leave it set.
    if (overwrite_next) {
        overwrite_next = 0;
        cx.target.start_empty = format.emptied_by_overwrite && !output_is_stdout(name);
        cx.target.replace_tables = format.tables_replaced;
    }
    return true;
}

bool output_select(OutputContext& cx, const OutputSettings& settings, Table* t, const char* list) {
    if (!t) return false;
    // Declared before `work`, which holds a bare pointer to it; parse_columns already needs the
    // writer's traits.
    std::unique_ptr<RecordWriter> writer = make_writer(cx.target.format);
    SelectWork work(cx, settings);
    work.writer = writer.get();
    work.table = t;
    if (!parse_columns(work, t, list)) return false;
    // A table target keeps the source's code page.
    work.utf8 = settings.utf8 && !writer->traits.table_target ? &utf8_map(codepage_of_table(t)) : nullptr;
    // Indexed by field number, not by place in the list: columns 7 and 2 use entries 7 and 2.
    work.classes.assign(MAX_FIELDS, 0);
    for (int c : work.columns)
        work.classes[c] = (column_is_numeric(t, c) ? SelectWork::CLASS_NUMERIC : 0) |
                          (field_is_memo(t, c) ? SelectWork::CLASS_MEMO : 0);
    work.notice_map = work.utf8;
    if (work.notice_map) codepage_notice_begin(*work.notice_map);
    if (!writer->begin(work, t)) return false;
    if (writer->plan_applies(work, t)) plan_build(work, t);
    uint32_t visible = view_count(t);
    if (settings.range) {
        // Positions count from 0 and keep the order given; with 10 visible records, 9 is written
        // and 10 is skipped.
        for (uint32_t position : *settings.range)
            if (position < visible) output_record(work, position);
    } else if (BlockScanner scan(t, visible, settings.threads, plan_scan_work(work));
               plan_threads_apply(work, t) && scan.threaded()) {
        plan_output_threaded(work, t, scan);
    } else {
        for (uint32_t position = 0; position < visible; ++position) output_record(work, position);
    }
    writer->end(work, t);
    if (work.read_error) io_report_read_failure(*work.cx.engine, work.read_error_path, "Select", work.read_error);
    // notice_map is read again instead of work.utf8, because begin may have set a map of its own,
    // as the SQLite writer does.
    if (work.notice_map) codepage_notice_end(t, *work.notice_map);
    return true;
}

// Appends without clearing `columns`, so `max` limits its total size; a name given twice is added
// twice.
void output_parse_names(const Table* t, const char* list, size_t max, std::vector<int>& columns) {
    std::string name;
    const char* p = list;
    while (*p && columns.size() < max) {
        p += std::strspn(p, NAME_SEPARATORS);
        size_t n = std::strcspn(p, NAME_SEPARATORS);
        if (n == 0) break;
        name.assign(p, n);
        p += n;
        int index = table_field_index(t, name.c_str());
        if (index < 0) index = sql_column_index(t, name.c_str());
        if (index < 0) break;
        columns.push_back(index);
    }
}
