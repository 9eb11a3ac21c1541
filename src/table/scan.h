// The block scanner: the one owner of worker threads. It cuts the records
// 0 .. n-1 of a table's file into blocks, reads each block with one
// positioned read on a worker thread, lets the caller's `work` handle it
// there, and hands the blocks back to the calling thread's `done` one by
// one in file order. FILTER (testing), UPDATE (changing records) and the
// record output (rendering text) all scan this way.
//
// What a worker may touch, and nothing else:
//   - its block (ScanBlock: the records read, and the caller's state for
//     that block, found by ScanBlock::slot);
//   - the state the caller keeps per worker, found by ScanBlock::worker,
//     such as the worker's copy of the table (worker_table(), a table of the
//     same layout with buffers of its own, made before the workers start)
//     and its copy of a prepared condition (kept in ScanLocal, so that no
//     two workers write to one cache line);
//   - for reading only: the table's layout (fields, header, settings) and
//     whatever the caller prepared before run() and leaves alone until it
//     returns (column plans, compiled assignments, byte maps, settings);
//   - memo texts through memo_read_record with a memo window of its own;
//   - nothing process-wide that changes: no lazily built tables, no
//     record_read or field functions on the scanned table itself (they use
//     its record buffer and read-ahead window, which `done` may be using).
// `done` runs on the calling thread and may use the table as usual: read
// and write records, print, write the output.
//
// Only the records of the file as stored can be scanned: a table with a
// record hook (a cipher) keeps the one thread, and so does a table without
// a file or without records of any length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct IoOps;
struct Table;

// How many workers scan. The caller fills it (the driver from the
// QUILTAB_THREADS environment variable, see scan_settings_parse).
struct ScanSettings {
    // 0: one worker per CPU the process may run on (its affinity mask), at
    // most 8, and only for tables large enough to gain from it. Otherwise
    // exactly this many workers for any table of records, in small blocks,
    // so that tests reach every threaded path on small tables.
    unsigned threads = 0;
};

// The settings of a QUILTAB_THREADS value: a number from 1 to 64 forces
// that many workers; nothing, 0 or anything else leaves the choice to the
// scanner.
ScanSettings scan_settings_parse(const char* value);
// The CPUs the process may run on (sched_getaffinity; 1 when unknown).
unsigned scan_cpu_count();

// What a worker does with each record: sizes of blocks and the smallest
// table worth threads depend on it.
enum ScanWork : unsigned char {
    SCAN_TEST,          // test or change records (FILTER, UPDATE)
    SCAN_RENDER,        // render records as text
    SCAN_RENDER_MEMOS,  // render records with their memo texts
};

// The line of the processor's cache: state that one worker changes keeps
// to lines of its own, so that workers do not slow each other down.
constexpr size_t SCAN_CACHE_LINE = 64;

// Per-worker or per-slot state of the caller: one apiece, each on cache
// lines of its own (a vector of plain objects would put the changing parts
// of neighbours on shared lines).
template <typename T>
struct alignas(SCAN_CACHE_LINE) ScanLocal {
    T value;
};

struct alignas(SCAN_CACHE_LINE) ScanBlock {
    unsigned slot = 0;    // 0 .. slots()-1: the caller's state for this block
    unsigned worker = 0;  // 0 .. workers()-1: the worker that handles it
    uint32_t first = 0, count = 0;       // its records: first .. first+count-1
    std::vector<unsigned char> records;  // their bytes as stored, count records
    bool read_ok = true;                 // false: not read whole (work was not called)
};

class BlockScanner {
public:
    // The scan of the records 0 .. n-1 of t's file for `work`.
    BlockScanner(const Table* t, uint32_t n, const ScanSettings& settings, ScanWork work);
    ~BlockScanner();
    BlockScanner(const BlockScanner&) = delete;
    BlockScanner& operator=(const BlockScanner&) = delete;

    // Whether the scan goes on worker threads; when false, the caller takes
    // the records one at a time the ordinary way (run() is not called).
    bool threaded() const { return threaded_; }
    unsigned workers() const { return workers_; }
    // The number of blocks on their way at most (each has its slot): twice
    // the workers unless set_slots chose more. More slots let the workers
    // run further ahead of `done`, at the memory of a block each.
    unsigned slots() const { return slots_; }
    void set_slots(unsigned slots) { slots_ = std::max(slots, 2 * workers_); }
    uint32_t block_records() const { return block_records_; }
    uint32_t blocks() const { return (n_ + block_records_ - 1) / block_records_; }
    // Makes one copy of t's layout per worker (table_copy_layout), for
    // worker_table; call before run().
    void make_worker_tables();
    Table* worker_table(unsigned worker) const { return tables_[worker].get(); }

    // Reads every block and calls work(block) for each block read whole, on
    // the workers; calls done(block) for every block, in file order, on the
    // calling thread. A `done` that returns false stops the scan (blocks on
    // their way are finished and dropped); run() then returns false.
    // With `records_to_done` false the records stay with the worker (its
    // buffer serves all its blocks) and `done` gets the block without them.
    bool run(const std::function<void(ScanBlock&)>& work, const std::function<bool(ScanBlock&)>& done,
             bool records_to_done = true);

private:
    struct TableDeleter {
        void operator()(Table* t) const;
    };
    const Table* table_;
    uint32_t n_;
    int fd_;
    const IoOps* io_ops_;
    long long header_;
    size_t record_length_;
    unsigned workers_ = 1;
    unsigned slots_ = 2;
    uint32_t block_records_ = 1;
    bool threaded_ = false;
    std::vector<std::unique_ptr<Table, TableDeleter>> tables_;
};
