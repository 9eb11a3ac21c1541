// CREATE and MODIFY.
//
// MODIFY writes the new table (a FoxPro table) and its memo file complete
// under fresh temporary names beside the table, flushes them, and only then
// puts them in place: the new memo file first (the old one kept as ".bam"
// when the new one takes its name), then the new table (the old one kept as
// ".bak"). A failure before the table's rename undoes the memo's, so the
// table's name holds the whole old table or the whole new one at every
// moment, and a failed MODIFY leaves the old table and memo file in place.
#include "commands/structure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <unordered_map>

#include "commands/cipher.h"
#include "text/codepage.h"
#include "table/create.h"
#include "table/field.h"
#include "table/io.h"
#include "table/lock.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/rewrite.h"
#include "view/view.h"

const char DESCRIPTION_SEPARATORS[] = " \t\n()[],;.";

namespace {

constexpr int NEW_KIND = KIND_FOX;
constexpr int NEW_MEMO_BLOCK_SIZE = 256;
// Field names a FoxPro table keeps.
constexpr size_t NEW_NAME_MAX = 10;

bool is_separator(char c) { return c != '\0' && std::strchr(DESCRIPTION_SEPARATORS, c) != nullptr; }

// A word read as the standard atoi conversion reads a text, kept as 8 bits.
uint8_t word_number(const char* word, size_t length) {
    char text[DESCRIPTION_LINE_MAX];
    length = std::min(length, sizeof text - 1);
    std::memcpy(text, word, length);
    text[length] = '\0';
    return static_cast<uint8_t>(static_cast<int>(std::strtol(text, nullptr, 10)));
}

std::string upper_key(const char* name) {
    std::string k(name);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return k;
}

// The name a field gets in the new table, as a key.
std::string new_name_key(const char* name) { return upper_key(std::string(name, strnlen(name, NEW_NAME_MAX)).c_str()); }

}  // namespace

int structure_parse_line(const char* line, FieldDesc* entry) {
    *entry = FieldDesc{};
    const char* words[4];
    size_t lengths[4];
    int n = 0;
    for (const char* p = line; *p && n < 4;) {
        while (is_separator(*p)) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !is_separator(*p)) ++p;
        words[n] = start;
        lengths[n] = static_cast<size_t>(p - start);
        ++n;
    }
    if (n == 0) return 0;
    const size_t name_length = std::min<size_t>(lengths[0], DESCRIPTION_NAME_MAX);
    std::memcpy(entry->name, words[0], name_length);
    entry->name[name_length] = '\0';
    if (n > 1) entry->type = words[1][0];
    if (n > 2) entry->length = word_number(words[2], lengths[2]);
    if (n > 3) entry->decimals = word_number(words[3], lengths[3]);
    return 1;
}

int structure_parse_description(FILE* f, std::vector<FieldDesc>& entries) {
    char line[DESCRIPTION_LINE_MAX];
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        const bool line_feed = n > 0 && line[n - 1] == '\n';
        if (line_feed) line[--n] = '\0';
        // The carriage return of a CR LF line end goes with the line feed
        // (it would stick to a name: "-AGE\r" would name no field).
        if (n > 0 && line[n - 1] == '\r') {
            bool line_end = line_feed;
            if (!line_feed) {
                int c = std::getc(f);
                line_end = c == '\n' || c == EOF;
                if (c != '\n' && c != EOF) std::ungetc(c, f);
            }
            if (line_end) line[--n] = '\0';
        }
        FieldDesc e;
        if (!structure_parse_line(line, &e)) continue;
        if (entries.size() >= DESCRIPTION_ENTRIES_MAX) return 0;
        entries.push_back(e);
    }
    return 1;
}

std::vector<FieldDesc> structure_new_fields(const Table* t, const std::vector<FieldDesc>& entries) {
    std::vector<FieldDesc> out;
    std::vector<char> used(entries.size(), 0);
    if (t) {
        // The first entry that names each name, as "-NAME" or NAME.
        std::unordered_map<std::string, size_t> first;
        for (size_t k = entries.size(); k-- > 0;) {
            const char* name = entries[k].name;
            first[upper_key(name[0] == '-' ? name + 1 : name)] = k;
        }
        for (int i = 0; i < t->field_count; ++i) {
            const FieldDesc& f = t->fields[i];
            auto hit = first.find(upper_key(f.name));
            if (hit == first.end()) {
                out.push_back(f);
                continue;
            }
            const FieldDesc& e = entries[hit->second];
            used[hit->second] = 1;
            if (e.name[0] == '-') continue;
            FieldDesc changed = e;
            changed.offset = 0;
            out.push_back(changed);
        }
    }
    for (size_t k = 0; k < entries.size(); ++k)
        if (!used[k] && entries[k].name[0] != '-') out.push_back(entries[k]);
    return out;
}

namespace {

void print_create_failure(EngineRun& run, const std::string& path) {
    std::printf("Unable to create the target file [%s]", path.c_str());
    io_note_failed_write(run);
}

// Fields whose old and new definitions are the same, and whose stored bytes
// the conversion gives back unchanged when they have their plain form: a
// character value without a zero byte, a number stored as its own rendering,
// a valid date of eight digits. Such values are copied as they are.
enum SameBytes { SAME_NONE, SAME_CHARACTER, SAME_NUMBER, SAME_DATE };

// How one field of the old table reaches the new one.
struct FieldCopy {
    int source;
    int target;
    bool source_memo;
    bool source_numeric;
    bool binary_datetime;  // a binary T field in date mode 0, which renders its raw bytes
    bool target_memo;
    bool target_numeric;
    SameBytes same;
};

SameBytes same_bytes(const Table* from, int i, const Table* to, int j) {
    const FieldDesc& a = from->fields[i];
    const FieldDesc& b = to->fields[j];
    if (a.type != b.type || field_width(from, i) != field_width(to, j)) return SAME_NONE;
    switch (a.type) {
        case 'C': return from->settings.trim_mode == 0 ? SAME_CHARACTER : SAME_NONE;
        case 'N':
        case 'F': return a.length == b.length && a.decimals == b.decimals ? SAME_NUMBER : SAME_NONE;
        case 'D': return field_width(from, i) == 8 ? SAME_DATE : SAME_NONE;
        default: return SAME_NONE;
    }
}

// Whether the value of the field in from->record_buffer has its plain form.
bool plain_value(Table* from, const FieldCopy& c) {
    const FieldDesc& f = from->fields[c.source];
    const unsigned char* p = from->record_buffer.data() + f.offset;
    const size_t width = static_cast<size_t>(field_width(from, c.source));
    switch (c.same) {
        case SAME_CHARACTER: return std::memchr(p, 0, width) == nullptr;
        case SAME_NUMBER: {
            double v;
            return field_plain_number(f, p, &v) == PLAIN_TEXT;
        }
        case SAME_DATE:
            for (size_t k = 0; k < width; ++k)
                if (p[k] < '0' || p[k] > '9') return false;
            return date_is_valid(date_breakdown(from, c.source)) == 0;
        default: return false;
    }
}

// Each field of the old table goes to the field of the new table with the
// name it gets there (its first 10 characters, case ignored); a name that
// several old fields share goes to as many new fields of that name in turn.
std::vector<FieldCopy> plan_copy(const Table* from, const Table* to) {
    std::unordered_map<std::string, std::vector<int>> targets;
    for (int j = to->field_count - 1; j >= 0; --j) targets[new_name_key(to->fields[j].name)].push_back(j);
    std::vector<FieldCopy> plan;
    for (int i = 0; i < from->field_count; ++i) {
        auto hit = targets.find(new_name_key(from->fields[i].name));
        if (hit == targets.end()) continue;
        int j = hit->second.back();
        if (hit->second.size() > 1) hit->second.pop_back();
        const FieldDesc& f = from->fields[i];
        plan.push_back({i, j, field_is_memo(from, i) != 0, field_is_numeric(from, i) != 0,
                        f.type == 'T' && field_width(from, i) == 8 && from->settings.date_mode == DATE_MODE_ASIS,
                        field_is_memo(to, j) != 0, field_is_numeric(to, j) != 0, same_bytes(from, i, to, j)});
    }
    return plan;
}

// The old record in from->record_buffer into the new record in
// to->record_buffer; 0 when a memo could not be written.
int copy_values(Table* from, Table* to, const std::vector<FieldCopy>& plan, std::string& memo, char* number_text,
                size_t number_text_size) {
    int ok = 1;
    for (const FieldCopy& c : plan) {
        if (c.same != SAME_NONE && plain_value(from, c)) {
            std::memcpy(to->record_buffer.data() + to->fields[c.target].offset,
                        from->record_buffer.data() + from->fields[c.source].offset,
                        static_cast<size_t>(field_width(from, c.source)));
            continue;
        }
        const char* text;
        size_t length;
        double number;
        if (c.source_memo) {
            if (!memo_read(from, c.source, memo)) {
                if (!from->memo_read_error) continue;  // no memo
                errno = from->memo_read_error;
                return 0;
            }
            text = memo.c_str();
            length = memo.size();
            number = static_cast<double>(memo.size());
        } else if (c.source_numeric) {
            number = field_get_number(from, c.source);
            if (c.target_numeric) {
                text = "";  // a numeric field takes the number only
            } else {
                std::snprintf(number_text, number_text_size, "%f", number);
                text = number_text;
            }
            length = std::strlen(text);
        } else if (c.binary_datetime) {
            // By value: the 14-digit form that every date mode 0 reader takes.
            DateParts d = date_breakdown(from, c.source);
            number_text[0] = '\0';
            if (date_is_valid(d) == 0)
                std::snprintf(number_text, number_text_size, "%04d%02d%02d%02d%02d%02d", d.year, d.month + 1, d.day,
                              d.hour, d.minute, d.second);
            text = number_text;
            length = std::strlen(text);
            number = std::atof(text);
        } else {
            text = field_get_text(from, c.source);
            length = std::strlen(text);
            number = std::atof(text);
        }
        if (c.target_memo) {
            // The whole value: a memo's own bytes, any other value's text.
            if (length && !memo_write(to, c.target, text, length)) ok = 0;
        } else {
            field_set(to, c.target, text, number);
        }
    }
    return ok;
}

// "\r%d%%" when the figure changes: once per record for up to 100 records,
// at most 101 times for any number of them.
struct Progress {
    std::string pending;
    int shown = -1;
    char text[16] = {};
    void record(uint64_t done, uint64_t total) {
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == shown) return;
        std::snprintf(text, sizeof text, "\r%d%%", percent);
        pending += text;
        flush();
        shown = percent;
    }
    void flush() {
        std::fwrite(pending.data(), 1, pending.size(), stdout);
        std::fflush(stdout);
        pending.clear();
    }
};

// The files of one restructure.
struct Restructure {
    FileRewrite table;     // the new table under its temporary name
    FileRewrite memo;      // the new memo file under its temporary name (fd -1: none)
    std::string bak;       // the old table's backup name ("" when it is the table itself)
    std::string old_memo;  // the old memo file's name
    std::string bam;       // its backup name
    bool old_memo_existed = false;
    bool memo_replaces_old = false;  // the new memo file takes the old one's name
};

void drop_temporaries(Restructure& r) {
    rewrite_abort(&r.table);
    rewrite_abort(&r.memo);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Writes the new table (and memo file) for `path` from the fields under
// fresh temporary names beside it; 0, with a message printed and nothing
// left behind, on a failure.
int write_temporary(EngineRun& run, const std::string& path, const std::vector<FieldDesc>& fields, Restructure& r) {
    bool needs_memo = false;
    if (table_create_image(fields.data(), static_cast<int>(fields.size()), NEW_KIND, &needs_memo).empty() ||
        !rewrite_begin(&r.table, path)) {
        print_create_failure(run, path);
        return 0;
    }
    // The new memo file is made under a temporary name of the memo file's
    // own (the form that the next run recognises after a kill).
    if (needs_memo && !rewrite_begin(&r.memo, table_companion_name(path, NEW_KIND))) r.memo.fd = -1;
    int memo_result = -1;
    if ((needs_memo && r.memo.fd < 0) ||
        !table_create_with_memo(r.table.temp_path.c_str(), fields.data(), static_cast<int>(fields.size()), NEW_KIND,
                                NEW_MEMO_BLOCK_SIZE, 1, &memo_result,
                                needs_memo ? r.memo.temp_path.c_str() : nullptr) ||
        memo_result == 0) {
        print_create_failure(run, r.table.temp_path);
        drop_temporaries(r);
        return 0;
    }
    return 1;
}

// The opened temporary table for t's new structure, or null (see write_temporary).
Table* make_temporary(EngineRun& run, Table* t, const std::vector<FieldDesc>& fields, Restructure& r) {
    if (!write_temporary(run, t->name, fields, r)) return nullptr;
    Table* to = table_open(r.table.temp_path.c_str(), 0, &run);
    if (!to) {
        print_create_failure(run, r.table.temp_path);
        drop_temporaries(r);
    } else if (r.memo.fd >= 0) {
        to->memo_name = r.memo.temp_path;
    }
    return to;
}

// CREATE: the new table replaces any file of its name whole. The table goes
// in place first: a memo file that then cannot follow leaves an empty table
// beside the old memo file, which nothing refers to.
int create_table(Session& s, const std::vector<FieldDesc>& entries, const char* new_table_path) {
    if (!new_table_path) {
        s.refuse("No name was specified.\n");
        return 0;
    }
    const std::vector<FieldDesc> fields = structure_new_fields(nullptr, entries);
    if (fields.empty()) {
        std::printf("No fields described...\n");
        return 0;
    }
    Restructure r;
    if (!write_temporary(s.engine, new_table_path, fields, r)) return 1;
    if (!rewrite_commit(&r.table, "")) {
        drop_temporaries(r);
        print_create_failure(s.engine, new_table_path);
        return 1;
    }
    if (r.memo.fd >= 0 && !rewrite_commit(&r.memo, "")) {
        print_create_failure(s.engine, r.memo.path);
        return 1;
    }
    return 0;
}

// The header bytes that describe the table rather than its layout go to the
// restructured one: the code-page mark, the production-index flag and the
// mark of enciphered records. 0 (errno set) when its header cannot be written.
int keep_header_marks(const Table* t, Table* to) {
    unsigned char* h = to->header;
    const unsigned char before[3] = {h[HDR_CODEPAGE_MARK], h[HDR_TABLE_FLAGS], h[HDR_ENCIPHERED]};
    h[HDR_CODEPAGE_MARK] = t->header[HDR_CODEPAGE_MARK];
    h[HDR_TABLE_FLAGS] = static_cast<unsigned char>((h[HDR_TABLE_FLAGS] & ~TABLE_FLAG_PRODUCTION_INDEX) |
                                                    (t->header[HDR_TABLE_FLAGS] & TABLE_FLAG_PRODUCTION_INDEX));
    h[HDR_ENCIPHERED] = t->header[HDR_ENCIPHERED];
    if (h[HDR_CODEPAGE_MARK] == before[0] && h[HDR_TABLE_FLAGS] == before[1] && h[HDR_ENCIPHERED] == before[2]) return 1;
    errno = 0;
    if (table_write_header(to)) return 1;
    if (!errno) errno = EIO;
    return 0;
}

// Copies the view of t into the temporary table; 0 (errno set) on a failure.
int copy_records(Table* t, Table* to) {
    const std::vector<FieldCopy> plan = plan_copy(t, to);
    const uint32_t n = view_count(t);
    RecordBatch batch;
    Progress progress;
    std::string memo;
    char number_text[512];
    int ok = 1;
    for (uint32_t p = 0; p < n && ok; ++p) {
        progress.record(uint64_t{p} + 1, n);
        errno = 0;
        if (!view_read(t, p)) {
            if (!errno) errno = EIO;
            ok = 0;
            break;
        }
        record_blank(to);
        to->record_buffer[0] = t->record_buffer[0];
        if (!copy_values(t, to, plan, memo, number_text, sizeof number_text)) {
            if (!errno) errno = EIO;
            ok = 0;
            break;
        }
        if (!record_batch_add(to, &batch)) {
            errno = batch.error ? batch.error : EIO;
            ok = 0;
        }
    }
    progress.pending += "\r    ";
    progress.flush();
    if (ok && !record_batch_finish(to, &batch)) {
        errno = batch.error ? batch.error : EIO;
        ok = 0;
    }
    // A write the engine let pass (the end-of-file byte, say) still leaves
    // the new file short of the whole new table.
    if (ok && (to->write_error || !to->write_error_reason.empty())) {
        errno = to->write_error ? to->write_error : EIO;
        ok = 0;
    }
    memo_close(t);
    memo_close(to);
    return ok;
}

// Puts the new files in place; 0 (errno set, the old table and memo file in
// place) on a failure.
int commit(Restructure& r) {
    if (r.memo.fd >= 0) {
        // The memo file and the table are exchanged together: a run killed
        // between the two renames leaves a commit record that the next open
        // of the table finishes.
        if (!rewrite_commit_pair(&r.memo, r.memo_replaces_old ? r.bam : std::string(), &r.table, r.bak)) return 0;
    } else if (!rewrite_commit(&r.table, r.bak)) {
        return 0;
    }
    // An old memo file that the new one did not replace becomes the backup
    // too (unchecked: it is no longer the table's memo file either way).
    if (r.old_memo_existed && !r.memo_replaces_old) io.rename(r.old_memo.c_str(), r.bam.c_str());
    return 1;
}

int modify_table(Session& s, Table* t, const std::vector<FieldDesc>& entries) {
    // A table opened with "#" refuses silently; one that could only be
    // opened for reading is a failed write.
    if (!record_writable(t)) {
        table_report_write_failure(s.engine, t, "Modify");
        return 0;
    }
    if (table_refuse_enciphered(s.engine, t, "Modify")) return 0;
    const std::vector<FieldDesc> fields = structure_new_fields(t, entries);
    if (fields.empty()) {
        std::printf("No fields described...\n");
        return 0;
    }
    Restructure r;
    Table* to = make_temporary(s.engine, t, fields, r);
    if (!to) return 1;
    r.bak = path_with_extension(t->name, ".bak");
    if (r.bak == t->name) r.bak.clear();
    r.old_memo = t->memo_name;
    r.bam = path_with_extension(t->memo_name, ".bam");
    r.old_memo_existed = exists(r.old_memo);
    r.memo_replaces_old = r.old_memo_existed && r.memo.fd >= 0 && r.memo.path == r.old_memo;

    // Values pass as text unchanged: dates in the same mode on both sides,
    // character values with their blanks; enciphered tables stay enciphered.
    to->settings.date_mode = t->settings.date_mode;
    const int trim_mode = t->settings.trim_mode;
    t->settings.trim_mode = 0;
    cipher_copy(t, to);
    int ok = keep_header_marks(t, to) && copy_records(t, to);
    int error = errno;
    table_free(to);
    t->settings.trim_mode = trim_mode;
    // The table that replaces t is opened before it goes in place, so that
    // nothing can fail once it is there.
    Table* fresh = nullptr;
    if (ok) {
        fresh = table_open(r.table.temp_path.c_str(), 0, t->run.engine);
        // Its descriptor shares the lock the new file was made under.
        int shared = fresh ? rewrite_descriptor(&r.table) : -1;
        if (fresh && shared < 0) {
            table_free(fresh);
            fresh = nullptr;
        } else if (fresh) {
            io.close(fresh->dbf_fd);
            fresh->dbf_fd = shared;
        }
        if (fresh && t->lock_held) {
            if (lock_file(t, fresh->dbf_fd, 1)) {
                fresh->lock_held = 2;
            } else {
                table_free(fresh);
                fresh = nullptr;
            }
        }
        if (!fresh) {
            ok = 0;
            error = errno ? errno : EIO;
        }
    }
    if (!ok) {
        drop_temporaries(r);
        io_report_write_failure(s.engine, t->name, "Modify", error ? error : EIO);
        return 1;
    }
    if (!commit(r)) {
        io_report_write_failure(s.engine, t->name, "Modify", errno ? errno : EIO);
        table_free(fresh);
        return 1;
    }
    fresh->name = t->name;
    table_kind(fresh);
    fresh->backup_path = path_with_extension(fresh->name, ".bak");
    table_carry_run_state(t, fresh);
    table_tell_broken_link(fresh, r.table);
    if (r.memo_replaces_old) table_tell_broken_link(fresh, r.memo);
    cipher_copy(t, fresh);
    codepage_install_lists(fresh, s.options.table_oem_chars, s.options.table_ansi_chars, s.options.normal_chars,
                           s.options.upper_chars);
    s.replace_table(fresh);
    return 0;
}

}  // namespace

int structure_apply(Session& s, const std::vector<FieldDesc>& entries, int create, const char* new_table_path) {
    if (create) return create_table(s, entries, new_table_path);
    if (!s.table) return 0;
    return modify_table(s, s.table, entries);
}

void structure_read_description(Session& s, const char* path, int create, const char* new_table_path) {
    s.trace_enter("Modify");
    if (!path || !*path) {
        s.refuse("Filename required for modify...\n");
        return;
    }
    FILE* f = std::fopen(path, "r");
    if (!f) {
        std::printf("Unable to open ini file %s", path);
        return;
    }
    std::vector<FieldDesc> entries;
    const int complete = structure_parse_description(f, entries);
    std::fclose(f);
    if (!complete) {
        std::printf("Too many fields described...\n");
        return;
    }
    structure_apply(s, entries, create, new_table_path);
    s.trace_leave("Modify");
}

void cmd_modify(Session& s, const char* rest) { structure_read_description(s, rest, 0, nullptr); }
