// FILTER's part of the view: the selection a condition leaves, and the
// empty view a refused filter leaves until the next accepted one or CLEAR.
#include "view/filter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "expr/cond.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Large tables are tested in blocks on several threads: each thread reads
// its blocks with one positioned read each and tests their records on a
// table of the same layout with its own buffers and its own copy of the
// prepared condition. Conditions do not read memo files, and computed
// columns (which keep state in the table) and cipher hooks keep the one
// thread. A block that cannot be read whole sends the whole filter the
// ordinary way.
constexpr uint32_t FILTER_THREADED_MINIMUM = 200000;
constexpr uint32_t FILTER_BLOCK_RECORDS = 16384;

bool filter_threads_apply(const Table* t, const ConditionWork* w, uint32_t n) {
    const View& view = view_of(t);
    return w && n >= FILTER_THREADED_MINIMUM && !view.has_selection && !view.has_order && !t->sql_columns &&
           !t->after_record_read_hook && t->dbf_fd > 0 && table_record_length(t) > 0 &&
           n == table_record_count(t) && std::thread::hardware_concurrency() > 1;
}

// The passing record numbers of every block, or false when a block could
// not be read.
bool filter_threaded(Table* t, const ConditionWork& w, uint32_t n, std::vector<uint32_t>& passing) {
    const unsigned workers = std::min(8u, std::thread::hardware_concurrency());
    const uint32_t blocks = (n + FILTER_BLOCK_RECORDS - 1) / FILTER_BLOCK_RECORDS;
    std::vector<std::vector<uint32_t>> found(blocks);
    std::vector<char> read_ok(blocks, 1);
    const size_t rl = table_record_length(t);
    const off_t start = static_cast<off_t>(table_header_length(t));
    auto work = [&](unsigned k) {
        std::unique_ptr<Table> wt(new Table());
        table_init(wt.get());
        table_copy_layout(t, wt.get());
        ConditionWork cw = w;
        std::vector<unsigned char> records;
        for (uint32_t b = k; b < blocks; b += workers) {
            const uint32_t first = b * FILTER_BLOCK_RECORDS;
            const uint32_t count = std::min(FILTER_BLOCK_RECORDS, n - first);
            records.resize(static_cast<size_t>(count) * rl);
            const off_t at = start + static_cast<off_t>(first) * static_cast<off_t>(rl);
            if (io_pread_full(t->dbf_fd, records.data(), records.size(), at) != static_cast<ssize_t>(records.size())) {
                read_ok[b] = 0;
                continue;
            }
            for (uint32_t r = 0; r < count; ++r) {
                std::memcpy(wt->record_buffer.data(), records.data() + static_cast<size_t>(r) * rl, rl);
                if (cond_skips_record(wt.get()) || !cond_test_prepared(wt.get(), cw)) continue;
                found[b].push_back(first + r);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < workers; ++k) threads.emplace_back(work, k);
    work(0);
    for (std::thread& th : threads) th.join();
    for (uint32_t b = 0; b < blocks; ++b)
        if (!read_ok[b]) return false;
    for (const std::vector<uint32_t>& f : found) passing.insert(passing.end(), f.begin(), f.end());
    return true;
}

}  // namespace

int filter_apply(Table* t, const char* condition) {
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
    if (filter_threads_apply(t, w, n)) {
        record_window_drop(t);  // batched changes reach the file before it is read around the window
        if (filter_threaded(t, *w, n, passing)) {
            view.selection.swap(passing);
            view.has_selection = true;
            return 1;
        }
        passing.clear();
    }
    for (uint32_t j = 0; j < n; ++j) {
        // A record that cannot be read cannot be tested: it leaves the view.
        if (!view_read(t, j)) continue;
        if (cond_skips_record(t)) continue;
        if (w && !cond_test_prepared(t, *w)) continue;
        passing.push_back(view.has_selection ? view.selection[j] : j);
    }
    view.selection.swap(passing);
    view.has_selection = true;
    return 1;
}

int filter_reapply(Table* t) { return filter_apply(t, nullptr); }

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

