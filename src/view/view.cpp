/*
 * Turns view positions into record numbers and hands them to the record layer. A position passes
 * through the order, then the selection; a table without a View maps each position to itself.
 * Growth takes two steps: reserve gets the memory and may fail, then appended fills it. A changed
 * file leaves an empty view, while view_clear brings back every record.
 */
#include "view/view.h"

#include <memory>
#include <new>

#include "table/record.h"
#include "view/filter.h"

namespace {

// Doubles the room, so a long run of single appends does not copy the vector each time: a full
// vector of 16 asks for 48.
template <class V>
bool reserve_one(V& v) {
    if (v.size() < v.capacity()) return true;
    try {
        v.reserve(v.size() * 2 + 16);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const View* find_view(const Table* t) { return static_cast<const View*>(t->view.get()); }

// An ordered pass reads records all over the window, each one a cache miss:
// ask for the record a few positions ahead while this one is copied.
constexpr uint32_t PREFETCH_DISTANCE = 16;

void prefetch_ahead(const Table* t, const View& v, uint32_t position) {
    // Near the top of the 32-bit range the sum wraps to a small number, and the prefetch is left
    // out.
    if (position + 2 * PREFETCH_DISTANCE < position) return;
    // Through a selection the record number is itself a miss: ask for the
    // selection entry twice as far ahead.
    if (v.has_selection && v.use_selection && position + 2 * PREFETCH_DISTANCE < v.order.size()) {
        const uint32_t later = v.order[position + 2 * PREFETCH_DISTANCE];
        if (later < v.selection.size()) __builtin_prefetch(v.selection.data() + later);
    }
    record_prefetch(t, view_record(t, position + PREFETCH_DISTANCE));
}

}  // namespace

// A bulk append asks for the exact size, a single one goes through reserve_one. On false the
// contents of both vectors are unchanged.
bool View::reserve(uint32_t count) {
    if (count == 1) return (!has_order || reserve_one(order)) && (!has_selection || reserve_one(selection));
    try {
        if (has_order) order.reserve(order.size() + count);
        if (has_selection) selection.reserve(selection.size() + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Order entries are positions in the selection, not record numbers. With 3 selected records and 2
// new ones from record 10, the order gains 3 and 4, the selection 10 and 11.
void View::appended(uint32_t first, uint32_t count) {
    // The new records come at the end of the view in file order.
    const uint32_t visible = has_selection ? static_cast<uint32_t>(selection.size()) : first;
    for (uint32_t i = 0; i < count; ++i) {
        if (has_order) order.push_back(visible + i);
        if (has_selection) selection.push_back(first + i);
    }
}

// An empty selection in force shows no record, unlike having no selection. The result is true only
// if an order or a non-empty selection was lost, so a second call in a row returns false.
bool View::file_changed() {
    if (!has_selection && !has_order) return false;
    const bool chose = has_order || !selection.empty();
    has_order = false;
    order.clear();
    has_selection = true;
    selection.clear();
    return chose;
}

View& view_of(Table* t) {
    if (!t->view) t->view = std::make_unique<View>();
    return *static_cast<View*>(t->view.get());
}

const View& view_of(const Table* t) {
    static const View none;
    const View* v = find_view(t);
    return v ? *v : none;
}

// With selection {4, 7, 9} and order {2, 0, 1}, position 0 becomes 2 and then record 9. With
// use_selection at 0 the second step is left out.
uint32_t view_record(const Table* t, uint32_t position) {
    const View* v = find_view(t);
    if (!v) return position;
    uint32_t p = position;
    if (v->has_order) {
        if (p >= v->order.size()) return NO_RECORD;
        p = v->order[p];
    }
    if (v->has_selection && v->use_selection) {
        if (p >= v->selection.size()) return NO_RECORD;
        p = v->selection[p];
    }
    return p;
}

uint32_t view_count(const Table* t) {
    const View* v = find_view(t);
    return v && v->has_selection ? static_cast<uint32_t>(v->selection.size()) : table_record_count(t);
}

uint32_t view_order_position(const Table* t, uint32_t position) {
    const View* v = find_view(t);
    return v && v->has_order && position < v->order.size() ? v->order[position] : position;
}

int view_seek(Table* t, uint32_t position) { return record_seek_physical(t, view_record(t, position)); }

int view_read(Table* t, uint32_t position) {
    const View* v = find_view(t);
    if (v && v->has_order) prefetch_ahead(t, *v, position);
    return record_read(t, view_record(t, position));
}

int view_write(Table* t, uint32_t position) { return record_write(t, view_record(t, position)); }
int view_write_batched(Table* t, uint32_t position) { return record_write_batched(t, view_record(t, position)); }
int view_read_flag(Table* t, uint32_t position) { return record_read_flag(t, view_record(t, position)); }
int view_write_flag(Table* t, uint32_t position) { return record_write_flag(t, view_record(t, position)); }
int view_delete(Table* t, uint32_t position) { return record_delete(t, view_record(t, position)); }
int view_recall(Table* t, uint32_t position) { return record_recall(t, view_record(t, position)); }

int view_flag_range(Table* t, uint32_t first, uint32_t last, int deleted) {
    if (!find_view(t)) return record_flag_range(t, first, last, deleted);
    uint32_t p = first;
    bool more = true;
    return record_flag_each(
        t,
        [&](uint32_t& n) {
            if (!more) return false;
            n = view_record(t, p);
            // Compared before the increment, so last is included even when it is the highest
            // 32-bit number. The caller must keep first at or below last.
            more = p != last;
            ++p;
            return true;
        },
        deleted);
}

int view_flag_positions(Table* t, const std::vector<uint32_t>& positions, int deleted) {
    std::vector<uint32_t> numbers;
    try {
        numbers.reserve(positions.size());
    } catch (const std::bad_alloc&) {
        // Memory is taken before any flag is written, so this failure changes no record.
        return 0;
    }
    for (uint32_t p : positions) numbers.push_back(view_record(t, p));
    return record_flag_numbers(t, numbers, deleted);
}

void view_clear(Table* t) {
    filter_restore_refused(t);
    View& v = view_of(t);
    v.has_order = false;
    // Swapping with an empty vector gives up the storage, which clear() would keep.
    std::vector<uint32_t>().swap(v.order);
    v.order_key_count = 0;
    v.has_selection = false;
    std::vector<uint32_t>().swap(v.selection);
}
