#include "expr/sql.h"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <cstring>
#include <strings.h>
#include <utility>

#include "expr/expr.h"
#include "expr/strfunc.h"
#include "table/field.h"
#include "table/table.h"


namespace {

// The slot of a computed column index, or nullptr.
SqlColumnSlot* slot_of(const Table* t, int column) {
    SqlColumns* c = sql_columns_of(t);
    if (!c || column < t->field_count || column >= SQL_MAX_COLUMNS) return nullptr;
    SqlColumnSlot& s = c->slots[static_cast<size_t>(column)];
    return s.alias.empty() ? nullptr : &s;
}

bool text_buffers_ready(const Table* t) {
    return t->record_buffer.size() >= static_cast<size_t>(RECORD_BUFFER_SIZE) &&
           t->field_text.size() >= static_cast<size_t>(FIELD_TEXT_SIZE);
}

// Whether any piece of the expression, split at runs of "+-*/() ", names a
// numeric field.

bool names_numeric_field(const Table* t, std::string_view expression) {
    std::string name;
    bool numeric = false;
    for_each_piece(expression, "+-*/() ", [&](std::string_view piece) {
        name.assign(piece);
        int f = table_field_index(t, name.c_str());
        numeric = numeric || (f >= 0 && field_is_numeric(t, f));
    });
    return numeric;
}

// The expression expanded for the record in record_buffer, into the
// table's work buffer; the slot is prepared the first time (and again when
// the condition quotes have changed since).
void prepare(Table* t, SqlColumnSlot& s) {
    const char* quotes = t->settings.condition_quotes;
    if (!s.is_prepared || s.quotes[0] != quotes[0] || s.quotes[1] != quotes[1]) {
        cond_prepare_text(t, s.expression, s.prepared);
        s.quotes[0] = quotes[0];
        s.quotes[1] = quotes[1];
        s.is_prepared = true;
    }
}

std::string& expand(Table* t, SqlColumnSlot& s) {
    prepare(t, s);
    // The fields' texts go in as they are stored: a computed text is in the
    // table's code page like a field's, and the output converts it once
    // (conditions alone compare ANSI tables in OEM).
    std::string& out = sql_columns_of(t)->expanded;
    int is_ansi = t->settings.is_ansi;
    t->settings.is_ansi = 0;
    cond_expand_prepared(t, s.prepared, out);
    t->settings.is_ansi = is_ansi;
    return out;
}

// The value of a numeric column for the record in record_buffer: through
// the compiled expression where it serves, else the expansion evaluated.
double column_value(Table* t, SqlColumnSlot& s, int* ok) {
    prepare(t, s);
    double v;
    if (cond_evaluate_prepared(t, s.prepared, sql_columns_of(t)->expanded, &v, ok)) return v;
    std::string& text = expand(t, s);
    return expr_evaluate_n(text.data(), text.size(), ok);
}

const char* empty_field_text(Table* t) {
    static const char EMPTY[1] = {0};
    if (t->field_text.empty()) return EMPTY;
    t->field_text[0] = 0;
    return t->field_text.data();
}

}  // namespace

int sql_computed_slot(const Table* t, std::string_view alias, std::string_view expression) {
    const SqlColumns* c = sql_columns_of(t);
    if (!c) return -1;
    for (int i = t->field_count; i < SQL_MAX_COLUMNS; ++i) {
        const SqlColumnSlot& s = c->slots[static_cast<size_t>(i)];
        if (s.alias == alias && s.expression == expression) return i;
    }
    return -1;
}

SqlColumns* sql_columns_create(Table* t) {
    if (!t->sql_columns) {
        auto c = std::make_unique<SqlColumns>();
        c->slots.resize(SQL_MAX_COLUMNS);
        t->sql_columns = std::move(c);
    }
    return sql_columns_of(t);
}

int sql_add_computed(Table* t, std::string_view alias, std::string_view expression) {
    SqlColumns* c = sql_columns_of(t);
    if (!c || alias.empty() || expression.empty()) return -1;
    // The same column given again (a statement run once more) keeps its slot.
    int same = sql_computed_slot(t, alias, expression);
    if (same >= 0) return same;
    for (int i = t->field_count; i < SQL_MAX_COLUMNS; ++i) {
        SqlColumnSlot& s = c->slots[static_cast<size_t>(i)];
        if (!s.alias.empty()) continue;
        s.alias.assign(alias);
        s.expression.assign(expression);
        s.sort_key = true;
        s.numeric = names_numeric_field(t, expression);
        s.is_prepared = false;
        return i;
    }
    return -1;
}

int sql_column_index(const Table* t, const char* name) {
    const SqlColumns* c = sql_columns_of(t);
    if (!c || !name) return -1;
    for (int i = t->field_count; i < SQL_MAX_COLUMNS; ++i) {
        const std::string& alias = c->slots[static_cast<size_t>(i)].alias;
        if (!alias.empty() && strcasecmp(alias.c_str(), name) == 0) return i;
    }
    return -1;
}

const char* sql_column_alias(const Table* t, int column) {
    const SqlColumnSlot* s = slot_of(t, column);
    return s ? s->alias.c_str() : "";
}

int sql_column_is_numeric(const Table* t, int column) {
    const SqlColumnSlot* s = slot_of(t, column);
    return s && s->numeric ? 1 : 0;
}

double sql_column_number(Table* t, int column) {
    SqlColumnSlot* s = slot_of(t, column);
    if (!s || !text_buffers_ready(t)) return 0;
    prepare(t, *s);
    if (!s->prepared.numeric) return 0;
    int ok = 0;
    double v = column_value(t, *s, &ok);
    return ok ? v : 0;
}

const char* sql_column_text(Table* t, int column) {
    SqlColumnSlot* s = slot_of(t, column);
    if (!s || !text_buffers_ready(t)) return empty_field_text(t);
    prepare(t, *s);
    char* out = t->field_text.data();
    if (s->prepared.numeric) {
        int ok = 0;
        double v = column_value(t, *s, &ok);
        if (!ok) return empty_field_text(t);
        std::snprintf(out, FIELD_TEXT_SIZE, "%20.6f", v);
        return out;
    }
    std::string& text = expand(t, *s);
    cond_strip_parens(text);
    strfunc_apply(text, t, sql_columns_of(t)->scratch);
    // A text longer than the buffer (fields of 65535 bytes joined) is cut
    // at the buffer's end.
    size_t n = text.size() < static_cast<size_t>(FIELD_TEXT_SIZE - 1) ? text.size() : FIELD_TEXT_SIZE - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return out;
}

int sql_column_count(const SqlColumns* c) { return c ? c->output_count : 0; }
