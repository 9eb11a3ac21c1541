#include "output/db_columns.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "expr/sql.h"
#include "output/db_names.h"
#include "output/output.h"
#include "output/values.h"
#include "table/field.h"
#include "table/memo.h"
#include "text/utf8.h"
#include "view/columns.h"

namespace {

// PostgreSQL cuts identifiers to 63 bytes (NAMEDATALEN - 1).
constexpr size_t PG_IDENTIFIER_LIMIT = 63;
// An N field without decimals of up to 18 digits always fits a 64-bit integer.
constexpr int INTEGER_DIGITS = 18;

bool binary_memo(const Table* t, const FieldDesc& f) {
    if (f.type == 'B' && f.length == 10) return true;
    // Visual FoxPro marks a memo whose bytes are no text (NOCPTRANS) as binary.
    const unsigned char v = table_version(t);
    return f.type == 'M' && (v == 0x30 || v == 0x31 || v == 0x32) && (f.field_flags & 0x04);
}

DbKind kind_of(const Table* t, int c) {
    const FieldDesc& f = t->fields[c];
    switch (f.type) {
        case 'C':
        case 'V': return DbKind::TEXT;
        case 'M': return binary_memo(t, f) ? DbKind::BLOB_MEMO : DbKind::MEMO_TEXT;
        case 'G':
        case 'P':
        case 'W': return DbKind::BLOB_MEMO;
        case 'B': return field_width(t, c) == 8 ? DbKind::NUMBER : DbKind::BLOB_MEMO;
        case 'N': return f.decimals == 0 && f.length <= INTEGER_DIGITS ? DbKind::INTEGER : DbKind::NUMBER;
        case 'I':
        case '+': return DbKind::INTEGER;
        case 'F':
        case 'O':
        case 'Y': return DbKind::NUMBER;
        case 'L': return DbKind::LOGICAL;
        case 'D': return DbKind::DATE;
        case 'T': return DbKind::DATETIME;
        default: return DbKind::BLOB_FIELD;  // Q, @ (not decoded), system fields, unknown letters
    }
}

// Column types: SQLite's affinities; PostgreSQL's types, numeric without a
// precision wherever a stored text could hold more than a fixed one keeps.
std::string type_of(const Table* t, int c, DbKind kind, DbDialect d) {
    const bool pg = d == DbDialect::POSTGRES;
    const FieldDesc& f = t->fields[c];
    switch (kind) {
        case DbKind::TEXT:
            if (!pg) return "TEXT";
            return "varchar(" + std::to_string(field_width(t, c)) + ")";
        case DbKind::MEMO_TEXT: return pg ? "text" : "TEXT";
        case DbKind::BLOB_FIELD:
        case DbKind::BLOB_MEMO: return pg ? "bytea" : "BLOB";
        case DbKind::INTEGER:
            if (!pg) return "INTEGER";
            // An N field's text may hold a point or an exponent all the same.
            return f.type == 'N' ? "numeric" : "integer";
        case DbKind::NUMBER:
            if (f.type == 'B' || f.type == 'O') return pg ? "double precision" : "REAL";
            if (f.type == 'F') return pg ? "numeric" : "REAL";
            return pg ? "numeric" : "NUMERIC";
        case DbKind::LOGICAL: return pg ? "boolean" : "INTEGER";
        case DbKind::DATE: return pg ? "date" : "TEXT";
        case DbKind::DATETIME: return pg ? "timestamp" : "TEXT";
        case DbKind::COMPUTED: break;
    }
    return pg ? "text" : "TEXT";
}

void ascii_lower(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The ISO form of the eight stored digits of a D field; false for no date
// (an impossible one, or year 0, which no calendar of the databases knows).
bool iso_date(const unsigned char* p, std::string& out) {
    if (!valid_stored_date(p) || (p[0] == '0' && p[1] == '0' && p[2] == '0' && p[3] == '0')) return false;
    const char iso[10] = {char(p[0]), char(p[1]), char(p[2]), char(p[3]), '-', char(p[4]), char(p[5]), '-',
                          char(p[6]), char(p[7])};
    out.assign(iso, sizeof iso);
    return true;
}

// A number that is exactly a double without going through its text: a B
// double, or an N or F text in plain decimal form of up to 15 digits
// (field_plain_number); INTEGER columns get the integer. False: the text way.
bool exact_double(const FieldDesc& f, const unsigned char* p, size_t n, DbKind kind, DbValue& v) {
    double x;
    if (f.type == 'B' && n == 8) {
        x = std::bit_cast<double>(get_le32(p) | static_cast<uint64_t>(get_le32(p + 4)) << 32);
        if (!std::isfinite(x)) return true;  // NULL
    } else if ((f.type == 'N' || f.type == 'F') && n >= f.length && field_plain_number(f, p, &x) != PLAIN_NONE) {
        if (kind == DbKind::INTEGER) {
            v.type = DbValue::INTEGER;
            v.integer = static_cast<int64_t>(x);
            return true;
        }
    } else {
        return false;
    }
    v.type = DbValue::REAL;
    v.real = x;
    return true;
}

}  // namespace

std::vector<DbColumn> db_columns(const Table* t, const std::vector<int>& columns, DbDialect dialect,
                                 const ByteMap& utf8) {
    std::vector<DbColumn> out;
    std::vector<std::string> names;
    for (int c : columns) {
        DbColumn col;
        col.column = c;
        std::string name;
        if (c >= t->field_count) {
            // A computed column: its alias comes from the command line as it stands.
            col.kind = DbKind::COMPUTED;
            col.computed_number = column_is_numeric(t, c) != 0;
            const bool pg = dialect == DbDialect::POSTGRES;
            col.type = col.computed_number ? (pg ? "double precision" : "REAL") : (pg ? "text" : "TEXT");
            const char* alias = sql_column_alias(t, c);
            name = alias ? alias : "";
        } else {
            col.kind = kind_of(t, c);
            col.type = type_of(t, c, col.kind, dialect);
            const FieldDesc& f = t->fields[c];
            const std::vector<int16_t>& null_bits = t->null_flags.null_bit;
            col.may_be_null = static_cast<size_t>(c) < null_bits.size() && null_bits[c] >= 0;
            col.variable = f.type == 'V' || f.type == 'Q';
            col.offset = std::min<size_t>(f.offset, t->record_buffer.size());
            col.width = std::min<size_t>(static_cast<size_t>(field_width(t, c)), t->record_buffer.size() - col.offset);
            bytemap_append(utf8, t->fields[c].name, name);
        }
        if (name.empty()) name = "FIELD";
        // PostgreSQL folds the names of a query to lower case: quoted in lower
        // case, dBase's names are found unquoted, and reserved words still work.
        if (dialect == DbDialect::POSTGRES) ascii_lower(name);
        names.push_back(std::move(name));
        out.push_back(std::move(col));
    }
    make_names_unique(names, true, dialect == DbDialect::POSTGRES ? PG_IDENTIFIER_LIMIT : static_cast<size_t>(-1));
    for (size_t i = 0; i < out.size(); ++i) out[i].name = std::move(names[i]);
    return out;
}

std::string db_table_name(const Table* t, DbDialect dialect) {
    std::string name = t->name;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    if (name.empty()) name = "table";
    if (dialect == DbDialect::POSTGRES) ascii_lower(name);
    return name;
}

bool db_replace_now(OutputContext& cx, const std::string& table) {
    if (!cx.target.replace_tables) return false;
    const std::string key = cx.target.path + '\n' + table;
    if (std::find(cx.replaced.begin(), cx.replaced.end(), key) != cx.replaced.end()) return false;
    cx.replaced.push_back(key);
    return true;
}

DbValueReader::DbValueReader(Table* t, const ByteMap& utf8, size_t columns, bool doubles)
    : t_(t), utf8_(utf8), doubles_(doubles), slots_(columns) {
    memos_ = memo_prepare_reads(t) != 0;
}

void DbValueReader::read(const DbColumn& col, size_t slot, DbValue& v) {
    Table* t = t_;
    const int c = col.column;
    std::string& s = slots_[slot];
    s.clear();
    v = DbValue{};
    if (col.kind == DbKind::COMPUTED) {
        if (col.computed_number) {
            const double x = column_number(t, c);
            char text[32];
            auto r = std::to_chars(text, text + sizeof text, x);
            if (x != x || x - x != 0) return;  // NaN, infinities
            s.assign(text, r.ptr);
            v.type = DbValue::NUMBER;
        } else {
            s.assign(column_text(t, c));
            v.type = DbValue::TEXT;
        }
        v.bytes = s;
        return;
    }
    if (col.may_be_null && field_null_flagged(t, c)) return;
    const FieldDesc& f = t->fields[c];
    const unsigned char* rec = t->record_buffer.data();
    const unsigned char* p = rec + col.offset;
    const size_t n = col.variable ? field_stored_length(t, c) : col.width;
    switch (col.kind) {
        case DbKind::TEXT: {
            size_t e = n;
            while (e > 0 && (p[e - 1] == ' ' || p[e - 1] == '\0')) --e;
            bytemap_append(utf8_, std::string_view(reinterpret_cast<const char*>(p), e), s);
            v.type = DbValue::TEXT;
            break;
        }
        case DbKind::MEMO_TEXT:
        case DbKind::BLOB_MEMO:
            if (!memos_ || !memo_read_record(t, c, rec, window_, memo_) || memo_.empty()) return;
            if (col.kind == DbKind::MEMO_TEXT) {
                bytemap_append(utf8_, memo_, s);
                v.type = DbValue::TEXT;
            } else {
                s.swap(memo_);
                v.type = DbValue::BLOB;
            }
            break;
        case DbKind::BLOB_FIELD:
            s.assign(reinterpret_cast<const char*>(p), n);
            v.type = DbValue::BLOB;
            break;
        case DbKind::INTEGER:
        case DbKind::NUMBER: {
            if (doubles_ && exact_double(f, p, n, col.kind, v)) return;
            if (!field_exact_number(t, c, rec, s)) return;
            v.type = DbValue::NUMBER;
            int64_t i;
            auto r = std::from_chars(s.data(), s.data() + s.size(), i);
            if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
                v.type = DbValue::INTEGER;
                v.integer = i;
            }
            break;
        }
        case DbKind::LOGICAL: {
            const unsigned char b = n ? p[0] : ' ';
            if (b == 'T' || b == 't' || b == 'Y' || b == 'y') {
                v.boolean = true;
            } else if (b != 'F' && b != 'f' && b != 'N' && b != 'n') {
                return;  // blank, "?" and other bytes: unknown
            }
            v.type = DbValue::BOOLEAN;
            return;
        }
        case DbKind::DATE:
            if (n < 8 || !iso_date(p, s)) return;
            v.type = DbValue::DATE;
            break;
        case DbKind::DATETIME: {
            const DateParts d = date_breakdown(t, c);
            // Year 0 is no year of the calendars the databases know.
            if (date_is_valid(d) != 0 || d.year < 1) return;
            char iso[40];
            int len;
            len = std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month + 1, d.day, d.hour,
                                d.minute, d.second);
            // A binary date-time counts milliseconds.
            const int ms = n == 8 ? static_cast<int>(get_le32(p + 4) % 1000) : 0;
            if (ms && len > 0) len += std::snprintf(iso + len, sizeof iso - static_cast<size_t>(len), ".%03d", ms);
            v.type = DbValue::DATETIME;
            s.assign(iso, static_cast<size_t>(len));
            break;
        }
        case DbKind::COMPUTED: break;
    }
    v.bytes = s;
}
