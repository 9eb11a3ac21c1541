// Record engine corner cases: the cost of a pack, packs under short and
// failing writes, and exact texts and bytes of field values.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <set>

#include "support/dbf_builder.h"
#include "table/field.h"
#include "table/io.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

struct Opened {
    Table* t = nullptr;
    explicit Opened(Table* table) : t(table) {}
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() { table_free(t); }
};

const int HL = 32 + 2 * 32 + 1;
const int RL = 16;

// NAME C(8), N N(7); `deleted(i)` says which records are flagged.
template <class Pred>
std::string numbered_table(int n, Pred deleted, std::vector<std::string>* live = nullptr) {
    DbfBuilder b;
    b.field("NAME", 'C', 8).field("N", 'N', 7);
    for (int i = 0; i < n; ++i) b.record({std::string("r").append(std::to_string(i)), std::to_string(i)}, deleted(i) ? '*' : ' ');
    std::string bytes = b.bytes();
    if (live)
        for (int i = 0; i < n; ++i)
            if (!deleted(i)) live->push_back(bytes.substr(HL + static_cast<size_t>(i) * RL, RL));
    return bytes;
}

Table* open_rw(const TempDir& d, const std::string& bytes) {
    write_file(d / "t.dbf", bytes);
    return table_open((d / "t.dbf").c_str(), 0);
}

std::multiset<std::string> live_records(const TempDir& d) {
    std::multiset<std::string> seen;
    Opened again(table_open((d / "t.dbf").c_str(), 1));
    if (!again.t) return seen;
    for (uint32_t i = 0; i < table_record_count(again.t); ++i) {
        if (!view_read(again.t, i)) break;
        if (again.t->record_buffer[0] != '*')
            seen.insert(std::string(reinterpret_cast<char*>(again.t->record_buffer.data()), RL));
    }
    return seen;
}

// The shot-th write call writes only part of its bytes and reports that,
// and the call after it fails (with part 0 the shot-th call fails at once);
// later calls work again.
long write_shot = -1;
size_t write_part = 0;  // bytes the short write takes, at most
bool write_fired = false;
ssize_t pwrite_short_then_fail(int fd, const void* b, size_t n, off_t o) {
    if (write_shot == 0) {
        write_shot = write_part ? -2 : -1;
        write_fired = true;
        if (write_part == 0) {
            errno = EIO;
            return -1;
        }
        return io_posix.pwrite(fd, b, n < write_part ? n : write_part, o);
    }
    if (write_shot == -2) {
        write_shot = -1;
        errno = ENOSPC;
        return -1;
    }
    if (write_shot > 0) --write_shot;
    return io_posix.pwrite(fd, b, n, o);
}

}  // namespace

// One deleted record in front of many live ones: the live records move in
// a few large writes, not one write per record.
TEST(RecordsReview, PackMovesRecordsInFewWrites) {
    struct Case {
        const char* what;
        int records;
        std::function<bool(int)> deleted;
    };
    const Case cases[] = {
        {"first deleted", 70000, [](int i) { return i == 0; }},
        {"every 1000th deleted", 70000, [](int i) { return i % 1000 == 5; }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> live;
        const std::string original = numbered_table(c.records, c.deleted, &live);
        TempDir d;
        Opened o(open_rw(d, original));
        ASSERT_NE(o.t, nullptr);
        io_fault_arm(LONG_MAX, 0);  // counts the calls only
        ASSERT_TRUE(record_pack(o.t)) << c.what;
        const long calls = io_fault_calls;
        io_fault_clear();
        EXPECT_LE(calls, 20) << c.what;
        std::string expected = original.substr(32, HL - 32);
        for (const auto& r : live) expected += r;
        expected += '\x1a';
        EXPECT_TRUE(read_file(d / "t.dbf").substr(32) == expected) << c.what;
        EXPECT_EQ(table_record_count(o.t), live.size());
    }
}

// A write that stops part way (a short count, then an error) or fails at
// once, anywhere in a pack, leaves every live record exactly once.
TEST(RecordsReview, PackSurvivesShortAndFailedWrites) {
    std::vector<std::string> live;
    auto deleted = [](int i) { return i % 7 == 0 || i % 5 == 1 || (i > 40 && i < 60); };
    const std::string original = numbered_table(300, deleted, &live);
    const std::multiset<std::string> want(live.begin(), live.end());
    for (size_t part : {size_t{0}, size_t{1}, size_t{RL}, size_t{5 * RL + 3}, size_t{100 * RL + 9}}) {
        for (long shot = 0;; ++shot) {
            TempDir d;
            Opened o(open_rw(d, original));
            ASSERT_NE(o.t, nullptr);
            write_shot = shot;
            write_part = part;
            write_fired = false;
            io.pwrite = pwrite_short_then_fail;
            int ok = record_pack(o.t);
            const bool fired = write_fired;
            io_fault_clear();
            EXPECT_TRUE(live_records(d) == want) << "part " << part << " shot " << shot;
            if (!fired) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(table_record_count(o.t), live.size());
                break;
            }
            ASSERT_LT(shot, 100);
        }
    }
}
