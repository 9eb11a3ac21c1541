#include "commands/compare.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "expr/cond.h"
#include "output/format.h"
#include "commands/structexport.h"
#include "table/field.h"
#include "table/io.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/columns.h"
#include "view/filter.h"
#include "view/view.h"

namespace {

constexpr const char* MATCH_MARKERS[] = {"--", "<>", "~=", "= ", "=="};
// Values are printed cut to this many characters.
constexpr size_t SHOWN_CHARACTERS = 20;
// Pending output goes to standard output in pieces of about this size.
constexpr size_t FLUSH_SIZE = 1 << 16;

// A table's name in the reports: the part after the last backslash.
const char* short_name(const Table* t) {
    size_t slash = t->name.rfind('\\');
    return t->name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void flush(std::string& out) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
}

void compare_info(Table* a, Table* b, std::string& out) {
    const unsigned char* ha = a->header;
    const unsigned char* hb = b->header;
    format_append(out,
                  "File: %-30s | File: %-30s\nType: %-30s | Type: %-30s\n"
                  "Last updated: %02d.%02d.%04d             | Last updated: %02d.%02d.%04d\n"
                  "File size: %13ld             | File size: %13ld\n"
                  "Header size: %11d             | Header size: %11d\n"
                  "Record count: %10u             | Record count: %10u\n"
                  "Field count: %11d             | Field count: %11d\n"
                  "Record length: %9d             | Record length: %9d\n\n",
                  short_name(a), short_name(b), table_type_name(table_kind(a)), table_type_name(table_kind(b)),
                  ha[HDR_UPDATE_MM], ha[HDR_UPDATE_DD], 1900 + ha[HDR_UPDATE_YY], hb[HDR_UPDATE_MM], hb[HDR_UPDATE_DD],
                  1900 + hb[HDR_UPDATE_YY], static_cast<long>(io_file_size(a->dbf_fd)),
                  static_cast<long>(io_file_size(b->dbf_fd)), table_header_length(a), table_header_length(b),
                  view_count(a), view_count(b), column_count(a), column_count(b),
                  table_record_length(a), table_record_length(b));
}

void compare_structure(const Table* a, const Table* b, std::string& out) {
    bool unmatched = a->field_count < b->field_count;
    for (int i = 0; i < a->field_count; ++i) {
        int j;
        FieldMatch m = field_match(a, i, b, &j);
        std::string left = field_description(a, i);
        if (m == MATCH_NONE) {
            unmatched = true;
            format_append(out, "%-30s  |%2s| %-30s\n", left.c_str(), MATCH_MARKERS[MATCH_NONE], "-");
        } else {
            format_append(out, "%-32s  |%2s| %-32s\n", left.c_str(), MATCH_MARKERS[m], field_description(b, j).c_str());
        }
    }
    if (!unmatched) return;
    for (int j = 0; j < b->field_count; ++j) {
        int i;
        if (field_match(b, j, a, &i) != MATCH_NONE) continue;
        format_append(out, "%-32s  |%2s| %-32s\n", "-", MATCH_MARKERS[MATCH_NONE], field_description(b, j).c_str());
    }
}

// How a pair of same-named fields is compared, found once per comparison.
enum PairClass { PAIR_MEMOS, PAIR_ONE_MEMO, PAIR_NUMBERS, PAIR_TEXTS };

struct FieldPair {
    int a, b;
    PairClass how;
};

// Work buffers of the value comparison, reused for every record.
struct RecordWork {
    std::string text_a, text_b;
    std::string out;
    // The first record or memo a table failed to give: the comparison stops.
    int read_error = 0;
    std::string read_error_path;
    void note_read_failure(const std::string& path, int error) {
        if (error && !read_error) {
            read_error = error;
            read_error_path = path;
        }
    }
};

std::string_view cut(std::string_view s) { return s.substr(0, SHOWN_CHARACTERS); }

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

void compare_memos(Table* a, Table* b, const FieldPair& f, RecordWork& w) {
    memo_read_text(a, f.a, w.text_a);
    w.note_read_failure(a->memo_name, a->memo_read_error);
    memo_read_text(b, f.b, w.text_b);
    w.note_read_failure(b->memo_name, b->memo_read_error);
    if (w.read_error || (w.text_a.empty() && w.text_b.empty())) return;
    std::string shown_a(w.text_a.empty() ? std::string_view("<empty>") : cut(w.text_a));
    std::string shown_b(w.text_b.empty() ? std::string_view("<empty>") : cut(w.text_b));
    if (w.text_a.empty() || w.text_b.empty())
        format_append(w.out, "%-12s: %s - '%s' <> %-12s: %s - '%s'\n\n", short_name(a), a->fields[f.a].name,
                      shown_a.c_str(), short_name(b), b->fields[f.b].name, shown_b.c_str());
    else if (w.text_a != w.text_b)
        format_append(w.out, "  %-12s: %s - '%s'\n<> %-12s: %s - '%s'\n\n", short_name(a), a->fields[f.a].name,
                      shown_a.c_str(), short_name(b), b->fields[f.b].name, shown_b.c_str());
}

void compare_values(Table* a, Table* b, const FieldPair& f, uint32_t p, RecordWork& w) {
    const FieldDesc& fa = a->fields[f.a];
    const FieldDesc& fb = b->fields[f.b];
    int number_a = static_cast<int>(view_order_position(a, p));
    int number_b = static_cast<int>(view_order_position(b, p));
    if (f.how == PAIR_NUMBERS) {
        double va = column_number(a, f.a), vb = column_number(b, f.b);
        if (va == vb) return;
        format_append(w.out, "  %-12s %5d: %-10s (%c) %f\n<>%-12s %5d: %-10s (%c) %f\n\n", short_name(a), number_a,
                      fa.name, fa.type, va, short_name(b), number_b, fb.name, fb.type, vb);
        return;
    }
    const char* ta = column_text(a, f.a);
    w.text_a.assign(ta ? ta : "");
    const char* tb = column_text(b, f.b);
    w.text_b.assign(tb ? tb : "");
    std::string_view va = trim_right(w.text_a), vb = trim_right(w.text_b);
    if (va == vb) return;
    std::string shown_a(cut(va)), shown_b(cut(vb));
    format_append(w.out, "  %-12s %5d: %-10s (%c) '%s'\n<>%-12s %5d: %-10s (%c) '%s'\n\n", short_name(a), number_a,
                  fa.name, fa.type, shown_a.c_str(), short_name(b), number_b, fb.name, fb.type, shown_b.c_str());
}

// One pass over both views by position; the field pairs are found once.
void compare_records(EngineRun& run, Table* a, Table* b, std::string& out) {
    std::vector<FieldPair> pairs;
    bool told_memo_mismatch = false;
    for (int i = 0; i < a->field_count; ++i) {
        int j;
        if (field_match(a, i, b, &j) == MATCH_NONE) continue;
        bool memo_a = field_is_memo(a, i), memo_b = field_is_memo(b, j);
        PairClass how = memo_a && memo_b                                     ? PAIR_MEMOS
                        : memo_a || memo_b                                   ? PAIR_ONE_MEMO
                        : column_is_numeric(a, i) && column_is_numeric(b, j) ? PAIR_NUMBERS
                                                                             : PAIR_TEXTS;
        pairs.push_back({i, j, how});
    }
    RecordWork w;
    w.out.swap(out);
    uint32_t count_a = view_count(a), count_b = view_count(b);
    for (uint32_t p = 0; p < count_a; ++p) {
        if (p >= count_b) {
            format_append(w.out, "EOF found: %s\n", b->name.c_str());
            break;
        }
        // A record a table fails to give is compared with nothing: the
        // comparison stops there and says so.
        errno = 0;
        if (!view_read(a, p)) w.note_read_failure(a->name, errno);
        errno = 0;
        if (!view_read(b, p)) w.note_read_failure(b->name, errno);
        for (const FieldPair& f : pairs) {
            if (w.read_error) break;
            switch (f.how) {
                case PAIR_MEMOS: compare_memos(a, b, f, w); break;
                case PAIR_ONE_MEMO:
                    if (!told_memo_mismatch)
                        format_append(w.out, "Can't compare %s: %s (%s) with %s: %s (%s)\n\n", short_name(a),
                                      a->fields[f.a].name, field_type_name(a, f.a), short_name(b), b->fields[f.b].name,
                                      field_type_name(b, f.b));
                    told_memo_mismatch = true;
                    break;
                default: compare_values(a, b, f, p, w); break;
            }
        }
        if (w.read_error) {
            flush(w.out);
            io_report_read_failure(run, w.read_error_path, "CMP", w.read_error);
            memo_close(b);
            return;
        }
        if (w.out.size() >= FLUSH_SIZE) flush(w.out);
    }
    if (count_b > count_a) format_append(w.out, "EOF found: %s\n", a->name.c_str());
    out.swap(w.out);
    memo_close(b);
}

// The first CMP: opens the second table, read-only, with the current
// table's per-table settings.
void compare_open(Session& s, Table* t, const char* rest) {
    const char* name = rest[0] == ':' ? rest + 1 : rest;
    Table* second = table_open(name, 1, &s.engine);
    if (!second) fail_open(name, errno);
    second->settings = t->settings;
    second->backup_done = t->backup_done;
    // Deleted records leave its view now, as they left the current table's
    // when DELETED- ran, so that an ORDER given before the second CMP
    // orders the narrowed view.
    if (second->settings.skip_deleted) filter_reapply(second, s.options.threads);
    s.compare_table = second;
}

}  // namespace

FieldMatch field_match(const Table* a, int i, const Table* b, int* index) {
    *index = -1;
    if (i < 0 || i >= a->field_count) return MATCH_NONE;
    const FieldDesc& fa = a->fields[i];
    int j = table_field_index(b, fa.name);
    if (j < 0) return MATCH_NONE;
    *index = j;
    const FieldDesc& fb = b->fields[j];
    if (fa.type != fb.type) return MATCH_TYPE;
    if (fa.length != fb.length || fa.decimals != fb.decimals) return MATCH_SIZE;
    if (fa.offset != fb.offset) return MATCH_PLACE;
    return MATCH_SAME;
}

std::string field_description(const Table* t, int i) {
    std::string out;
    const FieldDesc& f = t->fields[i];
    if (field_shows_decimals(f))
        format_append(out, "%-11s %-11s %5d %2d", f.name, field_type_name(t, i), f.length, f.decimals);
    else
        format_append(out, "%-11s %-11s %5d   ", f.name, field_type_name(t, i), field_shown_length(t, i));
    return out;
}

void cmd_cmp(Session& s, const char* rest) {
    Table* t = s.table;
    if (!t) return;
    s.trace_enter("CMP");
    Table* second = s.compare_table;
    if (!second) {
        compare_open(s, t, rest);
        s.trace_leave("CMP");
        return;
    }
    bool info = true, structure = false, values = false;
    if (rest[0] == ':') {
        info = std::strchr(rest + 1, 'i') != nullptr;
        structure = std::strchr(rest + 1, 's') != nullptr;
        values = std::strchr(rest + 1, 'c') != nullptr;
    }
    const View& view = view_of(second);
    if (!view.has_filter_text && !view.has_selection && second->settings.skip_deleted)
        filter_reapply(second, s.options.threads);
    std::string out;
    if (info) compare_info(t, second, out);
    if (structure) compare_structure(t, second, out);
    if (values) compare_records(s.engine, t, second, out);
    flush(out);
    std::fflush(stdout);
    table_free(second);
    s.compare_table = nullptr;
    s.trace_leave("CMP");
}
