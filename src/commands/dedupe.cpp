// Duplicate removal (DELDUPES): every live record of the view that is a
// byte-for-byte copy (delete flag included) of an earlier record of the
// view is marked deleted; the first of each group of equal records stays.
//
// The records are grouped by a 64-bit hash of their bytes, keyed with a
// seed chosen per run, and sorted by hash and view position; only records
// that share a hash are read again and compared in full with the first of
// their group. That costs one pass over the view, a sort, and a second pass
// over the candidates, both in file order. A record that turns out to differ
// from the first of its group (two contents sharing a hash) is compared
// again in a later round, with the first of those left over as the record
// to compare with, so a shared hash never marks a record that is not a copy.
// Deleted records are never marked and never equal a live one (the flags
// differ), so they take no part at all.
#include "commands/dedupe.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Bytes of first records held at a time while candidates are compared.
constexpr size_t FIRST_RECORDS_BUDGET = size_t{64} << 20;

uint64_t run_seed() {
    static const uint64_t seed = [] {
        uint64_t s = 0x9E3779B97F4A7C15ull;
        try {
            std::random_device device;
            s ^= (static_cast<uint64_t>(device()) << 32) | device();
        } catch (...) {
        }
        return s;
    }();
    return seed;
}

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

uint64_t record_hash(const unsigned char* p, size_t n, uint64_t seed, int hash_bits) {
    uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h ^= mix(w ^ seed);
        h = ((h << 31) | (h >> 33)) * 0x87C37B91114253D5ull;
    }
    uint64_t w = 0;
    for (size_t k = 0; i + k < n; ++k) w |= static_cast<uint64_t>(p[i + k]) << (8 * k);
    h ^= mix(w ^ seed ^ n);
    h = mix(h);
    return hash_bits >= 64 ? h : h & ((uint64_t{1} << std::max(hash_bits, 1)) - 1);
}

struct Entry {
    uint64_t hash;
    uint32_t position;
};

// Groups of candidates: view positions that share a hash, each group in
// ascending order, group g at members[starts[g]] .. members[starts[g + 1]];
// the first of a group is the record that the others are compared with.
struct Groups {
    std::vector<uint32_t> members;
    std::vector<size_t> starts{0};
    size_t count() const { return starts.size() - 1; }
    void close() { starts.push_back(members.size()); }
};

// Reads the records at `positions` (view positions) in file order, calling
// visit(index into positions) with each record in record_buffer.
template <class Visit>
void read_in_file_order(Table* t, const std::vector<uint32_t>& positions, std::vector<uint64_t>& keys, int& read_error,
                        Visit visit) {
    keys.clear();
    for (size_t i = 0; i < positions.size(); ++i)
        keys.push_back((static_cast<uint64_t>(view_record(t, positions[i])) << 32) | i);
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    for (uint64_t k : keys) {
        const uint32_t i = static_cast<uint32_t>(k & 0xFFFFFFFFu);
        errno = 0;
        if (view_read(t, positions[i]))
            visit(i);
        else if (errno && !read_error)
            read_error = errno;  // a record the file failed to give
    }
}

// Compares the members of each group with its first record; those equal to
// it go to `marked`, the others form the groups of the next round.
void compare_groups(Table* t, Groups& groups, std::vector<uint32_t>& marked, int& read_error) {
    const size_t rl = table_record_length(t);
    const size_t per_chunk = std::max<size_t>(1, FIRST_RECORDS_BUDGET / rl);
    std::vector<unsigned char> firsts;
    std::vector<char> have_first, same;
    std::vector<uint32_t> positions, owner;
    std::vector<uint64_t> keys;
    while (groups.count()) {
        Groups next;
        for (size_t start = 0; start < groups.count(); start += per_chunk) {
            const size_t end = std::min(groups.count(), start + per_chunk);
            // The first record of each group of the chunk.
            positions.clear();
            for (size_t g = start; g < end; ++g) positions.push_back(groups.members[groups.starts[g]]);
            firsts.resize((end - start) * rl);
            have_first.assign(end - start, 0);
            read_in_file_order(t, positions, keys, read_error, [&](uint32_t i) {
                std::memcpy(firsts.data() + i * rl, t->record_buffer.data(), rl);
                have_first[i] = 1;
            });
            // Then the other members, each against the first of its group.
            positions.clear();
            owner.clear();
            for (size_t g = start; g < end; ++g)
                for (size_t m = groups.starts[g] + 1; m < groups.starts[g + 1]; ++m) {
                    positions.push_back(groups.members[m]);
                    owner.push_back(static_cast<uint32_t>(g - start));
                }
            same.assign(positions.size(), 0);
            read_in_file_order(t, positions, keys, read_error, [&](uint32_t i) {
                const uint32_t g = owner[i];
                same[i] = static_cast<char>(have_first[g] &&
                                            std::memcmp(firsts.data() + g * rl, t->record_buffer.data(), rl) == 0);
            });
            // Left over: the members that differ, still in view order.
            for (size_t i = 0; i < positions.size();) {
                const size_t group_start = next.members.size();
                const uint32_t g = owner[i];
                for (; i < positions.size() && owner[i] == g; ++i) {
                    if (same[i])
                        marked.push_back(positions[i]);
                    else
                        next.members.push_back(positions[i]);
                }
                if (next.members.size() - group_start > 1)
                    next.close();
                else
                    next.members.resize(group_start);
            }
        }
        groups = std::move(next);
    }
}

// The view positions to mark, in no particular order.
std::vector<uint32_t> find_duplicates(Table* t, uint32_t n, int hash_bits, int& read_error) {
    const size_t rl = table_record_length(t);
    const uint64_t seed = run_seed();
    std::vector<uint32_t> all(n);
    for (uint32_t p = 0; p < n; ++p) all[p] = p;
    std::vector<uint64_t> keys;
    keys.reserve(n);
    std::vector<Entry> entries;
    entries.reserve(n);
    read_in_file_order(t, all, keys, read_error, [&](uint32_t p) {
        if (t->record_buffer[0] == '*') return;
        entries.push_back({record_hash(t->record_buffer.data(), rl, seed, hash_bits), p});
    });
    std::vector<uint32_t>().swap(all);
    std::vector<uint64_t>().swap(keys);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
    });
    Groups groups;
    for (size_t i = 0; i < entries.size();) {
        size_t j = i + 1;
        while (j < entries.size() && entries[j].hash == entries[i].hash) ++j;
        if (j - i > 1) {
            for (size_t k = i; k < j; ++k) groups.members.push_back(entries[k].position);
            groups.close();
        }
        i = j;
    }
    std::vector<Entry>().swap(entries);
    std::vector<uint32_t> marked;
    compare_groups(t, groups, marked, read_error);
    return marked;
}

}  // namespace

void cmd_deldupes(Session& s, const char*) {
    Table* t = s.table;
    if (!t || t->record_buffer.empty() || table_record_length(t) == 0) return;
    const uint32_t n = view_count(t);
    if (n < 2) return;
    std::vector<uint32_t> marked;
    int read_error = 0;
    try {
        marked = find_duplicates(t, n, s.tuning.dedupe_hash_bits, read_error);
    } catch (const std::bad_alloc&) {
        return;  // no room for the work lists: nothing changes, nothing is printed
    }
    // A record that could not be read may hide copies: nothing is marked.
    if (read_error) {
        io_report_read_failure(s.engine, t->name, "Deldupes", read_error);
        return;
    }
    if (!marked.empty()) {
        errno = 0;
        if (!view_flag_positions(t, marked, 1) && !t->read_only)
            io_report_write_failure(s.engine, t->name, "Deldupes", errno ? errno : EIO);
    }
    if (s.options.show_name) std::printf("%-18s : ", t->name.c_str());
    const size_t count = marked.size();
    if (count == 0)
        std::printf("Duplicated records not found.\n");
    else if (count == 1)
        std::printf("%d record has been deleted.\n", 1);
    else
        std::printf("%d records have been deleted.\n", static_cast<int>(count));
}
