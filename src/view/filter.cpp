// FILTER's part of the view: the selection a condition leaves, and the
// empty view a refused filter leaves until the next accepted one or CLEAR.
#include "view/filter.h"

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "expr/cond.h"
#include "table/io.h"
#include "table/record.h"
#include "table/scan.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Large tables are tested in blocks by the block scanner: each worker tests
// the records of its blocks on its copy of the table's layout with its own
// copy of the prepared condition. Conditions do not read memo files, and
// computed columns (which keep state in the table) keep the one thread. A
// block that cannot be read whole sends the whole filter the ordinary way.
bool filter_threads_apply(const Table* t, const ConditionWork* w, uint32_t n) {
    const View& view = view_of(t);
    return w && !view.has_selection && !view.has_order && !t->sql_columns && n == table_record_count(t);
}

// The passing record numbers of every block, or false when a block could
// not be read.
bool filter_threaded(BlockScanner& scan, const ConditionWork& w, std::vector<uint32_t>& passing) {
    scan.make_worker_tables();
    // A block's passing records are all it keeps: every block has its slot,
    // and no worker waits for another.
    scan.set_slots(scan.blocks());
    std::vector<ScanLocal<ConditionWork>> conditions(scan.workers(), ScanLocal<ConditionWork>{w});
    std::vector<ScanLocal<std::vector<uint32_t>>> found(scan.slots());
    const size_t rl = scan.worker_table(0) ? table_record_length(scan.worker_table(0)) : 0;
    return scan.run(
        [&](ScanBlock& b) {
            Table* wt = scan.worker_table(b.worker);
            std::vector<uint32_t>& f = found[b.slot].value;
            f.clear();
            for (uint32_t r = 0; r < b.count; ++r) {
                std::memcpy(wt->record_buffer.data(), b.records.data() + static_cast<size_t>(r) * rl, rl);
                if (cond_skips_record(wt) || !cond_test_prepared(wt, conditions[b.worker].value)) continue;
                f.push_back(b.first + r);
            }
        },
        [&](ScanBlock& b) {
            if (!b.read_ok) return false;
            const std::vector<uint32_t>& f = found[b.slot].value;
            passing.insert(passing.end(), f.begin(), f.end());
            return true;
        },
        false);
}

}  // namespace

int filter_apply(Table* t, const char* condition, const ScanSettings& threads) {
    View& view = view_of(t);
    if (condition) {
        if (view.has_filter_text)
            view.filter_text = "(" + view.filter_text + ")&(" + condition + ")";
        else
            view.filter_text = condition;
        view.has_filter_text = true;
    }
    view.has_order = false;  // a filter leaves the view in file order
    view.order.clear();

    uint32_t n = view_count(t);
    ConditionWork* w = condition ? cond_prepare(t, condition) : nullptr;
    std::vector<uint32_t> passing;
    passing.reserve(n);
    BlockScanner scan(t, n, threads, SCAN_TEST);
    if (filter_threads_apply(t, w, n) && scan.threaded()) {
        record_window_drop(t);  // batched changes reach the file before it is read around the window
        if (filter_threaded(scan, *w, passing)) {
            view.selection.swap(passing);
            view.has_selection = true;
            return 1;
        }
        passing.clear();
    }
    int read_error = 0;
    for (uint32_t j = 0; j < n; ++j) {
        // A record that cannot be read cannot be tested: it leaves the view
        // (and a read that failed fails the filter).
        errno = 0;
        if (!view_read(t, j)) {
            if (errno && !read_error) read_error = errno;
            continue;
        }
        if (cond_skips_record(t)) continue;
        if (w && !cond_test_prepared(t, *w)) continue;
        passing.push_back(view.has_selection ? view.selection[j] : j);
    }
    view.selection.swap(passing);
    view.has_selection = true;
    errno = read_error;
    return read_error == 0;
}

int filter_reapply(Table* t, const ScanSettings& threads) { return filter_apply(t, nullptr, threads); }

void filter_drop(Table* t) {
    View& view = view_of(t);
    view.filter_text.clear();
    view.has_filter_text = false;
    view.selection.clear();
    view.has_selection = false;
}

// A refused FILTER selects no record: a later command (DELETE:all) must not
// act on a view wider than the user asked for. The view before it comes
// back with the next accepted FILTER (which then narrows it) or CLEAR.
void filter_refuse(Table* t) {
    View& view = view_of(t);
    if (!view.filter_refused) {
        view.filter_refused = true;
        view.view_before_refusal.swap(view.selection);
        view.had_selection_before_refusal = view.has_selection;
        view.had_filter_text_before_refusal = view.has_filter_text;
    }
    view.has_order = false;
    view.order.clear();
    view.selection.clear();
    view.has_selection = true;
    view.has_filter_text = true;  // DELETED does not widen the view either
}

void filter_restore_refused(Table* t) {
    View& view = view_of(t);
    if (!view.filter_refused) return;
    view.filter_refused = false;
    view.selection.swap(view.view_before_refusal);
    std::vector<uint32_t>().swap(view.view_before_refusal);
    view.has_selection = view.had_selection_before_refusal;
    view.has_filter_text = view.had_filter_text_before_refusal;
}

