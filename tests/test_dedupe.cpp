// Duplicate removal (DELDUPES): the edge cases end to end on the exact
// output and file bytes, and large tables with planted duplicates under
// FILTER and ORDER against a plain reference computation, also with a hash
// so short that different records share it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands/dedupe.h"
#include "commands/sort.h"
#include "expr/cond.h"
#include "support/dbf_builder.h"
#include "support/run.h"
#include "view/order.h"
#include "table/record.h"
#include "table/table.h"
#include "view/view.h"

namespace {

// Fields NAME C(6) and QTY N(3): records from "name qty" pairs, a leading
// "*" marking a deleted one.
std::string table_of(const std::vector<std::string>& rows) {
    DbfBuilder b;
    b.field("NAME", 'C', 6).field("QTY", 'N', 3);
    for (const std::string& r : rows) {
        const bool deleted = r[0] == '*';
        const std::string row = deleted ? r.substr(1) : r;
        const size_t space = row.find(' ');
        b.record({row.substr(0, space), row.substr(space + 1)}, deleted ? '*' : ' ');
    }
    return b.bytes();
}

// The delete flags of the records of a table file, one character each.
std::string flags_of(const std::string& file) {
    const size_t hl = get_le16(reinterpret_cast<const unsigned char*>(file.data()) + 8);
    const size_t rl = get_le16(reinterpret_cast<const unsigned char*>(file.data()) + 10);
    const size_t n = get_le32(reinterpret_cast<const unsigned char*>(file.data()) + 4);
    std::string flags;
    for (size_t i = 0; i < n; ++i) flags += file[hl + i * rl];
    return flags;
}

}  // namespace

TEST(Dedupe, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<std::string> params;
        std::string out;
        std::string flags;  // after the command
    } cases[] = {
        {"an empty table", {}, {"/deldupes"}, "", ""},
        {"one record, even with NAME", {"Ada 1"}, {"/name", "/deldupes"}, "", " "},
        {"a view of one record", {"Ada 1", "Bob 2", "Bob 2"}, {"/filter:QTY=1", "/deldupes"}, "", "   "},
        {"no duplicates", {"Ada 1", "Bob 1", "Ada 2"}, {"/deldupes"}, "Duplicated records not found.\n", "   "},
        {"one duplicate", {"Ada 1", "Bob 1", "Ada 1"}, {"/deldupes"}, "1 record has been deleted.\n", "  *"},
        {"three copies: the first stays", {"Ada 1", "Ada 1", "Bob 2", "Ada 1"}, {"/deldupes"},
         "2 records have been deleted.\n", " * *"},
        {"a deleted record and a live copy differ in the flag", {"*Ada 1", "Ada 1"}, {"/deldupes"},
         "Duplicated records not found.\n", "* "},
        {"deleted copies are never marked", {"Ada 1", "*Ada 1", "*Ada 1"}, {"/deldupes"},
         "Duplicated records not found.\n", " **"},
        // The byte sums of these two are the same: both stay.
        {"one byte apart with equal checksums", {"AB 1", "BA 1"}, {"/deldupes"}, "Duplicated records not found.\n", "  "},
        {"NAME first", {"Ada 1", "Ada 1"}, {"/name", "/deldupes"}, "t.dbf              : 1 record has been deleted.\n", " *"},
        // The copies outside the view are not found.
        {"a FILTER narrows the comparison", {"Bob 2", "Ada 1", "Bob 2", "Ada 1"}, {"/filter:QTY=1", "/deldupes"},
         "1 record has been deleted.\n", "   *"},
        // Under DESC the last copy in the file comes first in the view.
        {"under an ORDER the first in the view stays", {"Ada 1", "Bob 2", "Ada 1"}, {"/desc", "/order:NAME", "/deldupes"},
         "1 record has been deleted.\n", "*  "},
        {"a second run finds nothing", {"Ada 1", "Ada 1"}, {"/deldupes", "/deldupes"},
         "1 record has been deleted.\nDuplicated records not found.\n", " *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_file(d / "t.dbf", table_of(c.rows));
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), c.params.begin(), c.params.end());
        RunResult r = run_quiltab(args, d.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(flags_of(read_file(d / "t.dbf")), c.flags);
    }
}

TEST(Dedupe, BackupBeforeTheFirstFlagAndOnlyFlagsChange) {
    TempDir d;
    const std::string before = table_of({"Ada 1", "Ada 1", "Bob 2", "Bob 2"});
    write_file(d / "t.dbf", before);
    RunResult r = run_quiltab({"t.dbf", "/bak", "/deldupes"}, d.path());
    EXPECT_EQ(r.out, "2 records have been deleted.\n");
    EXPECT_EQ(read_file(d / "t.bak"), before);
    // The flag writes touch the flags only: not even the header date.
    std::string expected = before;
    const size_t hl = 32 + 2 * 32 + 1, rl = 10;
    expected[hl + rl] = '*';
    expected[hl + 3 * rl] = '*';
    EXPECT_EQ(read_file(d / "t.dbf"), expected);
    // Nothing found: nothing written, no backup.
    TempDir e;
    write_file(e / "t.dbf", before);
    RunResult again = run_quiltab({"t.dbf", "/bak", "/deldupes", "/deldupes"}, e.path());
    EXPECT_EQ(again.out, "2 records have been deleted.\nDuplicated records not found.\n");
    TempDir f;
    const std::string unique = table_of({"Ada 1", "Bob 2"});
    write_file(f / "t.dbf", unique);
    EXPECT_EQ(run_quiltab({"t.dbf", "/bak", "/deldupes"}, f.path()).out, "Duplicated records not found.\n");
    EXPECT_FALSE(std::filesystem::exists(f / "t.bak"));
    EXPECT_EQ(read_file(f / "t.dbf"), unique);
}

namespace {

struct Planted {
    std::string file;
    std::vector<std::string> records;  // whole records, flag included
    size_t hl, rl;
};

// n records of fields KEY C(2), GRP C(1) and VAL C(4) from small alphabets,
// so that copies occur by themselves, with more copies planted and a tenth
// of the records deleted.
Planted planted_table(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    DbfBuilder b;
    b.field("KEY", 'C', 2).field("GRP", 'C', 1).field("VAL", 'C', 4);
    Planted p;
    auto pick = [&](const char* alphabet, size_t len) {
        std::string s;
        for (size_t i = 0; i < len; ++i) s += alphabet[rng() % std::strlen(alphabet)];
        return s;
    };
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < n; ++i) {
        std::vector<std::string> row;
        if (!rows.empty() && rng() % 4 == 0)
            row = rows[rng() % rows.size()];  // a planted copy of an earlier record
        else
            row = {pick("ABCDEFGHIJ", 2), pick("AB", 1), pick("0123456789", 4)};
        rows.push_back(row);
        b.record(row, rng() % 10 == 0 ? '*' : ' ');
    }
    p.file = b.bytes();
    p.hl = static_cast<size_t>(b.header_length());
    p.rl = static_cast<size_t>(b.record_length());
    for (size_t i = 0; i < n; ++i) p.records.push_back(p.file.substr(p.hl + i * p.rl, p.rl));
    return p;
}

// The flags that the pairwise algorithm leaves: walking the view in order,
// a live record equal to an earlier one of the view is marked.
std::string reference_flags(const Planted& p, const std::vector<size_t>& view) {
    std::string flags;
    for (const std::string& r : p.records) flags += r[0];
    std::set<std::string> seen;
    for (size_t i : view) {
        const std::string& r = p.records[i];
        if (r[0] == '*') continue;
        if (!seen.insert(r).second) flags[i] = '*';
    }
    return flags;
}

std::vector<size_t> view_of(const Planted& p, bool filtered, bool ordered) {
    std::vector<size_t> view;
    for (size_t i = 0; i < p.records.size(); ++i)
        if (!filtered || p.records[i][3] == 'A') view.push_back(i);  // GRP="A"
    if (ordered)
        std::stable_sort(view.begin(), view.end(),
                         [&](size_t a, size_t b) { return p.records[a].substr(1, 2) < p.records[b].substr(1, 2); });
    return view;
}

std::string deleted_message(size_t marked) {
    if (marked == 0) return "Duplicated records not found.\n";
    if (marked == 1) return "1 record has been deleted.\n";
    return std::to_string(marked) + " records have been deleted.\n";
}

size_t marked_count(const std::string& before, const std::string& after) {
    size_t n = 0;
    for (size_t i = 0; i < before.size(); ++i) n += before[i] != after[i];
    return n;
}

}  // namespace

TEST(Dedupe, LargeTablesWithPlantedCopiesAgreeWithThePairwiseResult) {
    const Planted p = planted_table(50000, 7);
    std::string before;
    for (const std::string& r : p.records) before += r[0];
    struct Case {
        const char* what;
        bool filtered, ordered;
        std::vector<std::string> params;
    } cases[] = {
        {"the whole table", false, false, {"/deldupes"}},
        {"under a FILTER", true, false, {"/filter:GRP=\"A\"", "/deldupes"}},
        {"under an ORDER", false, true, {"/order:KEY", "/deldupes"}},
        {"under a FILTER and an ORDER", true, true, {"/filter:GRP=\"A\"", "/order:KEY", "/deldupes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_file(d / "t.dbf", p.file);
        std::vector<std::string> args{"t.dbf"};
        args.insert(args.end(), c.params.begin(), c.params.end());
        RunResult r = run_quiltab(args, d.path());
        const std::string expected = reference_flags(p, view_of(p, c.filtered, c.ordered));
        const std::string got = flags_of(read_file(d / "t.dbf"));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(r.out, deleted_message(marked_count(before, expected)));
        EXPECT_GT(marked_count(before, expected), 1000u);
    }
}

TEST(Dedupe, RecordsSharingAHashAreComparedInFull) {
    // With hashes of a few bits nearly every group mixes records that
    // differ; the result must not change.
    struct Case {
        size_t records;
        int bits;
    } cases[] = {{300, 1}, {4000, 6}, {4000, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const Planted p = planted_table(c.records, 11);
        TempDir d;
        write_file(d / "t.dbf", p.file);
        Table* t = table_open((d / "t.dbf").c_str(), 0);
        ASSERT_NE(t, nullptr);
        Session s;
        s.table = t;
        s.tuning.dedupe_hash_bits = c.bits;
        testing::internal::CaptureStdout();
        cmd_order(s, "KEY");
        cmd_deldupes(s, "");
        const std::string out = testing::internal::GetCapturedStdout();
        table_free(t);
        s.table = nullptr;
        const std::string expected = reference_flags(p, view_of(p, false, true));
        EXPECT_EQ(flags_of(read_file(d / "t.dbf")), expected);
        std::string before;
        for (const std::string& r : p.records) before += r[0];
        EXPECT_EQ(out, deleted_message(marked_count(before, expected)));
    }
    // Nine records one byte apart, in the last byte of the record, in two
    // groups of one hash bit: only the true copy is marked.
    TempDir d;
    write_file(d / "t.dbf",
               table_of({"Ada 1", "Ada 2", "Ada 3", "Ada 4", "Ada 5", "Ada 6", "Ada 7", "Ada 8", "Ada 9", "Ada 5"}));
    Table* t = table_open((d / "t.dbf").c_str(), 0);
    ASSERT_NE(t, nullptr);
    Session s;
    s.table = t;
    s.tuning.dedupe_hash_bits = 1;
    testing::internal::CaptureStdout();
    cmd_deldupes(s, "");
    const std::string out = testing::internal::GetCapturedStdout();
    table_free(t);
    s.table = nullptr;
    EXPECT_EQ(flags_of(read_file(d / "t.dbf")), "         *");
    EXPECT_EQ(out, "1 record has been deleted.\n");
}
