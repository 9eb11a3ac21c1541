// The view: what commands see of a table. The selection holds the record
// numbers a filter passed (all records when there is none), the order a
// permutation of the selection's positions; a view position goes through
// the order, then the selection, to a record number. The view is kept with
// the table (Table::view) and told by the engine about appended records
// and a file changed under it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table/table.h"

constexpr int MAX_ORDER_KEYS = 20;

struct View final : TableView {
    bool has_selection = false;
    std::vector<uint32_t> selection;
    int order_key_count = 0;
    int order_keys[MAX_ORDER_KEYS] = {};
    bool has_order = false;
    std::vector<uint32_t> order;
    int sort_key_count = 0;
    std::vector<int> sort_keys;
    std::string filter_text;
    bool has_filter_text = false;
    // After a refused FILTER the view is empty; the view before it waits
    // here for an accepted FILTER or CLEAR.
    bool filter_refused = false;
    std::vector<uint32_t> view_before_refusal;
    bool had_selection_before_refusal = false;
    bool had_filter_text_before_refusal = false;
    int use_selection = 1;

    bool reserve(uint32_t count) override;
    void appended(uint32_t first, uint32_t count) override;
    bool file_changed() override;
    bool in_force() const override { return has_order || has_selection; }
    bool scattered() const override { return has_order; }
};

// The table's view, made on first use.
View& view_of(Table* t);
// The table's view; an empty one (every record in file order) when it has none.
const View& view_of(const Table* t);

// The record number at a view position; NO_RECORD past the view's end.
uint32_t view_record(const Table* t, uint32_t position);
// The number of view positions.
uint32_t view_count(const Table* t);
// The position in the selection of a view position (through the order).
uint32_t view_order_position(const Table* t, uint32_t position);

// The record functions of src/table/record.h by view position.
int view_seek(Table* t, uint32_t position);
int view_read(Table* t, uint32_t position);
int view_write(Table* t, uint32_t position);
int view_write_batched(Table* t, uint32_t position);
int view_read_flag(Table* t, uint32_t position);
int view_write_flag(Table* t, uint32_t position);
int view_delete(Table* t, uint32_t position);
int view_recall(Table* t, uint32_t position);
// Deletes (deleted 1) or recalls the view positions first..last, writing
// the changed flags in few writes; 0 when a write failed.
int view_flag_range(Table* t, uint32_t first, uint32_t last, int deleted);
// The same for a list of view positions (each at most once), written in
// file order.
int view_flag_positions(Table* t, const std::vector<uint32_t>& positions, int deleted);

// Drops the table's order and selection: the view is every record in file order.
void view_clear(Table* t);
