// SQL=SELECT in the terms of the view: the column list rearranges the
// table's field_map and may define computed columns (expression AS alias),
// WHERE becomes a filter and ORDER BY an order.
#include "view/select.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "expr/sql.h"
#include "expr/strfunc.h"
#include "table/table.h"
#include "view/filter.h"
#include "view/order.h"
#include "view/view.h"

namespace {

bool is_keyword_bound(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool starts_with_word(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && strncasecmp(text.data(), word.data(), word.size()) == 0;
}

bool equals_word(std::string_view token, const char* word) {
    size_t n = std::strlen(word);
    return token.size() == n && strncasecmp(token.data(), word, n) == 0;
}

// The column list split at runs of the separators.
void split_tokens(std::string_view list, std::vector<std::string_view>& tokens) {
    tokens.clear();
    for_each_piece(list, SQL_SEPARATORS, [&](std::string_view token) { tokens.push_back(token); });
}

// The clauses of a statement end where the next clause keyword (or FROM)
// begins: the character before it separates them.
struct Clauses {
    std::string_view text;
    size_t from = std::string_view::npos, where = std::string_view::npos, order = std::string_view::npos;

    // The text from `start` up to the character before the first keyword
    // that follows it (of those given), or to the end.
    std::string_view clause(size_t start, std::initializer_list<size_t> ends) const {
        if (start >= text.size()) return {};
        size_t end = text.size();
        for (size_t k : ends)
            if (k != std::string_view::npos && k > start && k - 1 < end) end = k - 1;
        return end > start ? text.substr(start, end - start) : std::string_view();
    }
};

bool is_as_clause(const std::vector<std::string_view>& tokens, size_t k) {
    return k > 0 && k + 1 < tokens.size() && equals_word(tokens[k], "AS");
}

// Whether the column list fits: at most SQL_MAX_COLUMNS tokens, and a free
// slot for every computed column it defines anew. A list that does not fit
// is refused whole, so that no statement runs with columns left out.
bool columns_fit(const Table* t, const std::vector<std::string_view>& tokens) {
    if (tokens.size() > static_cast<size_t>(SQL_MAX_COLUMNS)) return false;
    int free_slots = SQL_MAX_COLUMNS - t->field_count;
    if (t->sql_columns)
        for (int i = t->field_count; i < SQL_MAX_COLUMNS; ++i)
            if (!sql_columns_of(t)->slots[static_cast<size_t>(i)].alias.empty()) --free_slots;
    std::vector<std::pair<std::string_view, std::string_view>> added;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (!is_as_clause(tokens, k)) continue;
        std::pair<std::string_view, std::string_view> column{tokens[k + 1], tokens[k - 1]};
        if (sql_computed_slot(t, column.first, column.second) >= 0) continue;
        bool repeated = false;
        for (const auto& a : added) repeated = repeated || a == column;
        if (repeated) continue;
        added.push_back(column);
        if (static_cast<int>(added.size()) > free_slots) return false;
    }
    return true;
}

// Runs the column list: fields, "*" and computed columns into field_map.
int place_columns(Table* t, const std::vector<std::string_view>& tokens) {
    int i = 0;
    std::string name;
    for (size_t k = 0; k < tokens.size(); ++k) {
        std::string_view token = tokens[k];
        if (token == "*") {
            for (int j = 0; j < t->field_count; ++j)
                if (sql_add_column(t, i, j)) ++i;
            continue;
        }
        sql_columns_create(t);
        name.assign(token);
        int f = table_field_index(t, name.c_str());
        if (f >= 0) {
            if (sql_add_column(t, i, f)) ++i;
        } else if (is_as_clause(tokens, k)) {
            int column = sql_add_computed(t, tokens[k + 1], tokens[k - 1]);
            if (column >= 0 && sql_add_column(t, i, column)) ++i;
        }
    }
    return i;
}

}  // namespace

size_t sql_find_keyword(std::string_view text, std::string_view keyword) {
    if (keyword.empty() || keyword.size() > text.size()) return std::string_view::npos;
    for (size_t p = 0; p + keyword.size() <= text.size(); ++p) {
        if (p > 0 && !is_keyword_bound(text[p - 1])) continue;
        size_t after = p + keyword.size();
        if (after < text.size() && !is_keyword_bound(text[after])) continue;
        if (strncasecmp(text.data() + p, keyword.data(), keyword.size()) == 0) return p;
    }
    return std::string_view::npos;
}

int sql_add_column(Table* t, int position, int column) {
    if (position < 0 || position >= MAX_FIELDS) return 0;
    int* map = t->field_map;
    if (map[position] == column) return 1;
    for (int k = 0; k < position; ++k)
        if (map[k] == column) return 0;
    // The column that stands at the position moves to where the new one
    // stood, or to the end of the map.
    int moved = map[position];
    int to = -1;
    for (int k = position + 1; k < MAX_FIELDS && to < 0; ++k)
        if (map[k] == column) to = k;
    for (int k = position + 1; k < MAX_FIELDS && to < 0; ++k)
        if (map[k] == -1) to = k;
    if (to < 0 && moved != -1) return 0;  // a full map holds every column already
    map[position] = column;
    if (to >= 0) map[to] = moved;
    return 1;
}

int sql_select(Table* t, std::string_view text, const ScanSettings& threads, bool* selected) {
    View& view = view_of(t);
    Clauses c{text};
    c.from = sql_find_keyword(text, "FROM");
    c.where = sql_find_keyword(text, "WHERE");
    c.order = sql_find_keyword(text, "ORDER BY");
    if (c.from == std::string_view::npos) return 1;
    std::vector<std::string_view> tokens;
    split_tokens(text.substr(0, c.from), tokens);
    if (tokens.empty() || !columns_fit(t, tokens)) return 1;
    int count = place_columns(t, tokens);
    if (t->sql_columns) sql_columns_of(t)->output_count = count;
    if (selected) *selected = true;

    if (c.where != std::string_view::npos) {
        std::string condition(c.clause(c.where + 6, {c.from, c.order}));
        for (char& ch : condition) {
            if (ch == '{') ch = '<';
            else if (ch == '}') ch = '>';
        }
        filter_drop(t);
        filter_apply(t, condition.c_str(), threads);
    }

    if (c.order != std::string_view::npos) {
        std::string_view clause = c.clause(c.order, {c.from, c.where});
        size_t asc = sql_find_keyword(clause, "ASC");
        if (asc != std::string_view::npos) {
            clause = clause.substr(0, asc);
            t->settings.descending = 0;
        }
        size_t desc = sql_find_keyword(clause, "DESC");
        if (desc != std::string_view::npos) {
            clause = clause.substr(0, desc);
            t->settings.descending = 1;
        }
        view.has_order = false;
        view.order.clear();
        // Keys the table does not know leave the view unordered.
        std::string keys(clause.size() > 9 ? clause.substr(9) : std::string_view());
        order_set(t, keys.c_str());
    }
    return 0;
}

int sql_run_statement(Table* t, const char* statement, const ScanSettings& threads, bool* selected) {
    std::string_view text = statement ? statement : "";
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        text.remove_prefix(1);
        if (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    }
    if (text.empty()) return 1;
    if (starts_with_word(text, "SELECT")) return sql_select(t, text.substr(6), threads, selected);
    if (starts_with_word(text, "INSERT") || starts_with_word(text, "UPDATE") || starts_with_word(text, "DELETE") ||
        starts_with_word(text, "CREATE TABLE"))
        return 0;
    return 1;
}
