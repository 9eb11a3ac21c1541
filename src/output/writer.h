// One writer per output format behind one interface, in the manner of
// record writers: begin (open the target, write what precedes the records),
// record (one record of the view), end (what follows, close). The SELECT
// driver (output/select.cpp), the column plans and the threaded renderer
// (output/plan.cpp) call only this interface.
//
// A format is one file in src/output that defines a RecordWriter and its
// maker (declared below with the others), plus one OutputFormat value and
// one row per ending in the format table of output/factory.cpp: the ending
// of the target's name, what OUT and OVERWRITE make of it, and the maker.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/output.h"

struct Table;
struct ByteMap;
struct MemoWindow;

constexpr size_t SINK_FLUSH = 1 << 16;

// Pending output of one SELECT (or of one block of records on a worker):
// pieces gather in `pending` and go to the stream in large writes, so a
// record costs no library call per piece.
struct Sink {
    std::FILE* stream = nullptr;
    bool standard_output = false;  // `stream` is the run's standard output for data
    std::string pending;
    // The errno of the first write to the stream that failed; nothing more
    // is written once one has (RecordWriter::end reports it).
    int error = 0;

    void put(char c) { pending.push_back(c); }
    void put(std::string_view s) { pending.append(s.data(), s.size()); }
    void pad(std::string_view s, size_t width) {
        put(s);
        if (s.size() < width) pending.append(width - s.size(), ' ');
    }
    void flush() {
        write(pending.data(), pending.size());
        pending.clear();
    }
    // Bytes straight to the stream, after what is pending.
    void write(const char* bytes, size_t n) {
        if (n && stream && !error && std::fwrite(bytes, 1, n, stream) != n) error = errno ? errno : EIO;
    }
    void flush_if_full() {
        if (pending.size() >= SINK_FLUSH) flush();
    }
    // Room for n more bytes, to be written through the pointer returned;
    // end_room(p) then keeps what is pending up to p.
    char* room(size_t n) {
        const size_t at = pending.size();
        pending.resize(at + n);
        return pending.data() + at;
    }
    void end_room(const char* p) { pending.resize(static_cast<size_t>(p - pending.data())); }
};

// ---- column plans -------------------------------------------------------------
//
// With the default switches a value comes straight from the record bytes: a
// character field as it stands, a number whose stored text is its own
// rendering, a valid stored date, a logical byte. Each column gets a plan
// once per SELECT; a value its plan cannot take as it stands goes the
// general way, so both give the same bytes.

enum PlanKind : unsigned char { PLAN_GENERAL, PLAN_CHAR, PLAN_NUMBER, PLAN_DATE, PLAN_LOGICAL, PLAN_MEMO };

struct PlannedColumn {
    PlanKind plan;
    int column;
    size_t offset, width;
};

// What rendering by the plan needs besides the record: a window over the
// memo file and room for a memo text (one per thread).
struct PlanScratch {
    MemoWindow* window;
    std::string memo, text;
};

class RecordWriter;

// Work state of one running SELECT; buffers keep their capacity from one
// record to the next.
struct SelectWork {
    SelectWork(OutputContext& context, const OutputSettings& settings) : cx(context), opt(settings) {}

    OutputContext& cx;
    const OutputSettings& opt;
    RecordWriter* writer = nullptr;
    Table* table = nullptr;
    // Field classes of the columns by field index, found once per SELECT:
    // CLASS_NUMERIC, CLASS_MEMO.
    std::vector<unsigned char> classes;
    std::vector<int> columns;
    std::vector<PlannedColumn> plan;  // per column; empty: every value the general way
    Sink out;
    std::string value;      // the current column's value
    std::string memo;       // memo text as read
    std::string converted;  // a value in UTF-8
    std::string label;      // a field name in UTF-8
    const ByteMap* utf8 = nullptr;  // UTF8 on: the table's code page to UTF-8
    // The map the record texts go through, whose code-page notice follows
    // the SELECT (codepage_notice_end): the UTF8 map, unless the writer's
    // begin names its own (and calls codepage_notice_begin on it).
    const ByteMap* notice_map = nullptr;
    bool has_memo_text = false;  // column_value found a memo text
    // The first record or memo the table failed to give (its errno and
    // file): such a record is not written, and the SELECT fails.
    int read_error = 0;
    std::string read_error_path;
    // Notes a failed read of the record at hand (a record: errno set; a
    // memo: the table's memo_read_error); true when the record is whole.
    bool record_whole(const Table* t, bool record_read_ok);
    // Notes a memo that the plans could not read (the errno a memo window
    // kept; 0: none).
    void memo_read_failed(const Table* t, int error);
    std::vector<char> stream_buffer;
    PlanScratch main_scratch{nullptr, {}, {}};  // the plans on the main thread (the table's memo window)

    static constexpr unsigned char CLASS_NUMERIC = 1, CLASS_MEMO = 2;
    // field_is_numeric and field_is_memo of a column.
    bool numeric(int c) const { return classes[c] & CLASS_NUMERIC; }
    bool memo_column(int c) const { return classes[c] & CLASS_MEMO; }
    // A field name as the output writes it: in UTF-8 under UTF8 (valid until
    // the next call), else as it stands. The alias of a computed column comes
    // from the command line, not from the table, and stays as given.
    std::string_view column_label(const Table* t, int c);
    // Whether _NullFlags marks the column's value as null.
    bool null_flag_set(const Table* t, int c) const;
    // Whether the value is null: marked so in _NullFlags, or a blank value.
    bool value_is_null(const Table* t, int c, std::string_view v) const;
    // The column's value into `value`: the memo text under MEMO:text, else
    // the field's text; then the code-page conversion.
    void column_value(Table* t, int c);
};

// What the shared parts of a SELECT do differently for a format.
struct WriterTraits {
    bool table_target = false;     // records of a table: memo texts whole, no UTF8, no stream
    bool screen = false;           // the screen: texts of ANSI tables shown in OEM
    bool nulls_in_values = false;  // "*" leaves out _NullFlags: its bits are in the values
};

class RecordWriter {
public:
    explicit RecordWriter(WriterTraits t = {}) : traits(t) {}
    virtual ~RecordWriter() = default;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    const WriterTraits traits;

    // Opens the target and writes what precedes the first record; false,
    // after its message, when the target cannot be opened. The columns and
    // their classes are known by then.
    virtual bool begin(SelectWork& work, Table* t) = 0;
    // One record, read into t's record buffer: its start, each column the
    // general way, its end.
    virtual void record(SelectWork& work, Table* t);
    // What follows the last record; the pending text goes out and the
    // target is closed.
    virtual void end(SelectWork& work, Table* t);

    // The pieces of a record. Column i of n the general way, with the
    // separator the format puts around it (main thread only).
    virtual void value(SelectWork& work, Table* t, size_t i, size_t n) = 0;
    // Whether the column plans apply to this SELECT; false: every value the
    // general way. Whether memo columns take their texts by the plan.
    virtual bool plan_applies(const SelectWork&, const Table*) const { return false; }
    virtual bool plans_memo_texts(const SelectWork& work) const { return work.opt.memo_as_text; }
    // What starts and ends a record of deletion flag `flag`, and column i of
    // n of the record bytes `rec` by its plan (false: it must go the general
    // way). These three may run on worker threads: they read the work and
    // the table's layout, and write only into `out` and `sc`.
    virtual void record_start(const SelectWork&, const Table*, char /*flag*/, Sink& /*out*/) const {}
    virtual void record_end(const SelectWork&, const Table*, Sink& /*out*/) const {}
    virtual bool plan_value(const SelectWork&, const Table*, const unsigned char* /*rec*/, size_t /*i*/,
                            size_t /*n*/, Sink& /*out*/, PlanScratch& /*sc*/) const {
        return false;
    }
    // The whole record `rec` of deletion flag `flag` by the plans: its
    // start, its columns and its end, as record_start, plan_value and
    // record_end write them (a writer may do it in one loop of its own).
    // Returns the number of columns written: n when the record went whole;
    // below n, that column must go the general way, and `out` ends where the
    // plan would have put it. May run on worker threads, as the three do.
    virtual size_t plan_record(const SelectWork& work, const Table* t, char flag, const unsigned char* rec, Sink& out,
                               PlanScratch& sc) const;
};

// The factory: the writer for a format.
std::unique_ptr<RecordWriter> make_writer(OutputFormat format);
// A format as OUT sees it.
struct OutputFormatInfo {
    OutputFormat format;
    bool text;                  // a stream of text: "-" with the ending is standard output
    bool emptied_by_overwrite;  // OVERWRITE: the file starts empty
    bool tables_replaced;       // OVERWRITE: the database's tables of the name are replaced
};
// The format a target's name ends with, case ignored; false for none.
bool output_format_of(const std::string& name, OutputFormatInfo& info);

// The writers, one file each.
std::unique_ptr<RecordWriter> make_screen_writer();  // output/text.cpp
std::unique_ptr<RecordWriter> make_text_writer();    // output/text.cpp
std::unique_ptr<RecordWriter> make_csv_writer();     // output/csv.cpp
std::unique_ptr<RecordWriter> make_html_writer();    // output/html.cpp
std::unique_ptr<RecordWriter> make_sql_writer();     // output/sql.cpp
std::unique_ptr<RecordWriter> make_prg_writer();     // output/prg.cpp
std::unique_ptr<RecordWriter> make_jsonl_writer();   // output/jsonl.cpp
std::unique_ptr<RecordWriter> make_dbf_writer();     // output/dbf.cpp
std::unique_ptr<RecordWriter> make_sqlite_writer();  // output/sqlite.cpp
std::unique_ptr<RecordWriter> make_pgsql_writer();   // output/pgsql.cpp

// For the stream formats' begin: opens the target's file (appending, or
// emptied under OVERWRITE) or standard output; false after "Can't open".
bool open_stream(SelectWork& work);
// Whether the file target holds nothing yet: a header line or a charset
// declaration is written only at the start of a file, and once a run on
// standard output (`written` remembers it).
bool target_is_empty(const Sink& out, bool& written);
