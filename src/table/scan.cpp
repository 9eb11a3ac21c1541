#include "table/scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <thread>

#include "table/io.h"
#include "table/table.h"

namespace {

constexpr unsigned MAX_AUTOMATIC_WORKERS = 8;
constexpr unsigned MAX_FORCED_WORKERS = 64;
// Blocks under QUILTAB_THREADS: a few records, so that a table of a few
// dozen has blocks on every worker and records on both sides of each edge.
constexpr uint32_t FORCED_BLOCK_RECORDS = 3;

struct WorkShape {
    uint32_t block_records;  // records per block
    uint32_t minimum;        // the smallest table scanned on threads
};

// Blocks of about a megabyte of records, or of text for the renderers, so
// that the buffers of the blocks on their way stay small; memo texts weigh
// more per record.
constexpr WorkShape SHAPES[] = {
    {16384, 200000},  // SCAN_TEST
    {8192, 200000},   // SCAN_RENDER
    {2048, 20000},    // SCAN_RENDER_MEMOS
};

}  // namespace

ScanSettings scan_settings_parse(const char* value) {
    ScanSettings s;
    if (!value || !*value) return s;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    if (*end == '\0' && n >= 1 && n <= static_cast<long>(MAX_FORCED_WORKERS)) s.threads = static_cast<unsigned>(n);
    return s;
}

unsigned scan_cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

void BlockScanner::TableDeleter::operator()(Table* t) const { table_free(t); }

BlockScanner::BlockScanner(const Table* t, uint32_t n, const ScanSettings& settings, ScanWork work)
    : table_(t),
      n_(n),
      fd_(t->dbf_fd),
      io_ops_(t->io_ops),
      header_(static_cast<long long>(table_header_length(t))),
      record_length_(table_record_length(t)) {
    const WorkShape& shape = SHAPES[work];
    const bool scannable = fd_ > 0 && record_length_ > 0 && n > 0 && n <= table_record_count(t) &&
                           !t->after_record_read_hook;
    if (settings.threads > 0) {
        workers_ = std::min(settings.threads, MAX_FORCED_WORKERS);
        block_records_ = FORCED_BLOCK_RECORDS;
        threaded_ = scannable;
    } else {
        workers_ = std::min(MAX_AUTOMATIC_WORKERS, scan_cpu_count());
        block_records_ = shape.block_records;
        threaded_ = scannable && workers_ > 1 && n >= shape.minimum;
    }
    slots_ = 2 * workers_;
}

BlockScanner::~BlockScanner() = default;

void BlockScanner::make_worker_tables() {
    tables_.clear();
    for (unsigned k = 0; k < workers_; ++k) {
        std::unique_ptr<Table, TableDeleter> copy(new Table);
        table_init(copy.get());
        table_copy_layout(table_, copy.get());
        tables_.push_back(std::move(copy));
    }
}

// The blocks go round a ring of slots: a worker takes the next block when
// its slot is free (the block slots() before it is done), reads and works
// it, and marks it ready; the calling thread waits for each block in turn,
// hands it to done and frees its slot. All hand-overs go through the one
// mutex, so a block's bytes pass from worker to caller and back in order.
bool BlockScanner::run(const std::function<void(ScanBlock&)>& work, const std::function<bool(ScanBlock&)>& done,
                       bool records_to_done) {
    enum SlotState : unsigned char { FREE, BUSY, READY };
    const unsigned slot_count = slots();
    const uint32_t blocks = this->blocks();
    std::vector<ScanBlock> slot(slot_count);
    std::vector<SlotState> state(slot_count, FREE);
    std::mutex mutex;
    // Only the calling thread waits for `ready` (a block done), only
    // workers for `freed` (a slot free again), so that no hand-over wakes
    // threads that cannot go on.
    std::condition_variable ready, freed;
    uint32_t next = 0;  // the next block a worker takes
    bool stop = false;

    auto worker = [&](unsigned k) {
        std::vector<unsigned char> own;  // the records of each block when they stay with the worker
        for (;;) {
            uint32_t b;
            {
                std::unique_lock<std::mutex> lock(mutex);
                freed.wait(lock, [&] { return stop || next >= blocks || state[next % slot_count] == FREE; });
                if (stop || next >= blocks) return;
                b = next++;
                state[b % slot_count] = BUSY;
            }
            ScanBlock& block = slot[b % slot_count];
            if (!records_to_done) block.records.swap(own);
            block.slot = b % slot_count;
            block.worker = k;
            block.first = b * block_records_;
            block.count = std::min(block_records_, n_ - block.first);
            block.records.resize(static_cast<size_t>(block.count) * record_length_);
            const off_t at = static_cast<off_t>(header_) +
                             static_cast<off_t>(block.first) * static_cast<off_t>(record_length_);
            block.read_ok = io_pread_full(*io_ops_, fd_, block.records.data(), block.records.size(), at) ==
                            static_cast<ssize_t>(block.records.size());
            if (block.read_ok) work(block);
            if (!records_to_done) block.records.swap(own);
            std::lock_guard<std::mutex> lock(mutex);
            state[b % slot_count] = READY;
            ready.notify_one();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(workers_);
    for (unsigned k = 0; k < workers_; ++k) threads.emplace_back(worker, k);
    bool complete = true;
    for (uint32_t b = 0; b < blocks; ++b) {
        const unsigned s = b % slot_count;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return state[s] == READY; });
        }
        complete = done(slot[s]);
        std::lock_guard<std::mutex> lock(mutex);
        state[s] = FREE;
        stop = !complete;
        // Signalled with the lock held, as thread checkers expect.
        if (complete)
            freed.notify_one();
        else
            freed.notify_all();
        if (!complete) break;
    }
    for (std::thread& th : threads) th.join();
    return complete;
}
