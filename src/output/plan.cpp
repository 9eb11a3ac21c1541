#include "output/plan.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "table/field.h"
#include "table/io.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

void plan_build(SelectWork& work, Table* t) {
    std::vector<PlannedColumn>& column_plan = work.plan;
    column_plan.clear();
    const size_t rl = table_record_length(t);
    const bool memo_text = work.opt.memo_as_text && memo_prepare_reads(t);
    for (int c : work.columns) {
        PlannedColumn col{PLAN_GENERAL, c, 0, 0};
        // A value _NullFlags may mark as null goes the general way.
        const std::vector<int16_t>& null_bits = t->null_flags.null_bit;
        const bool may_be_null = c >= 0 && c < static_cast<int>(null_bits.size()) && null_bits[c] >= 0;
        if (may_be_null) {
        } else if (c >= 0 && c < t->field_count && work.memo_column(c)) {
            if (memo_text) col.plan = PLAN_MEMO;
        } else if (c >= 0 && c < t->field_count) {
            const FieldDesc& f = t->fields[c];
            col.offset = f.offset;
            col.width = static_cast<size_t>(field_width(t, c));
            const bool inside = col.offset + col.width <= rl && rl <= t->record_buffer.size();
            if (inside) {
                switch (f.type) {
                    case 'C': col.plan = PLAN_CHAR; break;
                    case 'N':
                    // EXACT writes numbers as they are stored: the general way.
                    case 'F': col.plan = col.width >= f.length && !work.opt.exact ? PLAN_NUMBER : PLAN_GENERAL; break;
                    case 'D': col.plan = col.width == 8 ? PLAN_DATE : PLAN_GENERAL; break;
                    case 'L': col.plan = col.width >= 1 ? PLAN_LOGICAL : PLAN_GENERAL; break;
                    default: break;
                }
            }
        }
        column_plan.push_back(col);
    }
}

void output_planned_record(SelectWork& work, unsigned position) {
    Table* t = work.table;
    RecordWriter& w = *work.writer;
    view_read(t, position);
    w.record_start(work, t, t->record_buffer.empty() ? ' ' : static_cast<char>(t->record_buffer[0]), work.out);
    const size_t n = work.plan.size();
    // The main thread's scratch: the table's own memo window.
    PlanScratch& sc = work.main_scratch;
    sc.window = &t->memo_window;
    for (size_t i = 0; i < n; ++i) {
        const size_t before = work.out.pending.size();
        if (!w.plan_value(work, t, t->record_buffer.data(), i, n, work.out, sc)) {
            work.out.pending.resize(before);
            w.value(work, t, i, n);
        }
    }
    w.record_end(work, t, work.out);
    work.out.flush_if_full();
}

namespace {

// Large tables in blocks rendered on several threads and written in order.
// Each block's records are read with one positioned read; a record with a
// value that must go the general way is left out of its block's text and
// marked, and the main thread renders it in its place through record access.
constexpr uint32_t PLAN_BLOCK_RECORDS = 8192;
constexpr uint32_t PLAN_THREADED_MINIMUM = 200000;
constexpr uint32_t PLAN_THREADED_MINIMUM_MEMOS = 20000;  // memo texts weigh more

struct PlanBlock {
    uint32_t first = 0, count = 0;
    std::vector<unsigned char> records;
    Sink text;
    MemoWindow memo_window{{}, 0, 0, false, size_t{256} << 10};  // a block's memos: a few hundred kilobytes
    PlanScratch scratch{&memo_window, {}, {}};
    std::vector<std::pair<size_t, uint32_t>> general;  // place in the text, record
    bool read_ok = true;
};

void plan_render_block(const SelectWork& work, const Table* t, PlanBlock& b) {
    const RecordWriter& w = *work.writer;
    const size_t rl = table_record_length(t);
    b.text.pending.clear();
    // Room for the block's text up front (a guess that most blocks keep to).
    b.text.pending.reserve(static_cast<size_t>(b.count) * (table_record_length(t) + 3 * work.plan.size() + 8));
    b.general.clear();
    b.records.resize(static_cast<size_t>(b.count) * rl);
    const off_t at = static_cast<off_t>(table_header_length(t)) + static_cast<off_t>(b.first) * static_cast<off_t>(rl);
    b.read_ok = io_pread_full(t->dbf_fd, b.records.data(), b.records.size(), at) == static_cast<ssize_t>(b.records.size());
    if (!b.read_ok) return;
    const size_t n = work.plan.size();
    for (uint32_t r = 0; r < b.count; ++r) {
        const unsigned char* rec = b.records.data() + static_cast<size_t>(r) * rl;
        const size_t start = b.text.pending.size();
        w.record_start(work, t, static_cast<char>(rec[0]), b.text);
        bool plain = true;
        for (size_t i = 0; i < n && plain; ++i) plain = w.plan_value(work, t, rec, i, n, b.text, b.scratch);
        if (!plain) {
            b.text.pending.resize(start);
            b.general.emplace_back(start, b.first + r);
            continue;
        }
        w.record_end(work, t, b.text);
    }
}

void plan_write_block(SelectWork& work, PlanBlock& b) {
    if (!b.read_ok) {
        // Read the way one record at a time would.
        for (uint32_t r = 0; r < b.count; ++r) output_planned_record(work, b.first + r);
        return;
    }
    // The block's text goes to the stream as it is, the general records
    // through the sink between its pieces.
    auto put_text = [&](size_t from, size_t to) {
        work.out.flush();
        work.out.write(b.text.pending.data() + from, to - from);
    };
    size_t done = 0;
    for (const auto& [place, record] : b.general) {
        put_text(done, place);
        done = place;
        output_planned_record(work, record);
    }
    put_text(done, b.text.pending.size());
}

}  // namespace

bool plan_threads_apply(const SelectWork& work, const Table* t, uint32_t visible) {
    const View& view = view_of(t);
    bool memos = false;
    for (const PlannedColumn& col : work.plan) memos = memos || col.plan == PLAN_MEMO;
    return !work.plan.empty() && visible >= (memos ? PLAN_THREADED_MINIMUM_MEMOS : PLAN_THREADED_MINIMUM) &&
           !work.opt.range && !view.has_order && !view.has_selection && !t->after_record_read_hook &&
           table_record_length(t) > 0 && std::thread::hardware_concurrency() > 1;
}

// Two rounds of blocks in turn: while the threads render one round, the
// main thread writes the one before.
void plan_output_threaded(SelectWork& work, Table* t, uint32_t visible) {
    const unsigned workers = std::min(8u, std::thread::hardware_concurrency());
    bool memos = false;
    for (const PlannedColumn& col : work.plan) memos = memos || col.plan == PLAN_MEMO;
    // Blocks of about a megabyte of text, so the buffers of a round stay small.
    const uint32_t block_records = memos ? PLAN_BLOCK_RECORDS / 4 : PLAN_BLOCK_RECORDS;
    std::vector<PlanBlock> rounds[2] = {std::vector<PlanBlock>(workers), std::vector<PlanBlock>(workers)};
    std::vector<std::thread> threads[2];
    unsigned used[2] = {0, 0};
    uint32_t next = 0;
    const SelectWork& shared = work;
    auto launch = [&](int k) {
        used[k] = 0;
        for (; used[k] < workers && next < visible; ++used[k]) {
            PlanBlock& b = rounds[k][used[k]];
            b.first = next;
            b.count = std::min(block_records, visible - next);
            next += b.count;
            threads[k].emplace_back(plan_render_block, std::cref(shared), t, std::ref(b));
        }
    };
    int k = 0;
    launch(0);
    while (used[k]) {
        for (std::thread& th : threads[k]) th.join();
        threads[k].clear();
        launch(1 - k);
        for (unsigned i = 0; i < used[k]; ++i) plan_write_block(work, rounds[k][i]);
        k = 1 - k;
    }
}
