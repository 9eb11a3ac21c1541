#include "output/plan.h"

#include <cerrno>
#include <algorithm>
#include <utility>
#include <vector>

#include "table/field.h"
#include "table/io.h"
#include "table/memo.h"
#include "table/record.h"
#include "table/scan.h"
#include "table/table.h"
#include "view/view.h"

void plan_build(SelectWork& work, Table* t) {
    std::vector<PlannedColumn>& column_plan = work.plan;
    column_plan.clear();
    const size_t rl = table_record_length(t);
    const bool memo_text = work.writer->plans_memo_texts(work) && memo_prepare_reads(t);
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

size_t RecordWriter::plan_record(const SelectWork& work, const Table* t, char flag, const unsigned char* rec,
                                 Sink& out, PlanScratch& sc) const {
    const size_t n = work.plan.size();
    record_start(work, t, flag, out);
    for (size_t i = 0; i < n; ++i) {
        const size_t before = out.pending.size();
        if (!plan_value(work, t, rec, i, n, out, sc)) {
            out.pending.resize(before);
            return i;
        }
    }
    record_end(work, t, out);
    return n;
}

void output_planned_record(SelectWork& work, unsigned position) {
    Table* t = work.table;
    RecordWriter& w = *work.writer;
    errno = 0;
    if (!work.record_whole(t, view_read(t, position))) return;
    const size_t n = work.plan.size();
    // The main thread's scratch: the table's own memo window.
    PlanScratch& sc = work.main_scratch;
    sc.window = &t->memo_window;
    const unsigned char* rec = t->record_buffer.data();
    size_t i = w.plan_record(work, t, t->record_buffer.empty() ? ' ' : static_cast<char>(rec[0]), rec, work.out, sc);
    if (i < n) {
        // From the column the plan could not take on, value by value.
        w.value(work, t, i, n);
        for (++i; i < n; ++i) {
            const size_t before = work.out.pending.size();
            if (!w.plan_value(work, t, rec, i, n, work.out, sc)) {
                work.out.pending.resize(before);
                w.value(work, t, i, n);
            }
        }
        w.record_end(work, t, work.out);
    }
    work.record_whole(t, true);
    work.memo_read_failed(t, std::exchange(sc.window->error, 0));
    work.out.flush_if_full();
}

// Large tables in blocks rendered by the block scanner and written in
// order. A record with a value that must go the general way is left out of
// its block's text and marked, and the main thread renders it in its place
// through record access.
bool plan_threads_apply(const SelectWork& work, const Table* t) {
    const View& view = view_of(t);
    return !work.plan.empty() && !work.opt.range && !view.has_order && !view.has_selection;
}

ScanWork plan_scan_work(const SelectWork& work) {
    for (const PlannedColumn& col : work.plan)
        if (col.plan == PLAN_MEMO) return SCAN_RENDER_MEMOS;
    return SCAN_RENDER;
}

namespace {

// A block's text and the records left to the general way.
struct RenderedBlock {
    Sink text;
    std::vector<std::pair<size_t, uint32_t>> general;  // place in the text, record
    int memo_error = 0;  // errno of a memo of the block that could not be read
};

// What a worker renders with: a window over the memo file of its own.
struct RenderScratch {
    MemoWindow memo_window{{}, 0, 0, false, size_t{256} << 10};  // a block's memos: a few hundred kilobytes
    PlanScratch scratch{&memo_window, {}, {}};
};

void plan_render_block(const SelectWork& work, const Table* t, const ScanBlock& b, RenderedBlock& out,
                       PlanScratch& sc) {
    const RecordWriter& w = *work.writer;
    const size_t rl = table_record_length(t);
    out.text.pending.clear();
    // Room for the block's text up front (a guess that most blocks keep to).
    out.text.pending.reserve(static_cast<size_t>(b.count) * (rl + 3 * work.plan.size() + 8));
    out.general.clear();
    const size_t n = work.plan.size();
    for (uint32_t r = 0; r < b.count; ++r) {
        const unsigned char* rec = b.records.data() + static_cast<size_t>(r) * rl;
        const size_t start = out.text.pending.size();
        if (w.plan_record(work, t, static_cast<char>(rec[0]), rec, out.text, sc) < n) {
            out.text.pending.resize(start);
            out.general.emplace_back(start, b.first + r);
        }
    }
    out.memo_error = std::exchange(sc.window->error, 0);
}

void plan_write_block(SelectWork& work, const ScanBlock& b, const RenderedBlock& rendered) {
    if (!b.read_ok) {
        // Read the way one record at a time would.
        for (uint32_t r = 0; r < b.count; ++r) output_planned_record(work, b.first + r);
        return;
    }
    // The block's text goes to the stream as it is, the general records
    // through the sink between its pieces.
    const std::string& text = rendered.text.pending;
    auto put_text = [&](size_t from, size_t to) {
        work.out.flush();
        work.out.write(text.data() + from, to - from);
    };
    size_t done = 0;
    for (const auto& [place, record] : rendered.general) {
        put_text(done, place);
        done = place;
        output_planned_record(work, record);
    }
    put_text(done, text.size());
    work.memo_read_failed(work.table, rendered.memo_error);
}

}  // namespace

void plan_output_threaded(SelectWork& work, Table* t, BlockScanner& scan) {
    std::vector<ScanLocal<RenderedBlock>> rendered(scan.slots());
    std::vector<ScanLocal<RenderScratch>> scratch(scan.workers());
    const SelectWork& shared = work;
    scan.run(
        [&](ScanBlock& b) {
            plan_render_block(shared, t, b, rendered[b.slot].value, scratch[b.worker].value.scratch);
        },
        [&](ScanBlock& b) {
            plan_write_block(work, b, rendered[b.slot].value);
            return true;
        },
        false);
}
